// Output of Windows set up in another language: wsl.exe's UTF-16LE texts in scripts other than
// Latin are still read as UTF-16LE, and Linux programs' UTF-8 output in the same languages as
// UTF-8, whole (as the short operations read it) and block by block (as the workers stream it).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "process/chunked_stream.hpp"
#include "support/localized_output.hpp"
#include "wsl/process.hpp"
#include "wsl/text.hpp"

namespace tessnode::wsl {
namespace {

using testing::ChunkedStream;
using testing::localized_outputs;
using testing::utf16le;

std::vector<std::string> streamed_lines(const std::string& bytes, std::vector<std::size_t> chunks) {
    ChunkedStream stream(bytes, std::move(chunks));
    std::vector<std::string> lines;
    BlockReaderRules rules;
    rules.on_read_failure = [&](const std::string& text) { lines.push_back("failure: " + text); };
    read_output_blocks(stream, rules, [&](const std::string& line) { lines.push_back(line); });
    return lines;
}

TEST(LocalizedOutput, Utf16FromWslAndUtf8FromLinuxAreBothReadRight) {
    // Reads as a pipe hands them out: whole writes, one line, a few characters at a time.
    const std::vector<std::vector<std::size_t>> wide_chunks = {{}, {26, 100}, {6, 10}, {2}};
    const std::vector<std::vector<std::size_t>> narrow_chunks = {{}, {26, 100}, {1}, {3, 7}};
    for (const auto& out : localized_outputs()) {
        SCOPED_TRACE(out.language);
        for (const std::string* text : {&out.listing, &out.install}) {
            const std::string bytes = utf16le(*text);
            EXPECT_TRUE(looks_like_utf16le(bytes));
            EXPECT_EQ(decode_process_output(bytes), *text);
            for (const auto& chunks : wide_chunks) {
                EXPECT_EQ(streamed_lines(bytes, chunks), split_lines(*text))
                    << "blocks of " << chunks.size();
            }
        }
        EXPECT_FALSE(looks_like_utf16le(out.linux_output));
        EXPECT_EQ(decode_process_output(out.linux_output), out.linux_output);
        for (const auto& chunks : narrow_chunks) {
            EXPECT_EQ(streamed_lines(out.linux_output, chunks), split_lines(out.linux_output));
        }
    }
}

// "Отказано в доступе. Код ошибки: 0x80070005" and CR LF in CP866, as PowerShell on a Russian
// Windows prints a message to a pipe.
std::string cp866_access_denied() {
    return "\x8e\xe2\xaa\xa0\xa7\xa0\xad\xae \xa2 \xa4\xae\xe1\xe2\xe3\xaf\xa5. "
           "\x8a\xae\xa4 \xae\xe8\xa8\xa1\xaa\xa8: 0x80070005\r\n";
}

TEST(LocalizedOutput, LegacyCodePageKeepsItsAscii) {
    EXPECT_TRUE(decode_process_output(cp866_access_denied()).ends_with(": 0x80070005\r\n"));
}

// The rule, case by case: what each kind of evidence decides, and what stays UTF-8.
struct RuleCase {
    const char* name;
    std::string bytes;
    bool utf16;
};
void PrintTo(const RuleCase& c, std::ostream* out) {
    *out << c.name;
}

class Utf16Rule : public ::testing::TestWithParam<RuleCase> {};

TEST_P(Utf16Rule, Decides) {
    EXPECT_EQ(looks_like_utf16le(GetParam().bytes), GetParam().utf16);
}

using namespace std::string_literals;

INSTANTIATE_TEST_SUITE_P(
    Cases, Utf16Rule,
    ::testing::Values(
        // A Cyrillic word without a space: its high bytes 0x04 are controls UTF-8 text never holds.
        RuleCase{"CyrillicWordAlone", utf16le("Перезагрузите"), true},
        RuleCase{"GreekLetters", utf16le("Εγκατάσταση"), true},
        // CJK: its spaces and line ends are the zero high bytes. Kana are pairs of printable ASCII
        // bytes in UTF-16LE, so the zeros have to outweigh them.
        RuleCase{"KoreanSentence", utf16le("요청한 작업이 완료되었습니다"), true},
        RuleCase{"JapaneseKanaLine", utf16le("要求された操作は正常に終了しました。\r\n"), true},
        // Without any of them, CJK is merely not UTF-8, and that alone decides nothing.
        RuleCase{"ChineseWithoutSpaceOrLineEnd", utf16le("请求的操作成功"), false},
        // The first characters above U+00FF, then ASCII: more zero high bytes than zero low bytes.
        RuleCase{"WideThenAscii", utf16le("\u2013\u2013 done, 100%"), true},
        // A first block that ends inside a surrogate pair.
        RuleCase{"CutSurrogatePair", utf16le("安装 \U0001F600").substr(0, 8), true},
        // Linux programs: UTF-8, also cut in the middle of a character, with colours, or with a
        // stray Latin-1 byte in ASCII text.
        RuleCase{"Utf8Chinese", "正在读取软件包列表", false},
        RuleCase{"Utf8ChineseCut", "正在读取软件包列表"s.substr(0, 20), false},
        RuleCase{"Utf8Cyrillic", "Готово", false},
        RuleCase{"Utf8Coloured", "\x1b[0;1;32m\xe2\x97\x8f\x1b[0m tnd.service", false},
        RuleCase{"Latin1ByteInAscii", "caf\xe9 is open", false},
        // ASCII with a stray control byte: SI as `tput sgr0` writes it on some terminals, SUB.
        RuleCase{"AsciiWithShiftIn", "Setting up tnd (1.2.0) ...\x0f\n", false},
        RuleCase{"AsciiWithSubstitute", "Setting up tnd (1.2.0) ...\x1a\n", false},
        // A legacy code page: a Russian PowerShell message in CP866 is not UTF-8, and not UTF-16LE.
        RuleCase{"RussianInCp866", cp866_access_denied(), false},
        // Byte pairs that are no UTF-16LE text: a C0 control, an unpaired surrogate.
        RuleCase{"ControlCharacterUnit", "\x01\x00\x3D\x04\x3E\x04"s, false},
        RuleCase{"LoneLowSurrogate", "\x00\xDC\x3D\x04\x20\x00"s, false},
        // Text whose every second byte was lost: the zeros are low bytes now.
        RuleCase{"ShiftedAscii", utf16le("Hello world").substr(1, 20), false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tessnode::wsl
