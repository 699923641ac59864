#pragma once
// How background workers report: named events to window "main". An event is the family's prefix
// and a suffix; object payloads are nlohmann::json objects, so their keys go out in ascending order.
// A send that fails is ignored: the worker goes on as if it had been delivered.

#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/host/outcome.hpp"
#include "platform/framework/core/app_handle.hpp"

namespace tessnode::wsl {

using nlohmann::json;

inline constexpr std::string_view kNoMainWindow = "Failed to get main window";

// Window "main" of the application, or the error text a worker stops with (also without an
// application at all).
host::Outcome<std::shared_ptr<Window>> find_main_window(const AppHandle& app);

// One run's events of one family ("wsl_import" sends "wsl_import_started", ...).
class EventSender {
public:
    EventSender(std::shared_ptr<Window> window, std::string_view family);

    void started(const json& payload) { send("_started", payload); }
    void output(std::string_view line) { send("_output", json(line)); }
    void error(std::string_view line) { send("_error", json(line)); }
    void complete(const json& payload) { send("_complete", payload); }
    void send(std::string_view suffix, const json& payload);

private:
    std::shared_ptr<Window> window_;
    std::string family_;
};

}  // namespace tessnode::wsl
