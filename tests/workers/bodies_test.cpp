// The command bodies of the background operations: their start and closing log lines.
#include "lib/command_bodies.hpp"
#include "worker_support.hpp"

namespace tessnode::testing {
namespace {

namespace c = lib::commands;

TEST(BackgroundBodies, LogTheirStartAndHowTheLaunchWent) {
    struct Case {
        std::string name;
        // Bodies that need more arguments are wrapped in a lambda that fixes them, so every case
        // is called with the app handle alone.
        std::function<wsl::CommandResult(wsl::AppHandle)> body;
        // The expected lines, in order, with N where without_durations has masked each duration.
        std::vector<std::string> lines;
    };
    // Counts in the expected lines come from the arguments: the list {"a", "b", "c"} gives "for 3
    // instances", and 250 gives "250GB".
    const std::vector<Case> cases = {
        {"check_wsl_available", c::check_wsl_available,
         {"INFO wsl: Checking WSL availability",
          "INFO wsl: WSL operation: check_availability | Instance: N/A | Status: SUCCESS | Duration: Nms"}},
        {"check_virtualization_enabled", c::check_virtualization_enabled,
         {"INFO general: Checking virtualization support",
          "INFO general: Virtualization check completed in Nms - Success: true"}},
        {"check_wsl_status_with_streaming", c::check_wsl_status_with_streaming,
         {"INFO wsl: Checking WSL status with streaming", "INFO wsl: WSL status check completed in Nms - Success: true"}},
        {"update_wsl_kernel_with_streaming", c::update_wsl_kernel_with_streaming,
         {"INFO installation: Starting WSL kernel update",
          "INFO installation: Installation step completed: WSL Kernel Update | Status: SUCCESS | Duration: Nms"}},
        {"run_diagnostics_with_streaming", c::run_diagnostics_with_streaming,
         {"INFO general: Running system diagnostics", "INFO general: Diagnostics completed in Nms - Success: true"}},
        {"install_wsl_with_streaming", c::install_wsl_with_streaming,
         {"INFO installation: Starting WSL installation",
          "INFO installation: Installation step completed: WSL Installation | Status: SUCCESS | Duration: Nms"}},
        {"install_tnd_service_with_streaming", [](wsl::AppHandle a) { return c::install_tnd_service_with_streaming(a, "tessnode3"); },
         {"INFO installation: Installing TND service on instance: tessnode3",
          "INFO installation: Installation step completed: TND Service Installation | Status: SUCCESS | Duration: Nms"}},
        {"create_docker_data_image_with_streaming",
         [](wsl::AppHandle a) { return c::create_docker_data_image_with_streaming(a, "tessnode3", 250); },
         {"INFO installation: Creating Docker data image: 250GB for instance: tessnode3",
          "INFO installation: Installation step completed: Docker Data Image Creation | Status: SUCCESS | Duration: Nms"}},
        {"import_wsl_from_rootfs_with_streaming",
         [](wsl::AppHandle a) { return c::import_wsl_from_rootfs_with_streaming(a, "tessnode3", "C:\\r.tar.gz", std::nullopt); },
         {"INFO installation: Importing WSL instance from rootfs: C:\\r.tar.gz as tessnode3",
          "INFO installation: Installation step completed: WSL Rootfs Import | Status: SUCCESS | Duration: Nms"}},
        {"check_multiple_tnd_service_status_with_streaming",
         [](wsl::AppHandle a) { return c::check_multiple_tnd_service_status_with_streaming(a, {"a", "b", "c"}); },
         {"INFO wsl: Checking TND service status for 3 instances",
          "INFO wsl: Multiple TND service status check completed in Nms - Success: true"}},
        {"start_wsl_instance_with_streaming", [](wsl::AppHandle a) { return c::start_wsl_instance_with_streaming(a, "tessnode3"); },
         {"INFO wsl: Starting WSL instance with streaming: tessnode3",
          "INFO wsl: WSL operation: start_instance_streaming | Instance: tessnode3 | Status: SUCCESS | Duration: Nms"}},
        {"terminate_wsl_instance_with_streaming",
         [](wsl::AppHandle a) { return c::terminate_wsl_instance_with_streaming(a, "tessnode3"); },
         {"INFO wsl: Terminating WSL instance with streaming: tessnode3",
          "INFO wsl: WSL operation: terminate_instance_streaming | Instance: tessnode3 | Status: SUCCESS | Duration: Nms"}},
    };
    // Without a window "main" the workers stop at once and write nothing of their own.
    const auto app = std::make_shared<RecordingApp>(nullptr, std::nullopt);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // Made inside the loop so that each case sees only the lines its own body wrote.
        LogCapture logs;
        // The success is the launch's: the worker stops at once for want of a main window, so each
        // closing line reports SUCCESS or Success: true, whatever the operation itself would do.
        EXPECT_TRUE(k.body(app).success);
        std::vector<std::string> got;
        // Durations vary from run to run, so they are masked before the comparison.
        for (const std::string& line : log_lines(logs)) got.push_back(without_durations(line));
        EXPECT_EQ(got, k.lines);
    }
}

}  // namespace
}  // namespace tessnode::testing
