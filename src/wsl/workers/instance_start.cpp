// Starts an instance by running `sleep infinity` in it, which keeps it running after the worker
// has gone; one check, 1.5 s later, that this process is still alive.
#include <chrono>
#include <thread>

#include "logger.hpp"
#include "wsl/events.hpp"
#include "wsl/process.hpp"
#include "wsl/workers/workers.hpp"

namespace tessnode::wsl {

WorkerEnd instance_start_worker(AppHandle app, std::string instance_name) {
    auto window = find_main_window(app);
    if (!window) return window.error();
    EventSender events(std::move(window.value()), "wsl_start");
    const auto complete = [&](bool success, std::int32_t exit_code, const std::string& message) {
        events.complete(
            {{"success", success}, {"exit_code", exit_code}, {"instance_name", instance_name}, {"message", message}});
    };

    events.started({{"instance_name", instance_name}});
    events.output("Starting and persisting WSL instance: " + instance_name);

    // The pipes are never read; dropping the child below leaves the process running.
    auto child = spawn_piped("wsl", {"-d", instance_name, "--", "sleep", "infinity"});
    if (!child) {
        const std::string text = "Error starting WSL instance: " + child.error().text;
        log_error(LogCategory::wsl, text);
        events.error(text);
        complete(false, -1, text);
        return {};
    }
    events.output("Instance started and will remain active");
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));

    auto ended = child.value()->has_exited();
    if (!ended) {
        events.error("Error checking process status: " + ended.error().text);
        complete(false, -1, "Error starting WSL instance: " + ended.error().text);
    } else if (ended.value()) {
        // Whatever its exit code: a keep-alive that ended has not kept anything alive.
        log_error(LogCategory::wsl, "WSL instance " + instance_name + " failed to start properly");
        events.error("WSL instance failed to start properly");
        complete(false, -1, "Failed to start WSL instance");
    } else {
        events.output("WSL instance is now running and persistent");
        complete(true, 0, "Successfully started and activated WSL instance: " + instance_name);
    }
    return {};
}

}  // namespace tessnode::wsl
