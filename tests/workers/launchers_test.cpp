// The launchers' answers, and the rules every worker follows whatever its operation.
#ifndef _WIN32
#include <sys/resource.h>
#include <unistd.h>
#endif

#include <fstream>

#include "all_workers.hpp"
#include "worker_support.hpp"
#include "lib/command_bodies.hpp"
#include "wsl/launchers.hpp"
#include "wsl/records.hpp"

namespace tessnode::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// One launcher, called with the app alone, and the message it must answer with.
struct LauncherCase {
    std::string name;
    std::function<wsl::CommandResult(wsl::AppHandle)> launch;
    std::string message;
};

TEST(Launchers, AnswerAtOnceWithWhatWasStarted) {
    using namespace wsl;
    // Launchers with more arguments are wrapped, so the messages show which arguments reach the
    // answer: the import answer names "tessnode2" and the image path but not the folder
    // "D:\\Nodes".
    const std::vector<LauncherCase> cases = {
        {"availability", spawn_wsl_availability_check, "WSL availability check started in background"},
        {"virtualization", spawn_virtualization_check, "Virtualization check started in background"},
        {"status", spawn_wsl_status_check, "WSL status check started in background"},
        {"diagnostics", spawn_diagnostics, "WSL diagnostics started in background"},
        {"install", spawn_wsl_install, "WSL installation started in background"},
        {"update", spawn_wsl_kernel_update, "WSL kernel update started in background"},
        {"import", [](AppHandle a) { return spawn_rootfs_import(a, "tessnode2", "C:\\img.tar.gz", "D:\\Nodes"); },
         "WSL import started for instance: tessnode2 from C:\\img.tar.gz"},
        {"docker_data", [](AppHandle a) { return spawn_docker_data_image(a, "tessnode2", 250); },
         "Docker data image creation started for instance: tessnode2"},
        {"tnd_install", [](AppHandle a) { return spawn_tnd_service_install(a, "tessnode2"); },
         "TND service installation started in background for: tessnode2"},
        {"tnd_checks", [](AppHandle a) { return spawn_tnd_service_checks(a, {"a", "b"}); },
         "TND service check started in background"},
        {"start", [](AppHandle a) { return spawn_instance_start(a, "tessnode2"); },
         "Starting WSL instance tessnode2 with persistent mode..."},
        {"terminate", [](AppHandle a) { return spawn_instance_terminate(a, "tessnode2"); },
         "Terminating WSL instance tessnode2 in background..."},
    };
    // Without a window "main" the workers stop at once, so nothing runs behind the answers.
    const auto app = std::make_shared<RecordingApp>(nullptr, std::nullopt);
    for (const LauncherCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The answer comes straight from the launcher; on success, error_code and diagnostics stay
        // empty.
        const CommandResult answer = c.launch(app);
        EXPECT_TRUE(answer.success);
        EXPECT_EQ(answer.message, c.message);
        EXPECT_FALSE(answer.error_code.has_value());
        EXPECT_FALSE(answer.diagnostics.has_value());
    }
    // Serialization writes the four fields in this order and writes empty optionals as null, which
    // is the shape the caller receives.
    EXPECT_EQ(serialize_command_result(spawn_wsl_install(app)),
              R"({"success":true,"message":"WSL installation started in background","error_code":null,"diagnostics":null})");
}

class LauncherRunTest : public WorkerTest {};

TEST_F(LauncherRunTest, WorkerRunsOnItsOwnThreadWithItsOwnCopies) {
    // The 200 ms pause keeps the worker busy after the block below has ended, so it can only use a
    // copy of the name made at launch.
    tools.on("wsl", {"--terminate", "tessnode7"}).pause(200).reply_stdout("done\n").exit(0);
    {
        // The launcher's argument is gone before the worker uses it.
        std::string name = "tessnode7";
        // The name is passed while it is still intact.
        const auto answer = wsl::spawn_instance_terminate(rec.app, name);
        // Overwrites the caller's string in place; the events still show "tessnode7", so the
        // worker held its own copy.
        name.assign(name.size(), 'x');
        EXPECT_TRUE(answer.success);
    }
    // The launcher returned before the worker ran, so the test waits for the completion event
    // before reading the events.
    ASSERT_TRUE(rec.window->wait_for_complete());
    EXPECT_THAT(events(), ElementsAre(R"(wsl_terminate_started {"instance_name":"tessnode7"})",
                                      R"(wsl_terminate_output "Terminating WSL instance: tessnode7")",
                                      R"(wsl_terminate_output "done")",
                                      R"(wsl_terminate_complete {"exit_code":0,"instance_name":"tessnode7","message":"Successfully terminated WSL instance: tessnode7","success":true})"));
}

