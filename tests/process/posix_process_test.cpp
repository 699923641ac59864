// What only a POSIX system shows: descriptors, signals, zombies and the parent of a child.
#ifndef _WIN32

#include <gtest/gtest.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "platform/host/captured.hpp"
#include "platform/host/posix/processes.hpp"
#include "support/fake_tool.hpp"
#include "support/temp_dir.hpp"
#include "wsl/process.hpp"

namespace tessnode::host::posix {
namespace {

using namespace std::chrono_literals;
using testing::FakeTools;

// The pid of the fake's first call, once it has logged it.
long first_call_pid(const FakeTools& tools) {
    for (int i = 0; i < 500; ++i) {
        auto records = tools.call_records();
        if (!records.empty()) return records.front().at("pid").get<long>();
        std::this_thread::sleep_for(10ms);
    }
    ADD_FAILURE() << "the fake tool never started";
    return -1;
}

// Our children that have ended but were not reaped.
std::vector<long> zombie_children() {
    std::vector<long> zombies;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream in(entry.path() / "stat");
        std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const auto close = stat.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream fields(stat.substr(close + 2));
        char state = 0;
        long ppid = 0;
        fields >> state >> ppid;
        if (state == 'Z' && ppid == getpid()) zombies.push_back(std::stol(name));
    }
    return zombies;
}

bool eventually(const std::function<bool()>& condition) {
    for (int i = 0; i < 500; ++i) {
        if (condition()) return true;
        std::this_thread::sleep_for(10ms);
    }
    return condition();
}

std::set<std::string> lines_of(const std::string& text) {
    std::set<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.insert(line);
    return lines;
}

TEST(PosixChild, GetsAnEmptyStandardInputAndNoDescriptorOfOurs) {
    // Whatever this process was given without close-on-exec (a test runner may pass some) goes to
    // every child; nothing of ours may join it.
    std::set<std::string> expected = {"0", "1", "2"};
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        const int fd = std::stoi(entry.path().filename().string());
        const int flags = ::fcntl(fd, F_GETFD);
        if (flags >= 0 && (flags & FD_CLOEXEC) == 0) expected.insert(std::to_string(fd));
    }
    // A second child is kept running so that its pipe ends exist while the first one starts.
    FakeTools tools;
    tools.on_any("wsl").pause(2000);
    auto other = spawn_piped("wsl", {});
    ASSERT_TRUE(other.ok()) << other.error().text;
    auto stdin_target = run_captured("/bin/sh", {"-c", "readlink /proc/$$/fd/0"});
    auto listing = run_captured("/bin/sh", {"-c", "ls /proc/$$/fd"});
    ASSERT_TRUE(stdin_target.ok()) << stdin_target.error().text;
    ASSERT_TRUE(listing.ok()) << listing.error().text;
    EXPECT_EQ(stdin_target->stdout_bytes, "/dev/null\n");
    EXPECT_EQ(lines_of(listing->stdout_bytes), expected);
}

TEST(PosixChild, EndedBySignalGives128PlusTheSignal) {
    auto run = run_captured("/bin/sh", {"-c", "kill -KILL $$"});
    ASSERT_TRUE(run.ok()) << run.error().text;
    EXPECT_EQ(run->exit_code, 128 + SIGKILL);
    auto child = spawn_piped("/bin/sh", {"-c", "kill -TERM $$"});
    ASSERT_TRUE(child.ok()) << child.error().text;
    auto code = child.value()->wait();
    ASSERT_TRUE(code.ok());
    EXPECT_EQ(code.value(), 128 + SIGTERM);
}

TEST(PosixChild, ProgramThatCannotBeRunGivesTheSystemsText) {
    FakeTools tools;
    const std::string file = tools.bin_dir() + "/tessnode-not-executable";
    std::ofstream(file) << "#!/bin/sh\n";
    ::chmod(file.c_str(), 0644);
    const std::string denied = "Permission denied (os error 13)";
    auto captured = run_captured("tessnode-not-executable", {});
    auto detached = spawn_detached("tessnode-not-executable", {});
    ASSERT_FALSE(captured.ok());
    ASSERT_FALSE(detached.ok());
    EXPECT_EQ(captured.error().text, denied);
    EXPECT_EQ(detached.error().text, denied);
    EXPECT_EQ(system_error(ENOENT).text, "No such file or directory (os error 2)");
}

std::size_t open_descriptors() {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
    return n;
}

// For the guard's life at most one descriptor may be open, which makes poll() on two fail (EINVAL).
class OneDescriptorLimit {
public:
    OneDescriptorLimit() {
        ::getrlimit(RLIMIT_NOFILE, &saved_);
        rlimit one = saved_;
        one.rlim_cur = 1;
        ::setrlimit(RLIMIT_NOFILE, &one);
    }
    ~OneDescriptorLimit() { ::setrlimit(RLIMIT_NOFILE, &saved_); }

private:
    rlimit saved_{};
};

