#pragma once
// How the bytes a child prints are told apart. wsl.exe writes its own messages in UTF-16LE, each
// line ended by CR LF; Linux programs, also when they run through wsl.exe, write UTF-8. A whole
// output of a short operation is one or the other; a stream can carry both, changing at a line end.

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/host/utf8.hpp"

namespace tessnode::wsl {

// Bytes to text: UTF-16LE when looks_like_utf16le, otherwise UTF-8. Invalid sequences become
// U+FFFD; nothing else changes (no BOM handling).
std::string decode_process_output(std::string_view bytes);
// Whether a whole output is taken for UTF-16LE: an even count of at least 4, and either every odd
// byte among the first 20 is zero (ASCII and Latin-1 text), or the first kilobyte reads as UTF-16LE
// text and holds what UTF-8 text never does: more zero high bytes than zero low bytes, or, when it
// is not mostly printable ASCII, control bytes in the high byte of most other pairs.
bool looks_like_utf16le(std::string_view bytes);

// The code unit at byte `at` (low byte first); `at + 1` must be inside `bytes`.
inline char16_t utf16le_unit(std::string_view bytes, std::size_t at) {
    return static_cast<char16_t>(static_cast<unsigned char>(bytes[at]) |
                                 (static_cast<unsigned char>(bytes[at + 1]) << 8));
}
// Appends UTF-16LE bytes (an even count) as UTF-8; a surrogate without its partner becomes U+FFFD.
void append_utf16le(std::string& out, std::string_view even_bytes);

// The readers look at every byte with the checks below, so they are inline.

// Whether a code unit may stand in the text of a wsl.exe message (its line ends aside). Not: C0
// and C1 controls but TAB, U+FFFE and U+FFFF, private use (U+E000..U+F8FF), and the blocks
// U+0A00..U+0AFF and U+0D00..U+0DFF, scripts wsl.exe prints no text in. The last three are what
// UTF-8 text looks like when read as UTF-16LE: a lead byte of a three- or four-byte sequence, or
// an LF or CR, in the high byte of a unit.
inline bool is_message_unit(char16_t unit) {
    if (unit < 0x20) return unit == u'\t';
    if (unit >= 0x7F && unit <= 0x9F) return false;
    const unsigned high = unit >> 8;
    if (high == 0x0A || high == 0x0D) return false;
    if (unit >= 0xE000 && unit <= 0xF8FF) return false;
    return unit != 0xFFFE && unit != 0xFFFF;
}

// Whether a byte may stand in a Linux program's UTF-8 text: not a zero, nor the C0 controls that
// text never holds (those 0x01..0x06, 0x10..0x19 and 0x1C..0x1F). In UTF-16LE they are the high
// bytes of ASCII and of Cyrillic, Greek, Hebrew and Arabic letters, and the low bytes of CJK
// punctuation (。is 02 30, 、01 30, ：1A FF).
inline bool is_utf8_text_byte(unsigned char byte) {
    return !(byte <= 0x06 || (byte >= 0x10 && byte <= 0x19) || (byte >= 0x1C && byte <= 0x1F));
}

}  // namespace tessnode::wsl