TEST_F(LauncherRunTest, TwoCallsStartTwoWorkersUnderTheSameNames) {
    // Both launches match this one rule; exit 3 shows the code reaching each of the completions.
    tools.on("wsl", {"--update"}).pause(100).exit(3);
    EXPECT_TRUE(wsl::spawn_wsl_kernel_update(rec.app).success);
    EXPECT_TRUE(wsl::spawn_wsl_kernel_update(rec.app).success);
    // The same event name arrives twice, once per worker, so a second launch while the first is
    // still paused neither prevents nor replaces the first.
    ASSERT_TRUE(rec.window->wait_for("wsl_update_complete", 2));
    EXPECT_THAT(events(), ElementsAre(R"(wsl_update_complete {"exit_code":3,"success":false})",
                                      R"(wsl_update_complete {"exit_code":3,"success":false})"));
    // One tool call per worker.
    EXPECT_EQ(tools.calls().size(), 2u);
}

// No recording app of its own, because each case supplies an app with another label, or no app at
// all.
class NoMainWindowTest : public ::testing::Test {
protected:
    TempDir data_dir;
    FakeTools tools;
    LogCapture logs;
};

TEST_F(NoMainWindowTest, WorkerStartsNothingAndSendsNothing) {
    // Any call would succeed, so an empty call list shows that the workers started nothing rather
    // than that their calls failed.
    tools.otherwise().exit(0);
    // A real file, so the import worker has a rootfs that exists and the only thing missing is the
    // main window.
    const std::string image = data_dir.write("image.tar.gz", "x");
    const auto window = std::make_shared<RecordingWindow>();
    // A window under another label is no window "main".
    class OtherLabelApp final : public wsl::ApplicationHandle {
    public:
        explicit OtherLabelApp(std::shared_ptr<RecordingWindow> w, std::string dir) : w_(std::move(w)), dir_(std::move(dir)) {}
        // Hands out the window under "settings" only, so a worker asking for "main" gets nullptr.
        std::shared_ptr<wsl::Window> get_window(std::string_view label) const override {
            return label == "settings" ? w_ : nullptr;
        }
        // A real data folder, so a worker that asks for one gets it.
        std::optional<std::string> app_local_data_dir() const override { return dir_; }
        std::optional<std::string> app_log_dir() const override { return std::nullopt; }

    private:
        std::shared_ptr<RecordingWindow> w_;
        std::string dir_;
    };
    // Nor is there one without an application at all.
    const std::vector<wsl::AppHandle> apps = {std::make_shared<OtherLabelApp>(window, data_dir.path()), nullptr};
    // Each worker runs twice, once with a window under another label and once with a null app, and
    // both runs must end with the same error text.
    for (const NamedWorker& worker : all_workers(image)) {
        for (const wsl::AppHandle& app : apps) {
            SCOPED_TRACE(worker.name);
            const wsl::WorkerEnd end = worker.run(app);
            ASSERT_FALSE(end.ok());
            EXPECT_EQ(end.error().text, "Failed to get main window");
        }
    }
    // The window under "settings" got no event, so no worker fell back to a window under another
    // label.
    EXPECT_EQ(window->size(), 0u);
    EXPECT_THAT(tools.calls(), IsEmpty());
    EXPECT_THAT(log_lines(logs), IsEmpty());
}

class FailedSendTest : public WorkerTest {};

