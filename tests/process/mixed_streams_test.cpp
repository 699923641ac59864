// What an older wsl.exe and the Linux programs it runs really write into one pipe: wsl.exe's own
// messages in UTF-16LE, each text and its CR LF written back to back, and the Linux output before
// or after them in UTF-8. The block reader passes the lines as they were printed, whether it keeps
// up with the child (a read per write, the child quiet between some of them) or lags behind it
// (1 KiB reads, in which a UTF-16LE part can begin at an odd byte).
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "process/chunked_stream.hpp"
#include "support/localized_output.hpp"
#include "wsl/readers.hpp"

namespace tessnode::wsl {
namespace {

using namespace std::chrono_literals;
using testing::ChunkedStream;
using testing::TimedStream;
using testing::utf16le;
using Lines = std::vector<std::string>;

// One write of a child, and whether the child then goes quiet for a while (a second here, four
// times as long as a line may wait).
struct Step {
    std::string bytes;
    bool quiet_after = false;
};
using Writes = std::vector<Step>;

Lines lines_of(host::InputStream& stream, const ReaderClock& clock) {
    Lines lines;
    BlockReaderRules rules;
    rules.on_read_failure = [&](const std::string& text) { lines.push_back("failure: " + text); };
    read_output_blocks(stream, rules, [&](const std::string& line) { lines.push_back(line); }, clock);
    return lines;
}

std::vector<TimedStream::Write> timed(const Writes& writes) {
    std::vector<TimedStream::Write> out;
    std::chrono::microseconds at{0};
    for (const auto& write : writes) {
        out.push_back({write.bytes, at});
        at += write.quiet_after ? std::chrono::microseconds(1s) : 1us;
    }
    return out;
}

Lines write_by_write(const Writes& writes) {
    TimedStream stream(timed(writes));
    return lines_of(stream, stream.clock());
}

Lines in_kilobyte_reads(const Writes& writes) {
    std::string all;
    for (const auto& write : writes) all += write.bytes;
    ChunkedStream stream(all);
    return lines_of(stream, testing::frozen_clock);
}

// A wsl.exe message as its printer writes it: the text, then at once the line end.
Writes message(const std::string& text) { return {{utf16le(text), false}, {utf16le("\r\n"), true}}; }
// Linux output written at once; the child then goes on with its work.
Writes linux_output(const std::string& text) { return {{text, true}}; }

Writes operator+(Writes a, const Writes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Bytes written back to back, cut after `first` bytes.
Writes cut(const std::string& bytes, std::size_t first) {
    return {{bytes.substr(0, first), false}, {bytes.substr(first), true}};
}

const std::string kProxyWarning =
    "wsl: A localhost proxy configuration was detected but not mirrored into WSL. WSL in NAT mode does not "
    "support localhost proxies.";
const std::string kProxyWarningChinese =
    "wsl: 检测到 localhost 代理配置，但未镜像到 WSL。NAT 模式下的 WSL 不支持 localhost 代理。";
const std::string kCurlFailure =
    "curl: (7) Failed to connect to 127.0.0.1 port 7890 after 0 ms: Couldn't connect to server";
const std::string kFstabWarning = "wsl: Processing /etc/fstab with mount -a failed.";
const std::string kAptWarning = "WARNING: apt does not have a stable CLI interface. Use with caution in scripts.";
const std::string kNoXfsprogs = "E: Unable to locate package xfsprogs";
const std::string kCatastrophic = "Catastrophic failure";
const std::string kErrorCode = "Error code: Wsl/Service/E_UNEXPECTED";
const std::string kIpv6Disabled =
    "主机上以不受支持的方式禁用了 IPv6 "
    "(HKLM\\SYSTEM\\CurrentControlSet\\Services\\Tcpip6\\Parameters\\DisabledComponents)。";

struct MixCase {
    const char* name;
    Writes writes;
    Lines lines;
};
void PrintTo(const MixCase& c, std::ostream* out) { *out << c.name; }

class MixedStream : public ::testing::TestWithParam<MixCase> {};

TEST_P(MixedStream, PassesThePrintedLines) {
    EXPECT_EQ(write_by_write(GetParam().writes), GetParam().lines) << "write by write";
    EXPECT_EQ(in_kilobyte_reads(GetParam().writes), GetParam().lines) << "in 1 KiB reads";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MixedStream,
    ::testing::Values(
        // wsl.exe's warning on standard error, then the Linux command's own.
        MixCase{"ProxyWarningThenCurl", message(kProxyWarning) + linux_output(kCurlFailure + "\n"),
                {kProxyWarning, kCurlFailure}},
        MixCase{"ChineseProxyWarningThenCurl", message(kProxyWarningChinese) + linux_output(kCurlFailure + "\n"),
                {kProxyWarningChinese, kCurlFailure}},
        MixCase{"FstabWarningThenApt",
                message(kFstabWarning) + linux_output("\n" + kAptWarning + "\n\n") +
                    linux_output(kNoXfsprogs + "\n"),
                {kFstabWarning, "", kAptWarning, "", kNoXfsprogs}},
        // Linux output, then wsl.exe's error on standard output.
        MixCase{"DoneThenError", linux_output("Done\n") + message(kCatastrophic) + message(kErrorCode),
                {"Done", kCatastrophic, kErrorCode}},
        MixCase{"TwoLinesThenError",
                linux_output("Adding key...\n") + linux_output("OK\n") + message(kCatastrophic) + message(kErrorCode),
                {"Adding key...", "OK", kCatastrophic, kErrorCode}},
        MixCase{"LineAndErrorInOneWrite",
                linux_output("Setting up xfsprogs (6.6.0-1ubuntu2)...\n" + utf16le(kCatastrophic + "\r\n") +
                             utf16le(kErrorCode + "\r\n")),
                {"Setting up xfsprogs (6.6.0-1ubuntu2)...", kCatastrophic, kErrorCode}},
        // 不 (0D 4E) has a CR for its low byte, and the first read ends right after it.
        MixCase{"LineThenChineseErrorCut",
                linux_output("Setting up xfsprogs (6.6.0-1ubuntu2) ...\n") + cut(utf16le("找不到用户。\r\n"), 13),
                {"Setting up xfsprogs (6.6.0-1ubuntu2) ...", "找不到用户。"}},
        // The first read ends at an odd byte, after 上 (0A 4E), before anything has been passed.
        MixCase{"ChineseLineCutAtAnOddByte", cut(utf16le(kIpv6Disabled + "\r\n"), 7), {kIpv6Disabled}},
        // A progress figure before a message that begins with 上: the LF byte after the CR is the
        // message's own.
        MixCase{"ProgressThenMessageStartingWithLf", linux_output("50%\r") + message("上次启动失败。"),
                {"50%", "上次启动失败。"}},
        // What a child writes and then works on for a while comes out without waiting for more.
        MixCase{"ProgressFigures",
                linux_output("Downloading\n") + linux_output("5%\r") + linux_output("50%\r") +
                    linux_output("100%\n") + linux_output("\n"),
                {"Downloading", "5%", "50%", "100%", ""}},
        // A stray byte in the last lines is one replaced character, not UTF-16LE.
        MixCase{"StrayByteInTheLastLine", linux_output("Step 1/4\n") + linux_output("Schl\xFCssel wird importiert\n"),
                {"Step 1/4", "Schl\uFFFDssel wird importiert"}},
        MixCase{"StrayByteAfterAnEmptyLine", linux_output("\n") + linux_output("\xFC"), {"", "\uFFFD"}},
        MixCase{"CutCharacterAfterAProgressFigure", linux_output("2%\r") + linux_output("\xC3\n"), {"2%", "\uFFFD"}},
        // A Linux line cut short, then wsl.exe's message on the same stream: the line runs on into
        // the message, which begins where the UTF-8 reading stops being text, and the lines
        // before are UTF-8 lines.
        MixCase{"CutLineThenMessage",
                linux_output("Step 1/4\n") + linux_output("Done\n") + linux_output("Progress: [######....] 68%") +
                    message(kCatastrophic) + message(kErrorCode),
                {"Step 1/4", "Done", "Progress: [######....] 68%" + kCatastrophic, kErrorCode}},
        MixCase{"DigitThenDot", linux_output("\n") + linux_output("1") + message("."), {"", "1."}},
        // Cut short after letters that, with the line end before them, read as ideographs (\na is
        // 愊, Do ne \nW ai ti ng 潄敮圊楡楴杮): the lines before are UTF-8 lines all the same.
        MixCase{"LetterThenDot", linux_output("\n") + linux_output("a") + message("."), {"", "a."}},
        MixCase{"LineThenWordThenMessage", linux_output("Done\n") + linux_output("Waiting") + message(kCatastrophic),
                {"Done", "Waiting" + kCatastrophic}},
        MixCase{"StrayByteLineThenWordThenMessage",
                linux_output("a\xFC" "b\n") + linux_output("W") + message(kCatastrophic),
                {"a\uFFFDb", "W" + kCatastrophic}},
        MixCase{"LineThenWordThenCyrillic", linux_output("Done\n") + linux_output("Waiting") + message("Разрушительный сбой"),
                {"Done", "WaitingРазрушительный сбой"}},
        MixCase{"CutCharacterThenMessage", linux_output("\xED\x8C") + message("Fejlkode"), {"\uFFFDFejlkode"}},
        MixCase{"LetterThenIdeographicFullStop", linux_output("g") + message("。"), {"g。"}},
        MixCase{"CutLineThenCyrillicAtAnOddByte", linux_output("Progress 5%") + message("Разрушительный сбой"),
                {"Progress 5%Разрушительный сбой"}},
        MixCase{"CutLineThenChinese", linux_output("45%") + message("请参阅《适用于 Linux 的 Windows 子系统》文档。"),
                {"45%请参阅《适用于 Linux 的 Windows 子系统》文档。"}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- a property over realistic streams ----

// wsl.exe's messages and Linux lines in English, German, Chinese, Japanese, Korean and Russian.
// Several messages hold characters whose low byte is a UTF-8 line end: 上 (0A 4E), 《 (0A 30),
// 不 (0D 4E), 」 (0D 30).
const std::vector<std::string>& messages() {
    static const std::vector<std::string> texts = {
        kProxyWarning,
        kCatastrophic,
        kErrorCode,
        "The operation completed successfully.",
        "Vorgang erfolgreich beendet.",
        "wsl: Es wurde eine localhost-Proxykonfiguration erkannt, aber nicht in WSL gespiegelt.",
        kProxyWarningChinese,
        "此计算机上不支持嵌套虚拟化。",
        "上次启动失败，错误代码: Wsl/Service/E_FAIL",
        "请参阅《适用于 Linux 的 Windows 子系统》文档。",
        "操作は正常に終了しました。",
        "「仮想マシン プラットフォーム」を有効にしてください。",
        "要求された操作は正常に終了しました。変更はシステムの再起動後に有効になります。",
        "요청한 작업이 완료되었습니다.",
        "설치 중: 가상 머신 플랫폼",
        "Операция успешно завершена.",
        "Платформа виртуальной машины установлена.",
        "",
    };
    return texts;
}

const std::vector<std::string>& linux_lines() {
    static const std::vector<std::string> texts = {
        kCurlFailure,
        kAptWarning,
        kNoXfsprogs,
        "Done",
        "OK",
        "Step 1/4",
        "Installing tnd",
        "==> Installing",
        "",
        "Paketlisten werden gelesen… Fertig",
        "tnd (1.2.3) wird eingerichtet …",
        "正在读取软件包列表... 完成",
        "正在设置 tnd (1.2.3) ...",
        "パッケージリストを読み込んでいます... 完了",
        "패키지 목록을 읽는 중입니다... 완료",
        "Чтение списков пакетов… Готово",
        "Node Token: a1B2c3",
        "meta-data=/dev/loop0 isize=512 agcount=4, agsize=65536 blks",
    };
    return texts;
}

struct PrintedStream {
    Writes writes;
    Lines lines;
};

// Whole messages (text and CR LF in one write or two, back to back), Linux lines (sometimes written
// in two pieces) and progress figures ending in CR, in any order, the child quiet after any of them.
PrintedStream random_stream(std::mt19937& random) {
    PrintedStream out;
    bool after_progress = false;
    for (auto items = 1 + random() % 12; items > 0; --items) {
        const bool quiet = random() % 2 == 0;
        switch (random() % 3) {
            case 0: {
                const std::string& text = messages()[random() % messages().size()];
                out.lines.push_back(text);
                if (random() % 2 == 0) {
                    out.writes.push_back({utf16le(text + "\r\n"), quiet});
                } else {
                    out.writes.push_back({utf16le(text), false});
                    out.writes.push_back({utf16le("\r\n"), quiet});
                }
                after_progress = false;
                break;
            }
            case 1: {
                const std::string& text = linux_lines()[random() % linux_lines().size()];
                // A CR and an LF right after it are one line end.
                if (text.empty() && after_progress) continue;
                out.lines.push_back(text);
                const std::string bytes = text + "\n";
                const std::size_t piece = random() % 3 == 0 ? random() % bytes.size() : 0;
                if (piece > 0) out.writes.push_back({bytes.substr(0, piece), random() % 2 == 0});
                out.writes.push_back({bytes.substr(piece), quiet});
                after_progress = false;
                break;
            }
            default: {
                const std::string figure = std::to_string(random() % 101) + "%";
                out.lines.push_back(figure);
                out.writes.push_back({figure + "\r", quiet});
                after_progress = true;
                break;
            }
        }
    }
    return out;
}

TEST(MixedStreams, ComeOutAsPrintedHoweverTheyAreRead) {
    std::mt19937 random(20261217);
    for (int round = 0; round < 2000; ++round) {
        const PrintedStream printed = random_stream(random);
        ASSERT_EQ(write_by_write(printed.writes), printed.lines) << "round " << round << ", write by write";
        ASSERT_EQ(in_kilobyte_reads(printed.writes), printed.lines) << "round " << round << ", in 1 KiB reads";
        std::string all;
        for (const auto& write : printed.writes) all += write.bytes;
        std::vector<std::size_t> cuts;
        for (std::size_t covered = 0; covered < all.size();) {
            cuts.push_back(random() % 3 == 0 ? 1 + random() % 1100 : 1 + random() % 40);
            covered += cuts.back();
        }
        ChunkedStream stream(all, cuts);
        ASSERT_EQ(lines_of(stream, testing::frozen_clock), printed.lines)
            << "round " << round << ", cut at random";
    }
}

// A message whose text and line end come apart (the child held up between its two writes): the
// line still waits for its end when its text shows UTF-16LE, as these do by a zero high byte (a
// space, a colon) or by bytes that are not UTF-8.
TEST(MixedStreams, MessageWhoseLineEndComesLate) {
    for (const std::string& text : {std::string("此计算机上不支持嵌套虚拟化。"), std::string("上次启动失败，错误代码: Wsl/Service/E_FAIL"),
                                    std::string("「仮想マシン プラットフォーム」を有効にしてください。"), kProxyWarning}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(write_by_write({{utf16le(text), true}, {utf16le("\r\n"), true}}), Lines{text});
    }
}

}  // namespace
}  // namespace tessnode::wsl
