// The program's start without a display: the plug-ins are set up (the log files opened, after the
// size rule) before the toolkit starts, so every case ends with exit code 101 once the toolkit
// finds no display, or earlier when the log folder cannot be made.
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "process.hpp"
#include "support/temp_dir.hpp"

namespace tessnode::apptest {
namespace {

namespace fs = std::filesystem;
// 10 MiB is 10485760 bytes. A log file of exactly this size is kept; one byte more and it is moved
// aside.
constexpr std::uint64_t kLimit = 10 * 1024 * 1024;
// These are base names: the program's files add ".log" to them, so "app.wsl.log" becomes
// "app.wsl.log.log" (see log_file and the first test).
const char* const kFiles[] = {"app.wsl.log", "app.installation.log", "app.general.log"};

class Startup : public ::testing::Test {
protected:
    RunResult start() {
        // The empty DISPLAY and WAYLAND_DISPLAY values erase those variables, so the toolkit finds
        // no display. HOME and the XDG folders all point into home_, which puts the log folder
        // under home_/data.
        const Env env = environment_with({{"DISPLAY", ""},
                                          {"WAYLAND_DISPLAY", ""},
                                          {"HOME", home_.path()},
                                          {"XDG_DATA_HOME", home_.file("data")},
                                          {"XDG_RUNTIME_DIR", home_.file("run")},
                                          {"XDG_CONFIG_HOME", home_.file("config")},
                                          {"GSETTINGS_BACKEND", "memory"}});
        fs::create_directories(home_.file("run"));
        // The runtime folder is created owner-only before every run, since the spawned program is
        // given it as XDG_RUNTIME_DIR.
        fs::permissions(home_.file("run"), fs::perms::owner_all);
        return run_tool({TESSNODE_PROGRAM}, env, 60s);
    }
    std::string log_dir() const { return home_.file("data/com.tessary.node-desktop/logs"); }
    std::string log_file(const std::string& name) const { return log_dir() + "/" + name + ".log"; }
    // Writes `head` and then resizes to `size`. Growing the file pads it with zero bytes, and
    // `head` lets a test tell which file later ended up where.
    void make_file(const std::string& path, std::uint64_t size, const std::string& head = "old") {
        fs::create_directories(fs::path(path).parent_path());
        { std::ofstream(path, std::ios::binary) << head; }
        fs::resize_file(path, size);
    }
    // Sorted, so the listing can be compared with a fixed vector whatever order the directory
    // yields.
    std::vector<std::string> names_in_log_dir() const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(log_dir())) out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }

    tessnode::testing::TempDir home_;
};

TEST_F(Startup, AFirstStartMakesTheLogFolderWithTheThreeFilesOnly) {
    const RunResult r = start();
    EXPECT_EQ(r.code, 101) << r.output;
    EXPECT_NE(r.output.find("error while running tessnode application"), std::string::npos) << r.output;
    EXPECT_EQ(names_in_log_dir(),
              (std::vector<std::string>{"app.general.log.log", "app.installation.log.log", "app.wsl.log.log"}));
    for (const char* name : kFiles) EXPECT_EQ(fs::file_size(log_file(name)), 0u) << name;
}

TEST_F(Startup, AFileOverTenMebibytesIsMovedAsideUnderTheUtcStamp) {
    const struct {
        std::uint64_t size;
        bool moved;
    } cases[] = {{kLimit, false}, {kLimit + 1, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        // Clears the folder between cases, so files moved aside in one case are not counted in the
        // next.
        fs::remove_all(log_dir());
        for (const char* name : kFiles) make_file(log_file(name), c.size);
        EXPECT_EQ(start().code, 101);
        for (const char* name : kFiles) {
            std::vector<std::string> aside;
            for (const std::string& n : names_in_log_dir()) {
                // A file moved aside begins with its base name followed by "_", which the kept
                // file under the old name never does.
                if (n.starts_with(std::string(name) + "_")) aside.push_back(n);
            }
            if (!c.moved) {
                EXPECT_TRUE(aside.empty()) << name;
                EXPECT_EQ(fs::file_size(log_file(name)), c.size) << name;  // kept and appended to
                continue;
            }
            ASSERT_EQ(aside.size(), 1u) << name;
            // app.wsl.log_2025-03-01_08-15-00.log
            EXPECT_EQ(aside[0].size(), std::string(name).size() + 1 + 19 + 4) << aside[0];
            EXPECT_TRUE(aside[0].ends_with(".log"));
            EXPECT_EQ(fs::file_size(log_dir() + "/" + aside[0]), c.size);
            EXPECT_EQ(fs::file_size(log_file(name)), 0u) << "a new file under the old name";
        }
    }
}

TEST_F(Startup, ATakenStampedNameFirstGetsBak) {
    // The stamp is the current second: occupy the next few so that one of them is hit.
    const auto now = std::chrono::system_clock::now();
    std::vector<std::string> taken;
    for (int s = 0; s < 8; ++s) {
        const std::time_t t = std::chrono::system_clock::to_time_t(now + std::chrono::seconds(s));
        std::tm tm{};
        gmtime_r(&t, &tm);
        char stamp[32];
        std::strftime(stamp, sizeof stamp, "%Y-%m-%d_%H-%M-%S", &tm);
        const std::string path = log_dir() + "/app.general.log_" + stamp + ".log";
        make_file(path, 5, "prior");
        taken.push_back(path);
    }
    // Only app.general.log is over the limit, so it alone gets moved, and it takes one of the
    // eight occupied stamps.
    make_file(log_file("app.general.log"), kLimit + 1, "big");
    ASSERT_EQ(start().code, 101);
    int baks = 0;
    for (const std::string& path : taken) {
        // The earlier file under the hit stamp is renamed with ".bak" and keeps its "prior" bytes.
        // The oversized file then takes the stamped name, which is why its size and "big" head are
        // checked.
        if (!fs::exists(path + ".bak")) continue;
        ++baks;
        EXPECT_EQ(read_text(path + ".bak"), "prior");
        EXPECT_EQ(fs::file_size(path), kLimit + 1);
        EXPECT_EQ(read_text(path).substr(0, 3), "big");
    }
    // Exactly one of the eight stamps must have been hit.
    EXPECT_EQ(baks, 1);
    EXPECT_EQ(fs::file_size(log_file("app.general.log")), 0u);
}

TEST_F(Startup, ALogFolderThatCannotBeMadeEndsWith101) {
    // A file where the program's data folder should be.
    make_file(home_.file("data/com.tessary.node-desktop"), 1);
    const RunResult r = start();
    EXPECT_EQ(r.code, 101);
    EXPECT_NE(r.output.find("error while running tessnode application"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("log folder"), std::string::npos) << r.output;
}

}  // namespace
}  // namespace tessnode::apptest

