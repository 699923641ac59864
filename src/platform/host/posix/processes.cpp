// Child processes on POSIX systems.
//
// Every descriptor we open is close-on-exec, so a child gets exactly the three we hand it; the
// children start with an empty signal mask and SIGPIPE at its default, whatever we have set for
// ourselves. A child is reported as ended by a signal with the shell's code, 128 + the signal number.
#include "platform/host/posix/processes.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/types.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <utility>

#include "platform/host/captured.hpp"
#include "platform/host/end_mark.hpp"
#include "platform/host/system_text.hpp"

extern char** environ;

namespace tessnode::host::posix {
namespace {

constexpr const char* kNulArgumentText = "an argument contains a NUL character and cannot be passed";
constexpr std::size_t kDrainChunk = 64 * 1024;

class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    ~Fd() { reset(); }
    int get() const { return fd_; }
    bool open() const { return fd_ >= 0; }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

struct Pipe {
    Fd read_end;
    Fd write_end;
};

Outcome<Pipe> make_pipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return system_error(errno);
    return Pipe{Fd(fds[0]), Fd(fds[1])};
}

Outcome<Fd> open_dev_null() {
    const int fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (fd < 0) return system_error(errno);
    return Fd(fd);
}

// argv for exec: the program name first, then the arguments; the strings stay owned by the caller.
struct Argv {
    std::vector<char*> pointers;
};

Outcome<Argv> make_argv(const std::string& program, const std::vector<std::string>& args) {
    if (program.find('\0') != std::string::npos) return SystemError{kNulArgumentText};
    Argv argv;
    argv.pointers.reserve(args.size() + 2);
    argv.pointers.push_back(const_cast<char*>(program.c_str()));
    for (const auto& arg : args) {
        if (arg.find('\0') != std::string::npos) return SystemError{kNulArgumentText};
        argv.pointers.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.pointers.push_back(nullptr);
    return argv;
}

std::int32_t exit_code_of(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

// Children whose PipedChild was dropped while they still ran. They are reaped here, off the
// caller's thread, so that none is left a zombie; the wait backs off while nothing ends, since a
// keep-alive child may run for as long as we do.
class Reaper {
public:
    void adopt(pid_t pid) {
        std::lock_guard lock(mutex_);
        pids_.push_back(pid);
        if (!started_) {
            std::thread([this] { run(); }).detach();
            started_ = true;
        }
        pause_ = kFirstPause;
        wake_.notify_one();
    }

private:
    static constexpr std::chrono::milliseconds kFirstPause{20};
    static constexpr std::chrono::milliseconds kLongestPause{2000};

    void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return !pids_.empty(); });
            const auto before = pids_.size();
            std::erase_if(pids_, [](pid_t pid) {
                int status;
                pid_t r;
                do {
                    r = ::waitpid(pid, &status, WNOHANG);
                } while (r < 0 && errno == EINTR);
                return r != 0;  // reaped, or no longer ours to reap
            });
            if (pids_.empty()) continue;
            if (pids_.size() == before) pause_ = std::min(pause_ * 2, kLongestPause);
            wake_.wait_for(lock, pause_);
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<pid_t> pids_;
    std::chrono::milliseconds pause_{kFirstPause};
    bool started_ = false;
};

Reaper& reaper() {
    // Never destroyed: its thread runs until the process ends.
    static Reaper* const instance = new Reaper;
    return *instance;
}

// Our environment with `additions` set on top; the strings stay owned by `storage`.
std::vector<char*> child_environment(const ChildOptions& options, std::vector<std::string>& storage) {
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        const std::string_view name = text.substr(0, text.find('='));
        const bool replaced = std::any_of(options.environment.begin(), options.environment.end(),
                                          [&](const auto& added) { return added.first == name; });
        if (!replaced) storage.emplace_back(text);
    }
    for (const auto& [name, value] : options.environment) storage.push_back(name + "=" + value);
    std::vector<char*> pointers;
    pointers.reserve(storage.size() + 1);
    for (auto& entry : storage) pointers.push_back(entry.data());
    pointers.push_back(nullptr);
    return pointers;
}

