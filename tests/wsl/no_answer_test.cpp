// The short operations when their child does not answer within its limit: the user is told what
// happened and what helps, the log names the command.
#include <gtest/gtest.h>

#include <functional>

#include "support/fake_tool.hpp"
#include "support/log_capture.hpp"
#include "wsl/identity.hpp"
#include "wsl/process.hpp"
#include "wsl/short_operations.hpp"
#include "wsl/time_limits.hpp"
#include "wsl/wslconfig.hpp"

namespace tessnode::wsl {
namespace {

// Runs each short operation while its child program never answers, and checks three things: the
// serialized CommandResult, exactly one Warn line naming the command that was run, and the
// operation's own Error line when it writes one. Each Case pairs an operation with the time limit
// it is bound by, the program to make hang, and the message and Error line it must produce. The
// test shortens that limit, makes every call of the program hang and runs the operation. It then
// reads the fake's single recorded call and the captured log.
struct Case {
    const char* title;
    TimeLimit limit;
    const char* program;
    std::function<CommandResult()> run;
    std::string_view message;
    std::string error_line;  // the operation's own Error line, "" for none
};

// Lets gtest print a failing case by its title rather than as the bytes of the struct.
void PrintTo(const Case& c, std::ostream* out) { *out << c.title; }

class ShortOperationWithoutAnswer : public ::testing::TestWithParam<Case> {};

TEST_P(ShortOperationWithoutAnswer, TellsTheUserAndNamesTheCommand) {
    const Case& c = GetParam();
    testing::FakeTools tools;
    testing::LogCapture capture;
    // Holds the case's limit at 2000 ms for this test's scope, so the hanging child is given up on
    // quickly.
    const ScopedTimeLimitScale scale(c.limit, std::chrono::milliseconds(2000));
    // Every call of the program, whatever its arguments, is left without an answer.
    tools.on_any(c.program).hang();

    const CommandResult result = c.run();
    // error_code is null because a child ended at its limit never exits with a code of its own.
    EXPECT_EQ(serialize_command_result(result),
              R"({"success":false,"message":")" + std::string(c.message) + R"(","error_code":null,"diagnostics":null})");

    // One call only: the operation does not start its child again after the limit.
    ASSERT_EQ(tools.calls().size(), 1u);
    const testing::FakeCall call = tools.calls()[0];
    std::vector<std::string> limit_lines, error_lines;
    for (const std::string& line : capture.summary()) {
        // The Warn line is matched on the command text built from the recorded program and
        // arguments, so it checks what was really run.
        if (line.starts_with("WARN wsl: ") && line.find(command_text(call.program, call.args)) != std::string::npos) {
            limit_lines.push_back(line);
        }
        if (line.starts_with("ERROR ")) error_lines.push_back(line);
    }
    EXPECT_EQ(limit_lines.size(), 1u);
    // Restart has an empty error_line, so for it no Error line at all may appear.
    EXPECT_EQ(error_lines, c.error_line.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.error_line});
}

// These are std::string copies so that the expected Error lines below can be built with +.
const std::string kWsl(kWslDidNotAnswer);
const std::string kPowerShell(kPowerShellDidNotAnswer);

// Export and import identity run PowerShell, yet they report the WSL message under the wsl target;
// wslconfig reports the PowerShell message under installation.
INSTANTIATE_TEST_SUITE_P(
    EachOperation, ShortOperationWithoutAnswer,
    ::testing::Values(
        Case{"shutdown", TimeLimit::Shutdown, "wsl", run_wsl_shutdown, kWslDidNotAnswer, "ERROR wsl: " + kWsl},
        Case{"restart", TimeLimit::PowerShell, "powershell", run_restart_computer, kPowerShellDidNotAnswer, ""},
        Case{"unregister", TimeLimit::Unregister, "wsl", [] { return unregister_wsl_instance("ghost"); },
             kWslDidNotAnswer, "ERROR wsl: Error executing delete command for WSL instance 'ghost': " + kWsl},
        Case{"export_identity", TimeLimit::IdentityCopy, "powershell",
             [] { return export_identity_from_instance("tessnode", "C:\\keys"); }, kWslDidNotAnswer,
             "ERROR wsl: Error executing export command for instance 'tessnode': " + kWsl},
        Case{"import_identity", TimeLimit::IdentityCopy, "powershell",
             [] { return import_identity_into_instance("tessnode", "C:\\keys\\tnd.ident"); }, kWslDidNotAnswer,
             "ERROR wsl: Error executing copy command for WSL instance 'tessnode': " + kWsl},
        Case{"wslconfig", TimeLimit::PowerShell, "powershell", [] { return write_wslconfig_resources(8, 0); },
             kPowerShellDidNotAnswer, "ERROR installation: " + kPowerShell}),
    [](const auto& info) { return std::string(info.param.title); });

}  // namespace
}  // namespace tessnode::wsl
