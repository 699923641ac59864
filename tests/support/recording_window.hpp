#pragma once
// A window "main" that keeps every event sent to it, for tests of the workers, and an application
// handle around it. Sends may come from any thread; waits are always bounded.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/framework/core/app_handle.hpp"

namespace tessnode::testing {

struct RecordedEvent {
    std::string name;
    nlohmann::json payload;
    std::chrono::steady_clock::time_point at;  // when it was sent
    // "name payload-as-JSON-text", e.g. wsl_import_output "line" or wsl_import_complete {"exit_code":0,...}
    std::string line() const;
};

inline constexpr std::chrono::milliseconds kEventWait{20000};

class RecordingWindow final : public wsl::Window {
public:
    bool emit(std::string_view event, const nlohmann::json& payload) override;

    std::vector<RecordedEvent> events() const;
    std::vector<std::string> lines() const;
    std::size_t size() const;
    // Waits until `count` events named `name` have arrived; false when `timeout` passed first.
    bool wait_for(std::string_view name, std::size_t count = 1,
                  std::chrono::milliseconds timeout = kEventWait) const;
    // Waits until an event whose name ends in "_complete" has arrived.
    bool wait_for_complete(std::chrono::milliseconds timeout = kEventWait) const;

    // Every send is still recorded, but answers false (or throws), as a window that cannot deliver.
    void fail_sends(bool fail) { fail_ = fail; }
    void throw_on_send(bool raise) { throw_ = raise; }

private:
    std::size_t count_locked(std::string_view name) const;

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<RecordedEvent> events_;
    bool fail_ = false;
    bool throw_ = false;
};

class RecordingApp final : public wsl::ApplicationHandle {
public:
    // `window` null: the application has no window "main".
    RecordingApp(std::shared_ptr<RecordingWindow> window, std::optional<std::string> local_data_dir);

    std::shared_ptr<wsl::Window> get_window(std::string_view label) const override;
    std::optional<std::string> app_local_data_dir() const override { return local_data_dir_; }
    std::optional<std::string> app_log_dir() const override;

private:
    std::shared_ptr<RecordingWindow> window_;
    std::optional<std::string> local_data_dir_;
};

// A fresh window and an application handle that offers it as "main".
struct RecordingSetup {
    std::shared_ptr<RecordingWindow> window = std::make_shared<RecordingWindow>();
    wsl::AppHandle app;
    explicit RecordingSetup(std::optional<std::string> local_data_dir = std::nullopt);
};

}  // namespace tessnode::testing
