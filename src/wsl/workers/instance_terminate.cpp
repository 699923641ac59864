// Stops an instance with `wsl.exe --terminate`, passing the tool's output on line by line.
#include "logger.hpp"
#include "wsl/events.hpp"
#include "wsl/process.hpp"
#include "wsl/workers/common.hpp"
#include "wsl/workers/workers.hpp"

namespace tessnode::wsl {

WorkerEnd instance_terminate_worker(AppHandle app, std::string instance_name) {
    auto window = find_main_window(app);
    // Without a main window nothing has been sent yet, so the error goes back to the caller and no
    // `_complete` event is sent.
    if (!window) return window.error();
    EventSender events(std::move(window.value()), "wsl_terminate");
    // Every end of the run completes through this one lambda, so each payload carries success,
    // exit_code, instance_name and message; -1 marks runs that never got an exit code.
    const auto complete = [&](bool success, std::int32_t exit_code, const std::string& message) {
        events.complete(
            {{"success", success}, {"exit_code", exit_code}, {"instance_name", instance_name}, {"message", message}});
    };

    events.started({{"instance_name", instance_name}});
    events.output("Terminating WSL instance: " + instance_name);

    // The name goes to wsl.exe as a separate argument, and the child is bounded by the Terminate
    // time limit.
    auto child = LimitedChild::spawn("wsl.exe", {"--terminate", instance_name}, TimeLimit::Terminate);
    if (!child) {
        log_error(LogCategory::wsl, "Error terminating WSL instance " + instance_name + ": " + child.error().text);
        const std::string text = "Error terminating WSL instance: " + child.error().text;
        events.error(text);
        complete(false, -1, text);
        return {};
    }

    // A line that is not UTF-8 ends the reading of its stream with one error event.
    LineReaderRules out_rules;
    out_rules.invalid_line = LineReaderRules::InvalidLine::ReadFailure;
    out_rules.on_read_failure = [&](const std::string& e) { events.error("Error reading stdout: " + e); };
    // Standard output is handled before standard error: its lines go out as output events, while
    // standard error's lines go out as error events.
    read_output_lines(child.value().stdout_stream(), out_rules, [&](const std::string& line) { events.output(line); });
    LineReaderRules err_rules;
    err_rules.invalid_line = LineReaderRules::InvalidLine::ReadFailure;
    err_rules.on_read_failure = [&](const std::string& e) { events.error("Error reading stderr: " + e); };
    read_output_lines(child.value().stderr_stream(), err_rules, [&](const std::string& line) { events.error(line); });

    // The wait comes only after both streams have been handed to their readers, and its own
    // failure is reported like a failed start, with -1.
    auto code = child.value().wait();
    if (!code) {
        log_error(LogCategory::wsl, "Error waiting for terminate process for instance " + instance_name + ": " +
                                        failure_reason(code.error()));
        const std::string text = failure_message(code.error(), "Error waiting for process: ");
        events.error(text);
        complete(false, -1, text);
        return {};
    }
    // Only exit code 0 counts as success; any other code is reported as it is, so 1 gives "Failed
    // to terminate WSL instance with exit code: 1".
    if (code.value() == 0) {
        complete(true, 0, "Successfully terminated WSL instance: " + instance_name);
    } else {
        complete(false, code.value(), "Failed to terminate WSL instance with exit code: " + std::to_string(code.value()));
    }
    return {};
}

}  // namespace tessnode::wsl
