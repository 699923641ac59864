#pragma once
// The end of a run to completion, the same on every platform.

#include <chrono>
#include <optional>

#include "platform/host/host.hpp"

namespace tessnode::host {

// Reads both output streams of `child` to their ends (the host drains the other one while one is
// read) and waits for it. The child is waited for even when a read fails, so that no run returns
// while its child still runs; the failure reported is the wait's, else that of reading standard
// output, else that of reading standard error.
//
// With a `limit`, reading and waiting stop when it has passed: the child is then ended with what it
// started, what is left in the streams is read for kEndGrace at most, and the child is waited for
// within the same grace (one still not gone is reaped by the host once dropped). A child that was
// still running at the limit answers a SystemError with timed_out set; one that had ended by then,
// and whose streams only something it started held open, answers as usual.
Outcome<CapturedRun> collect_captured(PipedChild& child,
                                      std::optional<std::chrono::milliseconds> limit = std::nullopt);

// The text of a timed-out run's SystemError.
SystemError time_limit_error(std::chrono::milliseconds limit);

}  // namespace tessnode::host
