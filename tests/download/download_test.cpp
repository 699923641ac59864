// The image download against a loopback server: the command's checks, the worker's events and
// failure texts, and that only a complete body ever stands at the target.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "lib/command_bodies.hpp"
#include "platform/host/paths.hpp"
#include "platform/host/utf8.hpp"
#include "support/http_server.hpp"
#include "support/log_capture.hpp"
#include "support/recording_window.hpp"
#include "support/temp_dir.hpp"
#include "wsl/download.hpp"

namespace tessnode::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using namespace std::chrono_literals;

// 1,048,576 bytes.
constexpr std::uint64_t MiB = 1024 * 1024;

// Each test gets its own data folder, loopback server, log capture and recording app. rec,
// downloads and target are built from data_dir, which works because members are initialised in
// declaration order.
class DownloadTest : public ::testing::Test {
protected:
    TempDir data_dir;
    HttpServer server;
    LogCapture logs;
    RecordingSetup rec{data_dir.path()};
    std::string downloads = host::join_path(data_dir.path(), "downloads");
    std::string target = host::join_path(downloads, wsl::kRootfsFileName);

    wsl::CommandResult start(const std::string& path, host::HttpLimits limits = {}) {
        return wsl::start_rootfs_download(rec.app, wsl::DownloadSettings{server.url(path), limits});
    }
    // The expected event text is the event name, a space, and the payload dumped by
    // nlohmann::json, whose objects list keys in sorted order.
    std::string started_event(const std::string& path) const {
        return "rootfs_download_started " + nlohmann::json({{"filename", wsl::kRootfsFileName},
                                                            {"target_path", target},
                                                            {"url", server.url(path)}})
                                                .dump();
    }
    std::string failed_event(const std::string& error) const {
        return "rootfs_download_complete " +
               nlohmann::json({{"error", error}, {"file_path", ""}, {"success", false}}).dump();
    }
    std::string done_event() const {
        return "rootfs_download_complete " +
               nlohmann::json({{"error", ""}, {"file_path", target}, {"success", true}}).dump();
    }
    // Names in the downloads folder (the image and any temporary file beside it).
    std::vector<std::string> stored() const {
        std::vector<std::string> names;
        std::error_code ec;
        // Taking an error_code makes a missing downloads folder give an empty list instead of
        // throwing.
        for (const auto& entry : fs::directory_iterator(host::path_from_utf8(downloads), ec)) {
            names.push_back(host::path_to_utf8(entry.path().filename()));
        }
        return names;
    }
    std::optional<std::uint64_t> temporary_size() const {
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(host::path_from_utf8(downloads), ec)) {
            // Gives the size of the first .part file found, or nullopt when there is none or the
            // folder is missing.
            if (entry.path().extension() == ".part") return fs::file_size(entry.path(), ec);
        }
        return std::nullopt;
    }
    void make_file(const std::string& path, std::uint64_t size) const {
        fs::create_directories(host::path_from_utf8(downloads));
        { std::ofstream(host::path_from_utf8(path), std::ios::binary); }
        // The stream is closed by the inner scope first. resize_file then extends the empty file
        // with zero bytes to the given size.
        fs::resize_file(host::path_from_utf8(path), size);
    }
};

