/*
 * Text helpers work on UTF-8 strings by way of UTF-32: to_code_points decodes, the white-space,
 * trimming and quoting functions test each code point, and to_utf8 or host::append_utf8 encodes
 * the result again. Invalid input bytes are replaced before decoding, so the decoding functions
 * accept any byte string. split_lines alone works on raw bytes, as LF and CR cannot occur inside a
 * multi-byte UTF-8 sequence.
 */
#include "wsl/text.hpp"

#include "platform/host/utf8.hpp"

namespace tessnode::wsl {

bool is_unicode_whitespace(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

// The first pass rejects any ASCII byte other than tab through CR and space without decoding. Only
// text whose ASCII bytes are all white space is decoded to check its other characters, so "" and
// "\t " are blank and "a" is rejected in the first pass.
bool is_blank(std::string_view text) {
    // Most texts show a character that is not white space among their ASCII ones.
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x80 && b != ' ' && (b < '\t' || b > '\r')) return false;
    }
    for (const char32_t c : to_code_points(text)) {
        if (!is_unicode_whitespace(c)) return false;
    }
    return true;
}

// The lead byte gives the length: é is C3 A9, so cp starts as 0x03 and becomes (0x03 << 6) | 0x29
// = 0xE9. The lengths read from lead bytes hold only because utf8_lossy has made the text valid
// first; the reserve uses the byte count, an upper bound on the code points.
std::u32string to_code_points(std::string_view s) {
    const std::string valid = host::is_valid_utf8(s) ? std::string(s) : host::utf8_lossy(s);
    std::u32string out;
    out.reserve(valid.size());
    for (std::size_t i = 0; i < valid.size();) {
        const auto b = static_cast<unsigned char>(valid[i]);
        char32_t cp;
        std::size_t n;
        if (b < 0x80) {
            cp = b;
            n = 1;
        } else if (b < 0xE0) {
            cp = b & 0x1F;
            n = 2;
        } else if (b < 0xF0) {
            cp = b & 0x0F;
            n = 3;
        } else {
            cp = b & 0x07;
            n = 4;
        }
        for (std::size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(valid[i + k]) & 0x3F);
        out += cp;
        i += n;
    }
    return out;
}

std::string to_utf8(std::u32string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char32_t c : text) host::append_utf8(out, c);
    return out;
}

// "a\r\nb\n" gives "a" and "b", "\n\n" gives two empty lines, and "" gives none. A CR not followed
// by LF stays in the line, and the cut > start check keeps an empty line from reading before its
// start.
std::vector<std::string> split_lines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const auto lf = text.find('\n', start);
        std::size_t end = lf == std::string_view::npos ? text.size() : lf;
        std::size_t cut = end;
        if (lf != std::string_view::npos && cut > start && text[cut - 1] == '\r') --cut;
        lines.emplace_back(text.substr(start, cut - start));
        if (lf == std::string_view::npos) break;
        start = lf + 1;
    }
    return lines;
}

// Works on code points, so U+3000 or U+00A0 at either end is removed too; all-white text gives "".
std::string trim(std::string_view text) {
    const std::u32string cps = to_code_points(text);
    std::size_t b = 0, e = cps.size();
    while (b < e && is_unicode_whitespace(cps[b])) ++b;
    while (e > b && is_unicode_whitespace(cps[e - 1])) --e;
    return to_utf8(std::u32string_view(cps).substr(b, e - b));
}

// Empty or all-white text gives no words; the i > start test skips the empty span after trailing
// white space.
std::vector<std::string> split_whitespace(std::string_view text) {
    const std::u32string cps = to_code_points(text);
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < cps.size()) {
        while (i < cps.size() && is_unicode_whitespace(cps[i])) ++i;
        const std::size_t start = i;
        while (i < cps.size() && !is_unicode_whitespace(cps[i])) ++i;
        if (i > start) words.push_back(to_utf8(std::u32string_view(cps).substr(start, i - start)));
    }
    return words;
}

// Each quote is doubled with itself, so it's becomes 'it''s' and a U+2019 becomes two U+2019.
std::string powershell_single_quoted(std::string_view text) {
    std::string out = "'";
    for (char32_t c : to_code_points(text)) {
        host::append_utf8(out, c);
        if (c == U'\'' || (c >= 0x2018 && c <= 0x201B)) host::append_utf8(out, c);
    }
    out += '\'';
    return out;
}

// a"$b becomes a`"`$b; single quotes are left as they are.
std::string powershell_double_quote_escaped(std::string_view text) {
    std::string out;
    for (char32_t c : to_code_points(text)) {
        if (c == U'"' || c == U'$' || c == U'`' || (c >= 0x201C && c <= 0x201E)) out += '`';
        host::append_utf8(out, c);
    }
    return out;
}

}  // namespace tessnode::wsl
