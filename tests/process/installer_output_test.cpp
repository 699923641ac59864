// What the node installer's children print through wsl.exe, as the block reader meets it: apt and
// dpkg in several languages, curl and wget progress frames, dots, spinners, a stray Latin-1 byte,
// a line cut short, and wsl.exe's own texts (UTF-16LE from an older wsl.exe, UTF-8 from a newer
// one), on one pipe or two, written write by write with quiet spells and cut by the pipe at random.
// The reader passes the lines a terminal shows, and none later than kUndecidedWait after its line
// end came. Time is the streams' own clock, moved on only by the reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/host/utf8.hpp"
#include "process/chunked_stream.hpp"
#include "support/localized_output.hpp"
#include "wsl/encoding.hpp"
#include "wsl/readers.hpp"

namespace tessnode::wsl {
namespace {

using namespace std::chrono_literals;
using testing::TimedStream;
using testing::utf16le;
using Us = std::chrono::microseconds;

// Lines as the reader passed them on, each with the clock's time then, and the rest at the end.
struct Passed {
    std::vector<std::string> lines;
    std::vector<Us> at;
    std::optional<std::string> rest;
};

Passed read_passed(TimedStream& stream) {
    Passed passed;
    BlockReaderRules rules;
    rules.rest = BlockReaderRules::Rest::PassAlways;
    rules.on_rest = [&](const std::string& rest) { passed.rest = rest; };
    read_output_blocks(
        stream, rules,
        [&](const std::string& line) {
            passed.lines.push_back(line);
            passed.at.push_back(stream.now());
        },
        stream.clock());
    return passed;
}

// What a child printed: its writes at their times, and what a terminal shows of them: the lines,
// each with when its line end was written, and what is left after the last line end.
class Printout {
public:
    // Linux output, UTF-8 but for a stray byte, in one write; its lines end at LF, CR or CR LF.
    void linux_write(const std::string& bytes) {
        write(bytes);
        for (const char c : bytes) {
            if (c == '\n' && after_cr_) {
                after_cr_ = false;  // the LF of a CR LF
            } else if (c == '\n' || c == '\r') {
                end_line();
                after_cr_ = c == '\r';
            } else {
                shown_bytes_ += c;
                after_cr_ = false;
            }
        }
    }
    // One of wsl.exe's texts as its printer writes it: the text, then at once its CR LF.
    void wsl_text(const std::string& text, bool utf16) {
        write(utf16 ? utf16le(text) : text);
        write(utf16 ? utf16le("\r\n") : "\r\n");
        shown_bytes_ += text;
        end_line();
    }
    void quiet(Us spell) { now_ += spell; }

    Us now() const { return now_; }
    const std::vector<TimedStream::Write>& writes() const { return writes_; }
    const std::vector<std::string>& lines() const { return lines_; }
    const std::vector<Us>& line_ends() const { return line_ends_; }
    std::optional<std::string> rest() const {
        if (shown_bytes_.empty()) return std::nullopt;
        return host::utf8_lossy(shown_bytes_);
    }

private:
    void write(std::string bytes) { writes_.push_back({std::move(bytes), now_}); }
    void end_line() {
        lines_.push_back(host::utf8_lossy(shown_bytes_));
        line_ends_.push_back(now_);
        shown_bytes_.clear();
    }

