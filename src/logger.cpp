/*
 * Turns the program's log calls into records for the logging facility. Each category maps to a
 * fixed target, and the two result-line helpers build pipe-separated messages, at Info on success
 * and at Error on failure. format_log_line gives the text of one line for the log plug-in, and
 * network_client_log_filter tells it which targets to keep.
 */
#include "logger.hpp"

#include <array>
#include <ctime>
#include <string>

namespace tessnode {
namespace {

// Indexed by LogCategory's value, so the order must stay wsl, installation, general; the strings
// must also match the target prefixes of kLogFiles, or a category's lines miss its file.
constexpr std::array<std::string_view, 3> kTargets{"tessnode::wsl", "tessnode::installation",
                                                   "tessnode::general"};
constexpr std::string_view kModule = "tessnode_wrapper_lib::logger";

// Records whose level is not enabled are dropped before any dispatch, and every record carries the
// same module name.
void write(logging::Level level, std::string_view target, std::string_view message) {
    if (!logging::enabled(level)) return;
    logging::dispatch({level, target, kModule, message});
}

}  // namespace

// category must be one of the three enumerators, because its value is used directly as the index.
std::string_view log_target(LogCategory category) {
    return kTargets[static_cast<std::size_t>(category)];
}

void log_info(LogCategory category, std::string_view message) {
    write(logging::Level::Info, log_target(category), message);
}

void log_warn(LogCategory category, std::string_view message) {
    write(logging::Level::Warn, log_target(category), message);
}

void log_error(LogCategory category, std::string_view message) {
    write(logging::Level::Error, log_target(category), message);
}

void log_wsl_operation(std::string_view operation, std::optional<std::string_view> instance,
                       bool success, std::uint64_t duration_ms, std::optional<std::string_view> error) {
    // Example: operation "start", no instance, success, 12 ms gives "WSL operation: start |
    // Instance: N/A | Status: SUCCESS | Duration: 12ms".
    const std::string inst(instance.value_or("N/A"));
    const std::string ms = std::to_string(duration_ms);
    if (success) {
        write(logging::Level::Info, log_target(LogCategory::wsl),
              "WSL operation: " + std::string(operation) + " | Instance: " + inst +
                  " | Status: SUCCESS | Duration: " + ms + "ms");
    } else {
        write(logging::Level::Error, log_target(LogCategory::wsl),
              "WSL operation failed: " + std::string(operation) + " | Instance: " + inst +
                  " | Status: FAILED | Duration: " + ms + "ms | Error: " +
                  std::string(error.value_or("Unknown error")));
    }
}

void log_installation_step(std::string_view step, bool success, std::uint64_t duration_ms,
                           std::optional<std::string_view> error) {
    const std::string ms = std::to_string(duration_ms);
    if (success) {
        write(logging::Level::Info, log_target(LogCategory::installation),
              "Installation step completed: " + std::string(step) + " | Status: SUCCESS | Duration: " +
                  ms + "ms");
    } else {
        write(logging::Level::Error, log_target(LogCategory::installation),
              "Installation step failed: " + std::string(step) + " | Status: FAILED | Duration: " + ms +
                  "ms | Error: " + std::string(error.value_or("Unknown error")));
    }
}

std::string format_log_line(const logging::Record& record, std::chrono::system_clock::time_point now) {
    using namespace std::chrono;
    const auto since_epoch = now.time_since_epoch();
    auto secs = duration_cast<seconds>(since_epoch);
    auto millis = duration_cast<milliseconds>(since_epoch - secs).count();
    // Example: 1.5 s before the epoch gives secs -1 and millis -500, which become -2 and 500 and
    // print as 1969-12-31 23:59:58.500.
    if (millis < 0) {  // before 1970: floor, not truncate towards zero
        secs -= seconds(1);
        millis += 1000;
    }
    const std::time_t t = static_cast<std::time_t>(secs.count());
    std::tm tm{};
#ifdef _WIN32
    gmtime_s(&tm, &t);
#else
    gmtime_r(&t, &tm);
#endif
    char stamp[40];
    // n is the stamp's length without the terminating zero; 40 bytes leave ample room for the 19
    // characters this format yields.
    const std::size_t n = std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &tm);
    std::string line;
    line.reserve(n + 32 + record.target.size() + record.message.size());
    line += '[';
    line.append(stamp, n);
    line += '.';
    // millis is 0 to 999 here and is written as exactly three digits, so 42 becomes "042".
    line += static_cast<char>('0' + millis / 100);
    line += static_cast<char>('0' + (millis / 10) % 10);
    line += static_cast<char>('0' + millis % 10);
    line += ' ';
    line += logging::level_name(record.level);
    line += ' ';
    line += record.target;
    line += "] ";
    line += record.message;
    return line;
}

std::string format_log_line(const logging::Record& record) {
    return format_log_line(record, std::chrono::system_clock::now());
}

// True keeps a record, so any target beginning with the HTTP client's prefix is dropped.
bool network_client_log_filter(std::string_view target) {
    return !target.starts_with(kHttpClientLogPrefix);
}

}  // namespace tessnode
