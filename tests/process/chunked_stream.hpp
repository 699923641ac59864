#pragma once
// Output streams in memory: one that hands its bytes out in chosen chunk sizes (no read returns
// more than the next size) and can end in a read failure, and one that hands out a child's writes
// at their times, on a clock of its own.

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/host/host.hpp"

namespace tessnode::testing {

// The clock of a stream in memory: time stands still, so that only the bytes settle a doubt.
inline std::chrono::steady_clock::time_point frozen_clock() { return {}; }

class ChunkedStream final : public host::InputStream {
public:
    // `chunks` repeat in turn; empty means "as much as the reader asks for".
    ChunkedStream(std::string data, std::vector<std::size_t> chunks = {},
                  std::optional<std::string> failure_at_end = std::nullopt)
        : data_(std::move(data)), chunks_(std::move(chunks)), failure_(std::move(failure_at_end)) {}

    host::Outcome<std::size_t> read(char* buffer, std::size_t size) override {
        if (pos_ == data_.size()) {
            if (failure_) return host::SystemError{*failure_};
            return std::size_t{0};
        }
        std::size_t n = std::min(size, data_.size() - pos_);
        if (!chunks_.empty()) n = std::min(n, std::max<std::size_t>(1, chunks_[next_++ % chunks_.size()]));
        std::memcpy(buffer, data_.data() + pos_, n);
        pos_ += n;
        return n;
    }

private:
    std::string data_;
    std::vector<std::size_t> chunks_;
    std::optional<std::string> failure_;
    std::size_t pos_ = 0;
    std::size_t next_ = 0;
};

// Read sizes a pipe may hand out, for ChunkedStream or TimedStream: a few bytes, a line's worth,
// any size up to a block, a whole block.
template <class Random>
std::vector<std::size_t> random_cuts(Random& random) {
    std::vector<std::size_t> cuts(1 + random() % 6);
    for (auto& size : cuts) {
        switch (random() % 4) {
            case 0: size = 1 + random() % 4; break;
            case 1: size = 1 + random() % 64; break;
            case 2: size = 1 + random() % 1024; break;
            default: size = 1024; break;
        }
    }
    return cuts;
}

// A child's writes at the times it makes them, on a clock of the test's own that only reads move
// on. Whatever has been written by the clock's time is in the pipe: a read hands out as much of it
// as is asked for, and no more than the next of `cuts` (repeating; empty: no cut); with nothing in
// the pipe a read waits for the next write, the clock moving on to its time, and a read with a time
// limit gives up, the clock moving on by the limit, if that write comes later. The end of the
// stream comes at `end_at` (the last write's time when earlier).
class TimedStream final : public host::InputStream {
public:
    struct Write {
        std::string bytes;
        std::chrono::microseconds at;
    };

    explicit TimedStream(std::vector<Write> writes, std::chrono::microseconds end_at = {},
                         std::vector<std::size_t> cuts = {})
        : end_at_(end_at), cuts_(std::move(cuts)) {
        for (auto& write : writes) {
            end_at_ = std::max(end_at_, write.at);
            if (!write.bytes.empty()) writes_.push_back(std::move(write));  // a pipe moves no empty write
        }
    }

    host::Outcome<std::size_t> read(char* buffer, std::size_t size) override {
        if (next_ < writes_.size()) {
            now_ = std::max(now_, writes_[next_].at);
        } else {
            now_ = std::max(now_, end_at_);
        }
        return hand_out(buffer, size);
    }

    host::Outcome<std::optional<std::size_t>> read_within(char* buffer, std::size_t size,
                                                          std::chrono::milliseconds limit) override {
        const auto comes_at = next_ < writes_.size() ? writes_[next_].at : end_at_;
        if (comes_at > now_ + limit) {
            now_ += limit;
            return std::optional<std::size_t>();
        }
        return std::optional<std::size_t>(read(buffer, size).value());
    }

    std::chrono::microseconds now() const { return now_; }
    // The clock to read this stream by.
    std::function<std::chrono::steady_clock::time_point()> clock() const {
        return [this] { return std::chrono::steady_clock::time_point(now_); };
    }

private:
    std::size_t hand_out(char* buffer, std::size_t size) {
        if (!cuts_.empty()) size = std::min(size, std::max<std::size_t>(1, cuts_[cut_++ % cuts_.size()]));
        std::size_t n = 0;
        while (n < size && next_ < writes_.size() && writes_[next_].at <= now_) {
            const std::string& bytes = writes_[next_].bytes;
            const std::size_t take = std::min(size - n, bytes.size() - at_);
            std::memcpy(buffer + n, bytes.data() + at_, take);
            n += take;
            at_ += take;
            if (at_ == bytes.size()) {
                ++next_;
                at_ = 0;
            }
        }
        return n;
    }

    std::vector<Write> writes_;
    std::chrono::microseconds end_at_;
    std::vector<std::size_t> cuts_;
    std::size_t cut_ = 0;
    std::size_t next_ = 0;
    std::size_t at_ = 0;
    std::chrono::microseconds now_{0};
};

}  // namespace tessnode::testing
