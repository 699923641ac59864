/*
 * Table-driven checks of decode_process_output. The cases show how the input is taken as UTF-16LE
 * or as UTF-8, from its length and its first twenty bytes, and how either is turned into UTF-8
 * text. Invalid or unpaired parts become U+FFFD, while NULs, line ends and byte order marks are
 * kept.
 */
#include <gtest/gtest.h>

#include <string>

#include "wsl/process.hpp"

namespace tessnode::wsl {
namespace {

using namespace std::string_literals;

struct DecodeCase {
    const char* name;
    std::string bytes;
    std::string text;
};

// gtest prints a failing case by its name rather than by its bytes, which may hold NULs.
void PrintTo(const DecodeCase& c, std::ostream* out) { *out << c.name; }

class Decode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(Decode, GivesTheText) { EXPECT_EQ(decode_process_output(GetParam().bytes), GetParam().text); }

// Twenty bytes of "AAAAAAAAAA" in UTF-16LE.
const std::string kTenLetters = "A\0A\0A\0A\0A\0A\0A\0A\0A\0A\0"s;

// The s suffix keeps embedded NULs in the literals. Bytes 42 01 are the unit 0x0142, which becomes
// C5 82. The units D83D DE00 pair up to U+1F600, F0 9F 98 80, and an unpaired surrogate becomes EF
// BF BD.
INSTANTIATE_TEST_SUITE_P(
    Cases, Decode,
    ::testing::Values(
        DecodeCase{"Empty", "", ""},
        DecodeCase{"Utf16FourBytes", "A\0B\0"s, "AB"},
        DecodeCase{"TwoBytesAreUtf8", "A\0"s, "A\0"s},
        DecodeCase{"FiveBytesAreUtf8", "A\0B\0C"s, "A\0B\0C"s},
        DecodeCase{"OnlyTheFirstTwentyBytesDecide", kTenLetters + "\x42\x01"s, "AAAAAAAAAA\xC5\x82"},
        DecodeCase{"WideCharacterEarlyStaysUtf16", "A\0\x42\x01"s, "A\xC5\x82"},
        DecodeCase{"Utf16LineEndsAndNulsStay", "a\0\r\0\n\0\0\0"s, "a\r\n\0"s},
        // A surrogate's high byte is not zero, so these come after the first twenty bytes.
        DecodeCase{"Utf16SurrogatePair", kTenLetters + "\x3D\xD8\x00\xDE"s, "AAAAAAAAAA\xF0\x9F\x98\x80"},
        DecodeCase{"Utf16LoneHighSurrogate", kTenLetters + "\x00\xD8\x42\x00"s, "AAAAAAAAAA\xEF\xBF\xBD" "B"},
        DecodeCase{"Utf16HighSurrogateAtEnd", kTenLetters + "\x00\xD8"s, "AAAAAAAAAA\xEF\xBF\xBD"},
        DecodeCase{"Utf16LowSurrogateFirst", kTenLetters + "\x00\xDC\x3D\xD8\x00\xDE"s,
                   "AAAAAAAAAA\xEF\xBF\xBD\xF0\x9F\x98\x80"},
        DecodeCase{"Utf16ByteOrderMarkStays", "\xFF\xFE" "A\0"s, "\xEF\xBB\xBF" "A"},
        DecodeCase{"Utf8ByteOrderMarkStays", "\xEF\xBB\xBF" "abc", "\xEF\xBB\xBF" "abc"},
        DecodeCase{"Utf8InvalidByte", "a\xFF" "b", "a\xEF\xBF\xBD" "b"},
        DecodeCase{"Utf8CutSequenceAtEnd", "ab\xE2\x82", "ab\xEF\xBF\xBD"},
        DecodeCase{"Utf8NulKept", "a\0b"s, "a\0b"s},
        DecodeCase{"Utf8MultiByte", "gr\xC3\xBC\xC3\x9F" " \xE2\x82\xAC", "gr\xC3\xBC\xC3\x9F" " \xE2\x82\xAC"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tessnode::wsl
