#pragma once
// Small text helpers of the core: Unicode white space (as a regular expression's \s means it), line
// splitting, trimming, and the quoting of values inside PowerShell scripts.

#include <string>
#include <string_view>
#include <vector>

namespace tessnode::wsl {

// U+0009..U+000D, U+0020, U+0085, U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000.
bool is_unicode_whitespace(char32_t c);

// Whether UTF-8 text holds nothing but white space (Unicode); the empty text is blank.
bool is_blank(std::string_view text);

// UTF-8 text as code points (the text must be valid UTF-8; invalid bytes become U+FFFD).
std::u32string to_code_points(std::string_view utf8);
std::string to_utf8(std::u32string_view text);

// Lines at LF, the LF and a CR right before it removed; a final LF yields no empty last line.
std::vector<std::string> split_lines(std::string_view text);
// White space (Unicode) removed at both ends.
std::string trim(std::string_view text);
// Words between runs of white space (Unicode).
std::vector<std::string> split_whitespace(std::string_view text);

// `text` between single quotes for PowerShell: every single quote doubled, the typographic ones
// (U+2018..U+201B) included, since PowerShell ends a single-quoted text at each of them.
std::string powershell_single_quoted(std::string_view text);
// `text` escaped for the inside of a double-quoted PowerShell text: a backtick before every double
// quote (also U+201C..U+201E), dollar sign and backtick, so that nothing in it is expanded.
std::string powershell_double_quote_escaped(std::string_view text);

}  // namespace tessnode::wsl
