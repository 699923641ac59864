// A new WSL 2 instance from the downloaded image, its /etc/wsl.conf, and one stop so that WSL
// reads that file at the instance's next start.
#include <filesystem>

#include "logger.hpp"
#include "platform/host/paths.hpp"
#include "platform/host/system_text.hpp"
#include "wsl/events.hpp"
#include "wsl/process.hpp"
#include "wsl/workers/common.hpp"
#include "wsl/workers/workers.hpp"

namespace tessnode::wsl {
namespace {

// Writes the configuration block and stops the instance. Nothing here changes the run's outcome but
// WSL not answering (`answered` false), which ends the run: nothing more is asked of it then.
void configure_instance(const std::string& name, EventSender& events, bool& answered) {
    events.output("WSL import completed successfully, configuring wsl.conf...");
    // The append runs as root through bash inside the new instance, bounded by the InstanceCommand
    // time limit.
    auto written = run_captured("wsl", root_bash_args(name, wsl_conf_command()), time_limit(TimeLimit::InstanceCommand));
    // A timeout is the only result that clears `answered`; the caller then ends the run with
    // kWslDidNotAnswer instead of completing normally.
    answered = !timed_out(written);
    if (!answered) return;
    // A failed run is reported as an error event, but the import's own success stands and the stop
    // is skipped.
    if (!written) {
        log_error(LogCategory::wsl,
                  "Error executing wsl.conf configuration for instance " + name + ": " + written.error().text);
        events.error("Error configuring wsl.conf: " + written.error().text);
        return;
    }
    // A non-zero exit from the append also leaves the import counted as a success; the stop is
    // skipped, so the instance is left running.
    if (written->exit_code != 0) {
        // wsl.exe's warning and bash's error may share the stream, each in its own encoding.
        const std::string err = decode_output_lines(written->stderr_bytes);
        log_error(LogCategory::wsl, "Failed to configure wsl.conf for instance " + name + ": " + err);
        events.error("Failed to configure wsl.conf: " + err);
        return;
    }
    log_info(LogCategory::wsl, "Successfully configured wsl.conf for instance: " + name);
    events.output("wsl.conf configured successfully, restarting instance...");

    // Both kinds of stop failure send this one text as output rather than as an error, since the
    // file is already written.
    constexpr std::string_view restart_failed =
        "wsl.conf configured, but restart failed - configuration will apply on next start";
    // Stopping is the whole restart: WSL reads the new wsl.conf when the instance next starts.
    auto stopped = run_captured("wsl", {"--terminate", name}, time_limit(TimeLimit::Terminate));
    answered = !timed_out(stopped);
    if (!answered) return;
    if (!stopped) {
        log_warn(LogCategory::wsl, "Error restarting instance " + name + " after wsl.conf configuration: " +
                                       stopped.error().text);
        events.output(restart_failed);
    } else if (stopped->exit_code != 0) {
        log_warn(LogCategory::wsl, "Failed to restart instance " + name + " but wsl.conf was configured");
        events.output(restart_failed);
    } else {
        log_info(LogCategory::wsl, "Successfully restarted instance " + name + " to apply wsl.conf");
        events.output("Instance restarted successfully, wsl.conf configuration applied!");
    }
}

}  // namespace

// The block holds no single quote, so echo writes it literally. Its leading newline keeps it off
// any last line already in the file, and `>>` keeps existing content, so a second run appends the
// block twice.
std::string wsl_conf_command() { return "echo '" + std::string(kWslConfBlock) + "' >> /etc/wsl.conf"; }

WorkerEnd rootfs_import_worker(AppHandle app, std::string instance_name, std::string rootfs_path,
                               std::optional<std::string> install_location) {
    auto window = find_main_window(app);
    if (!window) return window.error();
    EventSender events(std::move(window.value()), "wsl_import");
    const auto completion = [&](bool success, std::int32_t exit_code) {
        return json{{"success", success},
                    {"exit_code", exit_code},
                    {"instance_name", instance_name},
                    {"rootfs_path", rootfs_path}};
    };
    // Logs, sends an error event, then completes with success false and exit code -1. It returns
    // an empty WorkerEnd, so these failures still end as a normal run for the caller.
    const auto fail_early = [&](const std::string& text) {
        log_error(LogCategory::wsl, text);
        events.error(text);
        events.complete(completion(false, -1));
        return WorkerEnd{};
    };

    events.started({{"instance_name", instance_name}, {"rootfs_path", rootfs_path}});

    std::string install_dir;
    // An explicit location gets the instance name joined on. Otherwise the app's local data
    // folder, its "wsl" subfolder and the name are joined, and having neither ends the run.
    if (install_location) {
        install_dir = host::join_path(*install_location, instance_name);
    } else if (auto data_dir = app->app_local_data_dir()) {
        install_dir = host::join_path(host::join_path(*data_dir, "wsl"), instance_name);
    } else {
        return fail_early("Could not determine local config directory");
    }

    std::error_code ec;
    // create_directories does not fail on a folder that already exists, so `ec` is set only by a
    // real failure.
    std::filesystem::create_directories(host::path_from_utf8(install_dir), ec);
    if (ec) return fail_early("Failed to create install directory " + install_dir + ": " + host::system_text(ec));

    const auto image = std::filesystem::status(host::path_from_utf8(rootfs_path), ec);
    // A status error and a missing file both give the same "does not exist" message.
    if (ec || !std::filesystem::exists(image)) return fail_early("Rootfs file does not exist: " + rootfs_path);

    // `--version 2` makes the instance a WSL 2 one; install_dir is where WSL places the instance's
    // disk.
    auto child = LimitedChild::spawn("wsl", {"--import", instance_name, install_dir, rootfs_path, "--version", "2"},
                                     TimeLimit::Import);
    if (!child) return fail_early("Error executing WSL import command: " + child.error().text);
    // The import's output is passed on as events before the wait, so the user sees it while the
    // import runs.
    stream_blocks_as_events(child.value(), events);
    auto code = child.value().wait();
    if (!code) return fail_early(failure_message(code.error(), "Error waiting for WSL import command: "));

    // Only a successful import is configured; otherwise WSL's own lines are the explanation.
    bool answered = true;
    if (code.value() == 0) configure_instance(instance_name, events, answered);
    // Even after a successful import, WSL not answering during configuration ends the run as a
    // failure with -1.
    if (!answered) return fail_early(std::string(kWslDidNotAnswer));
    // Success and the exit code come only from the import; configuration problems have already
    // been sent as events and do not change them.
    events.complete(completion(code.value() == 0, code.value()));
    return {};
}

}  // namespace tessnode::wsl
