#pragma once
// The two readers with which a worker passes a running child's output on, line by line, while the
// child runs: the line reader (UTF-8 only) and the block reader (UTF-8 and UTF-16LE in one stream).

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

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
// Linux programs write UTF-8; an older wsl.exe writes its own texts in UTF-16LE, each line ended by
// CR LF, into the same stream. Each line is read as UTF-8 unless its bytes read as such a wsl.exe
// line to a CR LF, from the line's start or from where its UTF-8 reading stops being text (a Linux
// line cut short then runs on into wsl.exe's text). A line whose UTF-8 line end could still be
// inside a wsl.exe line is in doubt, and is settled at most kUndecidedWait after its line end was
// read (sooner, when 1 KiB after it holds no such line): as UTF-8, unless the bytes after it show
// wsl.exe's UTF-16LE (a zero high byte, or bytes mostly not UTF-8), when it waits for that CR LF.
// The rest at the end of the stream is read the same way.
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

// The time the block reader settles its doubts by; tests run it on a clock of their own.
using ReaderClock = std::function<std::chrono::steady_clock::time_point()>;
void read_output_blocks(host::InputStream& stream, const BlockReaderRules& rules,
                        const std::function<void(const std::string& line)>& on_line, const ReaderClock& clock);

// A whole output read as the block reader reads a stream: each line in its own encoding, ended by
// LF, and the rest as it is. For a failure text whose standard error holds wsl.exe's warning and
// then the Linux command's own error.
std::string decode_output_lines(std::string_view bytes);

// How long after its line end was read a line in doubt is held at most. wsl.exe writes a text and
// its line end back to back, far quicker than this even on a loaded machine, and a line this late
// still reaches the user at once to the eye.
inline constexpr std::chrono::milliseconds kUndecidedWait{250};

}  // namespace tessnode::wsl
