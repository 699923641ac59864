/*
 * Copies the identity file between a WSL instance and a host folder by running a PowerShell
 * Copy-Item over the \\wsl$ share. Both commands build a source and destination path and run the
 * copy under the IdentityCopy time limit. Each reports one of three outcomes. The process could
 * not run or finish; it exited non-zero, with its decoded stdout and stderr in the message and its
 * exit code in the result; or it succeeded.
 */
#include "wsl/identity.hpp"

#include "logger.hpp"
#include "wsl/process.hpp"
#include "wsl/text.hpp"
#include "wsl/time_limits.hpp"

namespace tessnode::wsl {
namespace {

constexpr const char* kIdentityFolder = "\\home\\tess\\tnd\\";

Outcome<ProcessOutput> run_copy(const std::string& source, const std::string& destination) {
    // -NoProfile keeps profile scripts out of the run, and the whole script is passed as the
    // single argument after -Command.
    return run_captured("powershell", {"-NoProfile", "-ExecutionPolicy", "Bypass", "-Command",
                                       copy_item_script(source, destination)},
                        time_limit(TimeLimit::IdentityCopy));
}

}  // namespace

std::string copy_item_script(const std::string& source, const std::string& destination) {
    // -LiteralPath: a positional path would treat [ and ] as wildcards and copy the wrong file.
    return "Copy-Item -LiteralPath " + powershell_single_quoted(source) + " -Destination " +
           powershell_single_quoted(destination);
}

std::string instance_identity_path(const std::string& instance) {
    // For instance "Dev" this gives a path under \\wsl$\Dev ending in tnd.ident; the instance name
    // is inserted unchanged.
    return "\\\\wsl$\\" + instance + kIdentityFolder + "tnd.ident";
}

std::string export_destination(const std::string& folder) {
    std::string f = folder;
    // An empty folder counts as not ending in a separator.
    const bool ends_with_separator = !f.empty() && (f.back() == '\\' || f.back() == '/');
    for (char& c : f) {
        if (c == '/') c = '\\';
    }
    // Forward slashes become backslashes first, and a separator is added only when missing:
    // "C:/out/" and "C:\out" both give "C:\out\tnd.ident", while "" gives "\tnd.ident".
    return ends_with_separator ? f + "tnd.ident" : f + "\\tnd.ident";
}

CommandResult export_identity_from_instance(const std::string& instance, const std::string& host_folder) {
    log_info(LogCategory::wsl, "Exporting TND identity from instance '" + instance + "' to '" + host_folder + "'");
    const std::string source = instance_identity_path(instance);
    const std::string destination = export_destination(host_folder);
    log_info(LogCategory::wsl, "Using Windows UNC path copy: '" + source + "' -> '" + destination + "'");
    auto run = run_copy(source, destination);
    if (!run.ok()) {
        log_error(LogCategory::wsl,
                  "Error executing export command for instance '" + instance + "': " + failure_reason(run.error()));
        return CommandResult::failure(failure_message(run.error(), "Error executing export command: "));
    }
    if (run->exit_code != 0) {
        // Output is decoded only here, for the message; decode_process_output picks UTF-16LE or
        // UTF-8 from the bytes themselves.
        const std::string out = decode_process_output(run->stdout_bytes);
        const std::string err = decode_process_output(run->stderr_bytes);
        log_error(LogCategory::wsl, "Failed to export TND identity from instance '" + instance + "': " + err +
                                        " (stdout: " + out + ", exit code: " + std::to_string(run->exit_code) + ")");
        // The process's own exit code goes into the result, so callers can tell a failed copy from
        // a run that never finished.
        return CommandResult::failure("Failed to export TND identity: " + err + " (stdout: " + out + ")",
                                      run->exit_code);
    }
    std::string message =
        "Successfully exported TND identity from instance '" + instance + "' to '" + destination + "'";
    log_info(LogCategory::wsl, message);
    return CommandResult::ok(std::move(message));
}

CommandResult import_identity_into_instance(const std::string& instance, const std::string& source_file) {
    log_info(LogCategory::wsl, "Copying identity file from '" + source_file + "' to WSL instance: " + instance);
    // This is the same path instance_identity_path builds, used here as the destination rather
    // than the source.
    const std::string destination = "\\\\wsl$\\" + instance + kIdentityFolder + "tnd.ident";
    log_info(LogCategory::wsl, "Using Windows UNC path copy: '" + source_file + "' -> '" + destination + "'");
    auto run = run_copy(source_file, destination);
    if (!run.ok()) {
        log_error(LogCategory::wsl,
                  "Error executing copy command for WSL instance '" + instance + "': " + failure_reason(run.error()));
        return CommandResult::failure(failure_message(run.error(), "Error executing copy command: "));
    }
    if (run->exit_code != 0) {
        const std::string out = decode_process_output(run->stdout_bytes);
        const std::string err = decode_process_output(run->stderr_bytes);
        log_error(LogCategory::wsl, "Failed to copy identity file to WSL instance '" + instance + "': " + err +
                                        " (stdout: " + out + ", exit code: " + std::to_string(run->exit_code) + ")");
        return CommandResult::failure("Failed to copy identity file to WSL instance: " + err + " (stdout: " + out + ")",
                                      run->exit_code);
    }
    std::string message = "Successfully copied identity file to WSL instance: " + instance;
    log_info(LogCategory::wsl, message);
    return CommandResult::ok(std::move(message));
}

}  // namespace tessnode::wsl
