// Each worker when a command it runs does not answer within its limit: the family's error with the
// did-not-answer text, a failed completion, nothing run after it, and a log line naming the command.
#include <functional>

#include "worker_support.hpp"
#include "wsl/process.hpp"
#include "wsl/records.hpp"
#include "wsl/time_limits.hpp"
#include "wsl/workers/workers.hpp"

namespace tessnode::testing {
namespace {

using nlohmann::json;
using wsl::TimeLimit;

// The did-not-answer text the WSL commands report; the virtualization case expects the PowerShell
// text instead.
const std::string kText(wsl::kWslDidNotAnswer);

// The argument list that runs a shell command as root inside an instance, matching the way the
// workers build it.
std::vector<std::string> as_root(const std::string& instance, std::string command) {
    return {"-d", instance, "--user", "root", "--", "bash", "-c", std::move(command)};
}
// Renders an event as the recording window stores it: the name, a space, and the compact JSON
// payload.
std::string event(const std::string& name, const json& payload) { return name + " " + payload.dump(); }

// One worker, the command that hangs in it, and what must follow when that command reaches its
// limit.
struct Case {
    const char* title;
    TimeLimit limit;  // of the command that hangs
    // Sets the scenario up, the command that hangs last; `image` is a file in the data folder.
    std::function<void(FakeTools&, const std::string& image)> scenario;
    // Runs the worker; the image path lets the import cases pass a file that exists.
    std::function<wsl::WorkerEnd(const wsl::AppHandle&, const std::string& image)> run;
    // The expected events, built from the image path where a payload contains it.
    std::function<std::vector<std::string>(const std::string& image)> events;
    std::size_t calls;  // the hanging one last
};

// Makes gtest print a case by its title instead of by its raw bytes.
void PrintTo(const Case& c, std::ostream* out) { *out << c.title; }

class WorkerWithoutAnswer : public ::testing::TestWithParam<Case> {};

TEST_P(WorkerWithoutAnswer, FailsWithTheTextAndRunsNothingAfter) {
    const Case& c = GetParam();
    // A fresh world per case, so fake tools, recording app, logs and data folder are never shared
    // between cases.
    WorkerWorld w;
    const std::string image = w.data_dir.write("image.tar.gz", "not really an image");
    // Long enough for the commands before the hanging one to answer on a loaded machine.
    const wsl::ScopedTimeLimitScale scale(c.limit, std::chrono::milliseconds(2000));
    c.scenario(w.tools, image);
    // Calls not matched by the scenario exit 0, so the commands before the hanging one succeed and
    // the worker reaches it.
    w.tools.otherwise().exit(0);

    // The worker itself ends ok: a command that hangs is reported through events, not as a worker
    // error.
    ASSERT_TRUE(c.run(w.rec.app, image).ok());
    EXPECT_EQ(w.rec.window->lines(), c.events(image));

    // The last call is the one that hung (its limit line names it): nothing was run after it.
    const std::vector<FakeCall> calls = w.tools.calls();
    // The count includes the hanging call, so one call more would mean the worker went on after
    // the limit.
    ASSERT_EQ(calls.size(), c.calls);
    // One child ended at its limit, and it is the last one started. (A child started after it
    // could be ended before it recorded its call: the limits after it are scaled down too.)
    std::vector<std::string> limit_lines;
    for (const std::string& line : w.logs.summary()) {
        // Only the time-limit warnings are counted; other log lines do not matter here.
        if (line.starts_with("WARN wsl: Ended after its time limit")) limit_lines.push_back(line);
    }
    ASSERT_EQ(limit_lines.size(), 1u);
    // The warning holds the command text of the last recorded call, so the call that reached its
    // limit is the one that hung.
    EXPECT_NE(limit_lines[0].find(wsl::command_text(calls.back().program, calls.back().args)), std::string::npos);
}

// Makes the matched call never answer, so only the worker's limit ends it.
void hangs(FakeRule rule) { rule.hang(); }

// Import events: started with the instance and the path, the given progress lines, the
// did-not-answer error, and a failed completion with -1; the progress lines show how far the
// import got.
std::vector<std::string> import_events(const std::string& image, std::vector<std::string> outputs) {
    std::vector<std::string> out{event("wsl_import_started", {{"instance_name", "tessnode2"}, {"rootfs_path", image}})};
    for (const auto& o : outputs) out.push_back(event("wsl_import_output", o));
    out.push_back(event("wsl_import_error", kText));
    out.push_back(event("wsl_import_complete",
                        {{"exit_code", -1}, {"instance_name", "tessnode2"}, {"rootfs_path", image}, {"success", false}}));
    return out;
}

// The install events when it ends before the token is read: started, one progress line, the error,
// and a failed completion that carries the text again as "error".
std::vector<std::string> install_ended_early() {
    return {event("tnd_install_started", {{"instance_name", "tessnode"}}),
            event("tnd_install_output", "Starting Tessary Node installation..."), event("tnd_install_error", kText),
            event("tnd_install_complete",
                  {{"error", kText}, {"exit_code", -1}, {"instance_name", "tessnode"}, {"success", false}})};
}

// Matches the installer call by the curl text in its script, whatever else the script holds.
const auto kInstaller = [](FakeTools& t) { return t.on_containing("wsl", {"curl -fsSL"}); };
// Matches the token read, run as root in tessnode.
const auto kToken = [](FakeTools& t) { return t.on("wsl", as_root("tessnode", std::string(wsl::kTokenCommand))); };

// The completion carries a default diagnostics record holding the standard fix commands, with
// error_code -1 and the text as its message; the three check lines are sent even though wsl
// --status hung.
std::vector<std::string> diagnostics_events() {
    wsl::WslDiagnostics d;
    d.fix_commands = wsl::FixCommands::standard();
    // diagnostics_started has no payload, which dumps as null.
    return {"diagnostics_started null", event("diagnostics_output", "Checking WSL status..."),
            event("diagnostics_output", "WSL Feature: \xE2\x9C\x93 Enabled"),
            event("diagnostics_output", "VM Platform: \xE2\x9C\x93 Enabled"),
            event("diagnostics_output", "WSL Kernel: \xE2\x9C\x93 Available"),
            event("diagnostics_complete", {{"diagnostics", wsl::wsl_diagnostics_to_value(d)},
                                           {"error_code", -1},
                                           {"message", kText},
                                           {"success", false}})};
}

// Each case names the limit of its hanging command; the last lambda makes each case's title its
// test name.
INSTANTIATE_TEST_SUITE_P(
    EachWorker, WorkerWithoutAnswer,
    ::testing::Values(
        Case{"availability", TimeLimit::WslStatus, [](FakeTools& t, auto&) { hangs(t.on("wsl", {"--status"})); },
             [](auto& app, auto&) { return wsl::wsl_availability_check_worker(app); },
             [](auto&) { return std::vector{event("wsl_available_complete", {{"message", kText}, {"success", false}})}; }, 1},
        Case{"diagnostics", TimeLimit::WslStatus, [](FakeTools& t, auto&) { hangs(t.on("wsl", {"--status"})); },
             [](auto& app, auto&) { return wsl::diagnostics_worker(app); }, [](auto&) { return diagnostics_events(); }, 1},
        Case{"status", TimeLimit::WslStatus, [](FakeTools& t, auto&) { hangs(t.on("wsl", {"--status"})); },
             [](auto& app, auto&) { return wsl::wsl_status_check_worker(app); },
             [](auto&) {
                 // The status check sends no started event, only the error and a failed
                 // completion.
                 return std::vector{event("wsl_status_error", kText),
                                    event("wsl_status_complete",
                                          {{"exit_code", -1}, {"message", kText}, {"success", false}})};
             }, 1},
        Case{"virtualization", TimeLimit::PowerShell, [](FakeTools& t, auto&) { hangs(t.on_any("powershell")); },
             [](auto& app, auto&) { return wsl::virtualization_check_worker(app); },
             [](auto&) {
                 // The virtualization check sends a single completion that carries its own
                 // did-not-answer text.
                 return std::vector{event("virtualization_complete",
                                          {{"message", wsl::kPowerShellDidNotAnswer}, {"success", false}})};
             }, 1},
        Case{"wsl_install", TimeLimit::WslInstall,
             [](FakeTools& t, auto&) { hangs(t.on("wsl", {"--install", "--no-distribution"}).reply_stdout("Downloading\n")); },
             [](auto& app, auto&) { return wsl::wsl_install_worker(app); },
             [](auto&) {
                 // Output sent before the hang is still delivered, ahead of the error.
                 return std::vector{event("wsl_install_output", "Downloading"), event("wsl_install_error", kText),
                                    event("wsl_install_complete", {{"exit_code", -1}, {"success", false}})};
             }, 1},
        Case{"kernel_update", TimeLimit::KernelUpdate, [](FakeTools& t, auto&) { hangs(t.on("wsl", {"--update"})); },
             [](auto& app, auto&) { return wsl::wsl_kernel_update_worker(app); },
             [](auto&) {
                 return std::vector{event("wsl_update_error", kText),
                                    event("wsl_update_complete", {{"exit_code", -1}, {"success", false}})};
             }, 1},
        Case{"import", TimeLimit::Import, [](FakeTools& t, auto&) { hangs(t.on_prefix("wsl", {"--import"})); },
             [](auto& app, auto& image) { return wsl::rootfs_import_worker(app, "tessnode2", image, std::nullopt); },
             [](auto& image) { return import_events(image, {}); }, 1},
        Case{"import_wsl_conf", TimeLimit::InstanceCommand,
             [](FakeTools& t, auto&) {
                 // Registered without a reply; the events show that the worker goes past the
                 // import to the wsl.conf step.
                 t.on_prefix("wsl", {"--import"});
                 hangs(t.on("wsl", as_root("tessnode2", wsl::wsl_conf_command())));
             },
             [](auto& app, auto& image) { return wsl::rootfs_import_worker(app, "tessnode2", image, std::nullopt); },
             [](auto& image) {
                 return import_events(image, {"WSL import completed successfully, configuring wsl.conf..."});
             }, 2},
        Case{"import_stop", TimeLimit::Terminate,
             [](FakeTools& t, auto&) {
                 t.on_prefix("wsl", {"--import"});
                 t.on("wsl", as_root("tessnode2", wsl::wsl_conf_command()));
                 // The restart's terminate call hangs, so the limit that applies is Terminate's
                 // and three calls are made in all.
                 hangs(t.on("wsl", {"--terminate", "tessnode2"}));
             },
             [](auto& app, auto& image) { return wsl::rootfs_import_worker(app, "tessnode2", image, std::nullopt); },
             [](auto& image) {
                 return import_events(image, {"WSL import completed successfully, configuring wsl.conf...",
                                              "wsl.conf configured successfully, restarting instance..."});
             }, 3},
        Case{"data_image", TimeLimit::DataImage, [](FakeTools& t, auto&) { hangs(t.on_containing("wsl", {"mkfs"})); },
             [](auto& app, auto&) { return wsl::docker_data_image_worker(app, "tessnode", 250); },
             [](auto&) {
                 // The whole setup is one call, matched on mkfs in its script, so the count stays
                 // 1.
                 return std::vector{
                     event("docker_data_started", {{"instance_name", "tessnode"}, {"size_gb", 250}}),
                     event("docker_data_output", "Creating 250GB Docker data image..."),
                     event("docker_data_error", kText),
                     event("docker_data_complete",
                           {{"exit_code", -1}, {"instance_name", "tessnode"}, {"size_gb", 250}, {"success", false}})};
             }, 1},
        Case{"node_installer", TimeLimit::NodeInstaller, [](FakeTools& t, auto&) { hangs(kInstaller(t)); },
             [](auto& app, auto&) { return wsl::tnd_service_install_worker(app, "tessnode"); },
             [](auto&) { return install_ended_early(); }, 1},
        Case{"token_read", TimeLimit::InstanceCommand,
             [](FakeTools& t, auto&) {
                 // The installer answers and the token read hangs; the events are the same as when
                 // the installer itself hangs, and there are two calls.
                 kInstaller(t);
                 hangs(kToken(t));
             },
             [](auto& app, auto&) { return wsl::tnd_service_install_worker(app, "tessnode"); },
             [](auto&) { return install_ended_early(); }, 2},
        // The token is read by then: the user gets it, the log files stay.
        Case{"installer_clean_up", TimeLimit::InstanceCommand,
             [](FakeTools& t, auto&) {
                 kInstaller(t);
                 kToken(t).reply_stdout("a1B2c3\n");
                 // The clean-up hangs after the token has come back: no error event is sent and
                 // the install reports success with the token, while the limit warning still names
                 // the clean-up call.
                 hangs(t.on("wsl", as_root("tessnode", std::string(wsl::kInstallerCleanupCommand))));
             },
             [](auto& app, auto&) { return wsl::tnd_service_install_worker(app, "tessnode"); },
             [](auto&) {
                 return std::vector{event("tnd_install_started", {{"instance_name", "tessnode"}}),
                                    event("tnd_install_output", "Starting Tessary Node installation..."),
                                    event("tnd_install_output", "Node Token extracted: a1B2c3"),
                                    event("tnd_install_output", "Installation completed successfully!"),
                                    event("tnd_install_complete", {{"exit_code", 0},
                                                                   {"instance_name", "tessnode"},
                                                                   {"node_token", "a1B2c3"},
                                                                   {"success", true}})};
             }, 3},
        Case{"terminate", TimeLimit::Terminate, [](FakeTools& t, auto&) { hangs(t.on("wsl", {"--terminate", "tessnode"})); },
             [](auto& app, auto&) { return wsl::instance_terminate_worker(app, "tessnode"); },
             [](auto&) {
                 // Terminate reports the text twice, as its error event and as the completion's
                 // message.
                 return std::vector{event("wsl_terminate_started", {{"instance_name", "tessnode"}}),
                                    event("wsl_terminate_output", "Terminating WSL instance: tessnode"),
                                    event("wsl_terminate_error", kText),
                                    event("wsl_terminate_complete", {{"exit_code", -1},
                                                                     {"instance_name", "tessnode"},
                                                                     {"message", kText},
                                                                     {"success", false}})};
             }, 1}),
    [](const auto& info) { return std::string(info.param.title); });

}  // namespace
}  // namespace tessnode::testing
