// `wsl.exe --update`, its output passed on as UTF-8 lines.
#include "wsl/events.hpp"
#include "wsl/process.hpp"
#include "wsl/workers/common.hpp"
#include "wsl/workers/workers.hpp"

namespace tessnode::wsl {

WorkerEnd wsl_kernel_update_worker(AppHandle app) {
    auto window = find_main_window(app);
    if (!window) return window.error();
    EventSender events(std::move(window.value()), "wsl_update");

    auto child = LimitedChild::spawn("wsl.exe", {"--update"}, TimeLimit::KernelUpdate);
    if (!child) {
        events.error("Error executing WSL update command: " + child.error().text);
        events.complete({{"success", false}, {"exit_code", -1}});
        return {};
    }
    // Lines that are not UTF-8 are skipped; any other read failure just ends that stream.
    const LineReaderRules rules;
    read_output_lines(child.value().stdout_stream(), rules, [&](const std::string& line) { events.output(line); });
    read_output_lines(child.value().stderr_stream(), rules, [&](const std::string& line) { events.error(line); });
    auto code = child.value().wait();
    if (!code) {
        events.error(failure_message(code.error(), "Error waiting for WSL update command: "));
        events.complete({{"success", false}, {"exit_code", -1}});
        return {};
    }
    events.complete({{"success", code.value() == 0}, {"exit_code", code.value()}});
    return {};
}

}  // namespace tessnode::wsl