TEST_F(FailedSendTest, ChangesNeitherTheLaterEventsNorTheOutcome) {
    // One output line, one error line and exit 1 give five events: started, the worker's own
    // output line, "one", the error "two", and the failed completion.
    tools.on("wsl", {"--terminate", "tessnode"}).reply_stdout("one\n").reply_stderr("two\n").exit(1);
    ASSERT_TRUE(wsl::instance_terminate_worker(rec.app, "tessnode").ok());
    const std::vector<std::string> delivered = events();

    // Both ways a send can fail: the window answers false, or the window throws.
    for (const bool raise : {false, true}) {
        SCOPED_TRACE(raise ? "window throws" : "window answers false");
        RecordingSetup failing;
        failing.window->fail_sends(true);
        failing.window->throw_on_send(raise);
        ASSERT_TRUE(wsl::instance_terminate_worker(failing.app, "tessnode").ok());
        // The failing window still records each attempt, and the attempts equal the run in which
        // sends succeeded, so a failed send neither stops the later events nor changes the
        // outcome.
        EXPECT_EQ(failing.window->lines(), delivered);
    }
    EXPECT_EQ(delivered.size(), 5u);
}

#if !defined(_WIN32) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// The operating system refuses a new thread when the address space has no room for its stack.
// Runs the command body, so that its failure lines show too.
[[noreturn]] void launch_without_room_for_a_thread() {
    // No main window, so only the launch and its thread are exercised.
    const auto app = std::make_shared<RecordingApp>(nullptr, std::nullopt);
    LogCapture logs;
    std::ifstream statm("/proc/self/statm");
    // The first field of statm is the program's total size in pages.
    unsigned long long pages = 0;
    statm >> pages;
    // Pages times the page size gives the bytes already mapped.
    const rlim_t used = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE));
    // 1 << 20 bytes, 1 MiB, of room above what is mapped, set as both the soft and the hard limit;
    // the thread the body tries to start must not fit in that room.
    const rlimit limit{used + (1u << 20), used + (1u << 20)};
    setrlimit(RLIMIT_AS, &limit);
    const wsl::CommandResult answer = lib::commands::start_wsl_instance_with_streaming(app, "tessnode");
    // The answer and the masked log lines go to standard error, where EXPECT_EXIT matches them.
    std::string report = "answer: " + wsl::serialize_command_result(answer) + "\n";
    for (const std::string& line : log_lines(logs)) report += without_durations(line) + "\n";
    std::fputs(report.c_str(), stderr);
    // _Exit skips destructors and atexit handlers while the limit is in force; exit code 0 means
    // the answer was a failure, and 1 means the thread was started after all.
    std::_Exit(answer.success ? 1 : 0);
}
#endif

TEST(LauncherThreadDeathTest, NoThreadAnswersFailureWithTheSystemsText) {
#if defined(_WIN32)
    // Windows has no per-process address-space limit to take the room away (a job's memory limit
    // counts committed memory, which a new thread's stack hardly needs), and Wine keeps none.
    GTEST_SKIP() << "needs an address-space limit (setrlimit), which Windows does not have";
#elif defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "needs an address-space limit the sanitizers would not leave room for";
#else
    // The threadsafe style runs the test binary again for the child instead of forking a process
    // that may hold other threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A regular expression, so the parentheses are escaped; the text is the system's description
    // of the error the thread creation failed with.
    const std::string error = "Resource temporarily unavailable \\(os error 11\\)";
    // Expected on standard error: the failed answer, whose message is the system's text, then the
    // start line and two error lines, with Nms for the masked durations.
    EXPECT_EXIT(launch_without_room_for_a_thread(), ::testing::ExitedWithCode(0),
                "answer: \\{\"success\":false,\"message\":\"" + error +
                    "\",\"error_code\":null,\"diagnostics\":null\\}\n"
                    "INFO wsl: Starting WSL instance with streaming: tessnode\n"
                    "ERROR wsl: WSL operation failed: start_instance_streaming \\| Instance: tessnode \\| Status: "
                    "FAILED \\| Duration: Nms \\| Error: " + error + "\n"
                    "ERROR wsl: Failed to start WSL instance tessnode with streaming in Nms: " + error + "\n");
#endif
}

}  // namespace
}  // namespace tessnode::testing
