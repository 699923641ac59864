#pragma once
// Durations of command bodies: whole milliseconds on a monotonic clock.

#include <chrono>
#include <cstdint>

namespace tessnode::lib {

class Stopwatch {
public:
    Stopwatch() : start_(std::chrono::steady_clock::now()) {}
    std::uint64_t elapsed_ms() const {
        const auto elapsed = std::chrono::steady_clock::now() - start_;
        if (elapsed.count() < 0) return 0;
        return static_cast<std::uint64_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
    }

private:
    std::chrono::steady_clock::time_point start_;
};

}  // namespace tessnode::lib
