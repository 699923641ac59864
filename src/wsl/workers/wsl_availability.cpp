// Whether WSL can be used at all: `wsl.exe --status` run to its end.
#include "logger.hpp"
#include "wsl/process.hpp"
#include "wsl/events.hpp"
#include "wsl/time_limits.hpp"
#include "wsl/workers/workers.hpp"

namespace tessnode::wsl {

WorkerEnd wsl_availability_check_worker(AppHandle app) {
    auto window = find_main_window(app);
    if (!window) return window.error();
    EventSender events(std::move(window.value()), "wsl_available");

    const std::string prefix = "WSL not available or not properly configured: ";
    // Only the run's outcome and exit code are used; what --status prints is used only to build an
    // error message.
    auto run = run_captured("wsl.exe", {"--status"}, time_limit(TimeLimit::WslStatus));
    if (!run) {
        log_error(LogCategory::wsl, prefix + failure_reason(run.error()));
        const std::string message = failure_message(run.error(), prefix);
        events.complete({{"success", false}, {"message", message}});
        return {};
    }
    // A non-zero exit turns wsl_error_text's text into the message, and the exit code is both
    // logged and sent.
    if (run->exit_code != 0) {
        const std::string err = wsl_error_text(run.value());
        log_error(LogCategory::wsl, prefix + err + " (exit code: " + std::to_string(run->exit_code) + ")");
        events.complete({{"success", false}, {"message", prefix + err}, {"exit_code", run->exit_code}});
        return {};
    }
    events.complete({{"success", true}, {"message", "WSL is available on this system"}});
    return {};
}

}  // namespace tessnode::wsl
