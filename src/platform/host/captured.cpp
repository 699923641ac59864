#include "platform/host/captured.hpp"

#include <algorithm>

namespace tessnode::host {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kReadChunk = 64 * 1024;

// Reads `stream` to its end, or until `deadline` has passed with the end not yet there: then the
// answer is false. Without a deadline it reads to the end.
Outcome<bool> read_all(InputStream& stream, std::string& out, std::optional<Clock::time_point> deadline) {
    for (;;) {
        const std::size_t old_size = out.size();
        out.resize(old_size + kReadChunk);
        Outcome<std::optional<std::size_t>> got = std::optional<std::size_t>();
        if (deadline) {
            const auto left = std::max(Clock::duration::zero(), *deadline - Clock::now());
            got = stream.read_within(out.data() + old_size, kReadChunk,
                                     std::chrono::ceil<std::chrono::milliseconds>(left));
        } else if (auto n = stream.read(out.data() + old_size, kReadChunk)) {
            got = std::optional<std::size_t>(n.value());
        } else {
            got = n.error();
        }
        out.resize(old_size + (got && got.value() ? *got.value() : 0));
        if (!got) return got.error();
        if (!got.value()) return false;
        if (*got.value() == 0) return true;
    }
}

std::chrono::milliseconds left_until(Clock::time_point deadline) {
    return std::chrono::ceil<std::chrono::milliseconds>(std::max(Clock::duration::zero(), deadline - Clock::now()));
}

}  // namespace

SystemError time_limit_error(std::chrono::milliseconds limit) {
    return SystemError{"the program did not end within " + std::to_string(limit.count()) + " ms and was ended",
                       true};
}

Outcome<CapturedRun> collect_captured(PipedChild& child, std::optional<std::chrono::milliseconds> limit) {
    CapturedRun run;
    std::optional<Clock::time_point> deadline;
    if (limit) deadline = Clock::now() + *limit;
    auto out = read_all(child.stdout_stream(), run.stdout_bytes, deadline);
    // Standard error was drained while standard output was read; what is left comes at once.
    auto err = read_all(child.stderr_stream(), run.stderr_bytes, deadline);
    const bool streams_done = (!out || out.value()) && (!err || err.value());

    Outcome<std::optional<std::int32_t>> code = std::optional<std::int32_t>();
    if (!deadline) {
        auto waited = child.wait();
        if (!waited) return waited.error();
        code = std::optional<std::int32_t>(waited.value());
    } else if (streams_done) {
        code = child.wait_within(left_until(*deadline));
    }

    if (code && !code.value()) {
        // The limit has passed.
        auto ended = child.has_exited();
        const bool ended_in_time = ended && ended.value();
        child.terminate();
        const auto grace_end = Clock::now() + kEndGrace;
        if (!ended_in_time) {
            // Given its grace to go, so that the caller's next step does not meet it; one that
            // does not go in time is the host's to reap.
            (void)child.wait_within(left_until(grace_end));
            return time_limit_error(*limit);
        }
        // Only what the child started held its streams: they end once those are ended too.
        if (out && !out.value()) out = read_all(child.stdout_stream(), run.stdout_bytes, grace_end);
        if (err && !err.value()) err = read_all(child.stderr_stream(), run.stderr_bytes, grace_end);
        code = child.wait_within(left_until(grace_end));
    }
    if (!code) return code.error();
    if (!out) return out.error();
    if (!err) return err.error();
    run.exit_code = code.value().value_or(kEndedExitCode);
    return run;
}

}  // namespace tessnode::host