#include "lib/run.hpp"
#include "logger.hpp"

namespace tessnode::apptest {
namespace {

// The logging set-up of the program, with its filters, writing into a folder of the test's.
TEST(LogFiles, EachCategoryInItsFileAndNothingElseAnywhere) {
    tessnode::testing::TempDir dir;
    // Opens the three category files straight into a temporary folder using the plug-in's
    // settings, without starting the program.
    ASSERT_TRUE(framework::open_log_files(lib::log_plugin().settings(), dir.path()).ok());
    log_info(LogCategory::wsl, "to wsl");
    log_warn(LogCategory::installation, "to installation");
    log_error(LogCategory::general, "to general");
    // These records come from other targets or are below the enabled level. The one-line count at
    // 433 proves that none of them reached the three files.
    logging::dispatch({logging::Level::Info, "tessnode_http_client::pool", "m", "the http client"});
    logging::dispatch({logging::Level::Error, "tessnode_desktop::framework", "m", "the framework"});
    logging::dispatch({logging::Level::Debug, "tessnode::general", "m", "debug is off"});
    logging::dispatch({logging::Level::Trace, "tessnode::wsl", "m", "trace is off"});
    logging::reset();
    const struct {
        const char* file;
        const char* line;
    } cases[] = {
        {"app.wsl.log.log", " INFO tessnode::wsl] to wsl\n"},
        {"app.installation.log.log", " WARN tessnode::installation] to installation\n"},
        {"app.general.log.log", " ERROR tessnode::general] to general\n"},
    };
    for (const auto& c : cases) {
        const std::string text = read_text(dir.file(c.file));
        // Exactly one newline per file: its own category's line and nothing else.
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << c.file << ": " << text;
        EXPECT_TRUE(text.ends_with(c.line)) << c.file << ": " << text;
        EXPECT_EQ(text.front(), '[');
    }
}

}  // namespace
}  // namespace tessnode::apptest

#include "platform/framework/core/context.hpp"

namespace tessnode::apptest {
namespace {

TEST(BuiltInContext, ConfigurationIconAndPageAsBuilt) {
    auto context = framework::generate_context();
    ASSERT_TRUE(context.ok()) << context.error().text;
    const framework::Context& c = context.value();
    EXPECT_EQ(c.config.identifier, "com.tessary.node-desktop");
    ASSERT_NE(c.config.window("main"), nullptr);
    // The first capability's list holds 101 commands.
    EXPECT_EQ(c.config.capabilities.at(0).commands.size(), 101u);
    // The dashboard host of the build is in the opener's scope.
    const framework::PermissionSet permissions(c.config.capabilities);
    // The host macro is pasted between the literal's parts by string literal concatenation.
    EXPECT_TRUE(permissions.url_allowed("main", "https://" TESSNODE_DASHBOARD_HOST "/hostings?type=nodes"));
    // The first image of icon.ico, decoded: 32 by 32 RGBA.
    EXPECT_EQ(c.default_window_icon.width, 32);
    EXPECT_EQ(c.default_window_icon.height, 32);
    // 32 × 32 pixels × 4 bytes (RGBA) = 4096 bytes.
    EXPECT_EQ(c.default_window_icon.rgba.size(), 4096u);
    // Opaque in the middle, in the primary colour's family (a purple, not black or white).
    const auto* mid = &c.default_window_icon.rgba[(16 * 32 + 4) * 4];
    EXPECT_GE(mid[3], 250);
    EXPECT_GT(mid[0], 120);
    EXPECT_LT(mid[1], 80);
    EXPECT_GT(mid[2], 100);
    // The start page is looked up through the bundled assets, and the test checks its MIME type
    // and that it contains "<html".
    const auto start = c.assets.serve("/index.html");
    ASSERT_TRUE(start);
    EXPECT_EQ(start->mime_type, "text/html");
    EXPECT_NE(start->bytes.find("<html"), std::string::npos);
}

}  // namespace
}  // namespace tessnode::apptest