// Starts `program` (searched on PATH) with the given descriptors as its standard streams, as the
// leader of a process group of its own, so that ending it can end what it started too.
Outcome<pid_t> spawn_with_streams(const std::string& program, const std::vector<std::string>& args,
                                  const ChildOptions& options, int in_fd, int out_fd, int err_fd) {
    auto argv = make_argv(program, args);
    if (!argv) return argv.error();
    std::vector<std::string> environment_storage;
    std::vector<char*> environment =
        options.environment.empty() ? std::vector<char*>() : child_environment(options, environment_storage);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    if (const int rc = posix_spawn_file_actions_init(&actions); rc != 0) return system_error(rc);
    if (const int rc = posix_spawnattr_init(&attributes); rc != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return system_error(rc);
    }
    sigset_t empty_mask;
    sigset_t default_signals;
    sigemptyset(&empty_mask);
    sigemptyset(&default_signals);
    sigaddset(&default_signals, SIGPIPE);

    int rc = posix_spawn_file_actions_adddup2(&actions, in_fd, STDIN_FILENO);
    if (rc == 0) rc = posix_spawn_file_actions_adddup2(&actions, out_fd, STDOUT_FILENO);
    if (rc == 0) rc = posix_spawn_file_actions_adddup2(&actions, err_fd, STDERR_FILENO);
    if (rc == 0) {
        rc = posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
    }
    if (rc == 0) rc = posix_spawnattr_setsigmask(&attributes, &empty_mask);
    if (rc == 0) rc = posix_spawnattr_setsigdefault(&attributes, &default_signals);
    if (rc == 0) rc = posix_spawnattr_setpgroup(&attributes, 0);
    pid_t pid = -1;
    if (rc == 0) {
        rc = posix_spawnp(&pid, program.c_str(), &actions, &attributes, argv->pointers.data(),
                          environment.empty() ? environ : environment.data());
    }
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return system_error(rc);
    return pid;
}

class PosixPipedChild;

using Clock = std::chrono::steady_clock;

class PipeStream final : public InputStream {
public:
    PipeStream(PosixPipedChild& owner, int index) : owner_(owner), index_(index) {}
    Outcome<std::size_t> read(char* buffer, std::size_t size) override;
    Outcome<std::optional<std::size_t>> read_within(char* buffer, std::size_t size,
                                                   std::chrono::milliseconds limit) override;

private:
    PosixPipedChild& owner_;
    int index_;
};

// Both streams are read through one object: while the caller waits on one stream, whatever
// arrives on the other is kept in memory, so the child never blocks on a full pipe that nobody
// reads, and each stream's bytes are still handed on in their own order.
//
// The child leads its own process group, whose id is its pid. That id stays ours only while the
// child is not reaped, so the child is reaped under a lock that terminate() takes too: the group is
// never signalled once its id may belong to someone else.
class PosixPipedChild final : public PipedChild {
public:
    PosixPipedChild(pid_t pid, Fd out, Fd err, Pipe wake) : pid_(pid), wake_(std::move(wake)) {
        channels_[0].fd = std::move(out);
        channels_[1].fd = std::move(err);
        for (const int fd : {channels_[0].fd.get(), channels_[1].fd.get(), wake_.write_end.get()}) {
            const int flags = ::fcntl(fd, F_GETFL);
            ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
        }
    }

    ~PosixPipedChild() override {
        channels_[0].fd.reset();
        channels_[1].fd.reset();
        auto ended = try_reap();
        if (!ended || !ended.value()) reaper().adopt(pid_);
    }

    InputStream& stdout_stream() override { return stdout_; }
    InputStream& stderr_stream() override { return stderr_; }

