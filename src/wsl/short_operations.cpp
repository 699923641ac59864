/*
 * Each operation runs one program and turns its outcome into a CommandResult. A run that could not
 * start, or that ended at its time limit, becomes a failure built from the message alone. A
 * nonzero exit becomes a failure carrying that code, and exit 0 a success. Runs that are captured
 * get a limit from time_limit, so a hung wsl.exe or PowerShell ends with the did-not-answer text
 * instead of holding the caller. The terminal and the keep-alive process are spawned detached and
 * never waited on, so their success means only that the program was started.
 */
#include "wsl/short_operations.hpp"

#include "logger.hpp"
#include "wsl/process.hpp"
#include "wsl/text.hpp"
#include "wsl/time_limits.hpp"

namespace tessnode::wsl {

// A timed-out run yields only kWslDidNotAnswer, without the prefix; every outcome, success
// included, is logged in the wsl category.
CommandResult run_wsl_shutdown() {
    auto run = run_captured("wsl", {"--shutdown"}, time_limit(TimeLimit::Shutdown));
    if (!run.ok()) {
        std::string message = failure_message(run.error(), "Error shutting down WSL - ");
        log_error(LogCategory::wsl, message);
        return CommandResult::failure(std::move(message));
    }
    if (run->exit_code != 0) {
        std::string message = "Failed to shut down WSL - Exit code: " + std::to_string(run->exit_code) +
                              ", Stderr: " + wsl_error_text(run.value());
        log_error(LogCategory::wsl, message);
        return CommandResult::failure(std::move(message), run->exit_code);
    }
    log_info(LogCategory::wsl, "Successfully shut down WSL");
    return CommandResult::ok("Successfully shut down WSL");
}

// -Force makes Restart-Computer restart at once; a hang reports the PowerShell text rather than
// the WSL one, and unlike the shutdown nothing here is logged.
CommandResult run_restart_computer() {
    auto run = run_captured("powershell", {"-NoProfile", "-ExecutionPolicy", "Bypass", "-Command",
                                           "Restart-Computer -Force"},
                            time_limit(TimeLimit::PowerShell));
    if (!run.ok()) {
        return CommandResult::failure(
            failure_message(run.error(), "Error executing restart command: ", kPowerShellDidNotAnswer));
    }
    if (run->exit_code != 0) {
        return CommandResult::failure("Failed to restart computer\n" + decode_process_output(run->stderr_bytes),
                                      run->exit_code);
    }
    return CommandResult::ok("Computer restart initiated successfully");
}

// For instance "Ub", user "me" and directory C:\w the result is
// "-d","Ub","--user","me","--cd","C:\w". The commas make one PowerShell array, and the backtick
// escaping keeps a $ or double quote in any item from being expanded or ending its item early.
// --cd is left out when no directory is given.
std::string terminal_argument_list(const std::string& instance, const std::string& user,
                                   const std::optional<std::string>& working_directory) {
    std::vector<std::string> items{"-d", instance, "--user", user};
    if (working_directory) {
        items.push_back("--cd");
        items.push_back(*working_directory);
    }
    std::string text;
    for (const std::string& item : items) {
        if (!text.empty()) text += ',';
        text += '"' + powershell_double_quote_escaped(item) + '"';
    }
    return text;
}

// Success means only that PowerShell was started; nothing waits on it, so a wsl.exe that fails
// inside the new window is not reported here.
CommandResult launch_instance_terminal(const std::string& instance, const std::string& user,
                                       const std::optional<std::string>& working_directory) {
    // Without -NoProfile: the terminal is the user's, with their PowerShell profile.
    auto started = spawn_detached("powershell.exe", {"-Command", "Start-Process", "-FilePath", "wsl.exe",
                                                     "-ArgumentList",
                                                     terminal_argument_list(instance, user, working_directory)});
    if (!started.ok()) {
        log_error(LogCategory::wsl, "Failed to open terminal for instance '" + instance + "' as user '" + user +
                                        "': " + started.error().text);
        return CommandResult::failure("Failed to open terminal: " + started.error().text);
    }
    return CommandResult::ok("Successfully opened terminal for instance '" + instance + "' as user '" + user + "'");
}

// The log line uses failure_reason while the returned message uses failure_message, so on a
// timeout both carry the did-not-answer text; a nonzero exit reports stdout and stderr together,
// so whatever wsl.exe printed reaches the caller.
CommandResult unregister_wsl_instance(const std::string& instance) {
    auto run = run_captured("wsl.exe", {"--unregister", instance}, time_limit(TimeLimit::Unregister));
    if (!run.ok()) {
        log_error(LogCategory::wsl,
                  "Error executing delete command for WSL instance '" + instance + "': " + failure_reason(run.error()));
        return CommandResult::failure(failure_message(run.error(), "Error executing command: "));
    }
    if (run->exit_code != 0) {
        const std::string out = decode_process_output(run->stdout_bytes);
        const std::string err = decode_process_output(run->stderr_bytes);
        log_error(LogCategory::wsl, "Failed to delete WSL instance '" + instance + "': " + err + " (stdout: " + out +
                                        ", stderr: " + err + ", exit code: " + std::to_string(run->exit_code) + ")");
        return CommandResult::failure(
            "Failed to delete WSL instance: " + instance + " (stdout: " + out + ", stderr: " + err + ")",
            run->exit_code);
    }
    return CommandResult::ok("Successfully deleted WSL instance: " + instance);
}

// The sleep never ends by itself, so the instance stays running after this returns; only a failure
// to start the process is detected, reported with code -1.
CommandResult start_keepalive_process(const std::string& instance) {
    auto started = spawn_detached("wsl", {"-d", instance, "--", "sleep", "infinity"});
    if (!started.ok()) {
        log_error(LogCategory::wsl,
                  "Failed to start background process for instance '" + instance + "': " + started.error().text);
        return CommandResult::failure("Failed to start background process: " + started.error().text, -1);
    }
    return CommandResult::ok("Background process started for instance: " + instance);
}

}  // namespace tessnode::wsl
