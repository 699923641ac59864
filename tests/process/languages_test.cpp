// Output of Windows set up in another language: wsl.exe's UTF-16LE texts in scripts other than
// Latin are still read as UTF-16LE, and Linux programs' UTF-8 output in the same languages as
// UTF-8, whole (as the short operations read it) and block by block (as the workers stream it).
#include <gtest/gtest.h>

#include <random>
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
    read_output_blocks(stream, rules, [&](const std::string& line) { lines.push_back(line); },
                       testing::frozen_clock);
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

// wsl.exe's messages in Chinese (simplified and traditional), Japanese and Korean, as it prints
// them: UTF-16LE with CR LF. Some begin with, or hold, a character whose low byte is a UTF-8 line
// end: 上 (U+4E0A), 訊 (U+8A0A), 《 (U+300A), 不 (U+4E0D).
const std::vector<std::string>& cjk_messages() {
    static const std::vector<std::string> lines = {
        "此计算机上不支持嵌套虚拟化。",
        "不支持嵌套虚拟化，请在 BIOS 中启用虚拟化。",
        "正在安装: 虚拟机平台",
        "请参阅《适用于 Linux 的 Windows 子系统》文档。",
        "上次启动失败，错误代码: Wsl/Service/E_FAIL",
        "預設通訊群組: Ubuntu",
        "正在安裝: 虛擬機器平台",
        "要求的作業已成功。變更將在系統重新開機後生效。",
        "要求された操作は正常に終了しました。",
        "インストール中: 仮想マシン プラットフォーム",
        "上記の変更はシステムの再起動後に有効になります。",
        "요청한 작업이 완료되었습니다.",
        "설치 중: 가상 머신 플랫폼",
        "시스템을 다시 시작해야 변경 내용이 적용됩니다.",
    };
    return lines;
}

// Reads as wsl.exe's pipe hands them out: whole, two bytes at a time, cut inside the text (at an
// odd and at an even byte), and the text and its line end in two writes.
TEST(LocalizedOutput, CjkLinesCutAnywhereComeOutWhole) {
    for (const std::string& line : cjk_messages()) {
        SCOPED_TRACE(line);
        const std::string text = utf16le(line);
        const std::string bytes = utf16le(line + "\r\n");
        const std::vector<std::string> expected = {line};
        for (const auto& chunks : std::vector<std::vector<std::size_t>>{
                 {}, {2}, {5, 1000}, {10, 1000}, {text.size() / 2 + 1, 1000}, {text.size(), 4}}) {
            EXPECT_EQ(streamed_lines(bytes, chunks), expected) << "first read " << (chunks.empty() ? 0 : chunks[0]);
        }
    }
}

TEST(LocalizedOutput, Utf8ProgressThenUtf16Lines) {
    // "50%\r" as a Linux program prints it, then wsl.exe's own lines: the LF after the CR comes
    // first in the next read, and the UTF-16LE units after it are one byte further on.
    EXPECT_EQ(streamed_lines("50%\r" + ("\n" + utf16le("done\r\nmore")), {4, 1000}),
              (std::vector<std::string>{"50%", "done", "more"}));
    // The first byte of 不 (U+4E0D) is a CR: alone in a read, it waits for its partner.
    EXPECT_EQ(streamed_lines("50%\n" + utf16le("不支持\r\n"), {4, 1, 1000}),
              (std::vector<std::string>{"50%", "不支持"}));
}

// However the pipe cuts a run of such messages, the reader passes the lines of the whole text.
TEST(LocalizedOutput, CjkLinesOverRandomCuts) {
    std::mt19937 random(20261217);
    const auto& messages = cjk_messages();
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        std::vector<std::string> expected;
        for (auto count = 1 + random() % 6; count > 0; --count) {
            expected.push_back(messages[random() % messages.size()]);
            text += expected.back() + "\r\n";
        }
        const std::string bytes = utf16le(text);
        std::vector<std::size_t> cuts;
        for (std::size_t covered = 0; covered < bytes.size();) {
            cuts.push_back(random() % 3 == 0 ? 1 + random() % 1100 : 1 + random() % 40);
            covered += cuts.back();
        }
        ASSERT_EQ(streamed_lines(bytes, cuts), expected) << "round " << round;
    }
}

// Every text of wsl.exe, in each of its languages, in UTF-16LE (an older wsl.exe) and in UTF-8 (a
// newer one), after each kind of line a stream holds before it: the child writes that line and
// works on, then wsl.exe writes the text and its CR LF back to back, and the pipe cuts them at any
// byte. The text comes out whole when its CR LF comes, and the line before it as written, within
// the wait a line in doubt may have.
TEST(LocalizedOutput, WslTextsComeOutWholeWhereverThePipeCutsThem) {
    using namespace std::chrono_literals;
    using testing::TimedStream;
    struct Before {
        std::string bytes;
        std::vector<std::string> lines;
    };
    const std::vector<Before> befores = {
        {"", {}},
        {"Setting up tnd (1.2.3) ...\n", {"Setting up tnd (1.2.3) ..."}},
        {"Готово\n", {"Готово"}},
        {"45%\r", {"45%"}},
        {"\n", {""}},
        {utf16le("Catastrophic failure\r\n"), {"Catastrophic failure"}},
    };
    const std::chrono::microseconds written = 1s;
    for (const auto& language : testing::wsl_texts()) {
        SCOPED_TRACE(language.language);
        for (const std::string& text : language.texts) {
            for (const bool wide : {true, false}) {
                const std::string bytes = wide ? utf16le(text) : text;
                const std::string line_end = wide ? utf16le("\r\n") : "\r\n";
                for (const Before& before : befores) {
                    std::vector<std::string> expected = before.lines;
                    expected.push_back(text);
                    for (std::size_t cut = 1; cut < bytes.size() + line_end.size(); ++cut) {
                        std::vector<std::size_t> cuts = {cut, 4096};
                        if (!before.bytes.empty()) cuts.insert(cuts.begin(), before.bytes.size());
                        TimedStream stream({{before.bytes, 0us}, {bytes, written}, {line_end, written}}, written, cuts);
                        std::vector<std::string> lines;
                        std::vector<std::chrono::microseconds> passed;
                        read_output_blocks(stream, {}, [&](const std::string& line) {
                            lines.push_back(line);
                            passed.push_back(stream.now());
                        }, stream.clock());
                        ASSERT_EQ(lines, expected) << (wide ? "UTF-16LE" : "UTF-8") << ", cut at " << cut << " after "
                                                   << before.bytes;
                        for (std::size_t i = 0; i + 1 < passed.size(); ++i) EXPECT_LE(passed[i], kUndecidedWait);
                        EXPECT_EQ(passed.back(), written);
                    }
                }
            }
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
