#pragma once
// The program's log categories and the five logging functions every log line goes through.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/logging/logging.hpp"

namespace tessnode {

enum class LogCategory : std::uint8_t { wsl, installation, general };

// "tessnode::wsl", "tessnode::installation", "tessnode::general".
std::string_view log_target(LogCategory category);

void log_info(LogCategory category, std::string_view message);
void log_warn(LogCategory category, std::string_view message);
void log_error(LogCategory category, std::string_view message);

// The standard result line of a WSL operation, always under tessnode::wsl.
void log_wsl_operation(std::string_view operation, std::optional<std::string_view> instance,
                       bool success, std::uint64_t duration_ms,
                       std::optional<std::string_view> error);
// The standard result line of an installation step, always under tessnode::installation.
void log_installation_step(std::string_view step, bool success, std::uint64_t duration_ms,
                           std::optional<std::string_view> error);

// "[2025-03-07 09:05:03.042 INFO tessnode::wsl] message" with `now` in UTC.
std::string format_log_line(const logging::Record& record, std::chrono::system_clock::time_point now);
// The same with the current time: the formatter handed to the logging facility.
std::string format_log_line(const logging::Record& record);

// Target prefix of the HTTP client's own records, which never reach a log file.
inline constexpr std::string_view kHttpClientLogPrefix = "tessnode_http_client";
bool network_client_log_filter(std::string_view target);

}  // namespace tessnode
