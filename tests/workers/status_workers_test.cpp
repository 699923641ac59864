// The three workers over `wsl.exe --status`: availability, the status stream and diagnostics.
#include "worker_support.hpp"
#include "wsl/workers/workers.hpp"

namespace tessnode::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Adds nothing to WorkerTest; it exists so that TEST_F can name this group.
class StatusWorkersTest : public WorkerTest {};

// Only the exit code decides the result, and standard output is never read. Success gives a fixed
// message with no exit_code key. Failure puts the stderr text verbatim (including \r\n) into the
// message, and the log adds " (exit code: N)".
TEST(StatusWorkers, AvailabilityByExitCode) {
    struct Case {
        std::int32_t code;
        std::string stderr_text;
        std::string stdout_text;
        std::string event;
        std::vector<std::string> logs;
    };
    const std::vector<Case> cases = {
        {0, "ignored", "not looked at\n",
         R"(wsl_available_complete {"message":"WSL is available on this system","success":true})", {}},
        {50, "WSL is off\r\n", "not looked at\n",
         R"(wsl_available_complete {"exit_code":50,"message":"WSL not available or not properly configured: WSL is off\r\n","success":false})",
         {"ERROR wsl: WSL not available or not properly configured: WSL is off\r\n (exit code: 50)"}},
        // Nothing on either stream leaves the message ending in ": ".
        {-444, "", "",
         R"(wsl_available_complete {"exit_code":-444,"message":"WSL not available or not properly configured: ","success":false})",
         {"ERROR wsl: WSL not available or not properly configured:  (exit code: -444)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        WorkerWorld w;
        // Standard error is UTF-16 and gets decoded. Standard output is plain bytes, which this
        // worker ignores.
        w.tools.on("wsl", {"--status"}).reply_stderr_utf16(c.stderr_text).reply_stdout(c.stdout_text).exit(c.code);
        ASSERT_TRUE(wsl::wsl_availability_check_worker(w.rec.app).ok());
        EXPECT_THAT(w.rec.window->lines(), ElementsAre(c.event));
        EXPECT_EQ(log_lines(w.logs), c.logs);
    }
}

// The message is chosen by exit code: 0 gives stdout as is, even when empty; 50 and 2143878910
// give fixed texts; -444 gives stdout, a blank line, then stderr ("out\n" + "\n" + "err\n"); any
// other code gives "WSL error: " plus stderr.
TEST(StatusWorkers, StatusStreamMessageByExitCode) {
    struct Case {
        std::int32_t code;
        std::string out, err, message;
    };
    const std::vector<Case> cases = {
        {0, "Default Version: 2\nKernel: 5.15\n", "", "Default Version: 2\nKernel: 5.15\n"},
        {0, "", "", ""},
        {50, "x\n", "", "WSL is not enabled on this system"},
        {2143878910, "x\n", "", "Virtual Machine Platform is not enabled"},
        {-444, "out\n", "err\n", "out\n\nerr\n"},
        {7, "x\n", "boom\n", "WSL error: boom\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        WorkerWorld w;
        w.tools.on("wsl", {"--status"}).reply_stdout(c.out).reply_stderr(c.err).exit(c.code);
        ASSERT_TRUE(wsl::wsl_status_check_worker(w.rec.app).ok());
        const auto evs = w.rec.window->events();
        ASSERT_FALSE(evs.empty());
        // Only the last event is checked, and "success" is true only for code 0.
        EXPECT_EQ(evs.back().line(), "wsl_status_complete " + nlohmann::json({{"exit_code", c.code},
                                                                               {"message", c.message},
                                                                               {"success", c.code == 0}})
                                                                  .dump());
    }
}

// Output and error chunks are interleaved here, yet every output line is sent before any error
// line. The line that is not valid UTF-8 is dropped, and CRLF ends are cut.
TEST_F(StatusWorkersTest, StatusStreamSendsAllOutputBeforeErrorsAndSkipsBrokenLines) {
    tools.on("wsl", {"--status"})
        .reply_stdout("first\n")
        .reply_stderr("warning one\n")
        .reply_stdout("\xff\xfe broken\r\nsecond\r\n")
        .reply_stderr("warning two")
        .exit(-444);
    ASSERT_TRUE(wsl::wsl_status_check_worker(rec.app).ok());
    // "warning two" had no line end, yet it still counts as a line and gains "\n" in the message.
    EXPECT_THAT(events(),
                ElementsAre(R"(wsl_status_output "first")", R"(wsl_status_output "second")",
                            R"(wsl_status_error "warning one")", R"(wsl_status_error "warning two")",
                            R"(wsl_status_complete {"exit_code":-444,"message":"first\nsecond\n\nwarning one\nwarning two\n","success":false})"));
    EXPECT_THAT(log_lines(logs), IsEmpty());
}

// Each of the codes 50, 2143878910 and -444 marks one feature off. Any other nonzero code, such as
// 1, marks none off but still fails and includes the fix commands. Only code 0 sets fix_commands
// and error_code to null.
TEST(StatusWorkers, DiagnosticsMarkOneFeaturePerCode) {
    const std::string fix =
        R"({"enable_vm_platform":"dism.exe /online /enable-feature /featurename:VirtualMachinePlatform /all /norestart","enable_wsl":"dism.exe /online /enable-feature /featurename:Microsoft-Windows-Subsystem-Linux /all /norestart"})";
    // Both marks end in a space, which separates them from the word that follows.
    const std::string ok = "\u2713 ", off = "\u2717 ";
    struct Case {
        std::int32_t code;
        std::vector<std::string> features;
        std::string complete;
    };
    const std::vector<Case> cases = {
        {0, {ok + "Enabled", ok + "Enabled", ok + "Available"},
         R"({"diagnostics":{"fix_commands":null,"kernel_missing":false,"vm_platform_enabled":true,"wsl_enabled":true},"error_code":null,"message":"Default Version: 2\n","success":true})"},
        {50, {off + "Disabled", ok + "Enabled", ok + "Available"},
         R"({"diagnostics":{"fix_commands":)" + fix +
             R"(,"kernel_missing":false,"vm_platform_enabled":true,"wsl_enabled":false},"error_code":50,"message":"problem\n","success":false})"},
        {2143878910, {ok + "Enabled", off + "Disabled", ok + "Available"},
         R"({"diagnostics":{"fix_commands":)" + fix +
             R"(,"kernel_missing":false,"vm_platform_enabled":false,"wsl_enabled":true},"error_code":2143878910,"message":"problem\n","success":false})"},
        {-444, {ok + "Enabled", ok + "Enabled", off + "Missing/Outdated"},
         R"({"diagnostics":{"fix_commands":)" + fix +
             R"(,"kernel_missing":true,"vm_platform_enabled":true,"wsl_enabled":true},"error_code":-444,"message":"problem\n","success":false})"},
        {1, {ok + "Enabled", ok + "Enabled", ok + "Available"},
         R"({"diagnostics":{"fix_commands":)" + fix +
             R"(,"kernel_missing":false,"vm_platform_enabled":true,"wsl_enabled":true},"error_code":1,"message":"problem\n","success":false})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        WorkerWorld w;
        // wsl.exe prints UTF-16LE; standard output counts on success, standard error otherwise.
        w.tools.on("wsl", {"--status"}).reply_stdout_utf16("Default Version: 2\n").reply_stderr_utf16("problem\n").exit(c.code);
        ASSERT_TRUE(wsl::diagnostics_worker(w.rec.app).ok());
        // The event order is the same for every code: started with null, the checking line, the
        // three feature lines, then the completion.
        EXPECT_THAT(w.rec.window->lines(),
                    ElementsAre("diagnostics_started null", R"(diagnostics_output "Checking WSL status...")",
                                "diagnostics_output \"WSL Feature: " + c.features[0] + "\"",
                                "diagnostics_output \"VM Platform: " + c.features[1] + "\"",
                                "diagnostics_output \"WSL Kernel: " + c.features[2] + "\"",
                                "diagnostics_complete " + c.complete));
    }
}

}  // namespace
}  // namespace tessnode::testing
