// Every worker when wsl.exe and PowerShell cannot be found: its start-failure events, and still
// exactly one completion, last.
#include "all_workers.hpp"
#include "worker_support.hpp"

namespace tessnode::testing {
namespace {

// Replaces every "{E}" with kNotFound and every "{IMG}" with image, searching again from the start
// after each replacement. For example, "a {E} b {E}" ends up with kNotFound in both places.
std::string filled(std::string text, const std::string& image) {
    for (std::size_t at; (at = text.find("{E}")) != std::string::npos;) text.replace(at, 3, kNotFound);
    for (std::size_t at; (at = text.find("{IMG}")) != std::string::npos;) text.replace(at, 5, image);
    return text;
}

// Runs each worker returned by all_workers and compares its whole event list and its log lines
// with the tables below.
TEST(StartFailure, EveryWorkerEndsWithItsStartFailureEvents) {
    TempDir data_dir;
    const std::string image = data_dir.write("image.tar.gz", "x");
    // Keyed by worker name. std::map::at throws for a name missing here, so a worker added to
    // all_workers without an entry fails the test.
    const std::map<std::string, std::vector<std::string>> expected = {
        {"availability",
         {R"(wsl_available_complete {"message":"WSL not available or not properly configured: {E}","success":false})"}},
        {"status",
         {R"(wsl_status_error "Error executing WSL status command: {E}")",
          R"(wsl_status_complete {"exit_code":-1,"message":"Error executing WSL status command: {E}","success":false})"}},
        {"diagnostics",
         {"diagnostics_started null", R"(diagnostics_output "Checking WSL status...")",
          "diagnostics_output \"WSL Feature: \u2713 Enabled\"", "diagnostics_output \"VM Platform: \u2713 Enabled\"",
          "diagnostics_output \"WSL Kernel: \u2713 Available\"",
          R"(diagnostics_complete {"diagnostics":{"fix_commands":{"enable_vm_platform":"dism.exe /online /enable-feature /featurename:VirtualMachinePlatform /all /norestart","enable_wsl":"dism.exe /online /enable-feature /featurename:Microsoft-Windows-Subsystem-Linux /all /norestart"},"kernel_missing":false,"vm_platform_enabled":true,"wsl_enabled":true},"error_code":-1,"message":"Error: {E}","success":false})"}},
        {"virtualization",
         {R"(virtualization_complete {"message":"Failed to check virtualization: {E}","success":false})"}},
        {"install",
         {R"(wsl_install_error "Error executing WSL install command: {E}")",
          R"(wsl_install_complete {"exit_code":-1,"success":false})"}},
        {"update",
         {R"(wsl_update_error "Error executing WSL update command: {E}")",
          R"(wsl_update_complete {"exit_code":-1,"success":false})"}},
        {"import",
         {R"(wsl_import_started {"instance_name":"tessnode","rootfs_path":"{IMG}"})",
          R"(wsl_import_error "Error executing WSL import command: {E}")",
          R"(wsl_import_complete {"exit_code":-1,"instance_name":"tessnode","rootfs_path":"{IMG}","success":false})"}},
        {"docker_data",
         {R"(docker_data_started {"instance_name":"tessnode","size_gb":250})",
          R"(docker_data_output "Creating 250GB Docker data image...")",
          R"(docker_data_error "Error executing Docker data setup command: {E}")",
          R"(docker_data_complete {"exit_code":-1,"instance_name":"tessnode","size_gb":250,"success":false})"}},
        {"tnd_install",
         {R"(tnd_install_started {"instance_name":"tessnode"})",
          R"(tnd_install_output "Starting Tessary Node installation...")",
          R"(tnd_install_error "Error executing installation command: {E}")",
          R"(tnd_install_complete {"error":"Error executing installation command: {E}","exit_code":-1,"instance_name":"tessnode","success":false})"}},
        // The instance list is empty when wsl cannot run, so the name is not found.
        {"tnd_checks",
         {R"(tnd_check_started {"instance_names":["tessnode"],"total":1})",
          R"(tnd_check_progress {"current_instance":"tessnode","index":0,"total":1})",
          R"(tnd_check_result {"index":0,"instance_name":"tessnode","status":404})",
          R"(tnd_check_complete {"results":[["tessnode",404]]})"}},
        {"start",
         {R"(wsl_start_started {"instance_name":"tessnode"})",
          R"(wsl_start_output "Starting and persisting WSL instance: tessnode")",
          R"(wsl_start_error "Error starting WSL instance: {E}")",
          R"(wsl_start_complete {"exit_code":-1,"instance_name":"tessnode","message":"Error starting WSL instance: {E}","success":false})"}},
        {"terminate",
         {R"(wsl_terminate_started {"instance_name":"tessnode"})",
          R"(wsl_terminate_output "Terminating WSL instance: tessnode")",
          R"(wsl_terminate_error "Error terminating WSL instance: {E}")",
          R"(wsl_terminate_complete {"exit_code":-1,"instance_name":"tessnode","message":"Error terminating WSL instance: {E}","success":false})"}},
    };
    // A worker absent from this map must log nothing at all.
    const std::map<std::string, std::vector<std::string>> expected_logs = {
        {"availability", {"ERROR wsl: WSL not available or not properly configured: {E}"}},
        {"import", {"ERROR wsl: Error executing WSL import command: {E}"}},
        {"tnd_install", {"ERROR installation: Error executing TND installation command for tessnode: {E}"}},
        {"start", {"ERROR wsl: Error starting WSL instance: {E}"}},
        {"terminate", {"ERROR wsl: Error terminating WSL instance tessnode: {E}"}},
    };

    // Held for the whole loop, so every worker runs while the tools are missing.
    PathWithoutTools no_tools;
    for (const NamedWorker& worker : all_workers(image)) {
        SCOPED_TRACE(worker.name);
        LogCapture logs;
        // Each worker gets its own recorder and log capture, so its lines are compared alone.
        RecordingSetup rec(data_dir.path());
        // Every worker returns ok even though it failed to start anything.
        ASSERT_TRUE(worker.run(rec.app).ok());
        std::vector<std::string> want;
        // The path stands inside JSON strings there (a Windows path's backslashes are escaped).
        const std::string image_in_json = nlohmann::json(image).dump();
        for (const std::string& line : expected.at(worker.name)) {
            // Strips the quotes that dump() puts around the string. For example, C:\d\image.tar.gz
            // dumps as "C:\\d\\image.tar.gz", and the escaped middle part is what gets
            // substituted.
            want.push_back(filled(line, image_in_json.substr(1, image_in_json.size() - 2)));
        }
        EXPECT_EQ(rec.window->lines(), want);
        std::vector<std::string> want_logs;
        if (expected_logs.contains(worker.name)) {
            // Log lines carry the raw path, not the JSON-escaped one.
            for (const std::string& line : expected_logs.at(worker.name)) want_logs.push_back(filled(line, image));
        }
        EXPECT_EQ(log_lines(logs), want_logs);
    }
}

}  // namespace
}  // namespace tessnode::testing
