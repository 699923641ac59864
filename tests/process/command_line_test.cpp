/*
 * Checks that build_windows_command_line quotes each argument so that the C runtime's splitting
 * gives it back. Fixed cases cover spaces, tabs, quotes and runs of backslashes, and inputs with a
 * NUL or a quote in the program name must be refused. Random arguments are round-tripped through
 * parse_like_the_c_runtime to show each one comes back unchanged. Last, wsl::command_text must
 * give one valid UTF-8 line of bounded length for log output.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/host/command_line.hpp"
#include "platform/host/utf8.hpp"
#include "wsl/process.hpp"

namespace tessnode::host {
namespace {

struct LineCase {
    const char* name;
    std::vector<std::string> args;
    std::string expected;
};

class CommandLine : public ::testing::TestWithParam<LineCase> {};

// Each case is built for the program "wsl.exe", which always comes out quoted; the expected line
// is then compared whole.
TEST_P(CommandLine, FollowsTheCRuntimeConvention) {
    const auto& c = GetParam();
    auto line = build_windows_command_line("wsl.exe", c.args);
    ASSERT_TRUE(line.ok()) << line.error().text;
    EXPECT_EQ(line.value(), c.expected);
}

// Backslashes are doubled only before a quote. In "BackslashesBeforeQuote", two backslashes and a
// quote become four backslashes and \". In "BackslashesBeforeClosingQuote", the trailing pair is
// doubled because the quote that closes an argument with a space follows it.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLine,
    ::testing::Values(
        LineCase{"NoArguments", {}, R"("wsl.exe")"},
        LineCase{"PlainWords", {"--list", "--verbose"}, R"("wsl.exe" --list --verbose)"},
        LineCase{"Empty", {"-d", ""}, R"("wsl.exe" -d "")"},
        LineCase{"Space", {"-c", "echo hi"}, R"("wsl.exe" -c "echo hi")"},
        LineCase{"Tab", {"a\tb"}, "\"wsl.exe\" \"a\tb\""},
        LineCase{"NewlineIsNotQuoted", {"a\nb"}, "\"wsl.exe\" a\nb"},
        LineCase{"QuoteWithoutSpace", {R"(a"b)"}, R"("wsl.exe" a\"b)"},
        LineCase{"QuoteInsideQuoted", {R"(say "hi")"}, R"("wsl.exe" "say \"hi\"")"},
        LineCase{"BackslashesAlone", {R"(C:\dir\sub\)"}, R"("wsl.exe" C:\dir\sub\)"},
        LineCase{"BackslashesBeforeQuote", {R"(a\\"b)"}, R"("wsl.exe" a\\\\\"b)"},
        LineCase{"BackslashesBeforeClosingQuote", {R"(C:\my dir\\)"}, R"("wsl.exe" "C:\my dir\\\\")"},
        LineCase{"BackslashInsideQuoted", {R"(a\b c)"}, R"("wsl.exe" "a\b c")"},
        LineCase{"Script", {"-NoProfile", "-Command", R"(Get-Content "$env:USERPROFILE\.wslconfig")"},
                 R"("wsl.exe" -NoProfile -Command "Get-Content \"$env:USERPROFILE\.wslconfig\"")"},
        LineCase{"NonAscii", {"tessnode\xC3\xA9"}, "\"wsl.exe\" tessnode\xC3\xA9"}),
    [](const auto& info) { return std::string(info.param.name); });

// Each input must fail with a message holding "cannot be passed": a NUL in an argument, a NUL in
// the program name, and a quote in the program name. The length arguments keep the NULs in the
// strings.
TEST(CommandLineFailures, NulCannotBePassed) {
    for (const auto& [program, args] : std::vector<std::pair<std::string, std::vector<std::string>>>{
             {"wsl", {"ok", std::string("a\0b", 3)}},
             {std::string("ws\0l", 4), {}},
             {"w\"sl", {}},
         }) {
        auto line = build_windows_command_line(program, args);
        ASSERT_FALSE(line.ok());
        EXPECT_NE(line.error().text.find("cannot be passed"), std::string::npos) << line.error().text;
    }
}

// The C runtime's parsing of the arguments after the program, as the child sees them.
std::vector<std::string> parse_like_the_c_runtime(const std::string& line) {
    std::vector<std::string> args;
    // This assumes the line starts with the quoted program name and skips to just after its
    // closing quote.
    std::size_t i = line.find('"', 1) + 1;  // after the quoted program name
    const std::size_t n = line.size();
    for (;;) {
        while (i < n && (line[i] == ' ' || line[i] == '\t')) ++i;
        if (i >= n) break;
        std::string arg;
        bool quoted = false;
        while (i < n) {
            const char c = line[i];
            // A run of n backslashes before a quote yields n/2 backslashes. An odd run also turns
            // the quote into a literal, so \\\" gives one backslash and a quote, while an even run
            // leaves the quote to toggle quoting.
            if (c == '\\') {
                std::size_t run = 0;
                while (i < n && line[i] == '\\') ++run, ++i;
                if (i < n && line[i] == '"') {
                    arg.append(run / 2, '\\');
                    if (run % 2 == 1) {
                        arg += '"';
                        ++i;
                    }
                } else {
                    arg.append(run, '\\');
                }
            } else if (c == '"') {
                // Inside a quoted part, a doubled quote yields one literal quote and keeps the
                // part quoted.
                if (quoted && i + 1 < n && line[i + 1] == '"') {
                    arg += '"';
                    i += 2;
                } else {
                    quoted = !quoted;
                    ++i;
                }
            } else if ((c == ' ' || c == '\t') && !quoted) {
                break;
            } else {
                arg += c;
                ++i;
            }
        }
        // An argument written as "" reaches here as an empty string, so empty arguments survive
        // the round trip.
        args.push_back(arg);
    }
    return args;
}

TEST(CommandLineRoundTrip, EveryArgumentReachesTheChildUnchanged) {
    // The fixed seed makes all 3000 rounds the same on each run. The pieces put one or two
    // backslashes next to quotes, so odd and even runs before a quote both occur, and an argument
    // list may be empty.
    std::mt19937 random(20240611);
    const std::vector<std::string> pieces = {"a", "b", " ", "\t", "\"", "\\", "\\\\", "\xC3\xA9", "-", "\n"};
    for (int round = 0; round < 3000; ++round) {
        std::vector<std::string> args(random() % 5);
        for (auto& arg : args) {
            const int length = static_cast<int>(random() % 8);
            for (int k = 0; k < length; ++k) arg += pieces[random() % pieces.size()];
        }
        auto line = build_windows_command_line("powershell.exe", args);
        ASSERT_TRUE(line.ok());
        ASSERT_EQ(parse_like_the_c_runtime(line.value()), args) << line.value();
    }
}

// The command as a log line names it: one line, arguments told apart, a script cut short.
TEST(CommandText, NamesTheCommandOnOneReadableLine) {
    // "set -e " plus 73 x's is 80 characters, so the script is cut to 80 characters and given
    // "...". The second case shows whitespace runs collapsed to one space, a trailing newline
    // dropped and an empty argument shown as "".
    const std::string script = "set -e\n" + std::string(100, 'x') + "\n";
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"--list", "--verbose"}, "wsl --list --verbose"},
        {{"-d", "", "--", "bash", "-c", "systemctl  is-active\ttnd\n"},
         R"(wsl -d "" -- bash -c "systemctl is-active tnd")"},
        {{"-c", script}, "wsl -c \"set -e " + std::string(73, 'x') + "...\""},
    };
    for (const auto& [args, expected] : cases) EXPECT_EQ(wsl::command_text("wsl", args), expected);

    // Whatever a script holds, the line stays one valid line of bounded length per argument.
    std::mt19937 random(20250301);
    // The pieces mix CR LF, tabs and UTF-8 characters of two, three and four bytes.
    const std::vector<std::string> pieces = {"a", " ", "\n", "\r\n", "\t", "\xC3\xA9", "\xE4\xB8\x8A", "\xF0\x9F\x98\x80"};
    for (int round = 0; round < 500; ++round) {
        std::string arg;
        for (int k = static_cast<int>(random() % 200); k > 0; --k) arg += pieces[random() % pieces.size()];
        const std::string text = wsl::command_text("wsl", {"-c", arg});
        ASSERT_TRUE(is_valid_utf8(text)) << text;
        ASSERT_EQ(text.find_first_of("\r\n\t"), std::string::npos) << text;
        // The bound allows 80 characters of up to four bytes each inside the quotes, and the UTF-8
        // check above shows the cut never splits a character.
        ASSERT_LE(text.size(), std::string("wsl -c \"...\"").size() + 80 * 4) << text;
    }
}

}  // namespace
}  // namespace tessnode::host
