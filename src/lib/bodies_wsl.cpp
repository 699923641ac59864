// Bodies of the short WSL operations, the instance list and the node service state.
#include "lib/body_styles.hpp"
#include "lib/command_bodies.hpp"
#include "wsl/identity.hpp"
#include "wsl/instances.hpp"
#include "wsl/service_state.hpp"
#include "wsl/short_operations.hpp"
#include "wsl/time_limits.hpp"
#include "wsl/wslconfig.hpp"

namespace tessnode::lib::commands {

CommandResult open_wsl_terminal(std::string instance_name, std::string user,
                                std::optional<std::string> working_directory) {
    // No start line or timing: this only logs, under wsl, when the launch fails, and returns the
    // launcher's record unchanged.
    CommandResult result = wsl::launch_instance_terminal(instance_name, user, working_directory);
    if (!result.success) {
        log_error(LogCategory::wsl, "Failed to open WSL terminal for instance: " + instance_name + " as user: " +
                                        user + " - " + result.message);
    }
    return result;
}

CommandResult export_tnd_identity(std::string instance_name, std::string host_destination_path) {
    return run_style_b(
        "Exporting TND identity from instance: " + instance_name + " to host path: " + host_destination_path,
        "export_tnd_identity", instance_name,
        [&] { return wsl::export_identity_from_instance(instance_name, host_destination_path); },
        [&](auto ms, const std::string& m) {
            return "Failed to export TND identity from instance " + instance_name + " in " + ms_text(ms) + "ms: " + m;
        });
}

CommandResult check_tnd_service_status(std::string instance_name) {
    // Reads the instance list first, so three outcomes are told apart: WSL did not answer, the
    // instance is unknown, or a service state was read.
    const Stopwatch clock;
    // Shared by both points where WSL may not answer: it logs the failed operation with the
    // elapsed time and returns kStateNoAnswer as the failure's code.
    const auto did_not_answer = [&] {
        const std::string text(wsl::kWslDidNotAnswer);
        log_wsl_operation("check_tnd_service_status", instance_name, false, clock.elapsed_ms(), text);
        return CommandResult::failure(text, wsl::kStateNoAnswer);
    };
    const auto instances = wsl::list_wsl_instances();
    if (!instances) return did_not_answer();
    bool listed = false;
    // Becomes true once any instance has exactly this name; the comparison is case-sensitive.
    for (const wsl::WslInstance& i : instances.value()) listed = listed || i.name == instance_name;
    // An unknown instance is not a failure: the record says success with 404, and no operation
    // line is logged.
    if (!listed) return CommandResult{true, "Instance not found: " + instance_name, 404, {}};
    // The list just read is handed on by pointer to the state query.
    const wsl::TndServiceState state = wsl::query_tnd_service_state(instance_name, &instances.value());
    if (state == wsl::kStateNoAnswer) return did_not_answer();
    log_wsl_operation("check_tnd_service_status", instance_name, true, clock.elapsed_ms(), std::nullopt);
    // State 0 reads as running, and every other state that gets this far reads as stopped; the
    // state itself is returned as the code.
    return CommandResult{true, std::string("TND service status: ") + (state == 0 ? "running" : "stopped"), state, {}};
}

CommandResult delete_wsl_instance(std::string instance_name) {
    // Style B: a failure writes the operation line with the message, plus a second Error line
    // naming the instance.
    return run_style_b(
        "Deleting WSL instance: " + instance_name, "delete_wsl_instance", instance_name,
        [&] { return wsl::unregister_wsl_instance(instance_name); },
        [&](auto ms, const std::string& m) {
            return "Failed to delete WSL instance " + instance_name + " in " + ms_text(ms) + "ms: " + m;
        });
}

CommandResult start_background_process_on_instance(std::string instance_name) {
    // The work is done by start_keepalive_process; the log lines call it a background process.
    return run_style_b(
        "Starting background process on instance: " + instance_name, "start_background_process", instance_name,
        [&] { return wsl::start_keepalive_process(instance_name); },
        [&](auto ms, const std::string& m) {
            return "Failed to start background process on instance " + instance_name + " in " + ms_text(ms) +
                   "ms: " + m;
        });
}

CommandResult copy_identity_file_to_wsl(std::string instance_name, std::string source_path) {
    // source_path reaches only the operation and appears in no log line.
    return run_style_b(
        "Copying identity file to WSL instance: " + instance_name, "copy_identity_file", instance_name,
        [&] { return wsl::import_identity_into_instance(instance_name, source_path); },
        [&](auto ms, const std::string& m) {
            return "Failed to copy identity file to WSL instance " + instance_name + " in " + ms_text(ms) + "ms: " + m;
        });
}

CommandResult configure_wsl_memory(std::uint32_t memory_gb, std::uint32_t disk_gb) {
    // Both sizes are logged in whole GB and passed unchanged to write_wslconfig_resources.
    return run_style_a(
        LogCategory::wsl,
        "Configuring WSL memory to " + std::to_string(memory_gb) + "GB with disk size " + std::to_string(disk_gb) + "GB",
        [&] { return wsl::write_wslconfig_resources(memory_gb, disk_gb); },
        [](auto ms) { return "WSL memory configuration completed in " + ms_text(ms) + "ms"; },
        [](auto ms, const std::string& m) { return "WSL memory configuration failed in " + ms_text(ms) + "ms: " + m; });
}

CommandResult shutdown_wsl() {
    return run_style_a(
        LogCategory::wsl, "Shutting down WSL", [] { return wsl::run_wsl_shutdown(); },
        [](auto ms) { return "WSL shutdown completed in " + ms_text(ms) + "ms"; },
        [](auto ms, const std::string& m) { return "WSL shutdown failed in " + ms_text(ms) + "ms: " + m; });
}

CommandResult restart_computer() {
    // Success means the restart call returned success, which is why the line says "initiated".
    return run_style_a(
        LogCategory::general, "Initiating system restart", [] { return wsl::run_restart_computer(); },
        [](auto ms) { return "System restart initiated successfully in " + ms_text(ms) + "ms"; },
        [](auto ms, const std::string& m) { return "Failed to restart system in " + ms_text(ms) + "ms: " + m; });
}

host::Outcome<std::vector<wsl::WslInstance>> get_wsl_instances() {
    // Only a start line: neither the time taken nor a failure is logged here, and the Outcome is
    // returned as it came.
    log_info(LogCategory::wsl, "Getting WSL instances");
    return wsl::list_wsl_instances();
}

host::Outcome<std::string> find_next_tessnode_name() {
    const Stopwatch clock;
    log_info(LogCategory::wsl, "Finding next available tessnode instance name");
    // The found name is logged with the elapsed time; when no name comes back, nothing more is
    // logged and the failure passes through.
    auto name = wsl::next_free_instance_name();
    if (name) {
        log_info(LogCategory::wsl,
                 "Next tessnode name found: " + name.value() + " in " + ms_text(clock.elapsed_ms()) + "ms");
    }
    return name;
}

}  // namespace tessnode::lib::commands
