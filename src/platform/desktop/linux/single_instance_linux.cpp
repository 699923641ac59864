// One copy per user: a lock file in the user's runtime folder decides who is first; the first copy
// listens on a Unix socket beside it, and a later copy hands over through that socket. Every wait
// of the later copy is bounded, so a first copy that hangs cannot hang it.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "platform/desktop/single_instance.hpp"
#include "platform/host/host.hpp"
#include "platform/host/paths.hpp"

namespace tessnode::desktop {
namespace {

using Clock = std::chrono::steady_clock;
// Upper bound on one hand-over message; the listener drops a longer one without acknowledging it.
constexpr std::size_t kMaxMessage = 256 * 1024;

// errno is read when the call is made, so callers that close descriptors first save it and pass it
// in.
host::SystemError os_error(const std::string& what, int error_number = errno) {
    return {what + ": " + std::strerror(error_number) + " (os error " + std::to_string(error_number) + ")"};
}

// $XDG_RUNTIME_DIR, else a folder of our own under /tmp that only we can enter.
host::Outcome<std::string> runtime_dir() {
    if (auto dir = host::current_host().environment_variable("XDG_RUNTIME_DIR"); dir && !dir->empty()) return *dir;
    const std::string dir = "/tmp/tessnode-runtime-" + std::to_string(getuid());
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return os_error("cannot create " + dir);
    struct stat st {};
    // lstat, not stat, so a symlink at the path fails the S_ISDIR test instead of being followed;
    // the folder must also belong to this user and have no group or other permission bits.
    if (lstat(dir.c_str(), &st) != 0) return os_error("cannot read " + dir);
    if (!S_ISDIR(st.st_mode) || st.st_uid != getuid() || (st.st_mode & 077) != 0) {
        return host::SystemError{dir + " is not a private folder of this user"};
    }
    return dir;
}

// Format: the working directory, then each argument, each followed by one NUL byte.
std::string encode(const HandOver& h) {
    std::string m = h.working_directory;
    m += '\0';
    for (const std::string& a : h.args) {
        m += a;
        m += '\0';
    }
    return m;
}

HandOver decode(const std::string& m) {
    HandOver h;
    std::size_t start = 0;
    bool first = true;
    // Example: "/home\0a\0\0b\0" gives working directory "/home" and arguments "a", "" and "b".
    // The final NUL leaves start at the end, so no empty last argument is added, and an empty
    // message gives an empty HandOver.
    while (start < m.size()) {
        const std::size_t end = m.find('\0', start);
        const std::string part = m.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (first) {
            h.working_directory = part;
            first = false;
        } else {
            h.args.push_back(part);
        }
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return h;
}

sockaddr_un socket_address(const std::string& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // Copies at most one byte less than sun_path, and the zeroed structure supplies the
    // terminator; claim_single_instance rejects paths that would not fit.
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    return addr;
}

int remaining_ms(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

class FirstCopy final : public SingleInstance {
public:
    FirstCopy(int lock_fd, int listen_fd, SingleInstanceOptions options)
        : lock_fd_(lock_fd), listen_fd_(listen_fd), options_(std::move(options)) {
        thread_ = std::thread([this] { serve(); });
    }

    ~FirstCopy() override {
        ::shutdown(listen_fd_, SHUT_RDWR);  // wakes accept()
        // Joining before the closes keeps the thread from using descriptors that are already
        // closed; closing lock_fd_ last releases the flock, after which a new copy can become
        // first.
        if (thread_.joinable()) thread_.join();
        ::close(listen_fd_);
        ::close(lock_fd_);
    }

private:
    void serve() {
        for (;;) {
            const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) {
                // Interrupted or aborted connections are retried; any other accept failure,
                // including the one the destructor's shutdown causes, ends the thread.
                if (errno == EINTR || errno == ECONNABORTED) continue;
                return;  // shut down
            }
            // A client that connects and sends nothing must not hold the listener up.
            timeval tv{2, 0};
            setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
            std::string message;
            char buf[4096];
            bool complete = false;
            // Only end of stream, from the client's shutdown of its write side, marks a message
            // complete. A read timeout, a read error or a message over kMaxMessage leaves it
            // incomplete, and the connection is then closed without an acknowledgement.
            for (;;) {
                const ssize_t n = ::read(fd, buf, sizeof buf);
                if (n > 0) {
                    message.append(buf, static_cast<std::size_t>(n));
                    if (message.size() > kMaxMessage) break;
                    continue;
                }
                if (n < 0 && errno == EINTR) continue;
                complete = n == 0;
                break;
            }
            if (complete) {
                HandOver h = decode(message);
                // Without both callbacks the message is still acknowledged but nothing runs; the
                // callback and the decoded HandOver are copied into the task handed to run_on_main
                // instead of being called on this thread.
                if (options_.run_on_main && options_.on_other_copy) {
                    options_.run_on_main([cb = options_.on_other_copy, h = std::move(h)] { cb(h); });
                }
                // Acknowledged once queued: the other copy may end now.
                const char ack = 'k';
                (void)!::write(fd, &ack, 1);
            }
            ::close(fd);
        }
    }

    int lock_fd_;
    int listen_fd_;
    SingleInstanceOptions options_;
    std::thread thread_;
};

// Sends this copy's working directory and arguments to the first copy; every failure here is
// silent, and no step waits past the timeout.
void hand_over(const std::string& socket_path, const HandOver& self, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    const std::string message = encode(self);
    const sockaddr_un addr = socket_address(socket_path);
    // The first copy may hold the lock a moment before it listens: try again until the deadline.
    while (remaining_ms(deadline) > 0) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0) return;
        // On a non-blocking socket EINPROGRESS and EAGAIN do not end the attempt, so sending goes
        // ahead; any other error, such as no listener yet, closes the socket and retries after 20
        // ms.
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 && errno != EINPROGRESS &&
            errno != EAGAIN) {
            ::close(fd);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            continue;
        }
        std::size_t sent = 0;
        // A full socket buffer makes send fail with EAGAIN, and poll then waits for room, bounded
        // by the deadline.
        while (sent < message.size() && remaining_ms(deadline) > 0) {
            const ssize_t n = ::send(fd, message.data() + sent, message.size() - sent, MSG_NOSIGNAL);
            if (n > 0) {
                sent += static_cast<std::size_t>(n);
            } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
                pollfd p{fd, POLLOUT, 0};
                ::poll(&p, 1, remaining_ms(deadline));
            } else {
                break;
            }
        }
        ::shutdown(fd, SHUT_WR);
        // Wait for the acknowledgement, within the deadline.
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, remaining_ms(deadline)) > 0) {
            char ack;
            (void)!::read(fd, &ack, 1);
        }
        ::close(fd);
        // Once a connection has been made there is no second try, whether or not the
        // acknowledgement came.
        return;
    }
}

}  // namespace

