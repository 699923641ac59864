#pragma once
// Running wsl.exe and PowerShell as child processes, and turning what they print into text.
// Every child is created without a console window and gets its arguments as a list: each one (a
// whole bash or PowerShell script included) reaches the child unchanged.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/host.hpp"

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

// Bytes to text: UTF-16LE when looks_like_utf16le, otherwise UTF-8. Invalid sequences become
// U+FFFD; nothing else changes (no BOM handling).
std::string decode_process_output(std::string_view bytes);
// Whether `bytes` are taken for UTF-16LE: an even count of at least 4, and either every odd byte
// among the first 20 is zero (ASCII and Latin-1 text), or the first kilobyte reads as UTF-16LE text
// and holds what UTF-8 text never does: more zero high bytes than zero low bytes, or, when it is not
// mostly printable ASCII, control bytes in the high byte of most other pairs.
bool looks_like_utf16le(std::string_view bytes);

// What a failed wsl.exe run says: its decoded standard error, or, when that is blank, its decoded
// standard output, where wsl.exe prints its own error messages.
std::string wsl_error_text(const ProcessOutput& run);

// Reads a stream as bytes as they come (8 KiB buffer) and passes on one UTF-8 line at a time, line
// end (LF, and a CR right before it) removed.
struct LineReaderRules {
    enum class InvalidLine {
        Skip,         // a line that is not valid UTF-8 is dropped and reading goes on
        ReadFailure,  // such a line is a read failure (its bytes are used up all the same)
    };
    InvalidLine invalid_line = InvalidLine::Skip;
    // Called once with the failure's text when reading ends on a failure; may be empty.
    std::function<void(const std::string& error_text)> on_read_failure;
};
void read_output_lines(host::InputStream& stream, const LineReaderRules& rules,
                       const std::function<void(const std::string& line)>& on_line);

// Reads a stream in 1 KiB blocks, decodes with decode_process_output and passes on every finished
// line, and a last line that ends in CR as soon as its block ends there (without the CR; an LF
// that then begins the next block completes that line end and yields no line of its own).
struct BlockReaderRules {
    // Called once with the failure's text when a read fails; may be empty (nothing is sent).
    std::function<void(const std::string& error_text)> on_read_failure;
    // What happens to an unfinished rest at the end of the stream.
    enum class Rest {
        PassUnlessBlank,  // passed on when it holds a character other than white space
        PassAlways,       // passed on, blank or not
    };
    Rest rest = Rest::PassUnlessBlank;
    // Receives the rest; when empty, the rest goes to the line handler.
    std::function<void(const std::string& rest)> on_rest;
};
void read_output_blocks(host::InputStream& stream, const BlockReaderRules& rules,
                        const std::function<void(const std::string& line)>& on_line);

}  // namespace tessnode::wsl
