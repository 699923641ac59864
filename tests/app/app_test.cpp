// The real program on a private X display with a tray host: its window, its page and the bridge,
// the tray menu, closing, a second copy, and Quit. One program runs through the whole suite, so
// the cases run in the order written.
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include <signal.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "desktop.hpp"
#include "support/fake_tool.hpp"

namespace tessnode::apptest {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr const char* kTitle = "Tessary Node Manager";
constexpr const char* kClass = "com.tessary.node-desktop";

std::string general_log(const Desktop& d) { return read_text(d.log_dir() + "/app.general.log.log"); }

// The opener runs detached, so two opens asked one after the other may reach its log either way round.
std::multiset<std::string> opened_targets(const Desktop& d) {
    std::multiset<std::string> targets;
    std::istringstream lines(d.opened());
    for (std::string line; std::getline(lines, line);) targets.insert(line);
    return targets;
}

// Chooses a tray menu item: `fraction` of the way down the menu (two items: 0.28 and 0.72). The
// click waits until the pointer stands on the menu where it was found, and has moved within the
// item once, as a hand does, so that the toolkit has taken the item as the one under the pointer.
bool choose_from_tray_menu(Desktop& d, double fraction) {
    const auto icon = d.tray_icon(kClass);
    if (!icon) return false;
    d.xdotool({"mousemove", std::to_string(icon->x + icon->width / 2), std::to_string(icon->y + icon->height / 2),
               "click", "3"});
    std::optional<Geometry> menu;
    if (!wait_until([&] { return (menu = d.popup_menu(kClass)).has_value(); }, 5s)) return false;
    const int x = menu->x + menu->width / 2;
    const int y = menu->y + static_cast<int>(menu->height * fraction);
    const bool on_item = wait_until(
        [&] {
            d.xdotool({"mousemove", std::to_string(x - 2), std::to_string(y), "mousemove", std::to_string(x), std::to_string(y)});
            const auto now = d.popup_menu(kClass);
            return now && now->x == menu->x && now->y == menu->y && d.pointer_on_popup_menu(kClass);
        },
        5s, 100ms);
    if (!on_item) return false;
    d.xdotool({"click", "1"});
    return wait_until([&] { return !d.popup_menu(kClass); }, 5s);
}

std::optional<Window> wait_for_main(Desktop& d) {
    std::optional<Window> main;
    wait_until(
        [&] {
            const auto found = d.windows_named(kTitle);
            if (found.size() == 1 && d.viewable(found[0])) main = found[0];
            return main.has_value();
        },
        60s, 100ms);
    return main;
}

class App : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The fake wsl goes first on PATH before the desktop takes its environment.
        tools_ = new tessnode::testing::FakeTools;
        tools_->on("wsl", {"--shutdown"}).pause(25000);
        tools_->otherwise().exit(1);
        desktop_ = new Desktop;
        if (!desktop_->problem().empty()) return;
        app_ = new Process({TESSNODE_FIXTURE_PROGRAM}, desktop_->env(), desktop_->home("app.out"));
        if (auto w = wait_for_main(*desktop_)) main_ = *w;
    }
    static void TearDownTestSuite() {
        delete app_;
        delete desktop_;
        delete tools_;
        app_ = nullptr;
        desktop_ = nullptr;
        tools_ = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(desktop_->problem().empty()) << desktop_->problem();
        ASSERT_NE(main_, None) << "window main never appeared: " << read_text(desktop_->home("app.out"));
    }

    // The page reports each check as "fixture <name> <json>".
    static std::map<std::string, json> fixture_results() {
        std::map<std::string, json> out;
        const std::string log = general_log(*desktop_);
        const std::regex line(R"(\[FRONTEND\] fixture ([a-z-]+) (\{.*\}))");
        for (auto it = std::sregex_iterator(log.begin(), log.end(), line); it != std::sregex_iterator(); ++it) {
            out[(*it)[1]] = json::parse((*it)[2].str(), nullptr, false);
        }
        return out;
    }

    static tessnode::testing::FakeTools* tools_;
    static Desktop* desktop_;
    static Process* app_;
    static Window main_;
};

tessnode::testing::FakeTools* App::tools_ = nullptr;
Desktop* App::desktop_ = nullptr;
Process* App::app_ = nullptr;
Window App::main_ = None;

