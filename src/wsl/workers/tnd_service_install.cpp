// The node software in a prepared instance: the installer fetched with curl and run as root; the
// node token read from the installer's log afterwards. A token found is success, whatever the
// installer command's exit code.
#include "logger.hpp"
#include "wsl/events.hpp"
#include "wsl/process.hpp"
#include "wsl/text.hpp"
#include "wsl/workers/common.hpp"
#include "wsl/workers/workers.hpp"

#ifndef TESSNODE_INSTALLER_SCRIPT_URL
#error "TESSNODE_INSTALLER_SCRIPT_URL is set by the build"
#endif

namespace tessnode::wsl {
namespace {

// The check is limited to ASCII and does not depend on the locale, and it accepts the same
// characters as kTokenCommand's [A-Za-z0-9].
bool is_ascii_alnum(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

Outcome<ProcessOutput> run_as_root(const std::string& name, std::string_view command) {
    return run_captured("wsl", root_bash_args(name, std::string(command)), time_limit(TimeLimit::InstanceCommand));
}

// The last token the installer wrote to its log, or none; `answered` false when WSL did not answer.
std::optional<std::string> read_node_token(const std::string& name, bool& answered) {
    // kTokenCommand greps every "Node Token: " value in the installer's log and keeps the last
    // one.
    auto run = run_as_root(name, kTokenCommand);
    // `answered` is set before the failure check, so only a timeout ends the run; any other
    // failure just means no token.
    answered = !timed_out(run);
    if (!run) {
        log_error(LogCategory::installation, "Error executing token extraction command for instance: " + name);
        return std::nullopt;
    }
    // The trim drops tail's trailing newline, so output with no match ends up empty and counts as
    // no token.
    std::string token = trim(decode_process_output(run->stdout_bytes));
    if (token.empty()) {
        log_error(LogCategory::installation, "Node token retrieval failed for instance: " + name);
        return std::nullopt;
    }
    return token;
}

void remove_installer_logs(const std::string& name) {
    // The token is read by now: a clean-up that gets no answer only leaves the files.
    auto run = run_as_root(name, kInstallerCleanupCommand);
    if (!run) {
        log_warn(LogCategory::installation,
                 "Failed to delete installation log files for instance " + name + ": " + failure_reason(run.error()));
    } else {
        log_info(LogCategory::installation, "Installation log files deleted successfully for instance: " + name);
    }
}

// Without a token the installer's log is all there is to go on: it goes whole into our log.
void log_installer_log(const std::string& name) {
    auto run = run_as_root(name, kInstallerLogReadCommand);
    if (!run) {
        log_error(LogCategory::installation,
                  "Failed to read installation log for instance " + name + ": " + failure_reason(run.error()));
        return;
    }
    // The log text still goes through without_node_tokens before it is written, so no token value
    // reaches the log file.
    log_error(LogCategory::installation, "Installation log content for instance " + name + ": " +
                                             without_node_tokens(decode_process_output(run->stdout_bytes)));
}

}  // namespace

const std::string_view installer_script_url = TESSNODE_INSTALLER_SCRIPT_URL;

std::string tnd_installer_command() {
    // curl -f fails on an HTTP error status. On a failed fetch, the brace group echoes a message,
    // copies whatever was saved to install.curl.log and exits 1. Otherwise bash runs the script
    // with both output streams in install.bash.log, and install.exit.log is written afterwards.
    return "export SKIP_FS_CONFIG=1 && curl -fsSL " + std::string(installer_script_url) +
           " -o /tmp/install.sh || { echo 'curl failed with exit code $?'; cat /tmp/install.sh > "
           "/root/install.curl.log; exit 1; } && bash /tmp/install.sh > /root/install.bash.log 2>&1; echo 'curl "
           "exit code: 0' > /root/install.exit.log; echo 'bash exit code: $?' >> /root/install.exit.log";
}

// Copies text up to and including each marker, then skips the letters and digits that follow. For
// example, "a Node Token: Ab12! b" becomes "a Node Token: [hidden]! b", while a marker followed by
// no letter or digit is left unchanged.
std::string without_node_tokens(std::string_view text) {
    constexpr std::string_view marker = "Node Token: ";
    std::string out;
    out.reserve(text.size());
    std::size_t from = 0;
    for (;;) {
        const std::size_t at = text.find(marker, from);
        if (at == std::string_view::npos) break;
        std::size_t end = at + marker.size();
        out.append(text.substr(from, end - from));
        const std::size_t token_start = end;
        while (end < text.size() && is_ascii_alnum(text[end])) ++end;
        // "[hidden]" is added only when at least one character was skipped, and the search resumes
        // after the skipped run.
        if (end > token_start) out += "[hidden]";
        from = end;
    }
    // Appends the text after the last marker, or all of it when no marker is found.
    out.append(text.substr(from));
    return out;
}

WorkerEnd tnd_service_install_worker(AppHandle app, std::string instance_name) {
    auto window = find_main_window(app);
    if (!window) return window.error();
    EventSender events(std::move(window.value()), "tnd_install");
    // Used only where no installer exit code is known, so it always reports -1.
    const auto end_early = [&](const std::string& text) {
        events.error(text);
        events.complete({{"success", false}, {"error", text}, {"exit_code", -1}, {"instance_name", instance_name}});
        return WorkerEnd{};
    };

    events.started({{"instance_name", instance_name}});
    events.output("Starting Tessary Node installation...");

    auto child = LimitedChild::spawn("wsl", root_bash_args(instance_name, tnd_installer_command()),
                                     TimeLimit::NodeInstaller);
    if (!child) {
        log_error(LogCategory::installation,
                  "Error executing TND installation command for " + instance_name + ": " + child.error().text);
        return end_early("Error executing installation command: " + child.error().text);
    }

    // Each line is logged before it is sent; a token that shows up in it stays out of the log.
    BlockReaderRules out_rules;
    // Any leftover text handed to on_rest goes out as an event only, without a log line.
    out_rules.rest = BlockReaderRules::Rest::PassAlways;
    out_rules.on_rest = [&](const std::string& rest) { events.output(rest); };
    // Only the logged copy has its tokens hidden; the event carries the line as it is, so the user
    // still sees the token.
    read_output_blocks(child.value().stdout_stream(), out_rules, [&](const std::string& line) {
        log_info(LogCategory::installation,
                 "TND install output [" + instance_name + "]: " + without_node_tokens(line));
        events.output(line);
    });
    BlockReaderRules err_rules;
    err_rules.rest = BlockReaderRules::Rest::PassAlways;
    err_rules.on_rest = [&](const std::string& rest) { events.error(rest); };
    read_output_blocks(child.value().stderr_stream(), err_rules, [&](const std::string& line) {
        log_error(LogCategory::installation, "TND install error [" + instance_name + "]: " + without_node_tokens(line));
        events.error(line);
    });

    auto code = child.value().wait();
    if (!code) {
        log_error(LogCategory::installation, "Error waiting for TND installation command for " + instance_name + ": " +
                                                 failure_reason(code.error()));
        return end_early(failure_message(code.error(), "Error waiting for installation command: "));
    }
    // The exit code is sent in the completion, but success rests on the token alone.
    const std::int32_t exit_code = code.value();  // reported, never judged

    bool answered = true;
    // The token is looked for whatever the exit code was.
    const auto token = read_node_token(instance_name, answered);
    if (!answered) return end_early(std::string(kWslDidNotAnswer));
    if (token) {
        log_info(LogCategory::installation, "Node token successfully retrieved for instance: " + instance_name);
        // The token reaches the user through this event and the completion, and is never logged.
        events.output("Node Token extracted: " + *token);
        // The installer's logs are deleted only on this path; without a token they stay for
        // log_installer_log to read.
        remove_installer_logs(instance_name);
        log_info(LogCategory::installation, "TND installation completed successfully for instance: " + instance_name);
        events.output("Installation completed successfully!");
        events.complete({{"success", true},
                         {"exit_code", exit_code},
                         {"instance_name", instance_name},
                         {"node_token", *token}});
        return {};
    }

    log_error(LogCategory::installation, "TND installation failed for instance " + instance_name + " - no node token found");
    log_installer_log(instance_name);
    // The failure completion carries the installer's exit code, which may well be 0, and
    // logs_available points to the log lines written just above.
    events.complete({{"success", false},
                     {"error", "TND installation failed - no node token found. Check logs for details."},
                     {"exit_code", exit_code},
                     {"instance_name", instance_name},
                     {"logs_available", true}});
    return {};
}

}  // namespace tessnode::wsl
