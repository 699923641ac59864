#include "wsl/encoding.hpp"

#include <algorithm>

#include "platform/host/utf8.hpp"

namespace tessnode::wsl {
namespace {

constexpr std::size_t kProbeBytes = 1024;

bool is_printable_ascii(unsigned char b) { return b >= 0x20 && b < 0x7F; }

// Control bytes that UTF-8 text holds at most here and there (TAB, LF, VT, FF, CR, BEL, BS and ESC
// it may hold often), and that are the high bytes of whole scripts in UTF-16LE.
bool is_rare_control(unsigned char b) {
    return (b >= 0x01 && b <= 0x06) || (b >= 0x0E && b <= 0x1A) || (b >= 0x1C && b <= 0x1F);
}

// Whether the code units of `probe` (an even number of bytes) read as text: no control character
// but TAB, LF and CR, no C1 control, no U+FFFE or U+FFFF, and every surrogate paired (the last unit
// may be a high surrogate whose partner the end of the probe cut off).
bool reads_as_utf16_text(std::string_view probe) {
    const std::size_t n = probe.size();
    for (std::size_t i = 0; i < n; i += 2) {
        const char16_t u = utf16le_unit(probe, i);
        if (u < 0x20 && u != u'\t' && u != u'\n' && u != u'\r') return false;
        if ((u >= 0x7F && u <= 0x9F) || u == 0xFFFE || u == 0xFFFF) return false;
        if (u >= 0xDC00 && u <= 0xDFFF) return false;
        if (u >= 0xD800 && u <= 0xDBFF) {
            if (i + 2 == n) return true;
            const char16_t next = utf16le_unit(probe, i + 2);
            if (next < 0xDC00 || next > 0xDFFF) return false;
            i += 2;
        }
    }
    return true;
}

}  // namespace

// wsl.exe writes UTF-16LE, Linux programs (also through wsl.exe) UTF-8. ASCII and Latin-1 text in
// UTF-16LE has a zero in every odd byte, which UTF-8 text never has. Other scripts have other high
// bytes, so the first kilobyte is weighed as well, and only what UTF-8 text never shows makes it
// UTF-16LE: more zero high bytes than zero low bytes (the spaces, digits and line ends of any
// script), or, in text that is not mostly ASCII, control bytes in the high byte of most pairs that
// are not ASCII (the letters of Greek, Cyrillic, Hebrew, Arabic, Thai). Bytes that are merely not
// UTF-8 prove nothing (a legacy code page, a stray byte), nor do the control bytes of ASCII text
// (SI from `tput sgr0`, SUB). The zeros are weighed before the share of ASCII because many kana
// (U+3041 to U+307E) are pairs of printable ASCII bytes in UTF-16LE.
bool looks_like_utf16le(std::string_view bytes) {
    const std::size_t n = bytes.size();
    if (n < 4 || n % 2 != 0) return false;
    bool zero_high_bytes = true;
    for (std::size_t i = 1; i < std::min<std::size_t>(n, 20); i += 2) {
        zero_high_bytes = zero_high_bytes && bytes[i] == '\0';
    }
    if (zero_high_bytes) return true;

    const std::string_view probe = bytes.substr(0, std::min(n, kProbeBytes));
    const std::size_t pairs = probe.size() / 2;
    std::size_t zero_high = 0;
    std::size_t zero_low = 0;
    std::size_t ascii_pairs = 0;
    std::size_t other_pairs = 0;  // neither two printable ASCII bytes nor a zero high byte
    std::size_t control_high = 0;
    for (std::size_t i = 0; i < probe.size(); i += 2) {
        const auto low = static_cast<unsigned char>(probe[i]);
        const auto high = static_cast<unsigned char>(probe[i + 1]);
        zero_low += low == 0;
        zero_high += high == 0;
        if (is_printable_ascii(low) && is_printable_ascii(high)) {
            ++ascii_pairs;
        } else if (high != 0) {
            ++other_pairs;
            control_high += is_rare_control(high);
        }
    }
    if (zero_high > zero_low) return reads_as_utf16_text(probe);
    if (ascii_pairs * 2 > pairs) return false;
    return control_high * 2 > other_pairs && reads_as_utf16_text(probe);
}

void append_utf16le(std::string& out, std::string_view even_bytes) {
    const std::size_t n = even_bytes.size();
    for (std::size_t i = 0; i < n; i += 2) {
        const char16_t unit = utf16le_unit(even_bytes, i);
        if (unit < 0x80) {
            out += static_cast<char>(unit);
        } else if (unit >= 0xD800 && unit <= 0xDBFF && i + 3 < n && utf16le_unit(even_bytes, i + 2) >= 0xDC00 &&
                   utf16le_unit(even_bytes, i + 2) <= 0xDFFF) {
            const char16_t low = utf16le_unit(even_bytes, i + 2);
            host::append_utf8(out, 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (char32_t(low) - 0xDC00));
            i += 2;
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            host::append_utf8(out, host::kReplacementCharacter);
        } else {
            host::append_utf8(out, unit);
        }
    }
}

std::string decode_process_output(std::string_view bytes) {
    if (!looks_like_utf16le(bytes)) return host::utf8_lossy(bytes);
    std::string text;
    text.reserve(bytes.size() / 2);
    append_utf16le(text, bytes);
    return text;
}

}  // namespace tessnode::wsl
