#pragma once
// Child processes on POSIX systems (posix_spawn, pipes, waitpid). Each piped child leads a process
// group of its own, which terminate() ends with SIGKILL. A child ended by a signal reports
// the shell's exit code, 128 + the signal number; a detached child is double-forked into a session
// of its own and never becomes our zombie; a dropped PipedChild is reaped off the caller's thread.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/host/host.hpp"

namespace tessnode::host::posix {

Outcome<CapturedRun> run_captured(const std::string& program, const std::vector<std::string>& args,
                                  const ChildOptions& options = {},
                                  std::optional<std::chrono::milliseconds> time_limit = std::nullopt);
Outcome<std::unique_ptr<PipedChild>> spawn_piped(const std::string& program, const std::vector<std::string>& args,
                                                 const ChildOptions& options = {});
Outcome<void> spawn_detached(const std::string& program, const std::vector<std::string>& args);

// "No such file or directory (os error 2)".
SystemError system_error(int error_number);

}  // namespace tessnode::host::posix
