/*
 * Tests how WSL instance listings become rows and how a free instance name is chosen. The verbose
 * table is asked for first, and the plain --list --all listing is asked for only when no row
 * matches. Output is accepted as UTF-16LE or UTF-8 and under headers in other languages, and a
 * hang ends in an error instead of an empty list.
 */
#include <gtest/gtest.h>

#include "support/fake_tool.hpp"
#include "support/localized_output.hpp"
#include "support/scoped_env.hpp"
#include "wsl/instances.hpp"
#include "wsl/text.hpp"
#include "wsl/time_limits.hpp"

namespace tessnode::wsl {
namespace {

using testing::FakeCall;
using testing::FakeTools;

// Renders a row as an optional "*" for the default instance, then [name|state|version], or "-"
// when there is no row.
std::string show(const std::optional<WslInstance>& row) {
    if (!row) return "-";
    return (row->is_default ? "*" : "") + std::string("[") + row->name + "|" + row->state + "|" + row->version + "]";
}

// Fields are split on gaps wider than one white space character, so single spaces stay inside a
// name. The header line parses as an ordinary row, and a line whose state and version are one
// space apart gives no row.
TEST(InstanceRows, VerboseTableLines) {
    const std::pair<std::string, std::string> cases[] = {
        {"  NAME            STATE           VERSION", "[NAME|STATE|VERSION]"},
        {"* Ubuntu-24.04    Running         2", "*[Ubuntu-24.04|Running|2]"},
        {"  tessnode        Stopped         2\r", "[tessnode|Stopped|2]"},
        {"  My Distro    Stopped   2", "[My Distro|Stopped|2]"},
        {"  My Distro  Stopped 2", "-"},                      // only one wide gap after the name
        {"  tessnode\t\tStopped\t\t2", "[tessnode|Stopped|2]"},
        {"\u3000tessnode\u00a0\u00a0Running\u2003\u20032", "[tessnode|Running|2]"},  // Unicode white space
        {"*   Running   2", "*[ |Running|2]"},               // the name takes a character of the gap
        {"Windows Subsystem for Linux has no installed distributions.", "-"},
        {"", "-"},
    };
    for (const auto& [line, expected] : cases) EXPECT_EQ(show(parse_verbose_row(line)), expected) << line;
}

// A plain line keeps its whole trimmed text as the name, with state Unknown and version "?". A
// leading "* " marks the default instance, while a lone "*" becomes the name and an all-space line
// keeps one space. Only an empty line gives no row.
TEST(InstanceRows, PlainListingLines) {
    const std::pair<std::string, std::string> cases[] = {
        {"Ubuntu (Default)", "[Ubuntu (Default)|Unknown|?]"},
        {"* tessnode  ", "*[tessnode|Unknown|?]"},
        {"   ", "[ |Unknown|?]"},
        {"*", "[*|Unknown|?]"},
        {"", "-"},
    };
    for (const auto& [line, expected] : cases) EXPECT_EQ(show(parse_plain_row(line)), expected) << line;
}

constexpr const char* kTable =
    "  NAME            STATE           VERSION\r\n"
    "* Ubuntu-24.04    Running         2\r\n"
    "  tessnode        Stopped         2\r\n";

// Both encodings give the same three rows, header included, from one call.
TEST(InstanceList, SameRowsFromUtf16AndUtf8) {
    for (const bool utf16 : {true, false}) {
        FakeTools tools;
        auto rule = tools.on("wsl", {"--list", "--verbose"});
        utf16 ? rule.reply_stdout_utf16(kTable) : rule.reply_stdout(kTable);
        const auto rows = list_wsl_instances().value();
        ASSERT_EQ(rows.size(), 3u) << utf16;
        EXPECT_EQ(show(rows[0]), "[NAME|STATE|VERSION]");
        EXPECT_EQ(show(rows[1]), "*[Ubuntu-24.04|Running|2]");
        EXPECT_EQ(show(rows[2]), "[tessnode|Stopped|2]");
        EXPECT_EQ(tools.calls(), (std::vector<FakeCall>{{"wsl", {"--list", "--verbose"}}}));
    }
}

// wsl.exe of a Windows in another language writes its headers and states in that language; an
// existing instance is found under them, so no second one is made.
TEST(InstanceList, FoundUnderHeadersInEveryLanguage) {
    for (const auto& out : testing::localized_outputs()) {
        for (const bool utf16 : {true, false}) {
            SCOPED_TRACE(std::string(out.language) + (utf16 ? " UTF-16LE" : " UTF-8"));
            FakeTools tools;
            auto rule = tools.on("wsl", {"--list", "--verbose"});
            utf16 ? rule.reply_stdout_utf16(out.listing) : rule.reply_stdout(out.listing);
            const auto rows = list_wsl_instances().value();
            ASSERT_EQ(rows.size(), 3u);
            // The running state is taken from the listing's own second line, third field, so it
            // matches whatever language it is in.
            EXPECT_EQ(show(rows[1]), "*[Ubuntu-24.04|" + split_whitespace(split_lines(out.listing)[1])[2] + "|2]");
            EXPECT_EQ(show(rows[2]), "[tessnode|" + out.stopped + "|2]");
            // tessnode is listed, so the next candidate tessnode1 is chosen; the second call is
            // this new listing, and --all is never asked.
            EXPECT_EQ(next_free_instance_name().value(), "tessnode1");
            EXPECT_EQ(tools.calls().size(), 2u);  // both from the verbose listing
        }
    }
}

// The verbose listing fails with no matching row, so the plain listing is used. Its exit code 1 is
// not a failure, every non-empty line becomes a row (the title included, "(Default)" kept in the
// name), and the blank line is dropped.
TEST(InstanceList, FallsBackToThePlainListingWhenNoRowMatches) {
    FakeTools tools;
    tools.on("wsl", {"--list", "--verbose"}).reply_stderr_utf16("error\r\n").reply_stdout_utf16("Unknown option: --verbose\r\n").exit(-1);
    tools.on("wsl", {"--list", "--all"})
        .reply_stdout_utf16("Windows Subsystem for Linux Distributions:\r\nUbuntu (Default)\r\n\r\n  tessnode\r\n")
        .exit(1);
    const auto rows = list_wsl_instances().value();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(show(rows[0]), "[Windows Subsystem for Linux Distributions:|Unknown|?]");
    EXPECT_EQ(show(rows[1]), "[Ubuntu (Default)|Unknown|?]");
    EXPECT_EQ(show(rows[2]), "[tessnode|Unknown|?]");
    EXPECT_EQ(tools.calls().size(), 2u);
}

// A wsl that cannot start gives an empty list, not an error, so the base name is offered.
TEST(InstanceList, MissingWslGivesNothingAndTheBaseName) {
    testing::TempDir empty;
    testing::ScopedEnv path("PATH", empty.path());
    EXPECT_TRUE(list_wsl_instances().value().empty());
    EXPECT_EQ(next_free_instance_name().value(), "tessnode");
}

// A list that did not answer says nothing of which instances exist: not "none", and no name is
// offered that might be taken. Nothing more is asked of WSL after it.
TEST(InstanceList, NoAnswerIsNotAnEmptyList) {
    const std::vector<std::string> verbose{"--list", "--verbose"}, all{"--list", "--all"};
    for (const bool plain_hangs : {false, true}) {
        SCOPED_TRACE(plain_hangs ? "the plain listing hangs" : "the table hangs");
        FakeTools tools;
        // Sets the WslList time limit for this scope, so the hang ends the call instead of
        // blocking the test.
        const ScopedTimeLimitScale scale(TimeLimit::WslList, std::chrono::milliseconds(2000));
        if (plain_hangs) tools.on("wsl", verbose).reply_stdout_utf16("Unknown option\r\n");
        tools.on("wsl", plain_hangs ? all : verbose).hang();
        const auto rows = list_wsl_instances();
        ASSERT_FALSE(rows.ok());
        EXPECT_TRUE(rows.error().timed_out);
        EXPECT_EQ(rows.error().text, kWslDidNotAnswer);
        // The name lookup fails with the same text rather than offering a name.
        const auto name = next_free_instance_name();
        ASSERT_FALSE(name.ok());
        EXPECT_EQ(name.error().text, kWslDidNotAnswer);
        std::vector<FakeCall> once{{"wsl", verbose}};
        if (plain_hangs) once.push_back({"wsl", all});
        std::vector<FakeCall> twice = once;
        twice.insert(twice.end(), once.begin(), once.end());
        // The listing and the name lookup each repeat the same calls, and nothing is tried after
        // the call that hangs; when the table hangs, --all is never asked.
        EXPECT_EQ(tools.calls(), twice);
    }
}

// Candidates are tessnode, then tessnode1, tessnode2 and so on, and the first one not listed wins,
// so a free tessnode beats a listed tessnode1. Comparison is case-sensitive, so Tessnode and
// TESSNODE do not block tessnode. With tessnode to tessnode100 listed, the count carries past 100
// to tessnode101.
TEST(NextFreeName, FirstCandidateNotListed) {
    auto listing = [](std::vector<std::string> names) {
        std::string s = "  NAME      STATE      VERSION\n";
        for (const auto& n : names) s += "  " + n + "    Stopped    2\n";
        return s;
    };
    std::vector<std::string> all{"tessnode"};
    for (int i = 1; i <= 100; ++i) all.push_back("tessnode" + std::to_string(i));
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{}, "tessnode"},
        {{"tessnode", "tessnode1"}, "tessnode2"},
        {{"tessnode1"}, "tessnode"},
        {{"Tessnode", "TESSNODE"}, "tessnode"},
        {all, "tessnode101"},
    };
    for (const auto& [names, expected] : cases) {
        FakeTools tools;
        tools.on("wsl", {"--list", "--verbose"}).reply_stdout(listing(names));
        tools.on("wsl", {"--list", "--all"});
        EXPECT_EQ(next_free_instance_name().value(), expected);
    }
}

}  // namespace
}  // namespace tessnode::wsl
