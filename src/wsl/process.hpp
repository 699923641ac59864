#pragma once
// Running wsl.exe and PowerShell as child processes. Every child is created without a console
// window and gets its arguments as a list: each one (a whole bash or PowerShell script included)
// reaches the child unchanged. What they print becomes text by the rules of encoding.hpp, and a
// running child's output is passed on line by line by the readers of readers.hpp.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/host/host.hpp"
#include "wsl/encoding.hpp"
#include "wsl/readers.hpp"

namespace tessnode::wsl {

using host::Outcome;
using host::SystemError;

struct ProcessOutput {
    std::int32_t exit_code = 0;
    std::string stdout_bytes;
    std::string stderr_bytes;
};

// Runs the program to its end with both streams collected; a start failure carries the system's text.
Outcome<ProcessOutput> run_captured(const std::string& program, const std::vector<std::string>& args);
// Starts the program with both output streams piped to the caller.
Outcome<std::unique_ptr<host::PipedChild>> spawn_piped(const std::string& program,
                                                       const std::vector<std::string>& args);
// Starts the program and leaves it running.
Outcome<void> spawn_detached(const std::string& program, const std::vector<std::string>& args);

// What a failed wsl.exe run says: its decoded standard error, or, when that is blank, its decoded
// standard output, where wsl.exe prints its own error messages.
std::string wsl_error_text(const ProcessOutput& run);

}  // namespace tessnode::wsl
