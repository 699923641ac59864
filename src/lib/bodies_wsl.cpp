// Placeholder bodies of the short WSL operations until their operations are built.
#include "lib/command_bodies.hpp"

namespace tessnode::lib::commands {
namespace {
CommandResult not_yet() { return CommandResult::failure("Not available yet"); }
}  // namespace

CommandResult open_wsl_terminal(std::string, std::string, std::optional<std::string>) { return not_yet(); }
CommandResult export_tnd_identity(std::string, std::string) { return not_yet(); }
CommandResult check_tnd_service_status(std::string) { return not_yet(); }
CommandResult delete_wsl_instance(std::string) { return not_yet(); }
CommandResult start_background_process_on_instance(std::string) { return not_yet(); }
CommandResult copy_identity_file_to_wsl(std::string, std::string) { return not_yet(); }
CommandResult configure_wsl_memory(std::uint32_t, std::uint32_t) { return not_yet(); }
CommandResult shutdown_wsl() { return not_yet(); }
CommandResult restart_computer() { return not_yet(); }
std::vector<wsl::WslInstance> get_wsl_instances() { return {}; }
std::string find_next_tessnode_name() { return "tessnode"; }

}  // namespace tessnode::lib::commands
