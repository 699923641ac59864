#pragma once
// Output streams in memory: one that hands its bytes out in chosen chunk sizes (no read returns
// more than the next size) and can end in a read failure, and one that hands out a child's writes
// with the quiet spells between them.

#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/host/host.hpp"

namespace tessnode::testing {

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

// A child's writes as a pipe hands them to a reader that keeps up: no read returns more than the
// rest of one write. After a write marked `quiet_after` the child writes nothing for a while: a
// read with a time limit finds nothing, once, and a plain read waits for the next write.
class WrittenStream final : public host::InputStream {
public:
    struct Write {
        std::string bytes;
        bool quiet_after = false;
    };

    explicit WrittenStream(std::vector<Write> writes) : writes_(std::move(writes)) {}

    host::Outcome<std::size_t> read(char* buffer, std::size_t size) override {
        quiet_pending_ = false;  // waited out
        while (next_ < writes_.size() && at_ == writes_[next_].bytes.size()) {
            ++next_;
            at_ = 0;
        }
        if (next_ == writes_.size()) return std::size_t{0};
        const std::string& bytes = writes_[next_].bytes;
        const std::size_t n = std::min(size, bytes.size() - at_);
        std::memcpy(buffer, bytes.data() + at_, n);
        at_ += n;
        if (at_ == bytes.size()) quiet_pending_ = writes_[next_].quiet_after;
        return n;
    }

    host::Outcome<std::optional<std::size_t>> read_within(char* buffer, std::size_t size,
                                                          std::chrono::milliseconds) override {
        if (quiet_pending_) {
            quiet_pending_ = false;
            return std::optional<std::size_t>();
        }
        auto got = read(buffer, size);
        if (!got) return got.error();
        return std::optional<std::size_t>(got.value());
    }

private:
    std::vector<Write> writes_;
    std::size_t next_ = 0;
    std::size_t at_ = 0;
    bool quiet_pending_ = false;
};

}  // namespace tessnode::testing
