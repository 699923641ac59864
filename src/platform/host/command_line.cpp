#include "platform/host/command_line.hpp"

namespace tessnode::host {
namespace {

void append_argument(std::string& line, const std::string& arg) {
    const bool quoted = arg.empty() || arg.find_first_of(" \t") != std::string::npos;
    if (quoted) line += '"';
    std::size_t backslashes = 0;
    for (const char c : arg) {
        if (c == '\\') {
            ++backslashes;
        } else if (c == '"') {
            // The run before a quote is doubled, and the quote itself escaped.
            line.append(backslashes + 1, '\\');
            backslashes = 0;
        } else {
            backslashes = 0;
        }
        line += c;
    }
    if (quoted) {
        // ... and so is the run before the closing quote.
        line.append(backslashes, '\\');
        line += '"';
    }
}

}  // namespace

Outcome<std::string> build_windows_command_line(const std::string& program,
                                                const std::vector<std::string>& args) {
    // The program name is quoted verbatim; a quote in it could not be told from the closing one.
    if (program.find('\0') != std::string::npos || program.find('"') != std::string::npos) {
        return SystemError{"the program name contains a NUL character or a double quote and cannot be passed"};
    }
    std::string line;
    line += '"';
    line += program;
    line += '"';
    for (const auto& arg : args) {
        if (arg.find('\0') != std::string::npos) {
            return SystemError{"an argument contains a NUL character and cannot be passed"};
        }
        line += ' ';
        append_argument(line, arg);
    }
    return line;
}

}  // namespace tessnode::host
