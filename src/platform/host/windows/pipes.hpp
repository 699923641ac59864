#pragma once
// The output pipes of a child on Windows: named pipes read with overlapped I/O, so that one thread
// can wait on both streams of a child at once.

#include <windows.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "platform/host/outcome.hpp"
#include "platform/host/windows/win32.hpp"

namespace tessnode::host::win {

inline constexpr DWORD kPipeChunk = 64 * 1024;

struct Pipe {
    UniqueHandle read;   // ours, overlapped, never inheritable
    UniqueHandle write;  // the child's
};

// An anonymous pipe cannot be read with overlapped I/O, so each pipe is a named one with a name
// nobody else can take first.
Outcome<Pipe> make_pipe();
// A manual-reset event for a PipeReader.
Outcome<UniqueHandle> make_event();

// Our reading end of one output pipe, which keeps what it reads until it is handed on, so that the
// stream nobody is reading at the moment is still drained into memory.
class PipeReader {
public:
    PipeReader(UniqueHandle pipe, UniqueHandle event);
    ~PipeReader();
    PipeReader(const PipeReader&) = delete;
    PipeReader& operator=(const PipeReader&) = delete;

    bool pending() const { return pending_; }
    HANDLE event() const { return event_.get(); }

    // Bytes read but not handed on yet, then a failure (once), then the end.
    bool has_bytes() const { return offset_ < buffered_.size(); }
    bool ended() const { return ended_ && !failure_; }
    bool has_failure() const { return failure_.has_value(); }

    std::size_t take(char* out, std::size_t size);
    SystemError take_failure();
    // Ends the stream here: a read under way is cancelled (what it had brought is kept) and the
    // pipe is closed, so that the child's writes fail rather than wait for ever.
    void close();
    // Ends the stream when waiting for it failed. As after a failed read, nobody reads the pipe any
    // more: it is closed.
    void fail(SystemError error);

    // Starts a read unless one is under way or the stream has ended.
    void start();
    // Takes in a finished read; call when the event is set.
    void collect();

private:
    DWORD end_pending_read();
    void end_with(DWORD error);

    UniqueHandle pipe_;
    UniqueHandle event_;
    OVERLAPPED overlapped_{};
    std::vector<char> chunk_ = std::vector<char>(kPipeChunk);
    std::string buffered_;
    std::size_t offset_ = 0;
    bool pending_ = false;
    bool ended_ = false;
    std::optional<SystemError> failure_;
};

}  // namespace tessnode::host::win
