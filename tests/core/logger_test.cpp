/*
 * Pins down the logging layer's visible output: the exact text of a formatted line, the wording of
 * WSL-operation and installation-step result lines, the level threshold, the filter for the HTTP
 * client's own records, per-category file routing under concurrent writers, and size-based
 * rotation. The formatting tests pass a fixed instant built by at() to format_log_line. The
 * result-line tests compare LogCapture summaries of the form "LEVEL category: message". The
 * routing test installs a global configuration and must call reset after every writer has joined
 * and before it reads the files back.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "logger.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"

namespace tessnode {
namespace {

using std::chrono::milliseconds;
using std::chrono::sys_days;

// Builds the instant from calendar fields through sys_days, which counts system_clock days, so the
// fields are read as UTC. The extra part adds sub-second time: at(2025, 3, 7, 9, 5, 3, 42ms) reads
// as 09:05:03.042.
std::chrono::system_clock::time_point at(int y, unsigned m, unsigned d, int h, int min, int s,
                                         std::chrono::microseconds extra = {}) {
    using namespace std::chrono;
    return sys_days{year{y} / month{m} / day{d}} + hours{h} + minutes{min} + seconds{s} + extra;
}

TEST(LogLineFormat, BracketsTimeLevelTargetThenMessage) {
    // The third Record field never shows in the line. The target is written as given, between the
    // level and the closing bracket, and the message follows "] ".
    const logging::Record r{logging::Level::Info, "tessnode::wsl", "m", "Shutting down WSL"};
    EXPECT_EQ(format_log_line(r, at(2025, 3, 7, 9, 5, 3, milliseconds(42))),
              "[2025-03-07 09:05:03.042 INFO tessnode::wsl] Shutting down WSL");
}

TEST(LogLineFormat, MillisecondsAreTruncatedAndLevelsKeepTheirWidth) {
    const logging::Record warn{logging::Level::Warn, "tessnode::general", "m", "a\nb"};
    // 999600 µs is 999.6 ms and shows as .999, so it is cut down, not rounded up to 1000 (which
    // would carry into the seconds). The newline inside the message is written raw, not escaped.
    EXPECT_EQ(format_log_line(warn, at(2025, 12, 31, 23, 59, 9, std::chrono::microseconds(999600))),
              "[2025-12-31 23:59:09.999 WARN tessnode::general] a\nb");
    const logging::Record err{logging::Level::Error, "t", "m", ""};
    // WARN keeps four letters and ERROR five, with no padding. An empty message still leaves the
    // space after the bracket.
    EXPECT_EQ(format_log_line(err, at(2025, 1, 2, 0, 0, 0, milliseconds(5))),
              "[2025-01-02 00:00:00.005 ERROR t] ");
}

TEST(ResultLines, WslOperationAndInstallationStep) {
    testing::LogCapture capture;
    // A success drops the error text it was given. A missing instance is written as N/A.
    log_wsl_operation("delete_wsl_instance", std::nullopt, true, 0, "ignored on success");
    // A failure is logged at ERROR with "operation failed" wording, and a missing error becomes
    // "Unknown error".
    log_wsl_operation("export_tnd_identity", std::string_view("tessnode"), false, 12, std::nullopt);
    log_installation_step("WSL Installation", true, 7, std::nullopt);
    log_installation_step("WSL Rootfs Import", false, 3, std::string_view("boom"));
    EXPECT_EQ(capture.summary(),
              (std::vector<std::string>{
                  "INFO wsl: WSL operation: delete_wsl_instance | Instance: N/A | Status: SUCCESS | Duration: 0ms",
                  "ERROR wsl: WSL operation failed: export_tnd_identity | Instance: tessnode | Status: FAILED | Duration: 12ms | Error: Unknown error",
                  "INFO installation: Installation step completed: WSL Installation | Status: SUCCESS | Duration: 7ms",
                  "ERROR installation: Installation step failed: WSL Rootfs Import | Status: FAILED | Duration: 3ms | Error: boom",
              }));
}

TEST(ResultLines, LevelWarnDropsInfoButKeepsErrors) {
    // With the threshold at Warn, successful result lines are dropped along with plain info,
    // because they are logged at INFO. The failed step is logged at ERROR and passes.
    testing::LogCapture capture(logging::Level::Warn);
    log_info(LogCategory::general, "dropped");
    log_wsl_operation("op", std::nullopt, true, 1, std::nullopt);
    log_installation_step("step", true, 1, std::nullopt);
    log_warn(LogCategory::general, "kept");
    log_installation_step("step", false, 1, std::nullopt);
    EXPECT_EQ(capture.summary(),
              (std::vector<std::string>{
                  "WARN general: kept",
                  "ERROR installation: Installation step failed: step | Status: FAILED | Duration: 1ms | Error: Unknown error",
              }));
}

TEST(NetworkClientFilter, DropsOnlyTheHttpClientsOwnRecords) {
    // The filter returns false to drop a record: only targets that begin with the full prefix are
    // dropped. A shorter piece of the prefix, or an empty target, is kept.
    EXPECT_FALSE(network_client_log_filter(std::string(kHttpClientLogPrefix) + "::connect"));
    EXPECT_TRUE(network_client_log_filter("tessnode::wsl"));
    EXPECT_TRUE(network_client_log_filter(kHttpClientLogPrefix.substr(0, 3)));
    EXPECT_TRUE(network_client_log_filter(""));
}

// A record goes to the file whose prefix its target starts with, once, whole; others go nowhere.
TEST(LoggingFacility, RoutesByTargetPrefixAndKeepsLinesWhole) {
    testing::TempDir dir;
    logging::Config config;
    config.formatter = [](const logging::Record& r) { return format_log_line(r); };
    config.global_filter = network_client_log_filter;
    for (const auto category : {LogCategory::wsl, LogCategory::installation, LogCategory::general}) {
        const std::string prefix(log_target(category));
        // substr(10) strips the first ten characters of each category target, so the files are
        // named wsl.log, installation.log and general.log, the names read back below.
        auto sink = logging::open_file_sink(dir.file(prefix.substr(10) + ".log"));
        ASSERT_TRUE(sink.ok());
        // Each entry pairs a predicate over the record's target with a sink. The lambda copies
        // prefix because it outlives this loop iteration.
        config.targets.push_back({[prefix](std::string_view t) { return t.starts_with(prefix); }, sink.value()});
    }
    logging::configure(std::move(config));

    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // Odd t writes to wsl and even t to general. Each thread writes 500 lines of 200 copies of
        // its own letter (a to d), so each file should get 2 × 500 = 1000 lines.
        threads.emplace_back([t] {
            for (int i = 0; i < 500; ++i) {
                log_info(t % 2 ? LogCategory::wsl : LogCategory::general, std::string(200, char('a' + t)));
            }
        });
    }
    for (auto& th : threads) th.join();
    // Neither of these targets may reach a file: the check below looks for "nowhere" in both
    // files.
    logging::dispatch({logging::Level::Info, "framework::window", "x", "nowhere"});
    logging::dispatch({logging::Level::Info, std::string(kHttpClientLogPrefix) + "::tessnode::wsl", "x", "nowhere"});
    logging::reset();

    for (const char* name : {"wsl.log", "general.log"}) {
        const std::string text = testing::read_file(dir.file(name));
        std::size_t lines = 0, pos = 0;
        // Counts newline characters, one per written line.
        while ((pos = text.find('\n', pos)) != std::string::npos) {
            ++lines;
            ++pos;
        }
        EXPECT_EQ(lines, 1000u) << name;
        EXPECT_EQ(text.find("nowhere"), std::string::npos);
        // Every line is one writer's 200 letters after the bracketed head.
        for (std::size_t start = 0; start < text.size();) {
            const auto end = text.find('\n', start);
            // The body starts after the first "] " of the line. If two writers interleaved inside
            // a line, it would mix letters or change length and fail the check.
            const auto body = text.substr(text.find("] ", start) + 2, end - text.find("] ", start) - 2);
            ASSERT_EQ(body, std::string(200, body[0]));
            start = end + 1;
        }
    }
    // Nothing was routed to installation, so its file holds no text.
    EXPECT_EQ(testing::read_file(dir.file("installation.log")), "");
}

TEST(LogRotation, MovesAsideOnlyStrictlyLargerFiles) {
    testing::TempDir dir;
    const std::uint64_t limit = 10485760;
    // The log for base name "app.wsl.log" is "app.wsl.log.log". A file of exactly limit bytes must
    // stay in place.
    dir.write("app.wsl.log.log", std::string(limit, 'x'));
    ASSERT_TRUE(logging::rotate_if_larger(dir.path(), "app.wsl.log", limit).ok());
    EXPECT_EQ(testing::read_file(dir.file("app.wsl.log.log")).size(), limit);

    dir.write("app.wsl.log.log", std::string(limit + 1, 'y'));
    // One byte over the limit moves the file to base_<stamp>.log, and no new file is left at the
    // plain name.
    ASSERT_TRUE(logging::rotate_if_larger(dir.path(), "app.wsl.log", limit).ok());
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) names.push_back(e.path().filename().string());
    ASSERT_EQ(names.size(), 1u);
    EXPECT_TRUE(names[0].starts_with("app.wsl.log_")) << names[0];
    EXPECT_TRUE(names[0].ends_with(".log")) << names[0];
    // The stamp comes from the current time here, so only its shape is compared, by length against
    // a sample name.
    EXPECT_EQ(names[0].size(), std::string("app.wsl.log_2025-03-01_08-15-00.log").size());
}

TEST(LogRotation, StampIsUtcAndAnExistingStampedFileBecomesBak) {
    testing::TempDir dir;
    const auto when = at(2025, 3, 1, 8, 15, 0);
    dir.write("app.wsl.log_2025-03-01_08-15-00.log", "older");
    dir.write("app.wsl.log_2025-03-01_08-15-00.log.bak", "oldest");
    dir.write("app.wsl.log.log", std::string(11, 'n'));
    // 11 bytes exceed the limit of 10. At 08:15:00 UTC the stamped name already exists, so that
    // file moves to .bak (replacing "oldest") before the current log takes the stamped name.
    ASSERT_TRUE(logging::rotate_if_larger(dir.path(), "app.wsl.log", 10, when).ok());
    EXPECT_EQ(testing::read_file(dir.file("app.wsl.log_2025-03-01_08-15-00.log")), std::string(11, 'n'));
    EXPECT_EQ(testing::read_file(dir.file("app.wsl.log_2025-03-01_08-15-00.log.bak")), "older");
    EXPECT_FALSE(std::filesystem::exists(dir.file("app.wsl.log.log")));
}

}  // namespace
}  // namespace tessnode
