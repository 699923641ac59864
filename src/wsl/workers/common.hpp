#pragma once
// Small pieces that several workers share.

#include <string>
#include <vector>

#include "platform/host/host.hpp"
#include "wsl/events.hpp"

namespace tessnode::wsl {

// wsl's arguments for running `command` with bash as root in `instance`; both go as single
// arguments, unchanged.
inline std::vector<std::string> root_bash_args(const std::string& instance, std::string command) {
    return {"-d", instance, "--user", "root", "--", "bash", "-c", std::move(command)};
}

// Standard output, then standard error, through the block reader: each line as an `_output`,
// then as an `_error` event; a read failure as "Error reading stdout: {}" (or stderr) and the end
// of that stream; an unfinished rest sent when it is not blank.
void stream_blocks_as_events(host::PipedChild& child, EventSender& events);

}  // namespace tessnode::wsl
