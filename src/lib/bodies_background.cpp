// Placeholder bodies of the background operations until their launchers are built.
#include "lib/command_bodies.hpp"

namespace tessnode::lib::commands {
namespace {
CommandResult not_yet() { return CommandResult::failure("Not available yet"); }
}  // namespace

CommandResult check_wsl_available(AppHandle) { return not_yet(); }
CommandResult check_virtualization_enabled(AppHandle) { return not_yet(); }
CommandResult check_wsl_status_with_streaming(AppHandle) { return not_yet(); }
CommandResult update_wsl_kernel_with_streaming(AppHandle) { return not_yet(); }
CommandResult run_diagnostics_with_streaming(AppHandle) { return not_yet(); }
CommandResult install_wsl_with_streaming(AppHandle) { return not_yet(); }
CommandResult install_tnd_service_with_streaming(AppHandle, std::string) { return not_yet(); }
CommandResult create_docker_data_image_with_streaming(AppHandle, std::string, std::uint32_t) { return not_yet(); }
CommandResult import_wsl_from_rootfs_with_streaming(AppHandle, std::string, std::string, std::optional<std::string>) { return not_yet(); }
CommandResult check_multiple_tnd_service_status_with_streaming(AppHandle, std::vector<std::string>) { return not_yet(); }
CommandResult download_ubuntu_rootfs_with_streaming(AppHandle) { return not_yet(); }
CommandResult start_wsl_instance_with_streaming(AppHandle, std::string) { return not_yet(); }
CommandResult terminate_wsl_instance_with_streaming(AppHandle, std::string) { return not_yet(); }

}  // namespace tessnode::lib::commands