TEST_F(DownloadTest, BodyIsStreamedBesideTheTargetAndRenamedOnlyWhenWhole) {
    // One byte over 100 MiB, so the second call below counts the finished file as complete and
    // reuses it.
    const std::uint64_t size = 100 * MiB + 1;
    const std::uint64_t first = 90 * MiB;
    bool seen_streaming = false;
    server.route("/image", [&](HttpExchange& ex) {
        ex.send_head(200, "OK", {{"Content-Length", std::to_string(size)}});
        ex.send_pattern(0, first);
        // Most of the body is on disk, under its temporary name, before the rest is sent.
        seen_streaming = ex.wait_until(
            [&] { return temporary_size().value_or(0) + 4 * MiB >= first && !fs::exists(host::path_from_utf8(target)); },
            60s);
        ex.send_pattern(first, size - first);
    });
    const wsl::CommandResult answer = start("/image");
    EXPECT_TRUE(answer.success);
    EXPECT_EQ(answer.message, "Ubuntu rootfs download started");
    ASSERT_TRUE(rec.window->wait_for_complete(120s));
    EXPECT_THAT(rec.window->lines(), ElementsAre(started_event("/image"), done_event()));
    EXPECT_TRUE(seen_streaming);
    EXPECT_TRUE(file_holds_pattern(target, size));
    EXPECT_THAT(stored(), ElementsAre(std::string(wsl::kRootfsFileName)));
    EXPECT_THAT(logs.lines(), IsEmpty());

    // The next call finds it and answers with it, its completion sent before the answer.
    RecordingSetup again(data_dir.path());
    // The existing image is over the threshold, so no request is made: the server's count below
    // stays at 1, and the answer's message is the target path.
    const auto reused = wsl::start_rootfs_download(again.app, wsl::DownloadSettings{server.url("/image"), {}});
    EXPECT_THAT(again.window->lines(), ElementsAre(done_event()));
    EXPECT_TRUE(reused.success);
    EXPECT_EQ(reused.message, target);
    EXPECT_EQ(server.requests("/image"), 1);
}

TEST_F(DownloadTest, ReusedOnlyWhenStrictlyLargerThan100MiB) {
    struct Case {
        std::uint64_t size;
        bool reused;
    };
    // 104,857,600 bytes is exactly 100 × 1024 × 1024 and is not reused, one more byte is, and an
    // empty file is not. "/missing" has no route, so every case that is not reused starts a
    // download that then fails.
    for (const Case c : {Case{104'857'600, false}, Case{104'857'601, true}, Case{0, false}}) {
        SCOPED_TRACE(c.size);
        make_file(target, c.size);
        RecordingSetup r(data_dir.path());
        const auto answer = wsl::start_rootfs_download(r.app, wsl::DownloadSettings{server.url("/missing"), {}});
        // Sent on this thread, before the answer came back.
        const std::vector<std::string> at_answer = r.window->lines();
        EXPECT_TRUE(answer.success);
        EXPECT_FALSE(answer.error_code.has_value());
        if (c.reused) {
            EXPECT_THAT(at_answer, ElementsAre(done_event()));
            EXPECT_EQ(answer.message, target);
            EXPECT_EQ(fs::file_size(host::path_from_utf8(target)), c.size);
        } else {
            EXPECT_EQ(answer.message, "Ubuntu rootfs download started");
            ASSERT_TRUE(r.window->wait_for_complete());
            // The small file was deleted before the download, which then failed and left nothing.
            EXPECT_THAT(stored(), IsEmpty());
        }
    }
}

TEST_F(DownloadTest, NotFoundCreatesNoFile) {
    // A 10-byte file is below the reuse threshold.
    make_file(target, 10);
    const auto answer = start("/missing");
    // The command only starts the worker, so it answers success. The 404 comes through the
    // completion event and one ERROR log line with the same text.
    EXPECT_TRUE(answer.success);
    ASSERT_TRUE(rec.window->wait_for_complete());
    const std::string error = "HTTP request failed with status: 404 Not Found";
    EXPECT_THAT(rec.window->lines(), ElementsAre(started_event("/missing"), failed_event(error)));
    EXPECT_THAT(stored(), IsEmpty());
    EXPECT_EQ(logs.summary(), (std::vector<std::string>{"ERROR wsl: " + error}));
}