    Outcome<std::int32_t> wait() override {
        auto now = try_reap();
        if (!now) return now.error();
        if (now.value()) return *now.value();
        // Waits without reaping; the reaping itself is try_reap's, under the lock.
        siginfo_t info{};
        int r;
        do {
            r = ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT);
        } while (r < 0 && errno == EINTR);
        if (r < 0) return system_error(errno);
        auto code = try_reap();
        if (!code) return code.error();
        if (!code.value()) return system_error(ECHILD);  // cannot be: it has ended and only we reap it
        return *code.value();
    }

    Outcome<std::optional<std::int32_t>> wait_within(std::chrono::milliseconds limit) override {
        // Looks again with a growing pause: this waits only for a child whose streams have ended,
        // which as a rule is a child that is ending.
        const auto deadline = Clock::now() + limit;
        auto pause = std::chrono::milliseconds(1);
        for (;;) {
            auto code = try_reap();
            if (!code || code.value()) return code;
            const auto now = Clock::now();
            if (now >= deadline) return code;
            std::this_thread::sleep_for(std::min<Clock::duration>(pause, deadline - now));
            pause = std::min(pause * 2, std::chrono::milliseconds(50));
        }
    }

    // Only looks: the child is left for wait() to reap, so that terminate() still reaches what it
    // started.
    Outcome<bool> has_exited() override {
        {
            std::lock_guard lock(reap_mutex_);
            if (exit_code_) return true;
        }
        siginfo_t info{};
        int r;
        do {
            r = ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT);
        } while (r < 0 && errno == EINTR);
        if (r < 0) return system_error(errno);
        return info.si_pid != 0;
    }

    void terminate() override {
        ended_.mark();
        {
            std::lock_guard lock(reap_mutex_);
            if (!exit_code_) ::kill(-pid_, SIGKILL);
        }
        // Wakes a read that waits in poll, so that it counts the grace from now.
        const char byte = 0;
        [[maybe_unused]] auto written = ::write(wake_.write_end.get(), &byte, 1);
    }

    // Bytes of stream `index`, or 0 at its end; without a deadline it waits as long as it takes,
    // with one it answers nullopt once the deadline has passed with nothing to read. Once the
    // child has been ended, the stream ends at the end of the grace whatever still holds it.
    Outcome<std::optional<std::size_t>> read(int index, char* buffer, std::size_t size,
                                             std::optional<Clock::time_point> deadline) {
        Channel& me = channels_[index];
        Channel& other = channels_[1 - index];
        if (size == 0) return std::optional<std::size_t>(0);
        if (me.held_from < me.held.size()) {
            const std::size_t n = std::min(size, me.held.size() - me.held_from);
            std::memcpy(buffer, me.held.data() + me.held_from, n);
            me.held_from += n;
            if (me.held_from == me.held.size()) {
                me.held.clear();
                me.held_from = 0;
            }
            return std::optional<std::size_t>(n);
        }
        if (me.error) {
            SystemError error = std::move(*me.error);
            me.error.reset();
            return error;
        }
        for (;;) {
            if (!me.fd.open()) return std::optional<std::size_t>(0);
            const ssize_t r = ::read(me.fd.get(), buffer, size);
            if (r > 0) return std::optional<std::size_t>(static_cast<std::size_t>(r));
            if (r == 0) {
                me.fd.reset();
                return std::optional<std::size_t>(0);
            }
            if (errno == EINTR) continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) {
                const int error = errno;
                me.fd.reset();
                return system_error(error);
            }
            const bool ending = ended_.marked();
            const auto [until, grace_first] = ended_.read_wait(deadline);
            int timeout_ms = -1;
            if (until) {
                const auto left = std::chrono::ceil<std::chrono::milliseconds>(*until - Clock::now()).count();
                if (left <= 0) {
                    if (!grace_first) return std::optional<std::size_t>();
                    me.fd.reset();
                    return std::optional<std::size_t>(0);
                }
                timeout_ms = static_cast<int>(std::min<decltype(left)>(left, 24 * 60 * 60 * 1000));
            }
            // A closed descriptor (-1) is left out by poll; so is the wake pipe once it has woken us.
            pollfd watched[3] = {{me.fd.get(), POLLIN, 0},
                                 {other.fd.get(), POLLIN, 0},
                                 {ending ? -1 : wake_.read_end.get(), POLLIN, 0}};
            if (::poll(watched, 3, timeout_ms) < 0 && errno != EINTR) {
                const int error = errno;
                // Nobody reads this stream after its failure: closed, it fails the child's writes
                // instead of leaving them to wait for ever, so that waiting for the child ends.
                me.fd.reset();
                return system_error(error);
            }
            if (other.fd.open() && watched[1].revents != 0) drain(other);
        }
    }

private:
    struct Channel {
        Fd fd;
        std::string held;
        std::size_t held_from = 0;
        std::optional<SystemError> error;
    };

    // The exit code once the child has ended (reaping it then), nullopt while it runs.
    Outcome<std::optional<std::int32_t>> try_reap() {
        std::lock_guard lock(reap_mutex_);
        if (exit_code_) return exit_code_;
        int status = 0;
        pid_t r;
        do {
            r = ::waitpid(pid_, &status, WNOHANG);
        } while (r < 0 && errno == EINTR);
        if (r < 0) return system_error(errno);
        if (r == 0) return std::optional<std::int32_t>();
        exit_code_ = exit_code_of(status);
        return exit_code_;
    }

    static void drain(Channel& channel) {
        const std::size_t old_size = channel.held.size();
        channel.held.resize(old_size + kDrainChunk);
        ssize_t r;
        do {
            r = ::read(channel.fd.get(), channel.held.data() + old_size, kDrainChunk);
        } while (r < 0 && errno == EINTR);
        channel.held.resize(old_size + (r > 0 ? static_cast<std::size_t>(r) : 0));
        if (r == 0) {
            channel.fd.reset();
        } else if (r < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            channel.error = system_error(errno);
            channel.fd.reset();
        }
    }

    const pid_t pid_;
    Channel channels_[2];
    PipeStream stdout_{*this, 0};
    PipeStream stderr_{*this, 1};
    // terminate() writes here to wake a blocked poll.
    const Pipe wake_;
    EndMark ended_;
    std::mutex reap_mutex_;
    std::optional<std::int32_t> exit_code_;  // under reap_mutex_; set once the child is reaped
};

Outcome<std::size_t> PipeStream::read(char* buffer, std::size_t size) {
    auto got = owner_.read(index_, buffer, size, std::nullopt);
    if (!got) return got.error();
    return *got.value();  // without a deadline there is always an answer
}

