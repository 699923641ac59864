#pragma once
// Host operations: everything the core needs of the operating system, behind one interface so that
// the logic runs on Linux, on Windows and against a fake in tests (drive letters, odd RAM sizes).
// All texts are UTF-8; paths are UTF-8 texts.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/host/outcome.hpp"

namespace tessnode::host {

// A child run to its end with both output streams collected whole.
struct CapturedRun {
    std::int32_t exit_code = 0;  // the 32-bit exit code read as signed (0xFFFFFE44 reads -444)
    std::string stdout_bytes;
    std::string stderr_bytes;
};

// One output stream of a running child, read by the parent.
class InputStream {
public:
    virtual ~InputStream() = default;
    // Reads up to `size` bytes into `buffer`; 0 means the end of the stream. Blocks until at least
    // one byte or the end is there.
    virtual Outcome<std::size_t> read(char* buffer, std::size_t size) = 0;
    // As read, but gives up once `limit` has passed with nothing to read, and then answers nullopt;
    // bytes already there come at once, also with a limit of 0. A stream that cannot wait for a
    // limited time waits as read does.
    virtual Outcome<std::optional<std::size_t>> read_within(char* buffer, std::size_t size,
                                                           std::chrono::milliseconds limit) {
        (void)limit;
        auto got = read(buffer, size);
        if (!got) return got.error();
        return std::optional<std::size_t>(got.value());
    }
};

// How long reads and a wait still go on once a child has been ended: what it and the processes it
// started wrote before the end is read, and a process that left the child's group (or a pipe that
// something else still holds) cannot keep the caller waiting longer than this.
inline constexpr std::chrono::milliseconds kEndGrace{1000};

// The exit code of a child that was ended (on POSIX the shell's code for SIGKILL; the same on
// Windows, so that both hosts tell it alike).
inline constexpr std::int32_t kEndedExitCode = 128 + 9;

// A child started with both output streams piped to us and nothing on its standard input.
// Destroying it closes our ends of the pipes and forgets the child; it never ends the child.
class PipedChild {
public:
    virtual ~PipedChild() = default;
    virtual InputStream& stdout_stream() = 0;
    // Standard error is drained as the child writes it, so that a child that fills its pipe while
    // standard output is still open is never held up; reading it hands the bytes on in order.
    virtual InputStream& stderr_stream() = 0;
    // Waits for the child to end; the exit code is read as a signed 32-bit number.
    virtual Outcome<std::int32_t> wait() = 0;
    // As wait, but gives up once `limit` has passed with the child still running (nullopt).
    virtual Outcome<std::optional<std::int32_t>> wait_within(std::chrono::milliseconds limit) = 0;
    // Tests once, without waiting, whether the child has ended.
    virtual Outcome<bool> has_exited() = 0;
    // Ends the child and every process it started (POSIX: its process group; Windows: its job),
    // with kEndedExitCode. Reads under way and later ones still hand on what is there, and end
    // within kEndGrace at the latest, so that a process that escaped cannot hold them. Safe from
    // another thread while a read or a wait blocks, and harmless once the child has ended (on
    // POSIX, once it has been waited for, its group is left alone: its id may be another's then).
    virtual void terminate() = 0;
};

// What a child gets besides the program and its arguments.
struct ChildOptions {
    // Set in the child's environment on top of ours; a variable of ours with the same name (on
    // Windows, in any case) gives way.
    std::vector<std::pair<std::string, std::string>> environment;
};

// Drive kinds as Windows numbers them; only Fixed drives are listed by the program.
enum class DriveType : std::uint32_t {
    Unknown = 0,
    NoRootDir = 1,
    Removable = 2,
    Fixed = 3,
    Remote = 4,
    CdRom = 5,
    RamDisk = 6,
};

struct VolumeSpace {
    std::uint64_t free_bytes_available = 0;  // to the calling user (quotas apply)
    std::uint64_t total_bytes = 0;
};

class Host {
public:
    virtual ~Host() = default;

    // Runs `program` (looked up on the search path) with `args`, without a console window, with an
    // empty standard input and both output streams drained at the same time; returns when the child
    // has ended and both streams are closed. With a `time_limit`, a child still running when it
    // passes is ended with everything it started, and the answer is a SystemError with timed_out
    // set (a child that ended in time, whose streams something it started still held, is answered
    // as usual with what was read).
    virtual Outcome<CapturedRun> run_captured(const std::string& program, const std::vector<std::string>& args,
                                              const ChildOptions& options = {},
                                              std::optional<std::chrono::milliseconds> time_limit = std::nullopt) = 0;
    // Starts `program` with both output streams piped to the caller and an empty standard input.
    virtual Outcome<std::unique_ptr<PipedChild>> spawn_piped(const std::string& program,
                                                             const std::vector<std::string>& args,
                                                             const ChildOptions& options = {}) = 0;
    // Starts `program` and leaves it: nothing of it is kept, it outlives us and leaves no zombie.
    virtual Outcome<void> spawn_detached(const std::string& program,
                                         const std::vector<std::string>& args) = 0;

    // Total physical memory in bytes; nullopt when the system cannot tell.
    virtual std::optional<std::uint64_t> total_physical_memory() = 0;
    // Bit mask of the logical drives, bit 0 = A: to bit 25 = Z: (0 where there are none).
    virtual std::uint32_t logical_drives() = 0;
    // The kind of drive whose root is `root` ("C:\").
    virtual DriveType drive_type(const std::string& root) = 0;
    // Free bytes available to the caller and total bytes of the volume holding `path`.
    virtual std::optional<VolumeSpace> volume_space(const std::string& path) = 0;
    // The user's local application-data folder (LocalAppData on Windows, $XDG_DATA_HOME or
    // ~/.local/share elsewhere).
    virtual std::optional<std::string> local_app_data_dir() = 0;
    // An environment variable; nullopt when it is not set or not valid Unicode.
    virtual std::optional<std::string> environment_variable(const std::string& name) = 0;
};

// The real host of this platform.
std::unique_ptr<Host> make_native_host();

// The host the core uses: the native one unless a test has put another in its place.
Host& current_host();

// Test seam: puts `replacement` in place of the current host for the guard's lifetime.
class ScopedHostOverride {
public:
    explicit ScopedHostOverride(Host& replacement);
    ~ScopedHostOverride();
    ScopedHostOverride(const ScopedHostOverride&) = delete;
    ScopedHostOverride& operator=(const ScopedHostOverride&) = delete;

private:
    Host* previous_;
};

}  // namespace tessnode::host
