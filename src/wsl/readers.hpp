#pragma once
// The two readers with which a worker passes a running child's output on, line by line, while the
// child runs: the line reader (UTF-8 only) and the block reader (UTF-8 and UTF-16LE in one stream).

#include <chrono>
#include <functional>
#include <string>

#include "platform/host/host.hpp"

namespace tessnode::wsl {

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

// Reads a stream in 1 KiB blocks and passes on every line as soon as it is known, without its line
// end: an LF, a CR LF, or a CR that something other than an LF follows (a progress figure; a CR
// that ends what has come so far ends its line too, and an LF that then follows is part of it).
// Each line is read as UTF-8 or as UTF-16LE on its own bytes and on those that follow it, so that
// wsl.exe's messages and the Linux output before or after them in one stream both come out right,
// however the pipe cuts them. A line end that may be half a UTF-16LE character waits for the bytes
// that follow, but only briefly (kUndecidedWait) when the child writes nothing more: wsl.exe writes
// a message and its line end back to back. The rest at the end of the stream is read the same way.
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

// How long the block reader lets a line whose reading is in doubt wait for more bytes.
inline constexpr std::chrono::milliseconds kUndecidedWait{250};

}  // namespace tessnode::wsl
