#pragma once
// Running wsl.exe and PowerShell as child processes. Every child is created without a console
// window and gets its arguments as a list: each one (a whole bash or PowerShell script included)
// reaches the child unchanged. What they print becomes text by the rules of encoding.hpp, and a
// running child's output is passed on line by line by the readers of readers.hpp.
//
// Every wsl.exe child run or piped here gets WSL_UTF8=1: a wsl.exe of 2022 or later then writes
// its own texts in UTF-8, like the Linux commands it runs, so one pipe holds one encoding (an older
// one ignores the variable and keeps UTF-16LE, which the decoders still read).

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/host/host.hpp"
#include "wsl/encoding.hpp"
#include "wsl/readers.hpp"

namespace tessnode::wsl {

using host::Outcome;
using host::SystemError;

struct ProcessOutput {
    std::int32_t exit_code = 0;
    std::string stdout_bytes;
    std::string stderr_bytes;
};

// Runs the program to its end with both streams collected; a start failure carries the system's
// text. With a `limit`, a child still running when it passes is ended together with everything it
// started, the answer is a SystemError with timed_out set, and the wsl log says so in one Warn line.
Outcome<ProcessOutput> run_captured(const std::string& program, const std::vector<std::string>& args,
                                    std::optional<std::chrono::milliseconds> limit = std::nullopt);
// Starts the program with both output streams piped to the caller.
Outcome<std::unique_ptr<host::PipedChild>> spawn_piped(const std::string& program,
                                                       const std::vector<std::string>& args);
// Starts the program and leaves it running.
Outcome<void> spawn_detached(const std::string& program, const std::vector<std::string>& args);

// The command as the log names it: the program and its arguments, each argument's white space
// (a script's line ends) shown as single spaces, one with spaces in double quotes, and a long one
// (a script) cut after its first 80 characters. The program's arguments carry no secrets: the
// node token is read from a log inside the instance, never passed.
std::string command_text(const std::string& program, const std::vector<std::string>& args);

// Ends a piped child, and what it started, once `limit` has passed, unless it is destroyed first;
// then the child's streams end and its wait returns (host::PipedChild::terminate), and the wsl log
// says so in one Warn line. Destroy it before the child (declare it after): it holds a reference.
class ChildTimeLimit {
public:
    ChildTimeLimit(host::PipedChild& child, std::chrono::milliseconds limit, std::string command_text);
    ~ChildTimeLimit();
    ChildTimeLimit(const ChildTimeLimit&) = delete;
    ChildTimeLimit& operator=(const ChildTimeLimit&) = delete;

    // Whether the limit passed and the child was ended.
    bool expired() const { return expired_.load(); }

private:
    std::mutex mutex_;
    std::condition_variable stop_;
    bool stopping_ = false;
    std::atomic<bool> expired_{false};
    std::thread watch_;
};

// What a failed wsl.exe run says: its decoded standard error, or, when that is blank, its decoded
// standard output, where wsl.exe prints its own error messages.
std::string wsl_error_text(const ProcessOutput& run);

}  // namespace tessnode::wsl