// Returns a running FirstCopy when this process takes the lock, or an empty pointer when another
// copy holds it and has been sent this copy's hand-over.
host::Outcome<std::unique_ptr<SingleInstance>> claim_single_instance(SingleInstanceOptions options) {
    auto dir = runtime_dir();
    if (!dir) return dir.error();
    const std::string lock_path = host::join_path(dir.value(), options.identifier + ".lock");
    const std::string socket_path = host::join_path(dir.value(), options.identifier + ".sock");
    if (socket_path.size() >= sizeof(sockaddr_un{}.sun_path)) return host::SystemError{"socket path too long: " + socket_path};

    const int lock_fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock_fd < 0) return os_error("cannot open " + lock_path);
    // LOCK_NB makes a held lock fail at once with EWOULDBLOCK instead of waiting; the lock lasts
    // while lock_fd stays open.
    if (::flock(lock_fd, LOCK_EX | LOCK_NB) != 0) {
        const int e = errno;
        ::close(lock_fd);
        if (e != EWOULDBLOCK) return os_error("cannot lock " + lock_path, e);
        hand_over(socket_path, options.self, options.hand_over_timeout);
        return std::unique_ptr<SingleInstance>();
    }

    // We hold the lock, so a socket file left by a copy that died is stale.
    ::unlink(socket_path.c_str());
    const int listen_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listen_fd < 0) {
        ::close(lock_fd);
        return os_error("cannot create the hand-over socket");
    }
    const sockaddr_un addr = socket_address(socket_path);
    if (::bind(listen_fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listen_fd, 8) != 0) {
        const int e = errno;
        ::close(listen_fd);
        ::close(lock_fd);
        return os_error("cannot listen on " + socket_path, e);
    }
    return std::unique_ptr<SingleInstance>(std::make_unique<FirstCopy>(lock_fd, listen_fd, std::move(options)));
}

}  // namespace tessnode::desktop
