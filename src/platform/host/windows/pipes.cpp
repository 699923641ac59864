#include "platform/host/windows/pipes.hpp"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <utility>

namespace tessnode::host::win {

Outcome<Pipe> make_pipe() {
    static std::atomic<unsigned long> counter{0};
    const std::wstring name = L"\\\\.\\pipe\\tessnode-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                              std::to_wstring(counter.fetch_add(1)) + L"-" +
                              std::to_wstring(GetTickCount64());
    Pipe pipe;
    pipe.read.reset(CreateNamedPipeW(
        name.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
        PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 0, kPipeChunk, 0,
        nullptr));
    if (!pipe.read) return last_system_error();
    pipe.write.reset(
        CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!pipe.write) return last_system_error();
    return pipe;
}

Outcome<UniqueHandle> make_event() {
    UniqueHandle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!event) return last_system_error();
    return event;
}

PipeReader::PipeReader(UniqueHandle pipe, UniqueHandle event) : pipe_(std::move(pipe)), event_(std::move(event)) {
    overlapped_.hEvent = event_.get();
}

PipeReader::~PipeReader() { end_pending_read(); }

std::size_t PipeReader::take(char* out, std::size_t size) {
    const std::size_t n = std::min(size, buffered_.size() - offset_);
    std::memcpy(out, buffered_.data() + offset_, n);
    offset_ += n;
    if (offset_ == buffered_.size()) {
        buffered_.clear();
        offset_ = 0;
    }
    return n;
}

SystemError PipeReader::take_failure() {
    SystemError error = std::move(*failure_);
    failure_.reset();
    return error;
}

void PipeReader::close() {
    buffered_.append(chunk_.data(), end_pending_read());
    ended_ = true;
    pipe_.reset();
}

void PipeReader::fail(SystemError error) {
    close();
    failure_ = std::move(error);
}

void PipeReader::start() {
    if (pending_ || ended_) return;
    if (ReadFile(pipe_.get(), chunk_.data(), kPipeChunk, nullptr, &overlapped_)) {
        pending_ = true;  // finished at once; the event is set and collect() picks it up
        return;
    }
    const DWORD error = GetLastError();
    if (error == ERROR_IO_PENDING) {
        pending_ = true;
    } else {
        end_with(error);
    }
}

void PipeReader::collect() {
    DWORD n = 0;
    pending_ = false;
    if (GetOverlappedResult(pipe_.get(), &overlapped_, &n, FALSE)) {
        // A zero-byte write by the child finishes a read with nothing; that is not the end.
        buffered_.append(chunk_.data(), n);
        return;
    }
    const DWORD error = GetLastError();
    // The system cancels a read when the thread that started it ends (a timed read left it under
    // way and its thread is gone). A cancelled read moved no bytes: the next start() reads again.
    if (error != ERROR_OPERATION_ABORTED) end_with(error);
}

// Cancels a read under way and lets it end, since the system writes into chunk_ until then;
// returns how many bytes it had read.
DWORD PipeReader::end_pending_read() {
    if (!pending_) return 0;
    pending_ = false;
    DWORD n = 0;
    CancelIoEx(pipe_.get(), &overlapped_);
    return GetOverlappedResult(pipe_.get(), &overlapped_, &n, TRUE) ? n : 0;
}

// Called with no read under way.
void PipeReader::end_with(DWORD error) {
    ended_ = true;
    // The write ends are all closed: the child (and whoever it shared them with) is done.
    if (error != ERROR_BROKEN_PIPE && error != ERROR_HANDLE_EOF && error != ERROR_PIPE_NOT_CONNECTED) {
        failure_ = system_error(error);
        // Nobody reads this pipe any more: closing it makes the child's writes fail rather than
        // wait for ever, so that waiting for the child ends.
        pipe_.reset();
    }
}

}  // namespace tessnode::host::win
