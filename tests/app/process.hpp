#pragma once
// Child processes for the program's tests: started with a given environment, waited for within a
// bound, ended if they outstay it.

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tessnode::apptest {

using Env = std::map<std::string, std::string>;
using namespace std::chrono_literals;

class Process {
public:
    Process() = default;
    // `out_path`: where standard output and error go (empty: /dev/null).
    Process(const std::vector<std::string>& argv, const Env& env, const std::string& out_path = "");
    ~Process();
    Process(Process&& other) noexcept;
    Process& operator=(Process&& other) noexcept;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    // The exit code once it has ended within `timeout` (a signal counts as 128 + its number).
    std::optional<int> wait_for(std::chrono::milliseconds timeout);
    bool running();
    void stop();  // SIGTERM, then SIGKILL after a second

private:
    pid_t pid_ = -1;
    std::optional<int> status_;
};

struct RunResult {
    int code = -1;  // -1: did not end in time
    std::string output;
};
// Runs a tool to its end (bounded), collecting standard output and error.
RunResult run_tool(const std::vector<std::string>& argv, const Env& env, std::chrono::milliseconds timeout = 20s);

// The current environment with `changes` laid over it; an empty value removes the variable.
Env environment_with(const Env& changes);

// Waits until `ready` holds or the time is up; true when it held.
template <class Pred>
bool wait_until(Pred ready, std::chrono::milliseconds timeout, std::chrono::milliseconds step = 50ms);

std::string read_text(const std::string& path);

}  // namespace tessnode::apptest

#include <thread>

template <class Pred>
bool tessnode::apptest::wait_until(Pred ready, std::chrono::milliseconds timeout, std::chrono::milliseconds step) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (ready()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(step);
    }
}
