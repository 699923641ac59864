// `wsl.exe --status` streamed line by line, ending with one message chosen by the exit code.
#include "wsl/events.hpp"
#include "wsl/process.hpp"
#include "wsl/workers/common.hpp"
#include "wsl/workers/workers.hpp"

namespace tessnode::wsl {
namespace {

// Chooses the completion message from the exit code. Code 0 gives the collected stdout as it
// stands, trailing newline included. Codes 50 and 2143878910 give fixed text and are matched
// exactly. Code -444 joins both streams with a newline. Any other code prefixes the collected
// stderr.
std::string status_message(std::int32_t code, const std::string& out, const std::string& err) {
    switch (code) {
        case 0: return out;
        case 50: return "WSL is not enabled on this system";
        case 2143878910: return "Virtual Machine Platform is not enabled";
        case -444: return out + "\n" + err;
        default: return "WSL error: " + err;
    }
}

}  // namespace

WorkerEnd wsl_status_check_worker(AppHandle app) {
    auto window = find_main_window(app);
    if (!window) return window.error();
    EventSender events(std::move(window.value()), "wsl_status");

    // Sends the error line before the completion, so a listener sees the error first and then
    // finds the same text again in the completion's message.
    const auto fail = [&](const std::string& text) {
        events.error(text);
        events.complete({{"success", false}, {"exit_code", -1}, {"message", text}});
    };
    auto child = LimitedChild::spawn("wsl.exe", {"--status"}, TimeLimit::WslStatus);
    if (!child) {
        fail("Error executing WSL status command: " + child.error().text);
        return {};
    }
    // Lines that are not UTF-8 are skipped; any other read failure just ends that stream.
    const LineReaderRules rules;
    // Each line is stored with a '\n' added, so the lines "a" and "b" become "a\nb\n". Stdout is
    // read to its end before stderr is read.
    std::string out;
    std::string err;
    read_output_lines(child.value().stdout_stream(), rules, [&](const std::string& line) {
        out += line;
        out += '\n';
        events.output(line);
    });
    read_output_lines(child.value().stderr_stream(), rules, [&](const std::string& line) {
        err += line;
        err += '\n';
        events.error(line);
    });
    auto code = child.value().wait();
    if (!code) {
        fail(failure_message(code.error(), "Error waiting for WSL status command: "));
        return {};
    }
    // Success is true only for exit code 0; a nonzero code still completes normally, with its own
    // message.
    events.complete({{"success", code.value() == 0},
                     {"exit_code", code.value()},
                     {"message", status_message(code.value(), out, err)}});
    return {};
}

}  // namespace tessnode::wsl
