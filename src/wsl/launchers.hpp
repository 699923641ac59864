#pragma once
// The launchers of the twelve background operations that start a worker straight away (the
// download's command, which checks its folder first, is in download.hpp). Each copies what its
// worker needs into a new detached thread and answers at once; the outcome reaches the page only
// as events.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/host/outcome.hpp"
#include "platform/framework/core/app_handle.hpp"
#include "wsl/records.hpp"

namespace tessnode::wsl {

// Runs `work` on a new, unnamed, detached thread with the default stack; nothing waits for it.
// The system's text when the thread cannot be created.
host::Outcome<void> start_detached(std::function<void()> work);

CommandResult spawn_wsl_availability_check(AppHandle app);
CommandResult spawn_virtualization_check(AppHandle app);
CommandResult spawn_wsl_status_check(AppHandle app);
CommandResult spawn_diagnostics(AppHandle app);
CommandResult spawn_wsl_install(AppHandle app);
CommandResult spawn_wsl_kernel_update(AppHandle app);
CommandResult spawn_rootfs_import(AppHandle app, const std::string& name, const std::string& rootfs_path,
                                  const std::optional<std::string>& vhdx_path);
CommandResult spawn_docker_data_image(AppHandle app, const std::string& instance_name, std::uint32_t size_gb);
CommandResult spawn_tnd_service_install(AppHandle app, const std::string& instance_name);
CommandResult spawn_tnd_service_checks(AppHandle app, std::vector<std::string> instance_names);
CommandResult spawn_instance_start(AppHandle app, const std::string& name);
CommandResult spawn_instance_terminate(AppHandle app, const std::string& name);

}  // namespace tessnode::wsl
