/*
 * One process-wide atomic factor scales every fixed limit: time_limit reads it on each call, and
 * ScopedTimeLimitScale swaps it in on construction and restores the previous value on destruction.
 * Because each guard restores what it found, nested guards must end in reverse order of creation.
 */
#include "wsl/time_limits.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace tessnode::wsl {
namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;

std::atomic<double> g_scale{1.0};

// An enum value outside the switch falls through to 60 s.
milliseconds real_time(TimeLimit which) {
    switch (which) {
        case TimeLimit::WslList: return 30s;
        case TimeLimit::ServiceQuery: return 60s;
        case TimeLimit::InstanceCommand: return 120s;
        case TimeLimit::Terminate: return 60s;
        case TimeLimit::Shutdown: return 120s;
        case TimeLimit::Unregister: return 5min;
        case TimeLimit::WslStatus: return 60s;
        case TimeLimit::PowerShell: return 60s;
        case TimeLimit::IdentityCopy: return 120s;
        case TimeLimit::WslInstall: return 2h;
        case TimeLimit::KernelUpdate: return 2h;
        case TimeLimit::Import: return 4h;
        case TimeLimit::DataImage: return 4h;
        case TimeLimit::NodeInstaller: return 8h;
    }
    return 60s;
}

}  // namespace

// With a factor of 0.1, WslList becomes 3000 ms; a factor of 0 or a tiny product still gives 1 ms,
// never a zero wait.
milliseconds time_limit(TimeLimit which) {
    const double scaled = std::round(static_cast<double>(real_time(which).count()) * g_scale.load());
    return milliseconds(static_cast<milliseconds::rep>(std::max(scaled, 1.0)));
}

ScopedTimeLimitScale::ScopedTimeLimitScale(double factor) : previous_(g_scale.exchange(factor)) {}

// The factor is the ratio to the real limit: ServiceQuery set to 600 ms gives 600/60000 = 0.01, so
// WslList becomes 300 ms.
ScopedTimeLimitScale::ScopedTimeLimitScale(TimeLimit which, milliseconds which_becomes)
    : ScopedTimeLimitScale(static_cast<double>(which_becomes.count()) / static_cast<double>(real_time(which).count())) {}

ScopedTimeLimitScale::~ScopedTimeLimitScale() { g_scale.store(previous_); }

}  // namespace tessnode::wsl
