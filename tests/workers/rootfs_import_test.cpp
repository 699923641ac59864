// Importing the image as a new instance, writing its /etc/wsl.conf and stopping it once.
#include <filesystem>

#include "platform/host/paths.hpp"
#include "worker_support.hpp"
#include "wsl/workers/workers.hpp"

namespace tessnode::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
namespace fs = std::filesystem;

// Builds the argument list for the configuration call, which runs wsl_conf_command() as root in
// tessnode2 through bash -c. The rules and the expected call lists both use it, so they stay
// identical.
std::vector<std::string> conf_args() {
    return {"-d", "tessnode2", "--user", "root", "--", "bash", "-c", wsl::wsl_conf_command()};
}

// Fixture for the single-run import tests. The image file holds plain text, and only its path
// appears in the expected calls and events.
class RootfsImportTest : public WorkerTest {
protected:
    std::string image = data_dir.write("image.tar.gz", "not really an image");
    // When no install location is passed, the expected instance folder is
    // <data_dir>/wsl/tessnode2.
    std::string default_dir = host::join_path(host::join_path(data_dir.path(), "wsl"), "tessnode2");
    // Matches only the exact import call for folder dir, which asks for WSL version 2. Callers
    // chain the reply and the exit code onto the returned rule.
    FakeRule import_rule(const std::string& dir) {
        return tools.on("wsl", {"--import", "tessnode2", dir, image, "--version", "2"});
    }
    // nlohmann::json keeps object keys sorted by default, so dump() always gives instance_name
    // before rootfs_path, whatever order the initializer uses.
    std::string started() const {
        return "wsl_import_started " + nlohmann::json({{"instance_name", "tessnode2"}, {"rootfs_path", image}}).dump();
    }
    // Sorted keys give the order exit_code, instance_name, rootfs_path, success in the dumped
    // text.
    std::string complete(bool success, int code) const {
        return "wsl_import_complete " + nlohmann::json({{"exit_code", code},
                                                         {"instance_name", "tessnode2"},
                                                         {"rootfs_path", image},
                                                         {"success", success}})
                                            .dump();
    }
};

TEST_F(RootfsImportTest, ConfiguresAndStopsTheNewInstance) {
    // The reply is UTF-16 with CRLF line ends. Each line arrives as its own wsl_import_output
    // event without the \r, and the blank middle line becomes an empty string.
    import_rule(default_dir).reply_stdout_utf16("Import in progress...\r\n\r\nThe operation completed successfully.\r\n").exit(0);
    tools.on("wsl", conf_args()).exit(0);
    tools.on("wsl", {"--terminate", "tessnode2"}).exit(0);

    // With no install location (std::nullopt), the worker imports into default_dir.
    ASSERT_TRUE(wsl::rootfs_import_worker(rec.app, "tessnode2", image, std::nullopt).ok());
    EXPECT_THAT(events(),
                ElementsAre(started(), R"(wsl_import_output "Import in progress...")", R"(wsl_import_output "")",
                            R"(wsl_import_output "The operation completed successfully.")",
                            R"(wsl_import_output "WSL import completed successfully, configuring wsl.conf...")",
                            R"(wsl_import_output "wsl.conf configured successfully, restarting instance...")",
                            R"(wsl_import_output "Instance restarted successfully, wsl.conf configuration applied!")",
                            complete(true, 0)));
    // The order matters: import, then the wsl.conf write, then terminate so the instance picks up
    // the new file.
    EXPECT_EQ(tools.calls(), (std::vector<FakeCall>{{"wsl", {"--import", "tessnode2", default_dir, image, "--version", "2"}},
                                                    {"wsl", conf_args()},
                                                    {"wsl", {"--terminate", "tessnode2"}}}));
    EXPECT_THAT(log_lines(logs), ElementsAre("INFO wsl: Successfully configured wsl.conf for instance: tessnode2",
                                             "INFO wsl: Successfully restarted instance tessnode2 to apply wsl.conf"));
    // The default instance folder did not exist before the run, so the run is expected to create
    // it.
    EXPECT_TRUE(fs::is_directory(host::path_from_utf8(default_dir)));
    // The block of 91 characters goes inside the single quotes; echo adds the last line end.
    EXPECT_EQ(wsl::kWslConfBlock.size(), 91u);
    // The >> appends to any existing /etc/wsl.conf instead of overwriting it. The single quotes
    // keep the embedded newlines literal for bash.
    EXPECT_EQ(wsl::wsl_conf_command(),
              "echo '\n[automount]\nenabled=false\nmountFsTab=true\n\n[interop]\nenabled=true\nappendWindowsPath=false\n' "
              ">> /etc/wsl.conf");
}

TEST_F(RootfsImportTest, FailedImportIsExplainedOnlyByItsOwnLines) {
    // The import writes one stderr line and exits with -1.
    import_rule(default_dir).reply_stderr_utf16("The distribution name already exists.\r\n").exit(-1);
    // The worker still returns ok; the failure is reported only through events.
    ASSERT_TRUE(wsl::rootfs_import_worker(rec.app, "tessnode2", image, std::nullopt).ok());
    EXPECT_THAT(events(), ElementsAre(started(), R"(wsl_import_error "The distribution name already exists.")",
                                      complete(false, -1)));
    // Only the import was called: after a failed import there is no configuration and no
    // terminate.
    EXPECT_EQ(tools.calls().size(), 1u);
    EXPECT_THAT(log_lines(logs), IsEmpty());
}

