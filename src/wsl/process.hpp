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

// How the block reader judges the bytes it holds of an unfinished line, with what came after them.
// Whether they show a sign that UTF-8 text never shows, so that the stream is UTF-16LE from then on:
// looks_like_utf16le, or a UTF-16LE line feed among units that read as text (`has_lf_unit`: a
// 0x0A 0x00 pair at an even offset). `even_bytes` has an even length.
bool shows_utf16le_sign(std::string_view even_bytes, bool has_lf_unit);
// Whether a line end at `line_end` (an LF byte, or a CR that ends `bytes`) of a stream not yet
// decided must wait for the bytes that follow, since it may be a byte of a UTF-16LE character;
// `stream_start`: nothing of the stream has been passed on yet.
bool utf8_line_end_must_wait(std::string_view bytes, std::size_t line_end, bool stream_start);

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

// Reads a stream in 1 KiB blocks and passes on every finished line, and a last line that ends in
// CR as soon as its block ends there (without the CR; an LF that then begins the next block
// completes that line end and yields no line of its own). The stream is read as UTF-8 until its
// bytes show a sign of UTF-16LE (shows_utf16le_sign), and as UTF-16LE from then on; until then a
// line end that may be part of a UTF-16LE character waits for more bytes. The rest at the end is
// decoded with decode_process_output, or as UTF-16LE once the stream is.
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
