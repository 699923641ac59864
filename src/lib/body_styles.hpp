#pragma once
// The three ways a command body closes its log: a completion line (A), the WSL operation line (B),
// or the installation step line (C). Each reads the start instant first, writes the start line, runs
// the operation, and chooses its closing lines by the record's `success` alone.

#include <optional>
#include <string>
#include <utility>

#include "lib/stopwatch.hpp"
#include "logger.hpp"
#include "wsl/records.hpp"

namespace tessnode::lib {

using wsl::CommandResult;

// `completed(ms)` gives the Info line after success, `failed(ms, message)` the Error line after a
// failure; both are written under `category`.
template <class Operation, class Completed, class Failed>
CommandResult run_style_a(LogCategory category, const std::string& start_line, Operation&& operation,
                          Completed&& completed, Failed&& failed) {
    const Stopwatch clock;
    log_info(category, start_line);
    CommandResult result = std::forward<Operation>(operation)();
    const auto ms = clock.elapsed_ms();
    if (result.success) {
        log_info(category, completed(ms));
    } else {
        log_error(category, failed(ms, result.message));
    }
    return result;
}

// Under `wsl`: the WSL operation line, and after a failure a second Error line `failed(ms, message)`.
template <class Operation, class Failed>
CommandResult run_style_b(const std::string& start_line, std::string_view operation_name,
                          std::optional<std::string> instance, Operation&& operation, Failed&& failed) {
    const Stopwatch clock;
    log_info(LogCategory::wsl, start_line);
    CommandResult result = std::forward<Operation>(operation)();
    const auto ms = clock.elapsed_ms();
    std::optional<std::string_view> inst;
    if (instance) inst = *instance;
    if (result.success) {
        log_wsl_operation(operation_name, inst, true, ms, std::nullopt);
    } else {
        log_wsl_operation(operation_name, inst, false, ms, result.message);
        log_error(LogCategory::wsl, failed(ms, result.message));
    }
    return result;
}

// Under `installation`: only the installation step line.
template <class Operation>
CommandResult run_style_c(const std::string& start_line, std::string_view step, Operation&& operation) {
    const Stopwatch clock;
    log_info(LogCategory::installation, start_line);
    CommandResult result = std::forward<Operation>(operation)();
    const auto ms = clock.elapsed_ms();
    if (result.success) {
        log_installation_step(step, true, ms, std::nullopt);
    } else {
        log_installation_step(step, false, ms, result.message);
    }
    return result;
}

inline std::string ms_text(std::uint64_t ms) { return std::to_string(ms); }

}  // namespace tessnode::lib
