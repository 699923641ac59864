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
// What a UTF-8 lead byte starts: how many continuation bytes follow (0 for ASCII, -1 for a byte
// that starts no sequence), and the range of the first of them, which rules out overlong forms,
// surrogates and values above U+10FFFF.
struct Utf8Lead {
    int continuation;
    unsigned char first_low;
    unsigned char first_high;
};
Utf8Lead utf8_lead(unsigned char byte);

// Checks UTF-8 a byte at a time: a sequence cut off so far is not yet an error.
class Utf8Validator {
public:
    // Takes the next byte; false once the bytes so far are not valid UTF-8.
    bool take(unsigned char byte) {
        if (!valid_) return false;
        if (needed_ > 0) {
            if (byte < low_ || byte > high_) return valid_ = false;
            --needed_;
            low_ = 0x80;
            high_ = 0xBF;
            return true;
        }
        if (byte < 0x80) return true;
        const Utf8Lead lead = utf8_lead(byte);
        needed_ = lead.continuation;
        low_ = lead.first_low;
        high_ = lead.first_high;
        return valid_ = needed_ > 0;
    }
    // The bytes so far end on a whole character.
    bool at_boundary() const { return needed_ == 0; }
    bool valid() const { return valid_; }

private:
    int needed_ = 0;  // continuation bytes still to come
    unsigned char low_ = 0x80;
    unsigned char high_ = 0xBF;
    bool valid_ = true;
};

// Length of the longest prefix of `bytes` that ends on a whole UTF-8 sequence boundary and leaves at
// most an incomplete (but so far valid) sequence of up to 3 bytes after it.
std::size_t utf8_complete_prefix(std::string_view bytes);

}  // namespace tessnode::host
