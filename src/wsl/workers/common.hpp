#pragma once
// Small pieces that several workers share.

#include <memory>
#include <string>
#include <vector>

#include "platform/host/host.hpp"
#include "wsl/events.hpp"
#include "wsl/process.hpp"
#include "wsl/time_limits.hpp"

namespace tessnode::wsl {

// wsl's arguments for running `command` with bash as root in `instance`; both go as single
// arguments, unchanged.
inline std::vector<std::string> root_bash_args(const std::string& instance, std::string command) {
    return {"-d", instance, "--user", "root", "--", "bash", "-c", std::move(command)};
}

// A piped child that is ended, with everything it started, once its time limit has passed.
class LimitedChild {
public:
    static Outcome<LimitedChild> spawn(const std::string& program, const std::vector<std::string>& args,
                                       TimeLimit limit);
    host::InputStream& stdout_stream() const { return child_->stdout_stream(); }
    host::InputStream& stderr_stream() const { return child_->stderr_stream(); }
    // The exit code; a child ended at its limit did not answer, whatever its code says: its failure
    // is wsl_did_not_answer.
    Outcome<std::int32_t> wait() const;

private:
    LimitedChild(std::unique_ptr<host::PipedChild> child, std::unique_ptr<ChildTimeLimit> limit)
        : child_(std::move(child)), limit_(std::move(limit)) {}
    std::unique_ptr<host::PipedChild> child_;
    std::unique_ptr<ChildTimeLimit> limit_;  // declared last: gone before the child it watches
};

// Standard output, then standard error, through the block reader: each line as an `_output`,
// then as an `_error` event; a read failure as "Error reading stdout: {}" (or stderr) and the end
// of that stream; an unfinished rest sent when it is not blank.
void stream_blocks_as_events(const LimitedChild& child, EventSender& events);

}  // namespace tessnode::wsl
