// The node installer run: the token decides the outcome, and the token never reaches a log line.
#include <cstdio>
#include <cstdlib>

#include "worker_support.hpp"
#include "wsl/workers/workers.hpp"

namespace tessnode::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::Contains;

// Builds the wsl argument vector that runs a command as root in the instance named tessnode
// through bash -c, so each fake rule matches the exact arguments the worker passes for the
// tessnode instance.
std::vector<std::string> as_root(const std::string& command) {
    return {"-d", "tessnode", "--user", "root", "--", "bash", "-c", command};
}

// Notes, for every output event, whether its log line had been written already.
class LogOrderWindow final : public wsl::Window {
public:
    // Keeps a reference to the LogCapture, so the capture must outlive the window; in these tests
    // both belong to the same fixture.
    LogOrderWindow(std::shared_ptr<RecordingWindow> inner, const LogCapture& logs) : inner_(std::move(inner)), logs_(logs) {}
    // Rebuilds the message the worker would log for an output or error event, with node tokens
    // masked, and scans every line captured so far. For payload "Node Token: Abc123" it looks for
    // "TND install output [tessnode]: Node Token: [hidden]".
    bool emit(std::string_view event, const nlohmann::json& payload) override {
        if (event == "tnd_install_output" || event == "tnd_install_error") {
            const std::string kind = event == "tnd_install_output" ? "TND install output" : "TND install error";
            const std::string wanted = kind + " [tessnode]: " + wsl::without_node_tokens(payload.get<std::string>());
            bool logged = false;
            for (const auto& line : logs_.lines()) logged = logged || line.message == wanted;
            // The entry is the raw payload, with " (logged first)" added only when the matching
            // log line already exists at the moment of sending.
            order.push_back(payload.get<std::string>() + (logged ? " (logged first)" : ""));
        }
        // Every event, checked or not, goes on to the recording window, so events() still sees the
        // full sequence.
        return inner_->emit(event, payload);
    }
    // One entry per output or error event, in the order they were sent.
    std::vector<std::string> order;

private:
    std::shared_ptr<RecordingWindow> inner_;
    const LogCapture& logs_;
};

// Hands the worker the same LogOrderWindow whatever label it asks for, and reports no data or log
// folder.
class OrderApp final : public wsl::ApplicationHandle {
public:
    explicit OrderApp(std::shared_ptr<LogOrderWindow> w) : w_(std::move(w)) {}
    std::shared_ptr<wsl::Window> get_window(std::string_view) const override { return w_; }
    std::optional<std::string> app_local_data_dir() const override { return std::nullopt; }
    std::optional<std::string> app_log_dir() const override { return std::nullopt; }

private:
    std::shared_ptr<LogOrderWindow> w_;
};

class TndInstallTest : public WorkerTest {
protected:
    FakeRule installer() { return tools.on("wsl", as_root(wsl::tnd_installer_command())); }
    FakeRule token() { return tools.on("wsl", as_root(std::string(wsl::kTokenCommand))); }
    // Registers the cleanup run and the log read; the log read's text "fetching\nno luck\n" is
    // what reaches the last error line of the failure test.
    void cleanup_and_log_read() {
        tools.on("wsl", as_root(std::string(wsl::kInstallerCleanupCommand))).exit(0);
        tools.on("wsl", as_root(std::string(wsl::kInstallerLogReadCommand))).reply_stdout("fetching\nno luck\n").exit(0);
    }
};

TEST_F(TndInstallTest, InstallerCommandIsFixedAroundTheBuiltInAddress) {
    // Pins the whole installer command text, so any change to the shell line shows up here.
    EXPECT_EQ(wsl::tnd_installer_command(),
              "export SKIP_FS_CONFIG=1 && curl -fsSL " + std::string(wsl::installer_script_url) +
                  " -o /tmp/install.sh || { echo 'curl failed with exit code $?'; cat /tmp/install.sh > "
                  "/root/install.curl.log; exit 1; } && bash /tmp/install.sh > /root/install.bash.log 2>&1; echo "
                  "'curl exit code: 0' > /root/install.exit.log; echo 'bash exit code: $?' >> /root/install.exit.log");
    EXPECT_TRUE(wsl::installer_script_url.starts_with("https://"));
}

