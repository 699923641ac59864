/*
 * Tests that drive WSL commands through command_dispatch while FakeTools answers in place of wsl
 * and PowerShell. They check each command's answer and the exact log lines it writes. Each test
 * builds its own FakeTools and LogCapture so its scripted replies and captured lines start empty.
 * Durations are masked before comparison, so the order and wording of the lines are compared
 * exactly.
 */
#include <gtest/gtest.h>

#include <regex>

#include "lib/command_table.hpp"
#include "support/fake_tool.hpp"
#include "support/log_capture.hpp"
#include "support/scoped_env.hpp"
#include "wsl/time_limits.hpp"

namespace tessnode::lib {
namespace {

using nlohmann::json;
using testing::FakeTools;

// Turns the three outcomes of command_dispatch into one comparable string. A Resolved outcome
// gives its JSON text, a Rejected one gives its text prefixed with "rejected: ", and any other
// outcome gives "declined".
std::string answer(std::string_view command, json args = json::object()) {
    const auto r = command_dispatch(command, Payload(std::move(args)), nullptr);
    if (const auto* ok = std::get_if<Resolved>(&r)) return ok->json;
    if (const auto* no = std::get_if<Rejected>(&r)) return "rejected: " + no->text;
    return "declined";
}

// Log lines with every duration replaced by N, so that sequences compare exactly.
std::vector<std::string> lines(const testing::LogCapture& capture) {
    std::vector<std::string> out;
    // The pattern needs digits joined to "ms" at a word boundary, so "in 37ms" becomes "in Nms". A
    // duration written as "200 ms", with a space, is left as it is.
    for (std::string l : capture.summary()) out.push_back(std::regex_replace(l, std::regex("\\b\\d+ms"), "Nms"));
    return out;
}

// The listing has CRLF line ends and a '*' before the default instance. The tests reply with it as
// UTF-16, so the names tessnode and tessnode1 are already taken.
constexpr const char* kListing = "  NAME        STATE      VERSION\r\n* tessnode    Stopped    2\r\n  tessnode1   Running    2\r\n";

TEST(WslCommandBodies, InstanceListAndNextName) {
    FakeTools tools;
    testing::LogCapture capture;
    tools.on("wsl", {"--list", "--verbose"}).reply_stdout_utf16(kListing);
    // The extra argument is ignored, and the answer keeps the listing's column order. Only
    // tessnode carries is_default true, from its '*'.
    EXPECT_EQ(answer("get_wsl_instances", {{"unused", 1}}),
              R"([{"name":"NAME","state":"STATE","version":"VERSION","is_default":false},)"
              R"({"name":"tessnode","state":"Stopped","version":"2","is_default":true},)"
              R"({"name":"tessnode1","state":"Running","version":"2","is_default":false}])");
    // The names tessnode and tessnode1 are taken, so the first free numbered name is tessnode2.
    EXPECT_EQ(answer("find_next_tessnode_name"), R"("tessnode2")");
    EXPECT_EQ(lines(capture), (std::vector<std::string>{
                                  "INFO wsl: Getting WSL instances",
                                  "INFO wsl: Finding next available tessnode instance name",
                                  "INFO wsl: Next tessnode name found: tessnode2 in Nms",
                              }));
}

TEST(WslCommandBodies, ServiceStatusAnswersWithTheState) {
    FakeTools tools;
    testing::LogCapture capture;
    tools.on("wsl", {"--list", "--verbose"}).reply_stdout_utf16(kListing);
    tools.on_containing("wsl", {"systemctl --no-pager | grep tnd"}).reply_stdout("tnd.service loaded failed failed TND\n");
    tools.on_prefix("wsl", {"-d", "tessnode", "--", "systemctl", "show"}).reply_stdout("ExecMainStatus=0\n");
    // Matching the name is case-sensitive. "TESSNODE" finds no instance and is answered with 404,
    // and nothing is logged for it.
    EXPECT_EQ(answer("check_tnd_service_status", {{"instanceName", "TESSNODE"}}),
              R"({"success":true,"message":"Instance not found: TESSNODE","error_code":404,"diagnostics":null})");
    EXPECT_TRUE(capture.lines().empty());
    // The unit line reports "failed". The answer turns this into a stopped status with code 1, and
    // only this successful lookup writes an operation line.
    EXPECT_EQ(answer("check_tnd_service_status", {{"instanceName", "tessnode"}}),
              R"({"success":true,"message":"TND service status: stopped","error_code":1,"diagnostics":null})");
    EXPECT_EQ(lines(capture).back(),
              "INFO wsl: WSL operation: check_tnd_service_status | Instance: tessnode | Status: SUCCESS | Duration: Nms");
}

// WSL that does not answer is neither "no instances" nor a free name: the page's call is rejected
// with the text the user is to read; the service check answers 408 with it.
TEST(WslCommandBodies, WhenWslDoesNotAnswer) {
    const std::string text(wsl::kWslDidNotAnswer);
    const std::string no_answer =
        R"({"success":false,"message":")" + text + R"(","error_code":408,"diagnostics":null})";
    const std::string failed_line = "ERROR wsl: WSL operation failed: check_tnd_service_status | Instance: tessnode | "
                                    "Status: FAILED | Duration: Nms | Error: " + text;
    {
        FakeTools tools;
        testing::LogCapture capture;
        // Nothing has to answer before the list: it may end as soon as it likes.
        const wsl::ScopedTimeLimitScale scale(wsl::TimeLimit::WslList, std::chrono::milliseconds(200));
        tools.on("wsl", {"--list", "--verbose"}).hang();
        EXPECT_EQ(answer("get_wsl_instances"), "rejected: " + text);
        EXPECT_EQ(answer("find_next_tessnode_name"), "rejected: " + text);
        EXPECT_EQ(answer("check_tnd_service_status", {{"instanceName", "tessnode"}}), no_answer);
        std::vector<std::string> logged;
        for (const std::string& l : lines(capture)) {
            // Warnings are left out of the comparison. The service check writes no start line of
            // its own, so the third line kept is its failure line.
            if (!l.starts_with("WARN ")) logged.push_back(l);
        }
        EXPECT_EQ(logged, (std::vector<std::string>{"INFO wsl: Getting WSL instances",
                                                    "INFO wsl: Finding next available tessnode instance name",
                                                    failed_line}));
    }
    {
        FakeTools tools;
        testing::LogCapture capture;
        // A 2000 ms list limit lets the listing answer. Only the following systemctl query hangs,
        // which shows that a hang after a successful list also answers 408.
        const wsl::ScopedTimeLimitScale scale(wsl::TimeLimit::WslList, std::chrono::milliseconds(2000));
        tools.on("wsl", {"--list", "--verbose"}).reply_stdout_utf16(kListing);
        tools.on_containing("wsl", {"systemctl --no-pager | grep tnd"}).hang();
        // Catches any further call, so that a stop issued after the hung query would be recorded
        // and counted below.
        tools.otherwise();
        EXPECT_EQ(answer("check_tnd_service_status", {{"instanceName", "tessnode"}}), no_answer);
        EXPECT_EQ(lines(capture).back(), failed_line);
        EXPECT_EQ(tools.calls().size(), 2u);  // the list and the query: no stop after it
    }
}

TEST(WslCommandBodies, StyleBFailureWritesTheOperationLineThenItsOwn) {
    FakeTools tools;
    testing::LogCapture capture;
    // The unregister call fails with stderr "not found" and exit code -1. The answer is not
    // checked here, only the four log lines it produces.
    tools.on("wsl", {"--unregister", "ghost"}).reply_stderr("not found").exit(-1);
    (void)answer("delete_wsl_instance", {{"instanceName", "ghost"}});
    // The command's own error line comes first, then the generic operation-failed line, then the
    // timed closing line. The last two repeat the same error text.
    EXPECT_EQ(lines(capture), (std::vector<std::string>{
                                  "INFO wsl: Deleting WSL instance: ghost",
                                  "ERROR wsl: Failed to delete WSL instance 'ghost': not found (stdout: , stderr: not found, exit code: -1)",
                                  "ERROR wsl: WSL operation failed: delete_wsl_instance | Instance: ghost | Status: FAILED | Duration: Nms | Error: Failed to delete WSL instance: ghost (stdout: , stderr: not found)",
                                  "ERROR wsl: Failed to delete WSL instance ghost in Nms: Failed to delete WSL instance: ghost (stdout: , stderr: not found)",
                              }));
}

TEST(WslCommandBodies, StartLinesAndClosingLines) {
    FakeTools tools;
    // Fixes USERPROFILE for the duration of the test, so that any command reading it sees the same
    // value on every host.
    testing::ScopedEnv profile("USERPROFILE", "C:\\Users\\tess");
    testing::LogCapture capture;
    // Every powershell and wsl call gets the fake's default answer, which takes each command below
    // through its success path.
    tools.on_any("powershell");
    tools.on_any("wsl");
    (void)answer("shutdown_wsl");
    (void)answer("configure_wsl_memory", {{"memoryGb", 8}, {"diskGb", 202}});
    (void)answer("export_tnd_identity", {{"instanceName", "tessnode"}, {"hostDestinationPath", "C:\\out"}});
    (void)answer("copy_identity_file_to_wsl", {{"instanceName", "tessnode"}, {"sourcePath", "C:\\in.ident"}});
    (void)answer("start_background_process_on_instance", {{"instanceName", "tessnode"}});
    (void)answer("restart_computer");
    (void)answer("open_wsl_terminal", {{"instanceName", "tessnode"}, {"user", "tess"}, {"workingDirectory", "/home/tess"}});
    // The expected lines end with the two restart lines. open_wsl_terminal, called last, writes no
    // line when it succeeds. The identity copy is logged under the operation name
    // copy_identity_file.
    EXPECT_EQ(lines(capture), (std::vector<std::string>{
        "INFO wsl: Shutting down WSL",
        "INFO wsl: Successfully shut down WSL",
        "INFO wsl: WSL shutdown completed in Nms",
        "INFO wsl: Configuring WSL memory to 8GB with disk size 202GB",
        "INFO installation: Successfully configured WSL memory to 8GB (disk: 202GB, defaultVhdSize kept at max(existing, 1TB))",
        "INFO wsl: WSL memory configuration completed in Nms",
        "INFO wsl: Exporting TND identity from instance: tessnode to host path: C:\\out",
        "INFO wsl: Exporting TND identity from instance 'tessnode' to 'C:\\out'",
        "INFO wsl: Using Windows UNC path copy: '\\\\wsl$\\tessnode\\home\\tess\\tnd\\tnd.ident' -> 'C:\\out\\tnd.ident'",
        "INFO wsl: Successfully exported TND identity from instance 'tessnode' to 'C:\\out\\tnd.ident'",
        "INFO wsl: WSL operation: export_tnd_identity | Instance: tessnode | Status: SUCCESS | Duration: Nms",
        "INFO wsl: Copying identity file to WSL instance: tessnode",
        "INFO wsl: Copying identity file from 'C:\\in.ident' to WSL instance: tessnode",
        "INFO wsl: Using Windows UNC path copy: 'C:\\in.ident' -> '\\\\wsl$\\tessnode\\home\\tess\\tnd\\tnd.ident'",
        "INFO wsl: Successfully copied identity file to WSL instance: tessnode",
        "INFO wsl: WSL operation: copy_identity_file | Instance: tessnode | Status: SUCCESS | Duration: Nms",
        "INFO wsl: Starting background process on instance: tessnode",
        "INFO wsl: WSL operation: start_background_process | Instance: tessnode | Status: SUCCESS | Duration: Nms",
        "INFO general: Initiating system restart",
        "INFO general: System restart initiated successfully in Nms",
    }));
}

TEST(WslCommandBodies, FailureLinesWithoutTheTools) {
    testing::TempDir empty;
    // PATH points at an empty directory, so neither tool can be started and both commands take
    // their failure paths.
    testing::ScopedEnv path("PATH", empty.path());
    testing::LogCapture capture;
    (void)answer("open_wsl_terminal", {{"instanceName", "t"}, {"user", "tess"}});
    (void)answer("restart_computer");
    const auto l = lines(capture);
    // Each of the two commands writes one start line and then one error line, which gives four
    // lines in all.
    ASSERT_EQ(l.size(), 4u);
    // Only the beginning is compared, because the rest is the system's own text for the failed
    // start.
    EXPECT_TRUE(l[1].starts_with("ERROR wsl: Failed to open WSL terminal for instance: t as user: tess - Failed to open terminal: ")) << l[1];
    EXPECT_TRUE(l[3].starts_with("ERROR general: Failed to restart system in Nms: Error executing restart command: ")) << l[3];
}

}  // namespace
}  // namespace tessnode::lib
