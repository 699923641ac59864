// Bodies of the commands that start a background operation: each only times the start of the
// worker, so the logged duration is that of starting its thread.
#include "lib/body_styles.hpp"
#include "lib/command_bodies.hpp"
#include "wsl/download.hpp"
#include "wsl/launchers.hpp"

#include <functional>

namespace tessnode::lib::commands {
namespace {

// "... completed in {}ms - Success: true" / "... failed in {}ms: {}" under `category`.
CommandResult completion_style(LogCategory category, const std::string& start_line, const std::string& what,
                               const std::function<CommandResult()>& operation) {
    // Builds run_style_a's two closing lines from `what`, e.g. "Diagnostics completed in 12ms -
    // Success: true"; capturing by reference holds because run_style_a calls the lambdas before
    // this returns.
    return run_style_a(
        category, start_line, operation,
        [&](auto ms) { return what + " completed in " + ms_text(ms) + "ms - Success: true"; },
        [&](auto ms, const std::string& m) { return what + " failed in " + ms_text(ms) + "ms: " + m; });
}

}  // namespace

CommandResult check_wsl_available(AppHandle app) {
    // Uses the WSL operation line with no instance; a success writes nothing more, while a failure
    // adds the Error line built here.
    return run_style_b(
        "Checking WSL availability", "check_availability", std::nullopt,
        [&] { return wsl::spawn_wsl_availability_check(app); },
        [](auto ms, const std::string& m) { return "WSL availability check failed in " + ms_text(ms) + "ms: " + m; });
}

CommandResult check_virtualization_enabled(AppHandle app) {
    // Success here is whatever the spawn call returned, and only that call is inside the timed
    // span.
    return completion_style(LogCategory::general, "Checking virtualization support", "Virtualization check",
                            [&] { return wsl::spawn_virtualization_check(app); });
}

CommandResult check_wsl_status_with_streaming(AppHandle app) {
    // Same completion lines as the virtualization check, but written under the wsl category.
    return completion_style(LogCategory::wsl, "Checking WSL status with streaming", "WSL status check",
                            [&] { return wsl::spawn_wsl_status_check(app); });
}

CommandResult update_wsl_kernel_with_streaming(AppHandle app) {
    // Installation step style: only the start line and one step line named "WSL Kernel Update",
    // carrying the spawn's message on failure.
    return run_style_c("Starting WSL kernel update", "WSL Kernel Update",
                       [&] { return wsl::spawn_wsl_kernel_update(app); });
}

CommandResult run_diagnostics_with_streaming(AppHandle app) {
    return completion_style(LogCategory::general, "Running system diagnostics", "Diagnostics",
                            [&] { return wsl::spawn_diagnostics(app); });
}

CommandResult install_wsl_with_streaming(AppHandle app) {
    return run_style_c("Starting WSL installation", "WSL Installation", [&] { return wsl::spawn_wsl_install(app); });
}

CommandResult install_tnd_service_with_streaming(AppHandle app, std::string instance_name) {
    // instance_name is owned by this frame and captured by reference; the spawn call receives it
    // while the frame is still alive.
    return run_style_c("Installing TND service on instance: " + instance_name, "TND Service Installation",
                       [&] { return wsl::spawn_tnd_service_install(app, instance_name); });
}

CommandResult create_docker_data_image_with_streaming(AppHandle app, std::string instance_name,
                                                      std::uint32_t size_gb) {
    // The start line shows the size in whole GB, e.g. 64 and "node1" give "Creating Docker data
    // image: 64GB for instance: node1".
    return run_style_c(
        "Creating Docker data image: " + std::to_string(size_gb) + "GB for instance: " + instance_name,
        "Docker Data Image Creation", [&] { return wsl::spawn_docker_data_image(app, instance_name, size_gb); });
}

CommandResult import_wsl_from_rootfs_with_streaming(AppHandle app, std::string name, std::string rootfs_path,
                                                    std::optional<std::string> vhdx_path) {
    // vhdx_path is passed on as given; the start line never mentions it, present or absent.
    return run_style_c("Importing WSL instance from rootfs: " + rootfs_path + " as " + name, "WSL Rootfs Import",
                       [&] { return wsl::spawn_rootfs_import(app, name, rootfs_path, vhdx_path); });
}

CommandResult check_multiple_tnd_service_status_with_streaming(AppHandle app,
                                                               std::vector<std::string> instance_names) {
    // The count is read before the lambda moves the names into the spawn call; read afterwards, it
    // would see a moved-from vector.
    const std::string start_line =
        "Checking TND service status for " + std::to_string(instance_names.size()) + " instances";
    return completion_style(LogCategory::wsl, start_line, "Multiple TND service status check",
                            [&] { return wsl::spawn_tnd_service_checks(app, std::move(instance_names)); });
}

CommandResult download_ubuntu_rootfs_with_streaming(AppHandle app) {
    // Takes no instance; its step line is "Ubuntu Rootfs Download".
    return run_style_c("Starting Ubuntu rootfs download", "Ubuntu Rootfs Download",
                       [&] { return wsl::start_rootfs_download(app); });
}

CommandResult start_wsl_instance_with_streaming(AppHandle app, std::string name) {
    // The instance name goes into the WSL operation line and into the failure text, so a log
    // reader can tell which instance failed.
    return run_style_b(
        "Starting WSL instance with streaming: " + name, "start_instance_streaming", name,
        [&] { return wsl::spawn_instance_start(app, name); },
        [&](auto ms, const std::string& m) {
            return "Failed to start WSL instance " + name + " with streaming in " + ms_text(ms) + "ms: " + m;
        });
}

CommandResult terminate_wsl_instance_with_streaming(AppHandle app, std::string name) {
    // Mirrors the start command: same style, with the operation name terminate_instance_streaming.
    return run_style_b(
        "Terminating WSL instance with streaming: " + name, "terminate_instance_streaming", name,
        [&] { return wsl::spawn_instance_terminate(app, name); },
        [&](auto ms, const std::string& m) {
            return "Failed to terminate WSL instance " + name + " with streaming in " + ms_text(ms) + "ms: " + m;
        });
}

}  // namespace tessnode::lib::commands