TEST_F(DownloadTest, BrokenOffBodiesLeaveNothingBehind) {
    struct Case {
        std::string path;
        host::HttpLimits limits;
        std::function<void(HttpExchange&)> answer;
        std::string error;  // a pattern
    };
    // Limits are given as response timeout first, body stall timeout second, as the two timeout
    // messages show.
    const std::vector<Case> cases = {
        {"/reset", {},
         [](HttpExchange& ex) {
             ex.send_head(200, "OK", {{"Content-Length", std::to_string(200 * MiB)}});
             // The reset comes after 105 MiB, past the reuse threshold, yet the incomplete body
             // must still leave nothing.
             ex.send_pattern(0, 105 * MiB);
             ex.reset();
         },
         "Failed to read response bytes: .+"},
        {"/short", {},
         [](HttpExchange& ex) {
             ex.send_head(200, "OK", {{"Content-Length", "5000"}});
             // The handler ends after 1000 of the 5000 announced bytes. The pattern allows an
             // empty detail after the colon.
             ex.send_pattern(0, 1000);
         },
         "Failed to read response bytes: .*"},
        {"/stall", {300s, 300ms},
         [](HttpExchange& ex) {
             ex.send_head(200, "OK", {{"Content-Length", "5000"}});
             ex.send_pattern(0, 1000);
             // Holds well past the 300 ms stall limit. The head was already sent, so the body
             // timeout applies.
             ex.hold(20s);
         },
         "Failed to read response bytes: Operation timed out: no body data for 300 ms"},
        {"/silent", {300ms, 300s}, [](HttpExchange& ex) { ex.hold(20s); },
         "Failed to download rootfs: Operation timed out: no response within 300 ms"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        server.route(c.path, c.answer);
        RecordingSetup r(data_dir.path());
        ASSERT_TRUE(wsl::start_rootfs_download(r.app, wsl::DownloadSettings{server.url(c.path), c.limits}).success);
        ASSERT_TRUE(r.window->wait_for_complete(60s));
        const auto events = r.window->events();
        // Exactly one started event and one completion.
        ASSERT_EQ(events.size(), 2u);
        const nlohmann::json& done = events[1].payload;
        EXPECT_FALSE(done["success"].get<bool>());
        EXPECT_EQ(done["file_path"], "");
        EXPECT_TRUE(std::regex_match(done["error"].get<std::string>(), std::regex(c.error))) << done["error"];
        EXPECT_THAT(stored(), IsEmpty());
    }
}

TEST_F(DownloadTest, SlowButSteadyBodyIsNotCutOff) {
    // Longer in total than the stall limit, never silent for that long.
    server.route("/slow", [](HttpExchange& ex) {
        ex.send_head(200, "OK", {{"Content-Length", "2000"}});
        // Ten 200-byte pieces 100 ms apart take about one second, longer than the 400 ms stall
        // limit, but no single gap reaches it. The stall timer must restart whenever data arrives
        // instead of bounding the whole body.
        for (int i = 0; i < 10; ++i) {
            ex.send_pattern(static_cast<std::uint64_t>(i) * 200, 200);
            std::this_thread::sleep_for(100ms);
        }
    });
    ASSERT_TRUE(start("/slow", {300s, 400ms}).success);
    ASSERT_TRUE(rec.window->wait_for_complete());
    EXPECT_THAT(rec.window->lines(), ElementsAre(started_event("/slow"), done_event()));
    EXPECT_TRUE(file_holds_pattern(target, 2000));
}

TEST_F(DownloadTest, RedirectIsFollowed) {
    server.route("/old", [&](HttpExchange& ex) {
        // The started event still reports the original "/old" address, not the redirect target.
        ex.send_head(302, "Found", {{"Location", server.url("/image")}, {"Content-Length", "0"}});
    });
    server.route("/image", [](HttpExchange& ex) {
        ex.send_head(200, "OK", {{"Content-Length", "1234"}});
        ex.send_pattern(0, 1234);
    });
    ASSERT_TRUE(start("/old").success);
    ASSERT_TRUE(rec.window->wait_for_complete());
    EXPECT_THAT(rec.window->lines(), ElementsAre(started_event("/old"), done_event()));
    EXPECT_TRUE(file_holds_pattern(target, 1234));
}

// Temporary files of downloads that a quit or a crash ended go when the next download starts: only
// this image's, and only those untouched for longer than the stall limit (a running download
// writes into its own more often than that).
TEST_F(DownloadTest, AbandonedTemporaryFilesAreRemovedWhenADownloadStarts) {
    const std::string image(wsl::kRootfsFileName);
    const auto now = fs::file_time_type::clock::now();
    struct Left {
        std::string name;
        std::chrono::minutes age;
        bool removed;
    };
    // A name the download makes is the image name, 16 lowercase hex digits and ".part". With the
    // stall limit set to 60 minutes below, only matching files older than that are removed.
    const std::vector<Left> left = {
        {image + ".0123456789abcdef.part", 120min, true},
        {image + ".00000000deadbeef.part", 24h, true},
        {image + ".fedcba9876543210.part", 0min, false},   // fresh: a download may be writing it
        {image + ".1111111111111111.part", 30min, false},  // within the stall limit
        {image + ".part", 120min, false},                  // not a name the download makes
        {image + ".AAAAAAAAAAAAAAAA.part", 120min, false},  // not a tag the download writes
        {"other.tar.gz.0123456789abcdef.part", 120min, false},
    };
    for (const Left& l : left) {
        const std::string path = host::join_path(downloads, l.name);
        make_file(path, 10);
        fs::last_write_time(host::path_from_utf8(path), now - l.age);
    }
    // A folder with a name the download would make must survive even when it is old.
    const std::string folder = host::join_path(downloads, image + ".2222222222222222.part");
    fs::create_directories(host::path_from_utf8(folder));
    std::error_code aged;  // Wine cannot date a folder; a fresh one is kept for that reason too
    fs::last_write_time(host::path_from_utf8(folder), now - 120min, aged);

    server.route("/image", [](HttpExchange& ex) {
        ex.send_head(200, "OK", {{"Content-Length", "100"}});
        ex.send_pattern(0, 100);
    });
    // The second limit, 60 minutes, is the stall limit that separates the 30-minute file from the
    // 120-minute ones.
    ASSERT_TRUE(start("/image", {300s, 60min}).success);
    ASSERT_TRUE(rec.window->wait_for_complete());
    EXPECT_THAT(rec.window->lines(), ElementsAre(started_event("/image"), done_event()));
    EXPECT_TRUE(file_holds_pattern(target, 100));
    for (const Left& l : left) {
        EXPECT_EQ(fs::exists(host::path_from_utf8(host::join_path(downloads, l.name))), !l.removed) << l.name;
    }
    EXPECT_TRUE(fs::is_directory(host::path_from_utf8(folder)));
}

TEST_F(DownloadTest, ChunkedBodyWithTrailerArrivesWhole) {
    // The trailer comes after the body, through the same header lines as a head would.
    server.route("/chunked", [](HttpExchange& ex) {
        ex.send_head(200, "OK", {{"Transfer-Encoding", "chunked"}, {"Trailer", "X-Checksum"}});
        std::string body(3000, '\0');
        fill_pattern(body.data(), 0, body.size());
        // bb8 is hexadecimal for 3000, the one chunk's size. The zero-size chunk ends the body,
        // and the trailer header follows it.
        ex.send("bb8\r\n" + body + "\r\n0\r\nX-Checksum: 1\r\n\r\n");
    });
    ASSERT_TRUE(start("/chunked").success);
    ASSERT_TRUE(rec.window->wait_for_complete());
    EXPECT_THAT(rec.window->lines(), ElementsAre(started_event("/chunked"), done_event()));
    EXPECT_TRUE(file_holds_pattern(target, 3000));
}

TEST_F(DownloadTest, FolderAtTheTargetStaysAndTheDownloadFails) {
    // With a folder at the target, the downloaded file cannot take its place.
    fs::create_directories(host::path_from_utf8(target));
    server.route("/image", [](HttpExchange& ex) {
        ex.send_head(200, "OK", {{"Content-Length", "100"}});
        ex.send_pattern(0, 100);
    });
    ASSERT_TRUE(start("/image").success);
    ASSERT_TRUE(rec.window->wait_for_complete());
    const auto events = rec.window->events();
    ASSERT_EQ(events.size(), 2u);
    const std::string error = events[1].payload["error"].get<std::string>();
#ifdef _WIN32
    // The system's words in the user's language (the cross build runs this under French and German
    // locales too), as UTF-8 whatever the ANSI code page.
    const std::string prefix = "Failed to create file: ";
    ASSERT_TRUE(error.starts_with(prefix)) << error;
    // " (os error 1)" is the shortest possible tail, so the system's own text between the prefix
    // and the tail must not be empty.
    EXPECT_GT(error.size(), prefix.size() + std::string(" (os error 1)").size()) << error;
    EXPECT_TRUE(host::is_valid_utf8(error)) << error;
#else
    // 21 is EISDIR on Linux.
    EXPECT_EQ(error, "Failed to create file: Is a directory (os error 21)");
#endif
    EXPECT_THAT(rec.window->lines(), ElementsAre(started_event("/image"), failed_event(error)));
    EXPECT_TRUE(fs::is_directory(host::path_from_utf8(target)));
    // The folder is the only entry left: no temporary file remains.
    EXPECT_THAT(stored(), ElementsAre(std::string(wsl::kRootfsFileName)));
}

TEST(DownloadCommand, FolderFailuresAnswerWithoutEvents) {
    TempDir dir;
    const std::string a_file = dir.write("not-a-folder", "x");
    struct Case {
        std::optional<std::string> data_dir;
        std::string message;
    };
    const std::vector<Case> cases = {
        {std::nullopt, "Could not determine local config directory"},
        {a_file, "Failed to create downloads directory " + host::join_path(a_file, "downloads") +
                     ": Not a directory (os error 20)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        LogCapture logs;
        RecordingSetup r(c.data_dir);
        const wsl::CommandResult answer = lib::commands::download_ubuntu_rootfs_with_streaming(r.app);
        EXPECT_EQ(wsl::serialize_command_result(answer),
                  wsl::serialize_command_result(wsl::CommandResult::failure(c.message, -1)));
        // These failures come straight back in the answer with error code -1 and no window event.
        EXPECT_EQ(r.window->size(), 0u);
        std::vector<std::string> lines;
        // Durations vary from run to run, so every "<digits>ms" is replaced with "Nms" before
        // comparing.
        for (const std::string& l : logs.summary()) lines.push_back(std::regex_replace(l, std::regex("[0-9]+ms"), "Nms"));
        EXPECT_THAT(lines, ElementsAre("INFO installation: Starting Ubuntu rootfs download", "ERROR wsl: " + c.message,
                                       "ERROR installation: Installation step failed: Ubuntu Rootfs Download | Status: "
                                       "FAILED | Duration: Nms | Error: " + c.message));
    }
}

TEST(DownloadCommand, ImageAddressIsUbuntusCloudImageServer) {
    EXPECT_EQ(wsl::DownloadSettings{}.url, wsl::ROOTFS_IMAGE_URL);
    EXPECT_EQ(wsl::ROOTFS_IMAGE_URL, "https://cloud-images.ubuntu.com/wsl/releases/24.04/current/"
                                     "ubuntu-noble-wsl-amd64-24.04lts.rootfs.tar.gz");
    // Both default timeouts are 300 seconds.
    EXPECT_EQ(wsl::DownloadSettings{}.limits.response_timeout, 300s);
    EXPECT_EQ(wsl::DownloadSettings{}.limits.body_stall_timeout, 300s);
}

TEST(HttpStatusText, StandardPhraseOrUnknown) {
    // Known codes get their standard reason phrase. Any other code, even 299 inside the 2xx range,
    // gets "<unknown status code>".
    EXPECT_EQ(wsl::http_status_text(404), "404 Not Found");
    EXPECT_EQ(wsl::http_status_text(503), "503 Service Unavailable");
    EXPECT_EQ(wsl::http_status_text(301), "301 Moved Permanently");
    EXPECT_EQ(wsl::http_status_text(299), "299 <unknown status code>");
    EXPECT_EQ(wsl::http_status_text(999), "999 <unknown status code>");
}

}  // namespace
}  // namespace tessnode::testing