// A failed configuration or a failed stop still leaves the completion at success true with
// exit_code 0. The trouble shows only as extra lines and log entries.
TEST(RootfsImport, ConfigurationTroubleLeavesASuccessfulImportSuccessful) {
    struct Case {
        int conf_code;
        int stop_code;
        std::vector<std::string> tail;  // events after the import's own lines, before the completion
        std::vector<std::string> logs;
    };
    // Case one: the configuration exits 2, and its stderr text appears in both the error event and
    // the ERROR log. Case two: the configuration succeeds and terminate exits 1, which gives an
    // output line and a WARN log, not an error.
    const std::vector<Case> cases = {
        {2, 0,
         {R"(wsl_import_output "WSL import completed successfully, configuring wsl.conf...")",
          R"(wsl_import_error "Failed to configure wsl.conf: read-only\n")"},
         {"ERROR wsl: Failed to configure wsl.conf for instance tessnode2: read-only\n"}},
        {0, 1,
         {R"(wsl_import_output "WSL import completed successfully, configuring wsl.conf...")",
          R"(wsl_import_output "wsl.conf configured successfully, restarting instance...")",
          R"(wsl_import_output "wsl.conf configured, but restart failed - configuration will apply on next start")"},
         {"INFO wsl: Successfully configured wsl.conf for instance: tessnode2",
          "WARN wsl: Failed to restart instance tessnode2 but wsl.conf was configured"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.conf_code);
        // Each case gets a fresh WorkerWorld, so rules, calls and logs from the other case do not
        // leak in.
        WorkerWorld w;
        const std::string img = w.data_dir.write("image.tar.gz", "x");
        const std::string dir = host::join_path(host::join_path(w.data_dir.path(), "wsl"), "tessnode2");
        w.tools.on("wsl", {"--import", "tessnode2", dir, img, "--version", "2"}).exit(0);
        // Both cases reply "read-only\n" on stderr, but the text surfaces only when the
        // configuration exits nonzero.
        w.tools.on("wsl", conf_args()).reply_stderr("read-only\n").exit(c.conf_code);
        w.tools.on("wsl", {"--terminate", "tessnode2"}).exit(c.stop_code);
        ASSERT_TRUE(wsl::rootfs_import_worker(w.rec.app, "tessnode2", img, std::nullopt).ok());
        auto lines = w.rec.window->lines();
        // The window holds the started line, then the tail, then the completion, hence tail size +
        // 2.
        ASSERT_EQ(lines.size(), c.tail.size() + 2);
        // Drops the first and last lines so that only the tail is compared.
        EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.end() - 1), c.tail);
        EXPECT_EQ(lines.back(), "wsl_import_complete " + nlohmann::json({{"exit_code", 0},
                                                                          {"instance_name", "tessnode2"},
                                                                          {"rootfs_path", img},
                                                                          {"success", true}})
                                                             .dump());
        EXPECT_EQ(log_lines(w.logs), c.logs);
        // A configuration that failed is not followed by a stop.
        EXPECT_EQ(w.tools.calls().size(), c.conf_code == 0 ? 3u : 2u);
    }
}

// With a location given, the folder is <location>/tessnode2. Here it already exists before the
// run, and the import still goes ahead in it. The folder name contains a space, yet it still
// travels as one argument.
TEST_F(RootfsImportTest, InstallLocationGivenHoldsTheInstanceFolderAndAnExistingOneIsReused) {
    const std::string location = data_dir.file("D Nodes");
    const std::string dir = host::join_path(location, "tessnode2");
    fs::create_directories(host::path_from_utf8(dir));
    // Exit code 1 with no output gives only the started and completion events, with no error line
    // in between.
    import_rule(dir).exit(1);
    ASSERT_TRUE(wsl::rootfs_import_worker(rec.app, "tessnode2", image, location).ok());
    EXPECT_THAT(events(), ElementsAre(started(), complete(false, 1)));
}

// Each case fails a check before wsl is started. The run ends with exactly started, one error and
// a completion carrying exit_code -1, plus one ERROR log line.
TEST(RootfsImport, EarlyFailuresEndTheRunBeforeAnyChild) {
    TempDir dir;
    const std::string image = dir.write("image.tar.gz", "x");
    const std::string a_file = dir.write("plain-file", "x");
    struct Case {
        std::optional<std::string> data_dir;
        std::optional<std::string> location;
        std::string rootfs;
        std::string error;
    };
    const std::vector<Case> cases = {
        {std::nullopt, std::nullopt, image, "Could not determine local config directory"},
        {dir.path(), a_file, image,
         "Failed to create install directory " + host::join_path(a_file, "tessnode2") + ": Not a directory (os error 20)"},
        {dir.path(), std::nullopt, dir.file("missing.tar.gz"), "Rootfs file does not exist: " + dir.file("missing.tar.gz")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        FakeTools tools;
        LogCapture logs;
        // A std::nullopt data directory is what drives the first case.
        RecordingSetup rec(c.data_dir);
        ASSERT_TRUE(wsl::rootfs_import_worker(rec.app, "tessnode2", c.rootfs, c.location).ok());
        // The expected lines are built with nlohmann::json, so the paths are escaped and the keys
        // sorted exactly as the worker's dump() does.
        const nlohmann::json names = {{"instance_name", "tessnode2"}, {"rootfs_path", c.rootfs}};
        nlohmann::json done = names;
        done["exit_code"] = -1;
        done["success"] = false;
        EXPECT_THAT(rec.window->lines(), ElementsAre("wsl_import_started " + names.dump(),
                                                     "wsl_import_error " + nlohmann::json(c.error).dump(),
                                                     "wsl_import_complete " + done.dump()));
        EXPECT_THAT(log_lines(logs), ElementsAre("ERROR wsl: " + c.error));
        // No child process was started in any case.
        EXPECT_THAT(tools.calls(), IsEmpty());
    }
}

}  // namespace
}  // namespace tessnode::testing
