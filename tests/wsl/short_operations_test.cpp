/*
 * Checks the short WSL and PowerShell operations against a fake tool table: the message and error
 * code each one returns, the log lines it writes, and the exact program and arguments it starts. A
 * rule marked once() serves one call, and the plain rule for the same command answers the later
 * ones. That way a test can run an operation twice to see its failing branch and then its
 * succeeding one. The last test empties PATH to see how each operation reports a program that
 * cannot start.
 */
#include <gtest/gtest.h>

#include "support/fake_tool.hpp"
#include "support/log_capture.hpp"
#include "support/scoped_env.hpp"
#include "wsl/short_operations.hpp"

namespace tessnode::wsl {
namespace {

using testing::FakeCall;
using testing::FakeTools;

// Compares results as their serialized JSON, so success, message, error_code and diagnostics are
// all checked at once.
std::string text(const CommandResult& r) { return serialize_command_result(r); }

TEST(Shutdown, AnswersByOutcome) {
    FakeTools tools;
    testing::LogCapture capture;
    // The stderr text is sent as UTF-16. The expected message carries it decoded, CR LF included,
    // with exit code 1 as error_code.
    tools.on("wsl", {"--shutdown"}).reply_stderr_utf16("The operation failed.\r\n").exit(1).once();
    tools.on("wsl", {"--shutdown"});
    EXPECT_EQ(text(run_wsl_shutdown()),
              R"({"success":false,"message":"Failed to shut down WSL - Exit code: 1, Stderr: The operation failed.\r\n","error_code":1,"diagnostics":null})");
    EXPECT_EQ(text(run_wsl_shutdown()),
              R"({"success":true,"message":"Successfully shut down WSL","error_code":null,"diagnostics":null})");
    // Failure is logged as Error and success as Info, each with the returned message.
    EXPECT_EQ(capture.summary(), (std::vector<std::string>{
                                     "ERROR wsl: Failed to shut down WSL - Exit code: 1, Stderr: The operation failed.\r\n",
                                     "INFO wsl: Successfully shut down WSL"}));
    EXPECT_EQ(tools.calls(), (std::vector<FakeCall>{{"wsl", {"--shutdown"}}, {"wsl", {"--shutdown"}}}));
}

// The failing call joins its message and PowerShell's stderr with a newline and returns exit 5 as
// error_code. Neither branch logs anything.
TEST(Restart, RunsRestartComputerWithoutProfile) {
    FakeTools tools;
    testing::LogCapture capture;
    tools.on_any("powershell").reply_stderr("Access denied").exit(5).once();
    tools.on_any("powershell");
    const auto failed = run_restart_computer();
    EXPECT_EQ(failed.message, "Failed to restart computer\nAccess denied");
    EXPECT_EQ(failed.error_code, 5);
    EXPECT_EQ(run_restart_computer().message, "Computer restart initiated successfully");
    EXPECT_EQ(tools.calls()[0], (FakeCall{"powershell", {"-NoProfile", "-ExecutionPolicy", "Bypass", "-Command",
                                                         "Restart-Computer -Force"}}));
    EXPECT_TRUE(capture.lines().empty());
}

TEST(Terminal, ArgumentListEscapesWhatPowerShellWouldExpand) {
    EXPECT_EQ(terminal_argument_list("tessnode", "tess", std::nullopt), R"("-d","tessnode","--user","tess")");
    EXPECT_EQ(terminal_argument_list("tessnode", "tess", "/home/tess"),
              R"("-d","tessnode","--user","tess","--cd","/home/tess")");
    // Each argument is double-quoted and the arguments are joined with commas. A backtick goes
    // before each ", $ and `, so PowerShell keeps them literal: a"b$c`d becomes a`"b`$c``d.
    EXPECT_EQ(terminal_argument_list("a\"b$c`d", "u$(calc)", std::nullopt),
              "\"-d\",\"a`\"b`$c``d\",\"--user\",\"u`$(calc)\"");
    // Typographic double quotes end a double-quoted PowerShell text too.
    EXPECT_EQ(terminal_argument_list("x\u201c;calc;\u201dy\u201ez", "tess", std::nullopt),
              "\"-d\",\"x`\u201c;calc;`\u201dy`\u201ez\",\"--user\",\"tess\"");
}

TEST(Terminal, StartsPowerShellAndLeavesIt) {
    FakeTools tools;
    testing::LogCapture capture;
    tools.on_any("powershell").pause(300);
    const auto r = launch_instance_terminal("tessnode", "tess", "/home/tess");
    // The success result and the empty log must come without waiting for the paused PowerShell.
    EXPECT_EQ(text(r),
              R"({"success":true,"message":"Successfully opened terminal for instance 'tessnode' as user 'tess'","error_code":null,"diagnostics":null})");
    EXPECT_TRUE(capture.lines().empty());
    // The process is started and left, so its call may be recorded only after the function
    // returns. The test polls for up to 200 × 10 ms = 2 s.
    for (int i = 0; i < 200 && tools.calls().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Start-Process is given wsl.exe and the argument list that terminal_argument_list builds.
    EXPECT_EQ(tools.calls(), (std::vector<FakeCall>{{"powershell.exe",
                                                     {"-Command", "Start-Process", "-FilePath", "wsl.exe",
                                                      "-ArgumentList", R"("-d","tessnode","--user","tess","--cd","/home/tess")"}}}));
}

TEST(Unregister, ReportsBothOutputsOnFailure) {
    FakeTools tools;
    testing::LogCapture capture;
    tools.on("wsl", {"--unregister", "ghost"}).reply_stdout_utf16("There is no distribution with the supplied name.\r\n")
        .reply_stderr("Error code: Wsl/Service/WSL_E_DISTRO_NOT_FOUND").exit(-1);
    tools.on("wsl", {"--unregister", "tessnode"});
    // On failure the message holds both outputs, with stdout decoded from UTF-16. The log line
    // leads with stderr, then adds both outputs and the exit code -1, which is also the
    // error_code.
    const auto failed = unregister_wsl_instance("ghost");
    EXPECT_EQ(failed.message, "Failed to delete WSL instance: ghost (stdout: There is no distribution with the supplied "
                              "name.\r\n, stderr: Error code: Wsl/Service/WSL_E_DISTRO_NOT_FOUND)");
    EXPECT_EQ(failed.error_code, -1);
    EXPECT_EQ(unregister_wsl_instance("tessnode").message, "Successfully deleted WSL instance: tessnode");
    EXPECT_EQ(capture.summary(),
              (std::vector<std::string>{"ERROR wsl: Failed to delete WSL instance 'ghost': Error code: "
                                        "Wsl/Service/WSL_E_DISTRO_NOT_FOUND (stdout: There is no distribution with the "
                                        "supplied name.\r\n, stderr: Error code: Wsl/Service/WSL_E_DISTRO_NOT_FOUND, "
                                        "exit code: -1)"}));
    // Here the recorded program is wsl.exe, whereas shutdown's is wsl.
    EXPECT_EQ(tools.calls()[0].program, "wsl.exe");
}

TEST(KeepAlive, OnlyTheStartCounts) {
    FakeTools tools;
    tools.on_any("wsl").exit(1);
    // wsl exits 1, yet the result is a success: only the start of the background process is
    // judged.
    const auto r = start_keepalive_process("no such instance");
    EXPECT_TRUE(r.success);
    EXPECT_EQ(r.message, "Background process started for instance: no such instance");
    // Uses the same polling as the terminal test, since the call may be recorded late.
    for (int i = 0; i < 200 && tools.calls().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(tools.calls(),
              (std::vector<FakeCall>{{"wsl", {"-d", "no such instance", "--", "sleep", "infinity"}}}));
}

TEST(ShortOperations, StartFailuresWithoutWslOrPowerShell) {
    testing::TempDir empty;
    testing::ScopedEnv path("PATH", empty.path());
    testing::LogCapture capture;
    const auto shutdown = run_wsl_shutdown();
    EXPECT_TRUE(shutdown.message.starts_with("Error shutting down WSL - ")) << shutdown.message;
    // A start failure leaves shutdown's error_code empty, while keep-alive reports -1.
    EXPECT_FALSE(shutdown.error_code);
    EXPECT_TRUE(run_restart_computer().message.starts_with("Error executing restart command: "));
    EXPECT_TRUE(launch_instance_terminal("t", "tess", std::nullopt).message.starts_with("Failed to open terminal: "));
    EXPECT_TRUE(unregister_wsl_instance("t").message.starts_with("Error executing command: "));
    const auto keepalive = start_keepalive_process("t");
    EXPECT_TRUE(keepalive.message.starts_with("Failed to start background process: "));
    EXPECT_EQ(keepalive.error_code, -1);
    const auto lines = capture.summary();
    // Five operations give four lines because restart logs nothing, as its own test also expects.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_TRUE(lines[1].starts_with("ERROR wsl: Failed to open terminal for instance 't' as user 'tess': "));
    EXPECT_TRUE(lines[2].starts_with("ERROR wsl: Error executing delete command for WSL instance 't': "));
    EXPECT_TRUE(lines[3].starts_with("ERROR wsl: Failed to start background process for instance 't': "));
}

}  // namespace
}  // namespace tessnode::wsl
