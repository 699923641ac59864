#pragma once
// Operations that each run one program: shut WSL down, restart the computer, open a terminal on an
// instance, delete an instance, and start the keep-alive process that keeps an instance running.

#include <optional>
#include <string>

#include "wsl/records.hpp"

namespace tessnode::wsl {

CommandResult run_wsl_shutdown();
CommandResult run_restart_computer();
CommandResult launch_instance_terminal(const std::string& instance, const std::string& user,
                                       const std::optional<std::string>& working_directory);
CommandResult unregister_wsl_instance(const std::string& instance);
CommandResult start_keepalive_process(const std::string& instance);

// The -ArgumentList text of the terminal: each item between double quotes, escaped for PowerShell,
// joined with commas.
std::string terminal_argument_list(const std::string& instance, const std::string& user,
                                   const std::optional<std::string>& working_directory);

}  // namespace tessnode::wsl
