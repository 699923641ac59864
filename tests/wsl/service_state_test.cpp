/*
 * Drives query_tnd_service_state through a fake wsl that answers each command with scripted text,
 * and checks the returned code, the captured log lines and the exact sequence of wsl calls. Each
 * Scenario sets what the first systemctl listing prints, and whether the fallback status check,
 * the ExecMainStatus property query and the terminate step are expected. Those optional fields
 * decide both the scripted answers and the expected call list. The codes seen here are 0 for an
 * active running unit, 1 failed, 2 starting, 3 exited or dead, 4 unrecognised, 404 not found and
 * 408 no answer. Separate tests cover an unlisted instance, the instance list itself, a missing
 * wsl and parse_int32.
 */
#include <gtest/gtest.h>

#include "support/fake_tool.hpp"
#include "support/localized_output.hpp"
#include "support/log_capture.hpp"
#include "support/scoped_env.hpp"
#include "wsl/process.hpp"
#include "wsl/service_state.hpp"
#include "wsl/time_limits.hpp"

namespace tessnode::wsl {
namespace {

using testing::FakeTools;

// The first query takes systemctl's unit lines and keeps, through bash and grep, those that
// mention tnd.
const std::vector<std::string> kFirst{"-d", "tessnode", "--", "bash", "-c", "systemctl --no-pager | grep tnd"};
// This check is expected only when the first query printed nothing, or only blanks. Its exit code
// becomes the answer: exit 3 gives 3, exit 0 gives 0 and exit -1 gives -1.
const std::vector<std::string> kFallback{"-d", "tessnode", "--", "systemctl", "status", "tnd"};
// In these cases the property query is expected for every listing of four or more words except the
// plain active running one. Of its scripted answer, only ExecMainStatus varies.
const std::vector<std::string> kShow{"-d", "tessnode", "--", "systemctl", "show", "tnd", "-p", "ExecMainStatus",
                                     "-p", "SubState", "-p", "ActiveState", "-p", "Result"};
// Ends the instance. In every case here it is expected only for answers 4 and 404, and only on an
// instance listed as Stopped.
const std::vector<std::string> kStop{"--terminate", "tessnode"};

// The optional fields say which later commands the code should run, so they also build the
// expected call list, in call order.
struct Scenario {
    const char* title;
    std::string unit_line;           // what the first query prints
    std::optional<int> fallback;     // its exit code, when the fallback is expected
    std::optional<std::string> exec_main_status;  // the property query's value, when expected
    std::string listed_state;        // "Running" or "Stopped"
    TndServiceState expected;
    // These are the expected log lines after the single limit Warn line of a hanging query has
    // been taken out.
    std::vector<std::string> logs;
    bool stopped_afterwards;
    std::optional<std::vector<std::string>> hangs = {};  // the query that never answers
};

void PrintTo(const Scenario& s, std::ostream* out) { *out << s.title; }

class ServiceState : public ::testing::TestWithParam<Scenario> {};

// The limit of a command left hanging: long enough for the commands before it to answer on a
// loaded machine, short enough for a quick test.
constexpr std::chrono::milliseconds kHangLimit{2000};

// Removes the Warn lines that name `command` as ended at its limit; how many there were.
int take_limit_line(std::vector<std::string>& lines, const std::string& command) {
    const auto before = lines.size();
    std::erase_if(lines, [&](const std::string& l) { return l.starts_with("WARN wsl: ") && l.find(command) != std::string::npos; });
    return static_cast<int>(before - lines.size());
}

TEST_P(ServiceState, AnswersAndLogs) {
    const Scenario& s = GetParam();
    FakeTools tools;
    testing::LogCapture capture;
    std::optional<ScopedTimeLimitScale> scale;
    // A hanging query needs a short ServiceQuery limit. Its rule goes in before the scripted
    // answers, and the hanging cases expect 408 with nothing after, so the hang is the rule that
    // applies to those arguments.
    if (s.hangs) {
        scale.emplace(TimeLimit::ServiceQuery, kHangLimit);
        tools.on("wsl", *s.hangs).hang();
    }
    tools.on("wsl", kFirst).reply_stdout(s.unit_line);
    // Every command gets a rule whether it is expected or not, so the final call list alone tells
    // which ones ran.
    tools.on("wsl", kFallback).exit(s.fallback.value_or(0));
    tools.on("wsl", kShow).reply_stdout("Result=success\nExecMainStatus=" + s.exec_main_status.value_or("0") +
                                        "\nSubState=dead\nActiveState=inactive\n");
    tools.on("wsl", kStop);
    // Besides the instance, the list holds a header-like row. The instance is picked by its exact
    // name, as the unlisted-instance test shows.
    const std::vector<WslInstance> list{{"NAME", "STATE", "VERSION", false}, {"tessnode", s.listed_state, "2", false}};

    // Passing the list means no wsl --list call is made here; a test below shows the list being
    // fetched when none is given.
    EXPECT_EQ(query_tnd_service_state("tessnode", &list), s.expected);
    std::vector<std::string> logs = capture.summary();
    if (s.hangs) {
        // Exactly one limit line must name the hanging command. It is removed so that s.logs need
        // not spell it out.
        EXPECT_EQ(take_limit_line(logs, command_text("wsl", *s.hangs)), 1);
    }
    EXPECT_EQ(logs, s.logs);

    // Nothing follows a query that did not answer.
    std::vector<std::vector<std::string>> expected_calls{kFirst};
    // The calls are expected in the order first query, fallback, property query, stop.
    if (s.fallback) expected_calls.push_back(kFallback);
    if (s.exec_main_status) expected_calls.push_back(kShow);
    if (s.stopped_afterwards) expected_calls.push_back(kStop);
    std::vector<std::vector<std::string>> calls;
    for (const auto& c : tools.calls()) calls.push_back(c.args);
    EXPECT_EQ(calls, expected_calls);
}

const std::string kFailed = "ERROR wsl: TND service failed for instance 'tessnode': load_state=loaded, active_state=failed, sub_state=failed";
// Fields are read by word position after the first word. When a line is led by a status symbol,
// every field shifts by one: load_state takes the unit name and sub_state takes the word active.
const std::string kUnknown =
    "WARN wsl: TND service unknown state for instance 'tessnode': load_state=tnd.service, active_state=loaded, sub_state=active";

// Builds the Info line for a unit that is still activating; only the sub state differs between
// those cases.
std::string starting(const std::string& sub_state) {
    return "INFO wsl: TND service starting for instance 'tessnode': load_state=loaded, active_state=activating, "
           "sub_state=" + sub_state;
}

// ExecMainStatus " +7 " is read as 7 and gives 1. The values -5, 99999999999 and an empty value
// are not taken as a status, so the failed unit yields kFailed. A status of 203 gives 1 even on a
// shifted listing. Auto-restart gives 2 after status 0 but 1 after status 1. The UTF-16 message
// splits into the words Catastrophic, failure, Error and code:, hence load_state=failure.
INSTANTIATE_TEST_SUITE_P(
    Branches, ServiceState,
    ::testing::Values(
        Scenario{"running", "  tnd.service  loaded active running TND node\n", {}, {}, "Stopped", 0, {}, false},
        Scenario{"exited", "tnd.service loaded active exited TND node", {}, "0", "Stopped", 3, {}, false},
        Scenario{"dead", "tnd.service loaded inactive dead TND node", {}, "0", "Stopped", 3, {}, false},
        Scenario{"failed", "tnd.service loaded failed failed TND node", {}, "0", "Stopped", 1, {kFailed}, false},
        Scenario{"not_found", "tnd.service not-found inactive dead tnd.service", {}, "0", "Stopped", 404,
                 {"ERROR wsl: TND service not found for instance 'tessnode'"}, true},
        Scenario{"status_symbol", "\xe2\x97\x8f tnd.service loaded active running TND node", {}, "0", "Stopped", 4,
                 {kUnknown}, true},
        Scenario{"status_symbol_running_instance", "* tnd.service loaded active running TND", {}, "0", "Running", 4,
                 {kUnknown}, false},
        Scenario{"exec_status_above_zero", "x tnd.service loaded active running", {}, "203", "Stopped", 1,
                 {"ERROR wsl: TND service error detected for instance 'tessnode': ExecMainStatus=203"}, false},
        Scenario{"exec_status_plus_sign", "tnd.service loaded failed failed", {}, " +7 ", "Stopped", 1,
                 {"ERROR wsl: TND service error detected for instance 'tessnode': ExecMainStatus=7"}, false},
        Scenario{"exec_status_negative", "tnd.service loaded failed failed", {}, "-5", "Stopped", 1, {kFailed}, false},
        Scenario{"exec_status_too_large", "tnd.service loaded failed failed", {}, "99999999999", "Stopped", 1,
                 {kFailed}, false},
        Scenario{"exec_status_empty", "tnd.service loaded failed failed", {}, "", "Stopped", 1, {kFailed}, false},
        // On its way up: the node, coming up; never stopped for it.
        Scenario{"activating_start", "tnd.service loaded activating start TND node", {}, "0", "Stopped", 2,
                 {starting("start")}, false},
        Scenario{"activating_start_pre", "tnd.service loaded activating start-pre TND node", {}, "0", "Stopped", 2,
                 {starting("start-pre")}, false},
        Scenario{"activating_start_post", "tnd.service loaded activating start-post TND node", {}, "0", "Stopped",
                 2, {starting("start-post")}, false},
        Scenario{"auto_restart_after_a_clean_end", "tnd.service loaded activating auto-restart TND", {}, "0",
                 "Stopped", 2, {starting("auto-restart")}, false},
        // Waiting for systemd's next try after a failed run: failed, whatever the active state.
        Scenario{"auto_restart_after_a_failure", "tnd.service loaded activating auto-restart TND", {}, "1",
                 "Stopped", 1, {"ERROR wsl: TND service error detected for instance 'tessnode': ExecMainStatus=1"},
                 false},
        // wsl.exe failed the query itself: an older one writes its message in UTF-16LE. The answer is
        // as for any words it does not recognise; the log shows the message as text.
        Scenario{"wsl_message_in_utf16",
                 testing::utf16le("Catastrophic failure\r\nError code: Wsl/Service/E_UNEXPECTED\r\n"), {}, "0",
                 "Stopped", 4,
                 {"WARN wsl: TND service unknown state for instance 'tessnode': load_state=failure, "
                  "active_state=Error, sub_state=code:"},
                 true},
        // WSL does not answer: 408, and nothing more is asked of it, no stop either.
        Scenario{"first_query_hangs", "", {}, {}, "Stopped", 408, {}, false, kFirst},
        Scenario{"fallback_hangs", "", 4, {}, "Stopped", 408, {}, false, kFallback},
        Scenario{"property_query_hangs", "tnd.service loaded activating start", {}, "0", "Stopped", 408, {}, false,
                 kShow},
        Scenario{"three_words", "tnd.service loaded active", {}, {}, "Stopped", 4, {}, true},
        Scenario{"empty_answer_fallback_4", " \n", 4, {}, "Stopped", 4,
                 {"WARN wsl: TND service fallback check for instance 'tessnode' returned non-zero status: 4"}, true},
        Scenario{"empty_answer_fallback_3", "", 3, {}, "Stopped", 3,
                 {"WARN wsl: TND service fallback check for instance 'tessnode' returned non-zero status: 3"}, false},
        Scenario{"empty_answer_fallback_0", "", 0, {}, "Stopped", 0, {}, false},
        Scenario{"empty_answer_fallback_negative", "", -1, {}, "Stopped", -1,
                 {"WARN wsl: TND service fallback check for instance 'tessnode' returned non-zero status: -1"}, false}),
    [](const auto& info) { return std::string(info.param.title); });

// Names match exactly, so Tessnode is not tessnode. An empty list also gives 404, and neither case
// starts any process.
TEST(ServiceStateEdges, UnlistedInstanceRunsNothing) {
    FakeTools tools;
    const std::vector<WslInstance> list{{"Tessnode", "Running", "2", false}};
    EXPECT_EQ(query_tnd_service_state("tessnode", &list), 404);
    const std::vector<WslInstance> none;
    EXPECT_EQ(query_tnd_service_state("tessnode", &none), 404);
    EXPECT_TRUE(tools.calls().empty());
}

// When wsl --list --verbose hangs, the answer is 408 and the service is never queried.
TEST(ServiceStateEdges, AListThatDoesNotAnswerIs408WithNothingMoreRun) {
    FakeTools tools;
    const ScopedTimeLimitScale scale(TimeLimit::WslList, kHangLimit);
    tools.on("wsl", {"--list", "--verbose"}).hang();
    tools.otherwise();
    EXPECT_EQ(query_tnd_service_state("tessnode"), 408);
    EXPECT_EQ(tools.calls(), (std::vector<testing::FakeCall>{{"wsl", {"--list", "--verbose"}}}));
}

// The list arrives in UTF-16 with CR LF line ends and must still yield a running instance. There
// are two calls: the list, then the first query.
TEST(ServiceStateEdges, FetchesTheListWhenNotGiven) {
    FakeTools tools;
    tools.on("wsl", {"--list", "--verbose"}).reply_stdout_utf16("  NAME  STATE  VERSION\r\n  tessnode   Running   2\r\n");
    tools.on("wsl", kFirst).reply_stdout("tnd.service loaded active running TND\n");
    EXPECT_EQ(query_tnd_service_state("tessnode"), 0);
    EXPECT_EQ(tools.calls().size(), 2u);
}

// With PATH pointing at an empty folder, neither the first query nor the fallback can start. That
// gives 1 and a single Error line saying both failed.
TEST(ServiceStateEdges, WslMissingIsAFailureWithBothStartErrors) {
    testing::TempDir empty;
    testing::ScopedEnv path("PATH", empty.path());
    testing::LogCapture capture;
    const std::vector<WslInstance> list{{"tessnode", "Stopped", "2", false}};
    EXPECT_EQ(query_tnd_service_state("tessnode", &list), 1);
    const auto lines = capture.summary();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].starts_with("ERROR wsl: TND service both commands failed for instance 'tessnode': ")) << lines[0];
}

// Only an optional sign followed by decimal digits within the int32 range parses. Overflow, an
// empty text, a lone sign, an inner space, a hex prefix or trailing letters all give nullopt.
TEST(Int32Text, StrictDecimal) {
    // The minimum is written with LL because 2147483648 alone does not fit an int.
    const std::pair<const char*, std::optional<std::int32_t>> cases[] = {
        {"0", 0}, {"+7", 7}, {"-5", -5}, {"2147483647", 2147483647}, {"-2147483648", -2147483648LL},
        {"2147483648", std::nullopt}, {"99999999999", std::nullopt}, {"", std::nullopt}, {"+", std::nullopt},
        {"1 2", std::nullopt}, {"0x10", std::nullopt}, {"12a", std::nullopt},
    };
    for (const auto& [text, value] : cases) EXPECT_EQ(parse_int32(text), value) << text;
}

}  // namespace
}  // namespace tessnode::wsl
