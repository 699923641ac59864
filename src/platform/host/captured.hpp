#pragma once
// The end of a run to completion, the same on every platform.

#include "platform/host/host.hpp"

namespace tessnode::host {

// Reads both output streams of `child` to their ends (the host drains the other one while one is
// read) and waits for it. The child is waited for even when a read fails, so that no run returns
// while its child still runs; the failure reported is the wait's, else that of reading standard
// output, else that of reading standard error.
Outcome<CapturedRun> collect_captured(PipedChild& child);

}  // namespace tessnode::host