TEST_F(App, WindowMainIs600By720AndCannotBeResized) {
    const auto g = desktop_->geometry(main_);
    ASSERT_TRUE(g);
    EXPECT_EQ(g->width, 600);
    EXPECT_EQ(g->height, 720);
    const auto hints = desktop_->size_hints(main_);
    ASSERT_TRUE(hints) << "no size limits: a window manager would let the user resize it";
    EXPECT_EQ(hints->first.width, 600);
    EXPECT_EQ(hints->first.height, 720);
    EXPECT_EQ(hints->second.width, 600);
    EXPECT_EQ(hints->second.height, 720);
}

TEST_F(App, ThePageLoadsAndItsLogLineReachesTheGeneralLog) {
    ASSERT_TRUE(wait_until([] { return general_log(*desktop_).find("[FRONTEND] fixture done") != std::string::npos; }, 60s))
        << general_log(*desktop_) << read_text(desktop_->home("app.out"));
    EXPECT_TRUE(std::regex_search(general_log(*desktop_),
                                  std::regex(R"(\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} INFO tessnode::general\] \[FRONTEND\] fixture loaded \{"arch":)")));
    // Only the program's own lines: nothing of the framework reaches the files. The page's one WSL
    // command writes its start line there.
    const std::string wsl_log = read_text(desktop_->log_dir() + "/app.wsl.log.log");
    EXPECT_TRUE(std::regex_match(wsl_log, std::regex(R"(\[[^\]]* INFO tessnode::wsl\] Getting WSL instances\n)"))) << wsl_log;
    const std::string shot = std::string(TESSNODE_ARTIFACT_DIR) + "/fixture-page.png";
    ASSERT_TRUE(desktop_->screenshot(shot));
    const RunResult pixel = run_tool({"convert", shot, "-format", "%[pixel:p{300,400}]", "info:"}, desktop_->env());
    EXPECT_NE(pixel.output.find("177,25,149"), std::string::npos) << "the page's colour, not a blank view: " << pixel.output;
}

TEST_F(App, TheBridgeAnswersAndTheScopesHold) {
    auto r = fixture_results();
    const auto rejected = [&](const std::string& name, const std::string& prefix) {
        ASSERT_TRUE(r.count(name)) << name;
        EXPECT_EQ(r[name].value("ok", true), false) << name << " " << r[name];
        EXPECT_EQ(r[name].value("error", "").rfind(prefix, 0), 0u) << name << " " << r[name];
    };
    const auto resolved = [&](const std::string& name, const json& value) {
        ASSERT_TRUE(r.count(name)) << name;
        EXPECT_EQ(r[name], (json{{"ok", true}, {"value", value}})) << name;
    };
    resolved("version", "0.1.0");
    resolved("instances", json::array());
    resolved("inner-size", json{{"height", 720}, {"width", 600}});
    resolved("resizable", false);
    resolved("open-path-log", nullptr);
    resolved("open-path-data", nullptr);
    resolved("open-url-node", nullptr);
    rejected("not-allowed", "Command plugin:window|set_size not allowed");
    rejected("not-found", "Command no_such_command not found");
    rejected("open-path-outside", "Not allowed to open path /etc");
    rejected("open-path-dotdot", "Not allowed to open path");
    rejected("open-url-file", "Not allowed to open url file:///etc/passwd");
    rejected("shell-execute-wsl", "program not allowed");
    rejected("shell-execute-powershell", "program not allowed on the configured shell scope: powershell");
    rejected("shell-spawn-wsl", "program not allowed on the configured shell scope: wsl");
    resolved("reveal-log", nullptr);
    rejected("reveal-missing", "Path does not exist: ");
    rejected("bad-args", "invalid args `memoryGb` for command `configure_wsl_memory`: ");
    ASSERT_TRUE(r.count("event"));
    EXPECT_EQ(r["event"]["event"], "fixture-event");
    EXPECT_EQ(r["event"]["payload"].dump(), R"({"a":1,"b":2})");
    resolved("still", "app://localhost/index.html");
    // The revealed log file's folder opens (there is no file manager on this display's bus),
    // never the file itself.
    const std::string data = desktop_->home("data/com.tessary.node-desktop");
    const std::multiset<std::string> opened{data + "/logs", data, "http://localhost:18888/", data + "/logs"};
    EXPECT_TRUE(wait_until([&] { return opened_targets(*desktop_) == opened; }, 10s)) << desktop_->opened();
}

