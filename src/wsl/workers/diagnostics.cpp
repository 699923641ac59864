// The WSL status query turned into three feature lines and a WslDiagnostics record.
#include "wsl/events.hpp"
#include "wsl/process.hpp"
#include "wsl/records.hpp"
#include "wsl/time_limits.hpp"
#include "wsl/workers/workers.hpp"

namespace tessnode::wsl {

// A missing main window ends the worker with that error before any event; every later failure is
// reported through events, and the worker still returns an empty WorkerEnd.
WorkerEnd diagnostics_worker(AppHandle app) {
    auto window = find_main_window(app);
    if (!window) return window.error();
    EventSender events(std::move(window.value()), "diagnostics");

    events.started(nullptr);
    events.output("Checking WSL status...");

    // -1 stays when wsl.exe could not run or hit its limit; text is then the did-not-answer text,
    // or "Error: " and the system's text.
    std::int32_t code = -1;
    std::string text;
    if (auto run = run_captured("wsl.exe", {"--status"}, time_limit(TimeLimit::WslStatus)); !run) {
        text = failure_message(run.error(), "Error: ");
    } else {
        code = run->exit_code;
        text = code == 0 ? decode_process_output(run->stdout_bytes) : wsl_error_text(run.value());
    }

    // The marks are U+2713 and U+2717.
    WslDiagnostics diagnostics;
    // Only these three exit codes are compared, so -1 from a failed run shows both features
    // enabled and the kernel available. It still gets the fix commands, as any nonzero code does.
    diagnostics.wsl_enabled = code != 50;
    diagnostics.vm_platform_enabled = code != 2143878910;
    diagnostics.kernel_missing = code == -444;
    if (code != 0) diagnostics.fix_commands = FixCommands::standard();

    events.output(std::string("WSL Feature: ") + (diagnostics.wsl_enabled ? "\xE2\x9C\x93 Enabled" : "\xE2\x9C\x97 Disabled"));
    events.output(std::string("VM Platform: ") + (diagnostics.vm_platform_enabled ? "\xE2\x9C\x93 Enabled" : "\xE2\x9C\x97 Disabled"));
    events.output(std::string("WSL Kernel: ") +
                  (diagnostics.kernel_missing ? "\xE2\x9C\x97 Missing/Outdated" : "\xE2\x9C\x93 Available"));

    // error_code is null on success and the exit code, or -1, otherwise; message is stdout on
    // success and wsl's error text on a nonzero exit.
    events.complete({{"success", code == 0},
                     {"message", text},
                     {"error_code", code == 0 ? json(nullptr) : json(code)},
                     {"diagnostics", wsl_diagnostics_to_value(diagnostics)}});
    return {};
}

}  // namespace tessnode::wsl
