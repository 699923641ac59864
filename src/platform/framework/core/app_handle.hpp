#pragma once
// What the core sees of the running application: windows that take events for the page, and the
// application's folders. No GUI header here: the framework implements it, tests with a recording
// fake.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tessnode::framework {

class Window {
public:
    virtual ~Window() = default;
    // Queues the event for the page's listeners, in order; false when it could not be sent. Safe to
    // call from any thread. Callers ignore the answer.
    virtual bool emit(std::string_view event, const nlohmann::json& payload) = 0;
};

class ApplicationHandle {
public:
    virtual ~ApplicationHandle() = default;
    // The window with this label ("main"), or null.
    virtual std::shared_ptr<Window> get_window(std::string_view label) const = 0;
    // local_data_dir: the identifier's folder under the user's local application-data folder.
    virtual std::optional<std::string> app_local_data_dir() const = 0;
    // log_dir: "logs" in local_data_dir.
    virtual std::optional<std::string> app_log_dir() const = 0;
};

// Handles are copied into worker threads; the application outlives them all.
using AppHandle = std::shared_ptr<const ApplicationHandle>;

inline constexpr std::string_view kMainWindow = "main";

}  // namespace tessnode::framework

// The WSL core and the command layer use these under their own names.
namespace tessnode::wsl {
using framework::AppHandle;
using framework::ApplicationHandle;
using framework::kMainWindow;
using framework::Window;
}  // namespace tessnode::wsl