TEST_F(App, TheViewNeverStepsBackToItsBlankPageAndHasNoMenuOfItsOwn) {
    // The page stepped back in the view's history once it had loaded, and stayed.
    auto r = fixture_results();
    ASSERT_TRUE(r.count("back"));
    EXPECT_EQ(r["back"], (json{{"ok", true}, {"value", "app://localhost/index.html"}}));
#ifndef NDEBUG
    GTEST_SKIP() << "a development build keeps the view's menu, for its developer tools";
#endif
    const auto g = desktop_->geometry(main_);
    ASSERT_TRUE(g);
    desktop_->xdotool({"mousemove", std::to_string(g->x + 300), std::to_string(g->y + 500), "click", "3"});
    ASSERT_TRUE(wait_until([] { return fixture_results().count("contextmenu") == 1; }, 10s))
        << "the right-click never reached the page";
    // The view opens its menu right after the page has seen the click.
    const bool menu = wait_until([] { return desktop_->popup_menu(kClass).has_value(); }, 3s);
    if (menu) desktop_->xdotool({"key", "Escape"});
    EXPECT_FALSE(menu) << "the web view opened its own menu";
}

TEST_F(App, TheWindowPaintsAndAnswersWhileACommandWaitsForItsChild) {
    const auto g = desktop_->geometry(main_);
    ASSERT_TRUE(g);
    tools_->clear_calls();
    desktop_->xdotool({"mousemove", std::to_string(g->x + 400), std::to_string(g->y + 220), "click", "1"});
    ASSERT_TRUE(wait_until([] { return !tools_->calls().empty(); }, 15s)) << "shutdown_wsl never ran wsl";
    ASSERT_EQ(tools_->calls()[0].args, std::vector<std::string>{"--shutdown"});
    // The child sleeps until it is ended below: the ticker's colour must change on screen meanwhile.
    const std::string shot = std::string(TESSNODE_ARTIFACT_DIR) + "/while-waiting.png";
    const auto ticker = [&]() -> std::string {
        if (!desktop_->screenshot(shot)) return "";
        const std::string at = std::to_string(g->x + 400) + "," + std::to_string(g->y + 290);
        return run_tool({"convert", shot, "-format", "%[pixel:p{" + at + "}]", "info:"}, desktop_->env()).output;
    };
    // Two changes of colour: two paints while the command waits.
    std::string seen = ticker();
    ASSERT_FALSE(seen.empty());
    for (int change = 0; change < 2; ++change) {
        std::string now;
        EXPECT_TRUE(wait_until([&] { return (now = ticker()) != seen && !now.empty(); }, 20s, 0ms))
            << "the window did not repaint: " << seen;
        seen = now;
    }
    EXPECT_EQ(fixture_results().count("slow"), 0u) << "the child still sleeps";
    ::kill(static_cast<pid_t>(tools_->call_records()[0].at("pid").get<long>()), SIGKILL);
    ASSERT_TRUE(wait_until([] { return fixture_results().count("slow") == 1; }, 15s)) << general_log(*desktop_);
    const json slow = fixture_results()["slow"];
    EXPECT_EQ(slow["ok"], true) << slow;
    EXPECT_GE(slow["pings"].get<int>(), 1) << "the bridge answered nothing while the command waited: " << slow;
    EXPECT_GE(slow["frames"].get<int>(), 2) << slow;
}

TEST_F(App, ALinkToAnotherOriginOpensInTheBrowserAndThePageStays) {
    const auto g = desktop_->geometry(main_);
    const std::string before = desktop_->opened();
    desktop_->xdotool({"mousemove", std::to_string(g->x + 80), std::to_string(g->y + 290), "click", "1"});
    EXPECT_TRUE(wait_until([&] { return desktop_->opened() == before + "https://example.org/clicked\n"; }, 10s))
        << desktop_->opened() << read_text(desktop_->home("app.out"));
    // Still our page: the bridge answers a new call from it.
    desktop_->xdotool({"mousemove", std::to_string(g->x + 140), std::to_string(g->y + 220), "click", "1"});
    EXPECT_TRUE(wait_until([] { return desktop_->windows_named("Fixture folder").size() == 1; }, 15s));
    desktop_->xdotool({"key", "Escape"});
    EXPECT_TRUE(wait_until([] { return fixture_results().count("picked") == 1; }, 10s));
    EXPECT_TRUE(wait_until([] { return desktop_->windows_named("Fixture folder").empty(); }, 10s));
}

