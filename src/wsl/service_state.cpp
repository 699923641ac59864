#include "wsl/service_state.hpp"

#include <algorithm>
#include <limits>

#include "logger.hpp"
#include "platform/host/utf8.hpp"
#include "wsl/instances.hpp"
#include "wsl/process.hpp"
#include "wsl/text.hpp"
#include "wsl/time_limits.hpp"

namespace tessnode::wsl {
namespace {

std::vector<std::string> in_instance(const std::string& instance, std::vector<std::string> command) {
    std::vector<std::string> args{"-d", instance, "--"};
    args.insert(args.end(), command.begin(), command.end());
    return args;
}

Outcome<ProcessOutput> systemd_query(const std::string& instance, std::vector<std::string> command) {
    return run_captured("wsl", in_instance(instance, std::move(command)), time_limit(TimeLimit::ServiceQuery));
}

// ExecMainStatus from `systemctl show`, 0 when the query fails or prints no number; nullopt when
// WSL did not answer.
std::optional<std::int32_t> exec_main_status(const std::string& instance) {
    auto shown = systemd_query(instance, {"systemctl", "show", "tnd", "-p", "ExecMainStatus", "-p", "SubState", "-p",
                                          "ActiveState", "-p", "Result"});
    if (timed_out(shown)) return std::nullopt;
    std::int32_t value = 0;
    if (!shown.ok() || shown->exit_code != 0) return value;
    constexpr std::string_view key = "ExecMainStatus=";
    for (const std::string& line : split_lines(host::utf8_lossy(shown->stdout_bytes))) {
        if (!line.starts_with(key)) continue;
        if (auto n = parse_int32(trim(std::string_view(line).substr(key.size())))) value = *n;
    }
    return value;
}

// The three states as the log lines show them: words 2 to 4 of the answer read as text, empty where
// it has fewer.
std::string logged_states(const std::string& shown) {
    std::vector<std::string> words = split_whitespace(shown);
    words.resize(std::max<std::size_t>(words.size(), 4));
    return "load_state=" + words[1] + ", active_state=" + words[2] + ", sub_state=" + words[3];
}

// `answer` decides; `shown` is the same answer as the log shows it. They differ only when wsl.exe
// answered itself instead of systemd: an older wsl.exe writes its own messages in UTF-16LE, which
// read as UTF-8 would put a NUL after every letter into the log.
TndServiceState from_unit_line(const std::string& instance, const std::string& answer, const std::string& shown) {
    const std::vector<std::string> words = split_whitespace(answer);
    if (words.size() < 4) return 4;
    const std::string& load = words[1];
    const std::string& active = words[2];
    const std::string& sub = words[3];
    if (!(load == "loaded" && active == "active" && sub == "running")) {
        const std::optional<std::int32_t> status = exec_main_status(instance);
        if (!status) return kStateNoAnswer;
        if (*status > 0) {
            log_error(LogCategory::wsl, "TND service error detected for instance '" + instance +
                                            "': ExecMainStatus=" + std::to_string(*status));
            return 1;
        }
        if (load != "loaded") {
            if (load == "not-found") {
                log_error(LogCategory::wsl, "TND service not found for instance '" + instance + "'");
                return 404;
            }
            // Any other load state is not recognised; logged below like every unknown state.
        }
    }
    const std::string states = logged_states(shown);
    if (load == "loaded" && active == "active") return sub == "running" ? 0 : 3;
    if (load == "loaded" && active == "failed") {
        log_error(LogCategory::wsl, "TND service failed for instance '" + instance + "': " + states);
        return 1;
    }
    if (load == "loaded" && active == "inactive" && sub == "dead") return 3;
    // On its way up (a start, or systemd's next try after a failure whose status is 0): the node,
    // coming up. A stop now would only begin the start again.
    if (load == "loaded" && active == "activating") {
        log_info(LogCategory::wsl, "TND service starting for instance '" + instance + "': " + states);
        return 2;
    }
    log_warn(LogCategory::wsl, "TND service unknown state for instance '" + instance + "': " + states);
    return 4;
}

// The fallback status query's exit code becomes the state; `start_failed` is the state and log line
// when it cannot even be started.
TndServiceState fallback_state(const std::string& instance, TndServiceState start_failed,
                               const std::string& start_failure_line, const std::string& nonzero_line) {
    auto fallback = systemd_query(instance, {"systemctl", "status", "tnd"});
    if (timed_out(fallback)) return kStateNoAnswer;
    if (!fallback.ok()) {
        log_error(LogCategory::wsl, start_failure_line + fallback.error().text);
        return start_failed;
    }
    if (fallback->exit_code != 0) {
        log_warn(LogCategory::wsl, nonzero_line + std::to_string(fallback->exit_code));
        return fallback->exit_code;
    }
    return 0;
}

TndServiceState query(const std::string& instance) {
    auto first = systemd_query(instance, {"bash", "-c", "systemctl --no-pager | grep tnd"});
    if (timed_out(first)) return kStateNoAnswer;
    if (!first.ok()) {
        return fallback_state(instance, 1, "TND service both commands failed for instance '" + instance + "': ",
                              "TND service error fallback for instance '" + instance + "' returned status: ");
    }
    const std::string answer = trim(host::utf8_lossy(first->stdout_bytes));
    if (answer.empty()) {
        return fallback_state(instance, 404, "TND service fallback command failed for instance '" + instance + "': ",
                              "TND service fallback check for instance '" + instance + "' returned non-zero status: ");
    }
    return from_unit_line(instance, answer, trim(decode_process_output(first->stdout_bytes)));
}

}  // namespace

std::optional<std::int32_t> parse_int32(std::string_view text) {
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    if (i == text.size()) return std::nullopt;
    std::int64_t value = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        value = value * 10 + (text[i] - '0');
        if (value > static_cast<std::int64_t>(std::numeric_limits<std::int32_t>::max()) + 1) return std::nullopt;
    }
    if (negative) value = -value;
    if (value > std::numeric_limits<std::int32_t>::max()) return std::nullopt;
    return static_cast<std::int32_t>(value);
}

TndServiceState query_tnd_service_state(const std::string& instance_name,
                                        const std::vector<WslInstance>* instances) {
    std::vector<WslInstance> fetched;
    if (instances == nullptr) {
        auto listed = list_wsl_instances();
        if (!listed) return kStateNoAnswer;
        fetched = std::move(listed.value());
        instances = &fetched;
    }
    const WslInstance* row = nullptr;
    for (const WslInstance& i : *instances) {
        if (i.name == instance_name) {
            row = &i;
            break;
        }
    }
    if (row == nullptr) return 404;
    const bool was_running = row->state == "Running";
    const TndServiceState state = query(instance_name);
    // After WSL did not answer nothing more is asked of it.
    if (!was_running && state >= 4 && state != kStateNoAnswer) {
        (void)run_captured("wsl", {"--terminate", instance_name}, time_limit(TimeLimit::Terminate));
    }
    return state;
}

}  // namespace tessnode::wsl
