#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/host/utf8.hpp"
#include "process/chunked_stream.hpp"
#include "wsl/process.hpp"

namespace tessnode::wsl {
namespace {

using namespace std::string_literals;
using testing::ChunkedStream;
using Events = std::vector<std::string>;  // "L line", "R rest", "F failure text"

std::string utf16(const std::string& ascii) {
    std::string out;
    for (const char c : ascii) {
        out += c;
        out += '\0';
    }
    return out;
}

// ---- line reader ----

struct LinesCase {
    const char* name;
    std::string data;
    std::vector<std::size_t> chunks;
    LineReaderRules::InvalidLine invalid;
    std::optional<std::string> failure;
    Events expected;
};
void PrintTo(const LinesCase& c, std::ostream* out) { *out << c.name; }

Events read_lines(const LinesCase& c) {
    ChunkedStream stream(c.data, c.chunks, c.failure);
    Events events;
    LineReaderRules rules;
    rules.invalid_line = c.invalid;
    rules.on_read_failure = [&](const std::string& text) { events.push_back("F " + text); };
    read_output_lines(stream, rules, [&](const std::string& line) { events.push_back("L " + line); });
    return events;
}

class LineReader : public ::testing::TestWithParam<LinesCase> {};

TEST_P(LineReader, PassesLines) { EXPECT_EQ(read_lines(GetParam()), GetParam().expected); }

constexpr auto kSkip = LineReaderRules::InvalidLine::Skip;
constexpr auto kFail = LineReaderRules::InvalidLine::ReadFailure;
const std::string kInvalid = "F the output is not valid UTF-8";

INSTANTIATE_TEST_SUITE_P(
    Cases, LineReader,
    ::testing::Values(
        LinesCase{"CrLfAndLastPiece", "a\r\nb", {}, kSkip, {}, {"L a", "L b"}},
        LinesCase{"LoneLf", "\n", {}, kSkip, {}, {"L "}},
        LinesCase{"Nothing", "", {}, kSkip, {}, {}},
        LinesCase{"BlankLinesKept", "\n\n x\n", {}, kSkip, {}, {"L ", "L ", "L  x"}},
        LinesCase{"CrOnlyBeforeLfRemoved", "a\rb\n\r", {}, kSkip, {}, {"L a\rb", "L \r"}},
        LinesCase{"Utf16PassesWithItsZeros", "O\0K\0\r\0\n\0"s, {}, kSkip, {}, {"L O\0K\0\r\0"s, "L \0"s}},
        LinesCase{"CharacterCutAcrossReads", "\xC3\xA9\n\xE2\x82\xAC", {1}, kSkip, {}, {"L \xC3\xA9", "L \xE2\x82\xAC"}},
        LinesCase{"LineLongerThanTheBuffer", std::string(20000, 'x') + "\ny", {}, kSkip, {},
                  {"L " + std::string(20000, 'x'), "L y"}},
        LinesCase{"InvalidLineSkipped", "ok\n\xFF bad\nnext\n\xC3", {}, kSkip, {}, {"L ok", "L next"}},
        LinesCase{"InvalidLineIsAFailure", "ok\n\xFF bad\nnext\n", {}, kFail, {}, {"L ok", kInvalid}},
        LinesCase{"InvalidLastPieceIsAFailure", "ok\n\xC3", {3}, kFail, {}, {"L ok", kInvalid}},
        LinesCase{"ReadFailureEndsTheStream", "abc\nde", {}, kSkip, "Broken pipe (os error 32)",
                  {"L abc", "F Broken pipe (os error 32)"}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- block reader ----

struct BlocksCase {
    const char* name;
    std::string data;
    std::vector<std::size_t> chunks;
    BlockReaderRules::Rest rest;
    std::optional<std::string> failure;
    Events expected;
    bool rest_to_line_handler = false;
};
void PrintTo(const BlocksCase& c, std::ostream* out) { *out << c.name; }

Events read_blocks(host::InputStream& stream, BlockReaderRules::Rest rest, bool rest_to_line_handler) {
    Events events;
    BlockReaderRules rules;
    rules.rest = rest;
    rules.on_read_failure = [&](const std::string& text) { events.push_back("F " + text); };
    if (!rest_to_line_handler) rules.on_rest = [&](const std::string& text) { events.push_back("R " + text); };
    read_output_blocks(stream, rules, [&](const std::string& line) { events.push_back("L " + line); },
                       testing::frozen_clock);
    return events;
}

class BlockReader : public ::testing::TestWithParam<BlocksCase> {};

TEST_P(BlockReader, PassesLines) {
    const auto& c = GetParam();
    ChunkedStream stream(c.data, c.chunks, c.failure);
    EXPECT_EQ(read_blocks(stream, c.rest, c.rest_to_line_handler), c.expected);
}

constexpr auto kUnlessBlank = BlockReaderRules::Rest::PassUnlessBlank;
constexpr auto kAlways = BlockReaderRules::Rest::PassAlways;

INSTANTIATE_TEST_SUITE_P(
    Cases, BlockReader,
    ::testing::Values(
        BlocksCase{"Utf8LineCutByABlock", "hello world\nnext\n", {5}, kUnlessBlank, {}, {"L hello world", "L next"}},
        BlocksCase{"Utf16LineCutByABlock", utf16("hello\r\nworld\r\n"), {10}, kUnlessBlank, {}, {"L hello", "L world"}},
        BlocksCase{"CharacterCutByABlock", "gr\xC3\xBC\xC3\x9F\n", {3}, kUnlessBlank, {}, {"L gr\xC3\xBC\xC3\x9F"}},
        BlocksCase{"LongLineOverManyBlocks", std::string(5000, 'x') + "\n", {}, kUnlessBlank, {},
                   {"L " + std::string(5000, 'x')}},
        BlocksCase{"ProgressEndingInCrPassedAtOnce", "50%\r60%\rdone\n", {4, 4, 5}, kUnlessBlank, {},
                   {"L 50%", "L 60%", "L done"}},
        // The LF that completes a CR already passed on yields no empty line, in either decoding.
        BlocksCase{"CrLfSplitByABlock", "a\r\nb", {2}, kUnlessBlank, {}, {"L a", "R b"}},
        BlocksCase{"Utf16CrLfSplitByABlock", utf16("Progress 50%\r\nDone\r\n"), {26, 100}, kUnlessBlank, {},
                   {"L Progress 50%", "L Done"}},
        BlocksCase{"Utf16LfHalvesSplit", utf16("50%\r\nok\r\n"), {8, 1, 100}, kUnlessBlank, {}, {"L 50%", "L ok"}},
        BlocksCase{"CrThenOtherText", "a\rb\r\r\n", {2, 2, 1, 1}, kUnlessBlank, {}, {"L a", "L b", "L "}},
        // A CR ends its line wherever it stands in a read.
        BlocksCase{"CrInsideARead", "a\rb\r\r\nc\n", {}, kUnlessBlank, {}, {"L a", "L b", "L ", "L c"}},
        // Ideographs alone before a bare LF unit: a UTF-8 line (Done) and a unit whose low byte is
        // zero (一 is 00 4E), not one UTF-16LE line.
        BlocksCase{"BareLfAfterIdeographs", "Done\n"s + "\0N\r\0\n\0"s, {}, kUnlessBlank, {}, {"L Done", "L \xE4\xB8\x80"}},
        BlocksCase{"BlankRestDropped", "ok\n  \t\xC2\xA0\xE3\x80\x80", {}, kUnlessBlank, {}, {"L ok"}},
        BlocksCase{"BlankRestKept", "ok\n   ", {}, kAlways, {}, {"L ok", "R    "}},
        BlocksCase{"NulIsNotBlank", "ok\n\0\0"s, {}, kUnlessBlank, {}, {"L ok", "R \0\0"s}},
        BlocksCase{"RestToTheLineHandler", "one\nlast", {}, kUnlessBlank, {}, {"L one", "L last"}, true},
        BlocksCase{"Utf16Rest", utf16("abc"), {}, kUnlessBlank, {}, {"R abc"}},
        BlocksCase{"ReadFailureThenRest", "one\ntwo", {}, kUnlessBlank, "Broken pipe (os error 32)",
                   {"L one", "F Broken pipe (os error 32)", "R two"}},
        // Once UTF-16LE, a read that ends at an odd byte keeps it for the next one.
        BlocksCase{"Utf16OddReadsKeepTheirByte", "A\0B\0\r\0\n\0"s, {1}, kUnlessBlank, {}, {"L AB"}},
        BlocksCase{"Utf16OddRestIsReplaced", "A\0B\0\r\0\n\0C\0D"s, {3}, kAlways, {}, {"L AB", "R C\xEF\xBF\xBD"}},
        // After a UTF-16LE line, what follows is read on its own bytes.
        BlocksCase{"Utf8AfterUtf16Line", "A\0B\0\r\0\n\0C"s, {3}, kAlways, {}, {"L AB", "R C"}},
        // A line end that may be the low byte of a UTF-16LE character waits for the next read.
        BlocksCase{"ShortLineWaits", "ok\n"s, {}, kUnlessBlank, {}, {"L ok"}},
        BlocksCase{"SecondReadDecidesUtf8", "ok\nmore\n"s, {3}, kUnlessBlank, {}, {"L ok", "L more"}},
        // A reading refuted and begun again is judged again: here its Hangul 썸 is "x" and a cut
        // character before wsl.exe's Ċ, however the first reads cut the stream.
        BlocksCase{"ReadingBegunAgainIsJudgedAgain", "b\0\xAC\xF0\x9F" "xx\xC3\x0A\x01\r\0\n\0"s, {1, 1, 1}, kUnlessBlank,
                   {}, {"L b\0\uFFFD\uFFFDxx\uFFFD\u010A"s}}),
    [](const auto& info) { return std::string(info.param.name); });

// Pieces chosen to meet every rule: both decodings, line ends of both kinds, characters and
// surrogates that a block can cut, invalid bytes, and bytes that flip the decoding choice.
std::string random_output(std::mt19937& random) {
    static const std::vector<std::string> utf8_pieces = {
        "a", "word", " ", "\t", "\n", "\r", "\r\n", "50%\r", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80",
        "\xFF", "\xC3", "\0"s, "  \n",
    };
    static const std::vector<std::string> utf16_pieces = {
        "a\0"s, "b\0"s, " \0"s, "\n\0"s, "\r\0"s, "\r\0\n\0"s, "\xE9\0"s, "\xAC\x20"s, "\x3D\xD8\x00\xDE"s,
        "\x00\xD8"s, "\x00\xDC"s, "\n\x01"s, "\x0A"s,
    };
    const auto style = random() % 3;  // UTF-8, UTF-16LE, or a mix
    const std::size_t length = random() % 1800;
    std::string out;
    while (out.size() < length) {
        const bool wide = style == 1 || (style == 2 && random() % 2 == 0);
        const auto& pieces = wide ? utf16_pieces : utf8_pieces;
        // The last UTF-16 piece (a lone 0x0A) misaligns; keep it rare.
        std::size_t pick = random() % pieces.size();
        if (wide && pick == pieces.size() - 1 && random() % 8 != 0) pick = 0;
        out += pieces[pick];
        if (random() % 6 == 0) out += std::string(random() % 300, wide && random() % 2 ? '\0' : 'x');
    }
    return out;
}

Events read_in(const std::string& data, const std::vector<std::size_t>& chunks, BlockReaderRules::Rest rest,
               const std::optional<std::string>& failure) {
    ChunkedStream stream(data, chunks, failure);
    return read_blocks(stream, rest, false);
}

// However the pipe cuts a stream, the reader passes the same lines: each reading is settled on the
// bytes alone (a quiet child aside), never on where a read ended.
TEST(BlockReaderCuts, ChangeNoLine) {
    std::mt19937 random(77);
    for (int round = 0; round < 1500; ++round) {
        const std::string data = random_output(random);
        const auto rest = random() % 2 ? kAlways : kUnlessBlank;
        std::optional<std::string> failure;
        if (random() % 5 == 0) failure = "Input/output error (os error 5)";
        const Events whole = read_in(data, {}, rest, failure);
        ASSERT_EQ(read_in(data, testing::random_cuts(random), rest, failure), whole) << "round " << round;
        if (round % 50 == 0) {
            ASSERT_EQ(read_in(data, {1}, rest, failure), whole) << "round " << round << ", byte by byte";
        }
    }
}

}  // namespace
}  // namespace tessnode::wsl