    Us now_{0};
    std::vector<TimedStream::Write> writes_;
    std::vector<std::string> lines_;
    std::vector<Us> line_ends_;
    std::string shown_bytes_;  // of the line not ended yet, as written
    bool after_cr_ = false;
};

void expect_passed_as_printed(const Passed& passed, const Printout& printed, const std::string& trace) {
    const auto& lines = printed.lines();
    const auto differ = std::mismatch(passed.lines.begin(), passed.lines.end(), lines.begin(), lines.end());
    ASSERT_TRUE(differ.first == passed.lines.end() && differ.second == lines.end())
        << trace << ": line " << differ.first - passed.lines.begin() << " passed as \""
        << (differ.first == passed.lines.end() ? "(none)" : *differ.first) << "\", printed as \""
        << (differ.second == lines.end() ? "(none)" : *differ.second) << "\"";
    EXPECT_EQ(passed.rest, printed.rest()) << trace;
    for (std::size_t i = 0; i < passed.at.size(); ++i) {
        ASSERT_LE(passed.at[i] - printed.line_ends()[i], Us(kUndecidedWait))
            << trace << ": line " << i << " \"" << passed.lines[i] << "\" held back";
    }
}

// ---- lines held back after their line end ----

struct HeldCase {
    const char* name;
    void (*print)(Printout&);
};
void PrintTo(const HeldCase& c, std::ostream* out) { *out << c.name; }

class LineAfterItsEnd : public ::testing::TestWithParam<HeldCase> {};

TEST_P(LineAfterItsEnd, IsPassedOnWithinTheWait) {
    Printout printed;
    GetParam().print(printed);
    TimedStream stream(printed.writes(), printed.now());
    expect_passed_as_printed(read_passed(stream), printed, GetParam().name);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LineAfterItsEnd,
    ::testing::Values(
        // A line, then a dot every 0.15 s for more than a kilobyte: no read that brings bytes
        // puts the first line's wait off.
        HeldCase{"DotsAfterALine",
                 [](Printout& p) {
                     p.linux_write("Installing tnd\n");
                     p.linux_write("Waiting for systemd");
                     for (int dot = 0; dot < 1500; ++dot) {
                         p.quiet(150ms);
                         p.linux_write(".");
                     }
                     p.linux_write("\n");
                 }},
        // A whole line with a stray byte, of even length, and then the child works on.
        HeldCase{"StrayByteThenQuiet",
                 [](Printout& p) {
                     p.linux_write("Schl\xFCssel wird importiert.\n");
                     p.quiet(30s);
                     p.linux_write("OK\n");
                 }},
        // The same with a word whose UTF-16LE reading runs past the line end (\xFCn is 滼), so
        // that the line is in doubt.
        HeldCase{"StrayByteInDoubtThenQuiet",
                 [](Printout& p) {
                     p.linux_write("Gr\xFCn\n");
                     p.quiet(30s);
                     p.linux_write("OK\n");
                 }},
        // An empty line ended by CR, then a space every 0.2 s.
        HeldCase{"SpacesAfterACr",
                 [](Printout& p) {
                     p.linux_write("\r");
                     for (int space = 0; space < 4; ++space) {
                         p.quiet(200ms);
                         p.linux_write(" ");
                     }
                     p.quiet(200ms);
                     p.linux_write("\n");
                 }},
        // wget's bar, redrawn every 0.1 s.
        HeldCase{"ProgressBarFrames",
                 [](Printout& p) {
                     for (int percent = 0; percent <= 100; percent += 5) {
                         p.linux_write("tnd.deb  " + std::to_string(percent) + "%[=====>     ]  1.23M  456KB/s\r");
                         p.quiet(100ms);
                     }
                     p.linux_write("\n");
                 }}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- a property over realistic installer output ----

struct Locale {
    std::vector<std::string> apt;  // apt's and dpkg's lines
    std::string unpacking;         // a line the installer may be cut off in
    std::string not_found;         // apt's error on standard error
};

const std::vector<Locale>& locales() {
    static const std::vector<Locale> all = {
        {{"Reading package lists... Done", "Building dependency tree... Done",
          "The following NEW packages will be installed:", "  tnd xfsprogs",
          "0 upgraded, 2 newly installed, 0 to remove and 0 not upgraded.",
          "Get:1 http://archive.ubuntu.com/ubuntu noble/main amd64 xfsprogs amd64 6.6.0-1ubuntu2 [1,011 kB]",
          "Fetched 3,852 kB in 2s (1,926 kB/s)", "Selecting previously unselected package xfsprogs.",
          "Setting up xfsprogs (6.6.0-1ubuntu2) ...", "Processing triggers for man-db (2.12.0-4build2) ..."},
         "Unpacking xfsprogs (6.6.0-1ubuntu2) ...",
         "E: Unable to locate package xfsprogs"},
        {{"Paketlisten werden gelesen… Fertig", "Abhängigkeitsbaum wird aufgebaut… Fertig",
          "Die folgenden NEUEN Pakete werden installiert:",
          "Holen:1 http://archive.ubuntu.com/ubuntu noble/main amd64 xfsprogs amd64 6.6.0-1ubuntu2 [1.011 kB]",
          "Vormals nicht ausgewähltes Paket xfsprogs wird gewählt.", "xfsprogs (6.6.0-1ubuntu2) wird eingerichtet …",
          "Trigger für man-db (2.12.0-4build2) werden verarbeitet …"},
         "Entpacken von xfsprogs (6.6.0-1ubuntu2) …",
         "E: Paket xfsprogs kann nicht gefunden werden."},
        {{"Lecture des listes de paquets... Fait", "Construction de l'arbre des dépendances... Fait",
          "Les NOUVEAUX paquets suivants seront installés :",
          "Réception de :1 http://archive.ubuntu.com/ubuntu noble/main amd64 xfsprogs amd64 6.6.0-1ubuntu2 [1\u202F011 kB]",
          "Paramétrage de xfsprogs (6.6.0-1ubuntu2) ..."},
         "Dépaquetage de xfsprogs (6.6.0-1ubuntu2) ...",
         "E: Impossible de trouver le paquet xfsprogs"},
        {{"Чтение списков пакетов… Готово", "Построение дерева зависимостей… Готово",
          "Следующие НОВЫЕ пакеты будут установлены:",
          "Пол:1 http://archive.ubuntu.com/ubuntu noble/main amd64 xfsprogs amd64 6.6.0-1ubuntu2 [1\u00A0011 kB]",
          "Настраивается пакет xfsprogs (6.6.0-1ubuntu2) …"},
         "Распаковывается xfsprogs (6.6.0-1ubuntu2) …",
         "E: Невозможно найти пакет xfsprogs"},
        {{"正在读取软件包列表... 完成", "正在分析软件包的依赖关系树... 完成", "下列【新】软件包将被安装：",
          "获取:1 http://archive.ubuntu.com/ubuntu noble/main amd64 xfsprogs amd64 6.6.0-1ubuntu2 [1,011 kB]",
          "正在设置 xfsprogs (6.6.0-1ubuntu2) ..."},
         "正在解压 xfsprogs (6.6.0-1ubuntu2) ...",
         "E: 无法定位软件包 xfsprogs"},
        {{"パッケージリストを読み込んでいます... 完了", "依存関係ツリーを作成しています... 完了",
          "取得:1 http://archive.ubuntu.com/ubuntu noble/main amd64 xfsprogs amd64 6.6.0-1ubuntu2 [1,011 kB]",
          "xfsprogs (6.6.0-1ubuntu2) を設定しています ..."},
         "xfsprogs (6.6.0-1ubuntu2) を展開しています...",
         "E: パッケージ xfsprogs が見つかりません"},
        {{"패키지 목록을 읽는 중입니다... 완료", "의존성 트리를 만드는 중입니다... 완료",
          "받기:1 http://archive.ubuntu.com/ubuntu noble/main amd64 xfsprogs amd64 6.6.0-1ubuntu2 [1,011 kB]",
          "xfsprogs (6.6.0-1ubuntu2) 설정하는 중입니다 ..."},
         "xfsprogs (6.6.0-1ubuntu2) 압축을 푸는 중입니다...",
         "E: xfsprogs 패키지를 찾을 수 없습니다"},
    };
    return all;
}

// Whether the UTF-8 reading of a text's UTF-16LE bytes stops within its first character: only then
// can the reader tell where the text begins after a Linux line cut short. The first characters of
// some (灾 is "~p", 치 reads as "X΅", 不 as CR and N) are UTF-8 text themselves, and are read as
// such.
bool begins_apart_from_utf8(const std::string& text) {
    const std::string bytes = utf16le(text);
    for (std::size_t n = 2; n <= std::min<std::size_t>(8, bytes.size()); ++n) {
        const std::string head = bytes.substr(0, n);
        const bool text_bytes = head.find_first_of(std::string("\0\x01\x02\x03\x04\x05\x06", 7)) ==
                                    std::string::npos &&
                                head.find_first_of("\x10\x11\x12\x13\x14\x15\x16\x17\x18\x19\x1C\x1D\x1E\x1F") ==
                                    std::string::npos;
        if (text_bytes && host::is_valid_utf8(head)) return false;
    }
    return true;
}

Us random_spell(std::mt19937& random) {
    static const std::vector<Us> spells = {0us, 1us, 5ms, 100ms, 150ms, 249ms, 250ms, 251ms, 1s, 30s};
    return spells[random() % spells.size()];
}

// One computer's installer run: the language of Windows and of the instance, wsl.exe old or new.
struct Setting {
    const testing::WslTexts* windows;
    const Locale* locale;
    bool old_wsl;  // writes its texts in UTF-16LE and knows no localhost-proxy warning
};

// wsl.exe's texts for a stream: its errors (on standard output), or its warning (standard error).
void wsl_texts(Printout& out, const Setting& setting, std::mt19937& random, bool warning) {
    const auto& texts = setting.windows->texts;
    if (warning) {
        if (!setting.old_wsl) out.wsl_text(texts[0], false);
        return;
    }
    const std::size_t first = 1 + random() % (texts.size() - 1);
    out.wsl_text(texts[first], setting.old_wsl);
    if (first == 1) out.wsl_text(texts[2], setting.old_wsl);  // the failure, then its code line
}

// What the installer's Linux commands print on one stream, an item at a time.
void linux_item(Printout& out, const Setting& setting, std::mt19937& random, bool on_stderr) {
    const Locale& locale = *setting.locale;
    switch (random() % (on_stderr ? 3 : 8)) {
        case 0:
            if (on_stderr) {
                out.linux_write("\nWARNING: apt does not have a stable CLI interface. Use with caution in scripts.\n\n");
            } else {
                out.linux_write(locale.apt[random() % locale.apt.size()] + "\n");
            }
            break;
        case 1:
            if (on_stderr) {
                out.linux_write(locale.not_found + "\n");
            } else {
                // apt prints what it does, then its outcome once done.
                const std::string& line = locale.apt[random() % locale.apt.size()];
                const std::size_t cut = random() % (line.size() + 1);
                out.linux_write(line.substr(0, cut));
                out.quiet(random_spell(random));
                out.linux_write(line.substr(cut) + "\n");
            }
            break;
        case 2:  // a program that speaks Latin-1, here and there in pieces
            if (on_stderr) {
                out.linux_write("gpg: Schl\xFCssel 9A2B4C6D: \xF6" "ffentlicher Schl\xFCssel \"Tessary Releases\" importiert\n");
            } else if (random() % 2) {
                out.linux_write("Schl\xFCssel wird importiert.\n");
            } else {
                const std::string line = "\xC4nderungen werden \xFC" "bernommen.\n";
                const std::size_t cut = random() % 4;
                out.linux_write(line.substr(0, cut));
                out.quiet(random_spell(random));
                out.linux_write(line.substr(cut));
            }
            break;
        case 3:  // dpkg's database progress
            for (int percent = 0; percent <= 100; percent += 5 + random() % 30) {
                out.linux_write("(Reading database ... " + std::to_string(percent) + "%\r");
                out.quiet(random_spell(random));
            }
            out.linux_write("(Reading database ... 40123 files and directories currently installed.)\n");
            break;
        case 4:  // curl's progress meter: each frame begins with CR
            out.linux_write("  % Total    % Received % Xferd  Average Speed   Time    Time     Time  Current\n"
                            "                                 Dload  Upload   Total   Spent    Left  Speed\n");
            for (int frame = 0; frame < 1 + static_cast<int>(random() % 4); ++frame) {
                out.quiet(random_spell(random));
                out.linux_write("\r  " + std::to_string(frame * 30) +
                                "  4620    0     0    0     0      0      0 --:--:-- --:--:-- --:--:--     0");
            }
            out.linux_write("\r100  4620  100  4620    0     0  11230      0 --:--:-- --:--:-- --:--:-- 11241\n");
            break;
        case 5:  // wget's bar, redrawn
            for (int percent = 0; percent < 100; percent += 10 + random() % 40) {
                out.linux_write("tnd.deb        " + std::to_string(percent) + "%[=====>       ]   1.23M  456KB/s    eta 2s  \r");
                out.quiet(random_spell(random));
            }
            out.linux_write("tnd.deb       100%[===========>]   2.71M  1.02MB/s    in 2.7s   \n\n"
                            "2024-05-01 12:00:03 (1.02 MB/s) - \xE2\x80\x98tnd.deb\xE2\x80\x99 saved [2841600/2841600]\n");
            break;
        case 6:  // dots, or a spinner drawn with backspaces
            out.linux_write(random() % 2 ? "Waiting for systemd" : "Starting the node service  ");
            for (int step = 0; step < static_cast<int>(random() % 12); ++step) {
                out.quiet(random() % 2 ? 150ms : random_spell(random));
                out.linux_write(random() % 2 ? "." : std::string("\b") + "|/-\\"[step % 4]);
            }
            out.linux_write(random() % 2 ? " done\n" : "\n");
            break;
        default:
            out.linux_write(random() % 3 ? "Node Token: a1B2c3\n" : "\n");
            break;
    }
}

// A Linux command cut off mid-line: the stream ends there, or wsl.exe prints on after it, and the
// line runs on into its text as on a terminal. The line is cut off after any character, or, before
// an older wsl.exe's text that begins with ideographs or Hangul, is one whose letters do not read as
// such themselves (Bu il di ng are 畂汩楤杮).
void cut_line(Printout& out, const Setting& setting, std::mt19937& random, bool last) {
    const std::string* text = nullptr;
    if (!last) {
        std::vector<const std::string*> texts;
        for (std::size_t i = 1; i < setting.windows->texts.size(); ++i) {
            const std::string& candidate = setting.windows->texts[i];
            if (!setting.old_wsl || begins_apart_from_utf8(candidate)) texts.push_back(&candidate);
        }
        if (!texts.empty()) text = texts[random() % texts.size()];
    }
    const bool ideographs_first =
        text && setting.old_wsl && is_utf8_text_byte(static_cast<unsigned char>(utf16le(*text)[1]));
    const std::vector<std::string> cut = {"Progress: [######....] 68%", "(Reading database ... 45%",
                                          setting.locale->unpacking, "tnd.deb   45%[=====>    ]  1.23M",
                                          "Waiting for systemd...."};
    if (ideographs_first || random() % 2) {
        out.linux_write(cut[random() % cut.size()]);
    } else {
        const std::string& line = setting.locale->apt[random() % setting.locale->apt.size()];
        std::size_t end = 1 + random() % line.size();
        while (end < line.size() && (static_cast<unsigned char>(line[end]) & 0xC0) == 0x80) ++end;
        out.linux_write(line.substr(0, end));
    }
    out.quiet(random_spell(random));
    if (text) out.wsl_text(*text, setting.old_wsl);
}

// Which of a command's streams a pipe carries: both (one pipe), or its standard output (Linux
// output and wsl.exe's errors) or its standard error (Linux errors and wsl.exe's warning).
enum class Pipe { Both, Out, Err };

// One pipe: Linux output, wsl.exe's texts among it, a cut line now and then.
Printout printed_stream(const Setting& setting, std::mt19937& random, Pipe pipe) {
    Printout out;
    const int items = 1 + static_cast<int>(random() % 14);
    for (int item = 0; item < items; ++item) {
        const auto kind = random() % 10;
        const bool err = pipe == Pipe::Err || (pipe == Pipe::Both && random() % 3 == 0);
        if (kind == 0) {
            wsl_texts(out, setting, random, err);
        } else if (kind == 1 && !err) {
            cut_line(out, setting, random, item + 1 == items);
        } else {
            linux_item(out, setting, random, err);
        }
        out.quiet(random_spell(random));
    }
    return out;
}

TEST(InstallerOutput, LinesComeAsPrintedAndNoneIsHeldBack) {
    std::mt19937 random(30);
    for (int round = 0; round < 3000; ++round) {
        const Setting setting{&testing::wsl_texts()[random() % testing::wsl_texts().size()],
                              &locales()[random() % locales().size()], random() % 2 == 0};
        std::vector<Printout> streams;
        if (random() % 2) {
            streams.push_back(printed_stream(setting, random, Pipe::Both));
        } else {
            streams.push_back(printed_stream(setting, random, Pipe::Out));
            streams.push_back(printed_stream(setting, random, Pipe::Err));
        }
        for (std::size_t s = 0; s < streams.size(); ++s) {
            const Printout& printed = streams[s];
            TimedStream stream(printed.writes(), printed.now(), testing::random_cuts(random));
            const std::string trace = "round " + std::to_string(round) + ", stream " + std::to_string(s) + ", " +
                                      setting.windows->language + (setting.old_wsl ? ", older wsl.exe" : "");
            expect_passed_as_printed(read_passed(stream), printed, trace);
            if (::testing::Test::HasFatalFailure()) return;
        }
    }
}

// Linux output that is UTF-8 text throughout, in any script, with any line ends, written in
// pieces cut anywhere (within a character too) with quiet spells between them: the reader takes
// none of it for UTF-16LE, and holds no line back.
TEST(InstallerOutput, Utf8TextIsNeverTakenForAnythingElse) {
    // Code points by the ranges they come from: controls that text holds, ASCII, Latin, Greek,
    // Cyrillic, Hebrew, Arabic, Devanagari, Thai, punctuation, kana, ideographs, Hangul, private
    // use, fullwidth forms, emoji.
    static const std::vector<std::pair<char32_t, char32_t>> ranges = {
        {0x07, 0x09}, {0x0B, 0x0C}, {0x0E, 0x0F}, {0x1A, 0x1B}, {0x20, 0x7F}, {0x20, 0x7E}, {0x20, 0x7E},
        {0x80, 0x24F}, {0x370, 0x3FF}, {0x400, 0x4FF}, {0x590, 0x5FF}, {0x600, 0x6FF}, {0x900, 0x97F},
        {0xE00, 0xE7F}, {0x2000, 0x206F}, {0x3000, 0x30FF}, {0x4E00, 0x9FFF}, {0xAC00, 0xD7A3},
        {0xE000, 0xF8FF}, {0xFF00, 0xFFFD}, {0x1F300, 0x1FAFF}};
    static const std::vector<std::string> line_ends = {"\n", "\n", "\r", "\r\n"};
    std::mt19937 random(8);
    for (int round = 0; round < 3000; ++round) {
        std::string bytes;
        for (auto lines = 1 + random() % 8; lines > 0; --lines) {
            for (auto chars = random() % 60; chars > 0; --chars) {
                const auto& [first, last] = ranges[random() % ranges.size()];
                host::append_utf8(bytes, first + random() % (last - first + 1));
            }
            if (lines > 1 || random() % 4) bytes += line_ends[random() % line_ends.size()];
        }
        Printout printed;
        for (std::size_t at = 0; at < bytes.size();) {
            const std::size_t piece = std::min(bytes.size() - at, std::size_t{1} + random() % 40);
            printed.linux_write(bytes.substr(at, piece));
            printed.quiet(random_spell(random));
            at += piece;
        }
        TimedStream stream(printed.writes(), printed.now(), testing::random_cuts(random));
        expect_passed_as_printed(read_passed(stream), printed, "round " + std::to_string(round));
        if (::testing::Test::HasFatalFailure()) return;
    }
}

}  // namespace
}  // namespace tessnode::wsl
