#pragma once
// The moment a piped child was ended, shared by the thread that ends it and those that read its
// streams: from then on a read waits until the end of the grace at the latest (host.hpp).

#include <atomic>
#include <chrono>
#include <limits>
#include <optional>

#include "platform/host/host.hpp"

namespace tessnode::host {

class EndMark {
public:
    using Clock = std::chrono::steady_clock;

    // The first call counts.
    void mark() {
        auto unset = kUnset;
        at_.compare_exchange_strong(unset, Clock::now().time_since_epoch().count());
    }
    bool marked() const { return at_.load() != kUnset; }

    // How long a read may wait: until `deadline`, or until the end of the grace where that comes
    // first (`grace` says so: at `until` the stream ends, rather than the read giving up).
    struct Wait {
        std::optional<Clock::time_point> until;
        bool grace = false;
    };
    Wait read_wait(std::optional<Clock::time_point> deadline) const {
        const auto at = at_.load();
        if (at == kUnset) return {deadline, false};
        const auto grace_end = Clock::time_point(Clock::duration(at)) + kEndGrace;
        if (deadline && *deadline < grace_end) return {deadline, false};
        return {grace_end, true};
    }

private:
    static constexpr Clock::rep kUnset = std::numeric_limits<Clock::rep>::min();
    std::atomic<Clock::rep> at_{kUnset};
};

}  // namespace tessnode::host