TEST_F(App, AFileDroppedOnTheWindowReachesThePageAsAnEvent) {
    const auto g = desktop_->geometry(main_);
    ASSERT_TRUE(desktop_->drop_uris(main_, g->x + 300, g->y + 500, "file:///tmp/keys/node%20key.IDENT\r\nfile:///tmp/other.txt\r\n"))
        << "the window did not take the drop";
    ASSERT_TRUE(wait_until([] { return fixture_results().count("drop-drop") == 1; }, 10s)) << general_log(*desktop_) << read_text(desktop_->home("app.out"));
    EXPECT_EQ(fixture_results()["drop-drop"], (json{{"type", "drop"}, {"paths", {"/tmp/keys/node key.IDENT", "/tmp/other.txt"}}}));
    EXPECT_EQ(fixture_results()["drop-enter"]["type"], "enter");
    // The view did not go to the file.
    const std::string shot = std::string(TESSNODE_ARTIFACT_DIR) + "/after-drop.png";
    ASSERT_TRUE(desktop_->screenshot(shot));
    const RunResult pixel = run_tool({"convert", shot, "-format", "%[pixel:p{300,400}]", "info:"}, desktop_->env());
    EXPECT_NE(pixel.output.find("177,25,149"), std::string::npos) << pixel.output;
}

TEST_F(App, ClosingHidesTheWindowAndTheProgramGoesOn) {
    desktop_->request_close(main_);
    EXPECT_TRUE(wait_until([] { return !desktop_->viewable(main_); }, 10s));
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(app_->running());
    EXPECT_EQ(desktop_->windows_named(kTitle).size(), 1u);
}

TEST_F(App, ShowHideShowsAHiddenWindowAndHidesAShownOne) {
    if (desktop_->viewable(main_)) desktop_->request_close(main_);
    ASSERT_TRUE(wait_until([] { return !desktop_->viewable(main_); }, 10s));
    ASSERT_TRUE(choose_from_tray_menu(*desktop_, 0.72));
    EXPECT_TRUE(wait_until([] { return desktop_->viewable(main_); }, 10s));
    ASSERT_TRUE(choose_from_tray_menu(*desktop_, 0.72));
    EXPECT_TRUE(wait_until([] { return !desktop_->viewable(main_); }, 10s));
    EXPECT_TRUE(app_->running());
}

TEST_F(App, ALeftClickOnTheTrayIconShowsTheHiddenWindow) {
    if (desktop_->viewable(main_)) desktop_->request_close(main_);
    ASSERT_TRUE(wait_until([] { return !desktop_->viewable(main_); }, 10s));
    const auto icon = desktop_->tray_icon(kClass);
    ASSERT_TRUE(icon);
    desktop_->xdotool({"mousemove", std::to_string(icon->x + icon->width / 2),
                       std::to_string(icon->y + icon->height / 2), "click", "1"});
    EXPECT_TRUE(wait_until([] { return desktop_->viewable(main_); }, 10s));
    // The menu opens with it, as the tray's default has it; close it.
    if (wait_until([] { return desktop_->popup_menu(kClass).has_value(); }, 3s)) desktop_->xdotool({"key", "Escape"});
    EXPECT_TRUE(wait_until([] { return !desktop_->popup_menu(kClass); }, 5s));
}

