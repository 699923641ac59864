#pragma once
// An output stream in memory that hands its bytes out in chosen chunk sizes (no read returns more
// than the next size), and can end in a read failure.

#include <algorithm>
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

}  // namespace tessnode::testing
