#pragma once
// How the bytes a child prints are told apart. An older wsl.exe writes its own texts in UTF-16LE,
// each line ended by CR LF (a newer one, given WSL_UTF8=1, in UTF-8); Linux programs, also when
// they run through wsl.exe, write UTF-8. A whole output of a short operation is taken for one or
// the other; a stream can carry both (readers.cpp).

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

// The readers look at every byte with the check below, so it is inline.

// Whether a byte may stand in a Linux program's UTF-8 text: not a zero, nor the C0 controls that
// text never holds (those 0x01..0x06, 0x10..0x19 and 0x1C..0x1F). In UTF-16LE they are the high
// bytes of ASCII and of Cyrillic, Greek, Hebrew and Arabic letters, and the low bytes of CJK
// punctuation (。is 02 30, 、01 30, ：1A FF).
constexpr bool is_utf8_text_byte(unsigned char byte) {
    return !(byte <= 0x06 || (byte >= 0x10 && byte <= 0x19) || (byte >= 0x1C && byte <= 0x1F));
}

}  // namespace tessnode::wsl