TEST_F(App, ASecondCopyEndsWithZeroWithoutAWindowAndBringsTheFirstToTheFront) {
    ASSERT_TRUE(desktop_->viewable(main_));
    // Something else in front of window main, with the input focus elsewhere.
    const Window other = desktop_->cover(*desktop_->geometry(main_));
    desktop_->focus_root();
    ASSERT_TRUE(desktop_->stacked_above(other, main_));
    const std::string before = general_log(*desktop_);
    const auto files_before = std::distance(fs::directory_iterator(desktop_->log_dir()), fs::directory_iterator());
    Process second({TESSNODE_FIXTURE_PROGRAM, "--ignored", "argument"}, desktop_->env(), desktop_->home("second.out"));
    EXPECT_EQ(second.wait_for(30s), std::optional<int>(0)) << read_text(desktop_->home("second.out"));
    EXPECT_EQ(desktop_->windows_named(kTitle).size(), 1u);
    // Without a window manager the focus request shows as a raise (X ignores the focus part when
    // its time stamp is older than our own focus change).
    EXPECT_TRUE(wait_until([&] { return desktop_->stacked_above(main_, other); }, 10s));
    EXPECT_TRUE(desktop_->viewable(main_));
    // The second copy wrote nothing and moved no log file aside.
    EXPECT_EQ(general_log(*desktop_), before);
    EXPECT_EQ(std::distance(fs::directory_iterator(desktop_->log_dir()), fs::directory_iterator()), files_before);

    // A window hidden in the tray stays hidden.
    desktop_->request_close(main_);
    ASSERT_TRUE(wait_until([] { return !desktop_->viewable(main_); }, 10s));
    Process third({TESSNODE_FIXTURE_PROGRAM}, desktop_->env(), desktop_->home("third.out"));
    EXPECT_EQ(third.wait_for(30s), std::optional<int>(0));
    std::this_thread::sleep_for(500ms);
    EXPECT_FALSE(desktop_->viewable(main_));
}

TEST_F(App, TheFolderPickerAnswersNullWhenCancelled) {
    if (!desktop_->viewable(main_)) {
        ASSERT_TRUE(choose_from_tray_menu(*desktop_, 0.72));
        ASSERT_TRUE(wait_until([] { return desktop_->viewable(main_); }, 10s));
    }
    const auto g = desktop_->geometry(main_);
    desktop_->xdotool({"mousemove", std::to_string(g->x + 140), std::to_string(g->y + 220), "click", "1"});
    ASSERT_TRUE(wait_until([] { return desktop_->windows_named("Fixture folder").size() == 1; }, 15s))
        << read_text(desktop_->home("app.out"));
    desktop_->xdotool({"key", "Escape"});
    EXPECT_TRUE(wait_until([] { return fixture_results().count("picked") == 1; }, 10s));
    EXPECT_EQ(fixture_results()["picked"], (json{{"ok", true}, {"value", nullptr}}));
    EXPECT_TRUE(wait_until([] { return desktop_->windows_named("Fixture folder").empty(); }, 10s));
}

TEST_F(App, QuitEndsTheProgramWithZero) {
    ASSERT_TRUE(choose_from_tray_menu(*desktop_, 0.28));
    EXPECT_EQ(app_->wait_for(15s), std::optional<int>(0)) << read_text(desktop_->home("app.out"));
}

// The program as shipped, with the page it embeds.
TEST(ShippedProgram, ShowsItsPageAndQuits) {
    Desktop desktop;
    ASSERT_TRUE(desktop.problem().empty()) << desktop.problem();
    Process app({TESSNODE_PROGRAM}, desktop.env(), desktop.home("app.out"));
    const auto main = wait_for_main(desktop);
    ASSERT_TRUE(main) << read_text(desktop.home("app.out"));
    const auto g = desktop.geometry(*main);
    EXPECT_EQ(g->width, 600);
    EXPECT_EQ(g->height, 720);
    const std::string shot = std::string(TESSNODE_ARTIFACT_DIR) + "/shipped-page.png";
    // Painted: more than a handful of colours in the window (a blank view has one).
    EXPECT_TRUE(wait_until(
        [&] {
            if (!desktop.screenshot(shot)) return false;
            const RunResult colours = run_tool({"convert", shot, "-crop", "600x720+0+0", "-format", "%k", "info:"}, desktop.env());
            return colours.code == 0 && std::atoi(colours.output.c_str()) > 8;
        },
        60s, 500ms));
    ASSERT_TRUE(choose_from_tray_menu(desktop, 0.28));
    EXPECT_EQ(app.wait_for(15s), std::optional<int>(0)) << read_text(desktop.home("app.out"));
}

}  // namespace
}  // namespace tessnode::apptest