// UBSan checks the object of a virtual call through a pipe of its own, which the limit forbids.
__attribute__((no_sanitize("vptr"))) Outcome<std::size_t> read_with_one_descriptor(InputStream& stream, char* buffer,
                                                                                  std::size_t size) {
    OneDescriptorLimit limit;
    return stream.read(buffer, size);
}

// A stream whose poll() failed is read no more, so its pipe is closed: a child that goes on writing
// to it ends (SIGPIPE) instead of waiting for a reader, and so do the reading of the other stream
// and the wait.
TEST(PosixChild, StreamWhosePollFailedIsClosed) {
    testing::TempDir dir;
    const std::string fifo = dir.file("go");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Silent until the test opens the FIFO, then writing for ever.
    auto child = spawn_piped("/bin/sh", {"-c", "read x < \"$0\"; exec yes", fifo});
    ASSERT_TRUE(child.ok()) << child.error().text;
    const std::size_t before = open_descriptors();
    char buffer[64];
    auto got = read_with_one_descriptor(child.value()->stdout_stream(), buffer, sizeof buffer);
    const std::size_t after = open_descriptors();
    ::close(::open(fifo.c_str(), O_WRONLY));
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().text, system_error(EINVAL).text);
    ASSERT_EQ(after, before - 1) << "the unread pipe is still open";

    auto rest = child.value()->stderr_stream().read(buffer, sizeof buffer);
    ASSERT_TRUE(rest.ok()) << rest.error().text;
    EXPECT_EQ(rest.value(), 0u);
    auto code = child.value()->wait();
    ASSERT_TRUE(code.ok()) << code.error().text;
    EXPECT_EQ(code.value(), 128 + SIGPIPE);
}

TEST(PosixChild, DroppedPipedChildRunsOnAndIsReaped) {
    FakeTools tools;
    tools.on("wsl", {"-d", "tessnode", "--", "sleep", "infinity"}).pause(500);
    auto child = spawn_piped("wsl", {"-d", "tessnode", "--", "sleep", "infinity"});
    ASSERT_TRUE(child.ok()) << child.error().text;
    const long pid = first_call_pid(tools);
    child.value().reset();
    EXPECT_EQ(::kill(static_cast<pid_t>(pid), 0), 0) << "the child was ended with its handle";
    // Only we can reap our child; once reaped, its /proc entry is gone.
    EXPECT_TRUE(eventually([&] { return !std::filesystem::exists("/proc/" + std::to_string(pid)); }));
}

TEST(PosixChild, DetachedChildIsNotOursAndLeavesNoZombie) {
    FakeTools tools;
    tools.on_any("powershell").pause(300);
    auto started = spawn_detached("powershell.exe", {"-NoProfile"});
    ASSERT_TRUE(started.ok()) << started.error().text;
    const long pid = first_call_pid(tools);
    int status;
    EXPECT_EQ(::waitpid(static_cast<pid_t>(pid), &status, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
    EXPECT_TRUE(eventually([] { return zombie_children().empty(); }));
}

// A grandchild that left the child's process group is out of reach of the end, and may hold the
// pipes for as long as it runs (here the fake's 30 s): at the limit the run still answers, and a
// piped child's streams still end, after the grace.
TEST(PosixChild, GrandchildThatLeftTheGroupHoldsNothingUp) {
    FakeTools tools;  // ends the grandchildren when it goes
    for (const std::string name : {"run", "piped"}) tools.on("wsl", {name}).start_grandchild(name, true).hang();
    for (const bool piped : {false, true}) {
        const std::string name = piped ? "piped" : "run";
        SCOPED_TRACE(name);
        auto child = spawn_piped("wsl", {name});
        ASSERT_TRUE(child.ok()) << child.error().text;
        const long grandchild = tools.grandchild_pid(name);
        ASSERT_GT(grandchild, 0);
        if (piped) {
            wsl::ChildTimeLimit limit(*child.value(), 50ms, "wsl " + name);
            char buffer[64];
            // Bounded only so that a fault fails here rather than hanging for the grandchild's life.
            auto end = child.value()->stdout_stream().read_within(buffer, sizeof buffer, 60s);
            ASSERT_TRUE(end.ok()) << end.error().text;
            ASSERT_EQ(end.value(), std::optional<std::size_t>(0)) << "the stream did not end";
            auto code = child.value()->wait();
            ASSERT_TRUE(code.ok()) << code.error().text;
            EXPECT_EQ(code.value(), 128 + SIGKILL);
        } else {
            auto run = collect_captured(*child.value(), 50ms);
            ASSERT_FALSE(run.ok());
            EXPECT_TRUE(run.error().timed_out);
        }
        EXPECT_TRUE(testing::process_running(grandchild)) << "the answer waited for the grandchild";
    }
}

}  // namespace
}  // namespace tessnode::host::posix

#endif
