/*
 * Starts child processes with posix_spawn, each in its own process group, with standard input read
 * from /dev/null and standard output and error appended together to one file. It then polls them
 * with waitpid until they end or a time bound runs out. A Process owns its pid and keeps the exit
 * status once the child is reaped, so later waits return that status without calling waitpid
 * again. stop signals the whole group, first with SIGTERM and then with SIGKILL. run_tool builds
 * on Process to collect a tool's output through a temporary file, and environment_with builds the
 * Env maps that both take.
 */
#include "process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>

extern char** environ;

namespace tessnode::apptest {
namespace {

// Turns the map into "KEY=VALUE" strings for execution; since Env is a std::map, they come out
// sorted by key.
std::vector<std::string> env_lines(const Env& env) {
    std::vector<std::string> out;
    for (const auto& [k, v] : env) out.push_back(k + "=" + v);
    return out;
}

// Returns -1 when posix_spawnp fails. cenv points into `lines` and cargv points into `argv`, so
// both must outlive the call. Descriptor 2 is a duplicate of 1, so both streams land in the same
// file in the order they were written.
pid_t spawn(const std::vector<std::string>& argv, const Env& env, const std::string& out_path) {
    std::vector<std::string> lines = env_lines(env);
    std::vector<char*> cargv, cenv;
    for (const auto& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
    cargv.push_back(nullptr);
    for (auto& l : lines) cenv.push_back(l.data());
    cenv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    const std::string out = out_path.empty() ? "/dev/null" : out_path;
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // Its own process group, so that stopping it reaches what it started too.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    // Group 0 makes the child lead a new group whose id is its own pid, which is what lets
    // kill(-pid_) in stop reach the group.
    posix_spawnattr_setpgroup(&attr, 0);
    pid_t pid = -1;
    if (posix_spawnp(&pid, cargv[0], &fa, &attr, cargv.data(), cenv.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    return pid;
}

}  // namespace

Process::Process(const std::vector<std::string>& argv, const Env& env, const std::string& out_path)
    : pid_(spawn(argv, env, out_path)) {}

Process::~Process() { stop(); }

// The moved-from object gets pid -1, so its destructor's stop() does nothing to the child it
// handed over.
Process::Process(Process&& other) noexcept : pid_(other.pid_), status_(other.status_) { other.pid_ = -1; }

Process& Process::operator=(Process&& other) noexcept {
    if (this != &other) {
        // Ends the child this object held before it takes over the other's child.
        stop();
        pid_ = other.pid_;
        status_ = other.status_;
        other.pid_ = -1;
    }
    return *this;
}

std::optional<int> Process::wait_for(std::chrono::milliseconds timeout) {
    // Once reaped, a pid cannot be waited for again, so the cached status is the only answer from
    // then on.
    if (status_) return status_;
    if (pid_ <= 0) return std::nullopt;
    wait_until(
        [&] {
            int st = 0;
            const pid_t r = ::waitpid(pid_, &st, WNOHANG);
            // A signal maps to 128 plus its number; for example, SIGTERM (15) gives 143. The loop
            // polls every 20 ms.
            if (r == pid_) status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
            return status_.has_value();
        },
        timeout, 20ms);
    return status_;
}

// wait_until checks `ready` once before looking at the deadline, so a 0 ms timeout means one
// non-blocking poll.
bool Process::running() { return started() && !wait_for(0ms); }

void Process::stop() {
    // A negative pid addresses the whole process group.
    if (pid_ <= 0 || status_) return;
    ::kill(-pid_, SIGTERM);
    if (!wait_for(1000ms)) {
        ::kill(-pid_, SIGKILL);
        wait_for(5000ms);
    }
}

RunResult run_tool(const std::vector<std::string>& argv, const Env& env, std::chrono::milliseconds timeout) {
    char name[] = "/tmp/tessnode-tool-XXXXXX";
    // Only the unique name is needed; the descriptor is closed at once, and the child opens the
    // path itself in append mode.
    const int fd = ::mkstemp(name);
    ::close(fd);
    RunResult result;
    {
        Process p(argv, env, name);
        // The block ends the Process, stopping a tool that outran the timeout, before its output
        // is read. In that case `code` stays -1.
        if (const auto code = p.wait_for(timeout)) result.code = *code;
    }
    result.output = read_text(name);
    ::unlink(name);
    return result;
}

Env environment_with(const Env& changes) {
    Env env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string line = *e;
        const auto eq = line.find('=');
        // Splits at the first '=', so a value may itself hold '='; entries that have no '=' are
        // skipped.
        if (eq != std::string::npos) env[line.substr(0, eq)] = line.substr(eq + 1);
    }
    for (const auto& [k, v] : changes) {
        // An empty value erases the variable, so this cannot set a variable to the empty string.
        if (v.empty()) env.erase(k); else env[k] = v;
    }
    return env;
}

std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened yields an empty string.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace tessnode::apptest
