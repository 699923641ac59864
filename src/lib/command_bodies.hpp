#pragma once
// The bodies of the page's 28 commands: each notes the time, writes its start line, calls one core
// operation, writes its closing lines and returns what the operation returned.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/framework/core/app_handle.hpp"
#include "platform/host/outcome.hpp"
#include "wsl/records.hpp"

namespace tessnode::lib::commands {

using wsl::AppHandle;
using wsl::CommandResult;

// Background operations (answer at once; the outcome arrives as events).
CommandResult check_wsl_available(AppHandle app);
CommandResult check_virtualization_enabled(AppHandle app);
CommandResult check_wsl_status_with_streaming(AppHandle app);
CommandResult update_wsl_kernel_with_streaming(AppHandle app);
CommandResult run_diagnostics_with_streaming(AppHandle app);
CommandResult install_wsl_with_streaming(AppHandle app);
CommandResult install_tnd_service_with_streaming(AppHandle app, std::string instance_name);
CommandResult create_docker_data_image_with_streaming(AppHandle app, std::string instance_name,
                                                      std::uint32_t size_gb);
CommandResult import_wsl_from_rootfs_with_streaming(AppHandle app, std::string name,
                                                    std::string rootfs_path,
                                                    std::optional<std::string> vhdx_path);
CommandResult check_multiple_tnd_service_status_with_streaming(
    AppHandle app, std::vector<std::string> instance_names);
CommandResult download_ubuntu_rootfs_with_streaming(AppHandle app);
CommandResult start_wsl_instance_with_streaming(AppHandle app, std::string name);
CommandResult terminate_wsl_instance_with_streaming(AppHandle app, std::string name);

// RAM and disk figures.
CommandResult get_disk_space_for_path(std::string drive_path);
CommandResult get_all_drives_space(double min_disk_gb);
CommandResult get_system_ram_gb();

// Short WSL and host operations.
CommandResult open_wsl_terminal(std::string instance_name, std::string user,
                                std::optional<std::string> working_directory);
CommandResult export_tnd_identity(std::string instance_name, std::string host_destination_path);
CommandResult check_tnd_service_status(std::string instance_name);
CommandResult delete_wsl_instance(std::string instance_name);
CommandResult start_background_process_on_instance(std::string instance_name);
CommandResult copy_identity_file_to_wsl(std::string instance_name, std::string source_path);
CommandResult configure_wsl_memory(std::uint32_t memory_gb, std::uint32_t disk_gb);
CommandResult shutdown_wsl();
CommandResult restart_computer();
// Both fail, with the text the page is to show, only when WSL did not answer: an empty list says
// there are no instances, and a name is offered only when the list says it is free.
host::Outcome<std::vector<wsl::WslInstance>> get_wsl_instances();
host::Outcome<std::string> find_next_tessnode_name();

// The page's own log line.
void log_frontend_message(std::string category, std::string message);

}  // namespace tessnode::lib::commands