Outcome<std::optional<std::size_t>> PipeStream::read_within(char* buffer, std::size_t size,
                                                            std::chrono::milliseconds limit) {
    return owner_.read(index_, buffer, size, Clock::now() + limit);
}

// Where exec would look for `program`, in order, as the shell's search does.
std::vector<std::string> search_candidates(const std::string& program) {
    if (program.find('/') != std::string::npos) return {program};
    const char* path = std::getenv("PATH");
    std::string dirs = path != nullptr ? path : "/bin:/usr/bin";
    std::vector<std::string> candidates;
    std::size_t from = 0;
    for (;;) {
        const std::size_t colon = dirs.find(':', from);
        std::string dir = dirs.substr(from, colon == std::string::npos ? std::string::npos : colon - from);
        candidates.push_back((dir.empty() ? std::string(".") : dir) + "/" + program);
        if (colon == std::string::npos) break;
        from = colon + 1;
    }
    return candidates;
}

// Runs in the grandchild after fork: only async-signal-safe calls until exec.
[[noreturn]] void exec_detached(const std::vector<std::string>& candidates, char* const* argv, int dev_null,
                                int report_fd) {
    ::dup2(dev_null, STDIN_FILENO);
    ::dup2(dev_null, STDOUT_FILENO);
    ::dup2(dev_null, STDERR_FILENO);
    sigset_t empty_mask;
    sigemptyset(&empty_mask);
    ::sigprocmask(SIG_SETMASK, &empty_mask, nullptr);
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    ::sigaction(SIGPIPE, &default_action, nullptr);

    int error = ENOENT;
    bool denied = false;
    for (const auto& candidate : candidates) {
        ::execve(candidate.c_str(), argv, environ);
        if (errno == EACCES) {
            denied = true;
        } else if (errno != ENOENT && errno != ENOTDIR) {
            error = errno;
            denied = false;
            break;
        }
    }
    if (denied) error = EACCES;
    [[maybe_unused]] auto written = ::write(report_fd, &error, sizeof error);
    ::_exit(127);
}

}  // namespace

SystemError system_error(int error_number) { return {errno_text(error_number)}; }

Outcome<CapturedRun> run_captured(const std::string& program, const std::vector<std::string>& args,
                                  const ChildOptions& options, std::optional<std::chrono::milliseconds> time_limit) {
    auto child = spawn_piped(program, args, options);
    if (!child) return child.error();
    return collect_captured(*child.value(), time_limit);
}

Outcome<std::unique_ptr<PipedChild>> spawn_piped(const std::string& program, const std::vector<std::string>& args,
                                                 const ChildOptions& options) {
    auto dev_null = open_dev_null();
    if (!dev_null) return dev_null.error();
    auto out = make_pipe();
    if (!out) return out.error();
    auto err = make_pipe();
    if (!err) return err.error();
    auto wake = make_pipe();
    if (!wake) return wake.error();
    auto pid = spawn_with_streams(program, args, options, dev_null->get(), out->write_end.get(),
                                  err->write_end.get());
    if (!pid) return pid.error();
    return std::unique_ptr<PipedChild>(std::make_unique<PosixPipedChild>(
        pid.value(), std::move(out->read_end), std::move(err->read_end), std::move(wake.value())));
}

// Double fork: the middle process starts a new session, forks the real child and ends at once, so
// the child belongs to init, never becomes our zombie and outlives us. Exec failures come back
// through a close-on-exec pipe: end of file means the exec succeeded.
Outcome<void> spawn_detached(const std::string& program, const std::vector<std::string>& args) {
    auto argv = make_argv(program, args);
    if (!argv) return argv.error();
    const auto candidates = search_candidates(program);
    auto dev_null = open_dev_null();
    if (!dev_null) return dev_null.error();
    auto report = make_pipe();
    if (!report) return report.error();

    const pid_t middle = ::fork();
    if (middle < 0) return system_error(errno);
    if (middle == 0) {
        ::setsid();
        const pid_t child = ::fork();
        if (child < 0) {
            const int error = errno;
            [[maybe_unused]] auto written = ::write(report->write_end.get(), &error, sizeof error);
            ::_exit(1);
        }
        if (child > 0) ::_exit(0);
        exec_detached(candidates, argv->pointers.data(), dev_null->get(), report->write_end.get());
    }
    report->write_end.reset();
    int status;
    while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
    }
    int child_error = 0;
    ssize_t r;
    do {
        r = ::read(report->read_end.get(), &child_error, sizeof child_error);
    } while (r < 0 && errno == EINTR);
    if (r == static_cast<ssize_t>(sizeof child_error)) return system_error(child_error);
    return {};
}

}  // namespace tessnode::host::posix
