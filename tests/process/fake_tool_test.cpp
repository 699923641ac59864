// The fixture that other suites build on: matching, sequences, state and the call log.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fake_tool.hpp"
#include "wsl/process.hpp"

namespace tessnode::wsl {
namespace {

using testing::FakeCall;
using testing::FakeTools;

// Folds a run into "stdout|exit code", or a start-failure message, so each expectation is a single
// string compare.
std::string answer(const std::string& program, const std::vector<std::string>& args) {
    auto run = run_captured(program, args);
    if (!run) return "start failure: " + run.error().text;
    return run->stdout_bytes + "|" + std::to_string(run->exit_code);
}

// Rules are tried in the order they were added, and the first that fits answers. The program
// matches regardless of case and a ".exe" suffix. "--all" spoils the exact match, and "docker"
// lacks "tnd", so both fall to otherwise.
TEST(FakeTools, FirstFittingRuleAnswers) {
    FakeTools tools;
    tools.on("wsl", {"--list", "--verbose"}).reply_stdout("exact").exit(1);
    tools.on_prefix("wsl", {"-d", "tessnode"}).reply_stdout("prefix").exit(2);
    tools.on_containing("wsl", {"systemctl is-active", "tnd"}).reply_stdout("contains").exit(3);
    tools.on_any("PowerShell.exe").reply_stdout("any powershell").exit(4);
    tools.otherwise().reply_stdout("default").exit(5);

    EXPECT_EQ(answer("wsl.exe", {"--list", "--verbose"}), "exact|1");
    EXPECT_EQ(answer("wsl", {"--list", "--verbose", "--all"}), "default|5");
    EXPECT_EQ(answer("wsl", {"-d", "tessnode", "--", "true"}), "prefix|2");
    EXPECT_EQ(answer("wsl", {"-d", "tessnode1", "--", "bash", "-c", "systemctl is-active tnd"}), "contains|3");
    EXPECT_EQ(answer("wsl", {"-d", "x", "--", "bash", "-c", "systemctl is-active docker"}), "default|5");
    EXPECT_EQ(answer("powershell.exe", {"-NoProfile", "-Command", "Restart-Computer"}), "any powershell|4");
    // The log keeps the program name as it was called, "wsl.exe" here, not as the rule named it.
    EXPECT_EQ(tools.calls().size(), 6u);
    EXPECT_EQ(tools.calls()[0], (FakeCall{"wsl.exe", {"--list", "--verbose"}}));
    EXPECT_EQ(tools.calls()[5].program, "powershell.exe");
}

// With no otherwise rule, an unmatched call still starts, then ends with 127 and says why on
// standard error.
TEST(FakeTools, CallThatNothingAnswersEndsWith127AndSaysSo) {
    FakeTools tools;
    tools.on("wsl", {"--status"}).exit(0);
    auto run = run_captured("wsl", {"--version"});
    ASSERT_TRUE(run.ok()) << run.error().text;
    EXPECT_EQ(run->exit_code, 127);
    EXPECT_NE(run->stderr_bytes.find("no scenario rule matches"), std::string::npos);
}

// A once rule is used up after one answer and the next fitting rule takes over; the last rule has
// no once and answers every call after.
TEST(FakeTools, OnceRulesMakeSequences) {
    FakeTools tools;
    tools.on("wsl", {"--list"}).reply_stdout("first").once();
    tools.on("wsl", {"--list"}).reply_stdout("second").once();
    tools.on("wsl", {"--list"}).reply_stdout("from then on");
    EXPECT_EQ(answer("wsl", {"--list"}), "first|0");
    EXPECT_EQ(answer("wsl", {"--list"}), "second|0");
    EXPECT_EQ(answer("wsl", {"--list"}), "from then on|0");
    EXPECT_EQ(answer("wsl", {"--list"}), "from then on|0");
}

// sets and clears change a flag when their rule answers, and when and unless decide whether a rule
// fits. set_flag from the test counts the same as a rule setting it.
TEST(FakeTools, FlagsCarryStateFromCallToCall) {
    FakeTools tools;
    tools.on_prefix("wsl", {"--import"}).sets("imported");
    tools.on_prefix("wsl", {"--unregister"}).when("imported").clears("imported");
    tools.on("wsl", {"--list"}).when("imported").reply_stdout("tessnode");
    tools.on("wsl", {"--list"}).unless("imported").reply_stdout("none");

    EXPECT_EQ(answer("wsl", {"--list"}), "none|0");
    EXPECT_EQ(answer("wsl", {"--import", "tessnode", "C:\\wsl", "rootfs.tar.gz"}), "|0");
    EXPECT_TRUE(tools.has_flag("imported"));
    EXPECT_EQ(answer("wsl", {"--list"}), "tessnode|0");
    EXPECT_EQ(answer("wsl", {"--unregister", "tessnode"}), "|0");
    EXPECT_EQ(answer("wsl", {"--list"}), "none|0");
    tools.set_flag("imported");
    EXPECT_EQ(answer("wsl", {"--list"}), "tessnode|0");
}

// With count 2, the UTF-16LE text is sent twice, while the standard error bytes are sent as given,
// NUL included.
TEST(FakeTools, RepliesInUtf16AndRawBytes) {
    FakeTools tools;
    tools.on("wsl", {"-l"}).reply_stdout_utf16("H\xC3\xA9\xF0\x9F\x98\x80\r\n", 2).reply_stderr(std::string("\xFF\x00\x01", 3));
    auto run = run_captured("wsl", {"-l"});
    ASSERT_TRUE(run.ok()) << run.error().text;
    // Six 2-byte units: H, é as E9 00, the emoji as the surrogate pair 3D D8 00 DE, then CR and
    // LF.
    const std::string once = std::string("H\0\xE9\0\x3D\xD8\x00\xDE\r\0\n\0", 12);
    EXPECT_EQ(run->stdout_bytes, once + once);
    EXPECT_EQ(run->stderr_bytes, std::string("\xFF\x00\x01", 3));
}

// otherwise() with no reply still answers each call. The empty argument is kept in the log, and
// each record carries a pid above zero.
TEST(FakeTools, CallLogRecordsEveryStartAndCanBeCleared) {
    FakeTools tools;
    tools.otherwise();
    ASSERT_TRUE(run_captured("wsl", {"a"}).ok());
    ASSERT_TRUE(run_captured("powershell", {"b", ""}).ok());
    const auto records = tools.call_records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_GT(records[1].at("pid").get<long>(), 0);
    EXPECT_EQ(tools.calls(), (std::vector<FakeCall>{{"wsl", {"a"}}, {"powershell", {"b", ""}}}));
    tools.clear_calls();
    EXPECT_TRUE(tools.calls().empty());
}

}  // namespace
}  // namespace tessnode::wsl