// The installer exits 7, yet the token command finds a token, so the outcome is success and
// exit_code 7 is only reported.
TEST_F(TndInstallTest, TokenFoundEndsInSuccessAndTheTokenStaysOutOfTheLog) {
    // The installer's own lines go to its log file; this one printed its token on standard output too.
    installer().reply_stdout("step 1\nNode Token: Abc123\n  ").reply_stderr("warn: x\n").exit(7);
    // The token comes from the separate token command, not from the installer's standard output.
    token().reply_stdout("Abc123\n").exit(0);
    cleanup_and_log_read();
    auto window = std::make_shared<LogOrderWindow>(rec.window, logs);
    ASSERT_TRUE(wsl::tnd_service_install_worker(std::make_shared<OrderApp>(window), "tessnode").ok());

    // Standard output lines come first, then standard error lines. The whitespace-only piece "  "
    // after the last newline is still sent as a line, and the closing messages are sent without a
    // log line.
    EXPECT_THAT(events(),
                ElementsAre(R"(tnd_install_started {"instance_name":"tessnode"})",
                            R"(tnd_install_output "Starting Tessary Node installation...")", R"(tnd_install_output "step 1")",
                            R"(tnd_install_output "Node Token: Abc123")", R"(tnd_install_output "  ")",
                            R"(tnd_install_error "warn: x")", R"(tnd_install_output "Node Token extracted: Abc123")",
                            R"(tnd_install_output "Installation completed successfully!")",
                            R"(tnd_install_complete {"exit_code":7,"instance_name":"tessnode","node_token":"Abc123","success":true})"));
    // Each of the installer's lines is logged before it is sent; the rest at the end is not logged.
    EXPECT_THAT(window->order, ElementsAre("Starting Tessary Node installation...", "step 1 (logged first)",
                                           "Node Token: Abc123 (logged first)", "  ", "warn: x (logged first)",
                                           "Node Token extracted: Abc123", "Installation completed successfully!"));
    // The token is logged as [hidden], the whitespace-only line is not logged, and standard error
    // is logged at ERROR level.
    EXPECT_THAT(log_lines(logs),
                ElementsAre("INFO installation: TND install output [tessnode]: step 1",
                            "INFO installation: TND install output [tessnode]: Node Token: [hidden]",
                            "ERROR installation: TND install error [tessnode]: warn: x",
                            "INFO installation: Node token successfully retrieved for instance: tessnode",
                            "INFO installation: Installation log files deleted successfully for instance: tessnode",
                            "INFO installation: TND installation completed successfully for instance: tessnode"));
    // No log line holds the token anywhere in its text, not only in the masked line.
    EXPECT_THAT(log_lines(logs), Not(Contains(HasSubstr("Abc123"))));
    // On success exactly three runs happen, and the installer log is never read.
    EXPECT_EQ(tools.calls(), (std::vector<FakeCall>{{"wsl", as_root(wsl::tnd_installer_command())},
                                                    {"wsl", as_root(std::string(wsl::kTokenCommand))},
                                                    {"wsl", as_root(std::string(wsl::kInstallerCleanupCommand))}}));
}

// The installer exits 1 and the token command exits 1, so the result is failure with
// logs_available set, and the installer's log text goes into our log.
TEST_F(TndInstallTest, NoTokenEndsInFailureWithTheInstallerLogInOurLog) {
    // The single standard output line is both sent and logged, as shown in the expected events and
    // log lines below.
    installer().reply_stdout("curl failed with exit code 22\n").exit(1);
    token().exit(1);
    cleanup_and_log_read();
    ASSERT_TRUE(wsl::tnd_service_install_worker(rec.app, "tessnode").ok());
    EXPECT_THAT(events(),
                ElementsAre(R"(tnd_install_started {"instance_name":"tessnode"})",
                            R"(tnd_install_output "Starting Tessary Node installation...")",
                            R"(tnd_install_output "curl failed with exit code 22")",
                            R"(tnd_install_complete {"error":"TND installation failed - no node token found. Check logs for details.","exit_code":1,"instance_name":"tessnode","logs_available":true,"success":false})"));
    // The last log line carries the log read's full output, newlines included.
    EXPECT_THAT(log_lines(logs),
                ElementsAre("INFO installation: TND install output [tessnode]: curl failed with exit code 22",
                            "ERROR installation: Node token retrieval failed for instance: tessnode",
                            "ERROR installation: TND installation failed for instance tessnode - no node token found",
                            "ERROR installation: Installation log content for instance tessnode: fetching\nno luck\n"));
    // The logs stay in the instance for a later look.
    EXPECT_EQ(tools.calls().back(), (FakeCall{"wsl", as_root(std::string(wsl::kInstallerLogReadCommand))}));
}

// The token command itself, run by bash over a log file of the test's own.
TEST(TndTokenCommand, TakesTheLastTokenAndOnlyItsLettersAndDigits) {
    // The check needs a grep that accepts -P; where there is none the test is skipped rather than
    // failed.
    if (std::system("command -v grep >/dev/null && echo x | grep -P x >/dev/null") != 0) GTEST_SKIP() << "no grep -P";
    struct Case {
        std::string log;
        std::string token;
        std::string as_logged;  // what our log would show of the same text
    };
    // First case: the last of two tokens wins, and masking hides both. Second: only the leading
    // letters and digits "abc" are taken, and masking leaves "-def". Third: an empty token and a
    // token with no space after the colon both give empty output, and masking changes nothing.
    const std::vector<Case> cases = {
        {"start\nNode Token: first1\nmore\nNode Token: Second2\nend\n", "Second2",
         "start\nNode Token: [hidden]\nmore\nNode Token: [hidden]\nend\n"},
        {"xx Node Token: abc-def\n", "abc", "xx Node Token: [hidden]-def\n"},
        {"Node Token: \nNode Token:xyz\n", "", "Node Token: \nNode Token:xyz\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.log);
        TempDir dir;
        const std::string log = dir.write("install.bash.log", c.log);
        std::string command(wsl::kTokenCommand);
        // Swaps the 22-character path "/root/install.bash.log" for the test's file; if the command
        // lacked that path, find would return npos and replace would throw.
        command.replace(command.find("/root/install.bash.log"), 22, log);
        const std::string out = dir.file("out");
        TempDir script_dir;
        const std::string script = script_dir.write("run.sh", command + " > " + out + "\n");
        // bash must exit 0 in every case, including the third one where nothing is found.
        ASSERT_EQ(std::system(("bash " + script).c_str()), 0);
        std::string got = read_file(out);
        // Only one trailing newline is dropped before the comparison.
        if (!got.empty() && got.back() == '\n') got.pop_back();
        EXPECT_EQ(got, c.token);
        // Extraction and masking are checked on the same text, so the two stay in step.
        EXPECT_EQ(wsl::without_node_tokens(c.log), c.as_logged);
    }
}

}  // namespace
}  // namespace tessnode::testing
