#pragma once
// The Windows command line for a program and its arguments, by the Microsoft C runtime's
// convention, so that the child's argv holds each argument unchanged. Pure text work: the Windows
// host uses it, and it is tested everywhere.

#include <string>
#include <vector>

#include "platform/host/outcome.hpp"

namespace tessnode::host {

// The program in double quotes, then each argument after one space; an argument that is empty or
// holds a space or a tab is quoted; a double quote becomes \" and the backslashes right before a
// double quote (or before the closing quote) are doubled. An argument holding NUL cannot be passed.
Outcome<std::string> build_windows_command_line(const std::string& program,
                                                const std::vector<std::string>& args);

}  // namespace tessnode::host
