/*
 * Runs child processes through host::current_host(), giving every wsl.exe child WSL_UTF8=1 and
 * logging one Warn line for any run that ends after its time limit. command_text renders the
 * shortened command line used in those log lines. ChildTimeLimit keeps a watcher thread that
 * sleeps on a condition variable until the limit passes, then ends the child, unless the
 * destructor wakes it first.
 */
#include "wsl/process.hpp"

#include <algorithm>
#include <cctype>

#include "logger.hpp"
#include "wsl/text.hpp"

namespace tessnode::wsl {
namespace {

constexpr std::size_t kShownArgumentLength = 80;

bool is_wsl(const std::string& program) {
    // With no separator, find_last_of gives npos and npos + 1 wraps to 0, so the whole string is
    // taken; "C:\Windows\System32\WSL.EXE" becomes "wsl.exe" once lowered.
    std::string name = program.substr(program.find_last_of("/\\") + 1);
    for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return name == "wsl" || name == "wsl.exe";
}

host::ChildOptions options_for(const std::string& program) {
    host::ChildOptions options;
    if (is_wsl(program)) options.environment.emplace_back("WSL_UTF8", "1");
    return options;
}

std::string limit_text(std::chrono::milliseconds limit) {
    // 30000 ms is shown as "30 s", 1500 ms as "1500 ms".
    if (limit.count() % 1000 == 0) return std::to_string(limit.count() / 1000) + " s";
    return std::to_string(limit.count()) + " ms";
}

void log_time_limit(const std::string& command, std::chrono::milliseconds limit) {
    log_warn(LogCategory::wsl, "Ended after its time limit of " + limit_text(limit) + ": " + command);
}

}  // namespace

Outcome<ProcessOutput> run_captured(const std::string& program, const std::vector<std::string>& args,
                                    std::optional<std::chrono::milliseconds> limit) {
    auto run = host::current_host().run_captured(program, args, options_for(program), limit);
    if (!run) {
        if (run.error().timed_out && limit) log_time_limit(command_text(program, args), *limit);
        return run.error();
    }
    return ProcessOutput{run->exit_code, std::move(run->stdout_bytes), std::move(run->stderr_bytes)};
}

Outcome<std::unique_ptr<host::PipedChild>> spawn_piped(const std::string& program,
                                                       const std::vector<std::string>& args) {
    return host::current_host().spawn_piped(program, args, options_for(program));
}

// No options are passed, so a detached wsl.exe does not get WSL_UTF8.
Outcome<void> spawn_detached(const std::string& program, const std::vector<std::string>& args) {
    return host::current_host().spawn_detached(program, args);
}

std::string command_text(const std::string& program, const std::vector<std::string>& args) {
    std::string text = program;
    for (const auto& arg : args) {
        const auto words = split_whitespace(arg);
        std::string shown;
        for (const auto& word : words) shown += (shown.empty() ? "" : " ") + word;
        std::u32string points = to_code_points(shown);
        // Cut by code points, so a multi-byte character is never split; 81 characters become 80
        // plus "...".
        if (points.size() > kShownArgumentLength) {
            points.resize(kShownArgumentLength);
            shown = to_utf8(points) + "...";
        }
        // An empty argument has no words and is shown as "", and the size test keeps front() from
        // being called then; "a  b" has two words and is shown as "a b" in quotes, and " a" is
        // quoted because its one word differs from it.
        const bool quoted = words.size() != 1 || words.front() != arg;
        text += " " + (quoted ? "\"" + shown + "\"" : shown);
    }
    return text;
}

ChildTimeLimit::ChildTimeLimit(host::PipedChild& child, std::chrono::milliseconds limit, std::string command)
    : watch_([this, &child, limit, command = std::move(command)] {
          std::unique_lock lock(mutex_);
          // The predicate makes a spurious wake-up go back to waiting, and returns true only once
          // the destructor has set stopping_, so the child is not ended then.
          if (stop_.wait_for(lock, limit, [this] { return stopping_; })) return;
          expired_ = true;
          lock.unlock();
          child.terminate();
          log_time_limit(command, limit);
      }) {}

ChildTimeLimit::~ChildTimeLimit() {
    {
        std::lock_guard lock(mutex_);
        // Setting the flag under the mutex keeps the watcher from checking it just before it is
        // set and then sleeping through the notification.
        stopping_ = true;
    }
    stop_.notify_one();
    // The join keeps the object alive until the watcher is done with its reference to the child.
    watch_.join();
}

std::string wsl_error_text(const ProcessOutput& run) {
    std::string err = decode_process_output(run.stderr_bytes);
    if (!is_blank(err)) return err;
    std::string out = decode_process_output(run.stdout_bytes);
    // With both streams blank, the blank standard error text is returned.
    return is_blank(out) ? err : out;
}

}  // namespace tessnode::wsl
