// `wsl.exe --install --no-distribution`, its output passed on line by line.
#include "wsl/events.hpp"
#include "wsl/process.hpp"
#include "wsl/workers/common.hpp"
#include "wsl/workers/workers.hpp"

namespace tessnode::wsl {

WorkerEnd wsl_install_worker(AppHandle app) {
    auto window = find_main_window(app);
    if (!window) return window.error();
    EventSender events(std::move(window.value()), "wsl_install");

    // The run is bounded by the WslInstall time limit, and its output is streamed as events below.
    auto child = LimitedChild::spawn("wsl.exe", {"--install", "--no-distribution"}, TimeLimit::WslInstall);
    if (!child) {
        events.error("Error executing WSL install command: " + child.error().text);
        // The failure is described in the error event only; the completion carries just success
        // false and -1.
        events.complete({{"success", false}, {"exit_code", -1}});
        return {};
    }
    stream_blocks_as_events(child.value(), events);
    auto code = child.value().wait();
    if (!code) {
        events.error(failure_message(code.error(), "Error waiting for WSL install command: "));
        events.complete({{"success", false}, {"exit_code", -1}});
        return {};
    }
    // Success means exit code 0 exactly, and the code is sent as it is.
    events.complete({{"success", code.value() == 0}, {"exit_code", code.value()}});
    return {};
}

}  // namespace tessnode::wsl
