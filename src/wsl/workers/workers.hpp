#pragma once
// The background workers. Each runs on a thread of its own, holds its own copies of what it was
// given, looks up window "main" first and reports only by events (and, for some, log lines). Every
// run sends its family's `_started` event first where the family has one and exactly one
// `_complete` event last. A worker that finds no window "main" starts nothing, sends nothing and
// ends with the error "Failed to get main window", the only result it returns.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/outcome.hpp"
#include "platform/framework/core/app_handle.hpp"

namespace tessnode::wsl {

using WorkerEnd = host::Outcome<void>;

WorkerEnd wsl_availability_check_worker(AppHandle app);
WorkerEnd wsl_status_check_worker(AppHandle app);
WorkerEnd diagnostics_worker(AppHandle app);
WorkerEnd virtualization_check_worker(AppHandle app);
WorkerEnd wsl_install_worker(AppHandle app);
WorkerEnd wsl_kernel_update_worker(AppHandle app);
WorkerEnd rootfs_import_worker(AppHandle app, std::string instance_name, std::string rootfs_path,
                               std::optional<std::string> install_location);
WorkerEnd docker_data_image_worker(AppHandle app, std::string instance_name, std::uint32_t size_gb);
WorkerEnd tnd_service_install_worker(AppHandle app, std::string instance_name);
WorkerEnd tnd_service_checks_worker(AppHandle app, std::vector<std::string> instance_names);
WorkerEnd instance_start_worker(AppHandle app, std::string instance_name);
WorkerEnd instance_terminate_worker(AppHandle app, std::string instance_name);

// ---- Scripts and command texts run inside the instance or by PowerShell ----

// Reads the computer model; "Hyper‑V" is written with U+2011, as the model strings show it.
inline constexpr std::string_view kVirtualizationScript =
    "$cs = Get-CimInstance Win32_ComputerSystem; $model = $cs.Model; if ($model -match "
    "'Virtual|VMware|Hyper\xE2\x80\x91V|VirtualBox|QEMU|Xen|KVM') { Write-Output \"virtual:$model\" } else { "
    "Write-Output \"physical:$model\" }";

// Appended to /etc/wsl.conf of a new instance: no Windows drives, /etc/fstab applied at start,
// Windows programs callable, the Windows search path left out.
inline constexpr std::string_view kWslConfBlock =
    "\n[automount]\nenabled=false\nmountFsTab=true\n\n[interop]\nenabled=true\nappendWindowsPath=false\n";
std::string wsl_conf_command();  // echo '<block>' >> /etc/wsl.conf

// The XFS data image on /var/lib/docker, `size_gb` GB large.
std::string docker_data_setup_script(std::uint32_t size_gb);

// The node installer's address, fixed when the program is built.
extern const std::string_view installer_script_url;
// Fetches the installer and runs it as root with SKIP_FS_CONFIG=1, its output kept in
// /root/install.bash.log.
std::string tnd_installer_command();
inline constexpr std::string_view kTokenCommand =
    "cat /root/install.bash.log | grep -oP 'Node Token: \\K[A-Za-z0-9]+' | tail -1";
inline constexpr std::string_view kInstallerCleanupCommand = "rm /root/install.bash.log && rm /root/install.exit.log";
inline constexpr std::string_view kInstallerLogReadCommand = "cat /root/install.bash.log";

// `text` with every run of letters and digits after "Node Token: " hidden, for log lines: the
// token is shown to the user once and never written to a log file.
std::string without_node_tokens(std::string_view text);

}  // namespace tessnode::wsl
