// Starting an instance with its keep-alive process, and terminating it.
#include "worker_support.hpp"
#include "wsl/workers/workers.hpp"

namespace tessnode::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class InstanceStartTest : public WorkerTest {
protected:
    // The keep-alive call the start worker makes, a sleep infinity inside the instance, which the
    // fake answers only after its pause.
    FakeRule keep_alive() { return tools.on("wsl", {"-d", "tessnode", "--", "sleep", "infinity"}); }
};

TEST_F(InstanceStartTest, KeepAliveStillRunningAfterThePauseIsAStart) {
    // Ends long after the check, whatever code it ends with then.
    keep_alive().pause(5000).exit(1);
    // The worker still ends ok, and the completion reports exit_code 0 and its own message rather
    // than the tool's code.
    ASSERT_TRUE(wsl::instance_start_worker(rec.app, "tessnode").ok());
    EXPECT_THAT(events(),
                ElementsAre(R"(wsl_start_started {"instance_name":"tessnode"})",
                            R"(wsl_start_output "Starting and persisting WSL instance: tessnode")",
                            R"(wsl_start_output "Instance started and will remain active")",
                            R"(wsl_start_output "WSL instance is now running and persistent")",
                            R"(wsl_start_complete {"exit_code":0,"instance_name":"tessnode","message":"Successfully started and activated WSL instance: tessnode","success":true})"));
    // A successful start writes no log line.
    EXPECT_THAT(log_lines(logs), IsEmpty());
}

TEST_F(InstanceStartTest, KeepAliveThatEndedWithinThePauseIsAFailedStart) {
    // Ended with 0 well before the check: the check comes only after the pause, and the code is not reported.
    keep_alive().pause(200).exit(0);
    // The early end is reported as exit_code -1 with a fixed message, the same for any code the
    // process ended with.
    ASSERT_TRUE(wsl::instance_start_worker(rec.app, "tessnode").ok());
    EXPECT_THAT(events(),
                ElementsAre(R"(wsl_start_started {"instance_name":"tessnode"})",
                            R"(wsl_start_output "Starting and persisting WSL instance: tessnode")",
                            R"(wsl_start_output "Instance started and will remain active")",
                            R"(wsl_start_error "WSL instance failed to start properly")",
                            R"(wsl_start_complete {"exit_code":-1,"instance_name":"tessnode","message":"Failed to start WSL instance","success":false})"));
    // The failure is also logged once, at ERROR, with the instance name.
    EXPECT_THAT(log_lines(logs), ElementsAre("ERROR wsl: WSL instance tessnode failed to start properly"));
}

class InstanceTerminateTest : public WorkerTest {
protected:
    FakeRule terminate() { return tools.on("wsl", {"--terminate", "tessnode"}); }
    // Builds the completion event with its keys in alphabetical order, the order in which
    // nlohmann::json's default object type keeps them, so it matches the worker's payload text.
    static std::string complete(bool success, int code, const std::string& message) {
        return "wsl_terminate_complete " +
               nlohmann::json({{"exit_code", code}, {"instance_name", "tessnode"}, {"message", message}, {"success", success}})
                   .dump();
    }
};

TEST_F(InstanceTerminateTest, NonZeroExitIsReportedWithTheToolsCode) {
    // The tool's own -1 goes into both exit_code and the message text.
    terminate().reply_stdout("stopping\n").reply_stderr("There is no distribution with the supplied name.\n").exit(-1);
    ASSERT_TRUE(wsl::instance_terminate_worker(rec.app, "tessnode").ok());
    EXPECT_THAT(events(), ElementsAre(R"(wsl_terminate_started {"instance_name":"tessnode"})",
                                      R"(wsl_terminate_output "Terminating WSL instance: tessnode")",
                                      R"(wsl_terminate_output "stopping")",
                                      R"(wsl_terminate_error "There is no distribution with the supplied name.")",
                                      complete(false, -1, "Failed to terminate WSL instance with exit code: -1")));
    // A failed terminate writes no log line, unlike a failed start.
    EXPECT_THAT(log_lines(logs), IsEmpty());
}

TEST_F(InstanceTerminateTest, LineThatIsNotUtf8EndsItsStreamWithOneError) {
    // UTF-16LE passes as text with zero characters; the invalid line stops standard output only.
    terminate()
        .reply_stdout_utf16("OK\n")
        .reply_stdout("\xff broken\nnever sent\n")
        .reply_stderr("still read\n")
        .exit(0);
    // Exit 0 makes the completion a success, whatever happened to the reading of standard output.
    ASSERT_TRUE(wsl::instance_terminate_worker(rec.app, "tessnode").ok());
    // UTF-16LE "OK\n" is O 0 K 0 LF 0, so the first line is "O\0K\0"; the zero byte left over
    // starts the next line, which the \xff makes invalid, and "never sent" after it is not read,
    // while standard error is read on its own.
    EXPECT_THAT(events(), ElementsAre(R"(wsl_terminate_started {"instance_name":"tessnode"})",
                                      R"(wsl_terminate_output "Terminating WSL instance: tessnode")",
                                      R"(wsl_terminate_output "O\u0000K\u0000")",
                                      R"(wsl_terminate_error "Error reading stdout: the output is not valid UTF-8")",
                                      R"(wsl_terminate_error "still read")",
                                      complete(true, 0, "Successfully terminated WSL instance: tessnode")));
}

}  // namespace
}  // namespace tessnode::testing
