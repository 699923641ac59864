#pragma once
// UTF-8 checks and lossy decoding, shared by the host layer and the core.

#include <cstddef>
#include <string>
#include <string_view>

namespace tessnode::host {

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

void append_utf8(std::string& out, char32_t code_point);
bool is_valid_utf8(std::string_view bytes);
// Each maximal invalid subsequence becomes U+FFFD (the WHATWG / Unicode "best practice" rule).
std::string utf8_lossy(std::string_view bytes);
// Length of the longest prefix of `bytes` that ends on a whole UTF-8 sequence boundary and leaves at
// most an incomplete (but so far valid) sequence of up to 3 bytes after it.
std::size_t utf8_complete_prefix(std::string_view bytes);

}  // namespace tessnode::host
