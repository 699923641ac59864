/*
 * Checks and repairs UTF-8 text. utf8_lead says, for each lead byte, how many continuation bytes
 * follow and what range the first of them may take. sequence_length applies that at one position:
 * it gives either the length of a whole sequence, or the span of the maximal invalid subsequence
 * and whether the end of the input cut it short. is_valid_utf8, utf8_lossy and
 * utf8_complete_prefix all walk their input through sequence_length, and the first two step over
 * ASCII bytes without calling it.
 */
#include "platform/host/utf8.hpp"

#include <cstdint>

namespace tessnode::host {
namespace {

// Length of the valid sequence starting at `i`, or 0 with `invalid_len` set to how many bytes make
// up the maximal invalid subsequence there. `incomplete` tells whether the sequence was cut short by
// the end of the input while valid so far.
std::size_t sequence_length(std::string_view s, std::size_t i, std::size_t& invalid_len, bool& incomplete) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    incomplete = false;
    invalid_len = 1;
    if (b0 < 0x80) return 1;
    const Utf8Lead lead = utf8_lead(b0);
    // Bytes 0x80 to 0xC1 and 0xF5 to 0xFF start no sequence, so the invalid subsequence is this
    // one byte.
    if (lead.continuation < 0) return 0;
    const std::size_t need = static_cast<std::size_t>(lead.continuation) + 1;
    const unsigned char lo = lead.first_low, hi = lead.first_high;
    for (std::size_t k = 1; k < need; ++k) {
        // For "E2 82" at the end of the input, k reaches 2, so two bytes are reported as invalid
        // and the sequence as incomplete.
        if (i + k >= s.size()) {
            incomplete = true;
            invalid_len = k;
            return 0;
        }
        const auto b = static_cast<unsigned char>(s[i + k]);
        // Only the first continuation byte has a narrowed range. For "E0 80 80" the check fails at
        // k=1, invalid_len stays 1, and the next byte is looked at again as a possible lead.
        const unsigned char l = (k == 1) ? lo : 0x80;
        const unsigned char h = (k == 1) ? hi : 0xBF;
        if (b < l || b > h) {
            invalid_len = k;
            return 0;
        }
    }
    return need;
}

}  // namespace

Utf8Lead utf8_lead(unsigned char b) {
    if (b < 0x80) return {0, 0x80, 0xBF};
    // C0 and C1 are left out because they could only encode overlong two-byte forms.
    if (b >= 0xC2 && b <= 0xDF) return {1, 0x80, 0xBF};
    // After E0 the first byte must be A0 or higher, which rules out overlong forms. After ED it
    // must be 9F or lower, which keeps out the surrogates U+D800 to U+DFFF.
    if (b >= 0xE0 && b <= 0xEF) return {2, static_cast<unsigned char>(b == 0xE0 ? 0xA0 : 0x80),
                                        static_cast<unsigned char>(b == 0xED ? 0x9F : 0xBF)};
    // F0 needs 90 or higher to avoid overlong forms, and F4 caps the first byte at 8F, which stops
    // at U+10FFFF.
    if (b >= 0xF0 && b <= 0xF4) return {3, static_cast<unsigned char>(b == 0xF0 ? 0x90 : 0x80),
                                        static_cast<unsigned char>(b == 0xF4 ? 0x8F : 0xBF)};
    return {-1, 0, 0};
}

void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

bool is_valid_utf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        // Runs of ASCII are the common case.
        if (static_cast<unsigned char>(s[i]) < 0x80) {
            ++i;
            continue;
        }
        std::size_t bad;
        bool incomplete;
        const std::size_t n = sequence_length(s, i, bad, incomplete);
        // A sequence cut short by the end counts as invalid here, unlike in Utf8Validator.
        if (n == 0) return false;
        i += n;
    }
    return true;
}

std::string utf8_lossy(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        const std::size_t start = i;
        while (i < s.size() && static_cast<unsigned char>(s[i]) < 0x80) ++i;
        out.append(s.data() + start, i - start);
        if (i >= s.size()) break;
        std::size_t bad;
        bool incomplete;
        const std::size_t n = sequence_length(s, i, bad, incomplete);
        if (n == 0) {
            append_utf8(out, kReplacementCharacter);
            // Skipping the whole maximal invalid subsequence gives one U+FFFD per subsequence. For
            // "F0 9F 41", the 41 fails at k=2, so two bytes become one U+FFFD and 'A' is then
            // copied.
            i += bad;
        } else {
            out.append(s.data() + i, n);
            i += n;
        }
    }
    return out;
}

std::size_t utf8_complete_prefix(std::string_view s) {
    // Look back at most 3 bytes for the start of a sequence that the end cuts short.
    const std::size_t n = s.size();
    // A sequence has at most four bytes, so one that is cut short leaves at most three at the end.
    for (std::size_t back = 1; back <= 3 && back <= n; ++back) {
        const std::size_t i = n - back;
        const auto b = static_cast<unsigned char>(s[i]);
        if ((b & 0xC0) == 0x80) continue;  // a continuation byte: keep looking back
        if (b < 0x80) return n;
        std::size_t bad;
        bool incomplete;
        sequence_length(s, i, bad, incomplete);
        // An incomplete sequence is dropped from the prefix. A whole sequence, or an invalid one,
        // is kept. For "ab E2 82", the 82 is skipped, E2 is incomplete, and the result is 2.
        return incomplete ? i : n;
    }
    return n;
}

}  // namespace tessnode::host
