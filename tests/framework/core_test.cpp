/*
 * Drives the framework Core end to end against a FakeRuntime. A Builder registers the dialog,
 * shell, opener and os plug-ins plus a program handler. Calls arrive either directly through
 * invoke with a Responder, or as JSON messages through handle_message, which checks the origin and
 * the token scraped from the bridge script. Answers and events come back as scripts run in the
 * fake window, so tests pump the fake main loop with run_until or run_tasks before reading them.
 * Events arrive as base64-encoded JSON batches, one deliver script per drain, which batch_of
 * unpacks.
 */
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <regex>
#include <thread>

#include <gtest/gtest.h>

#include "fake_runtime.hpp"
#include "shipped_config.hpp"
#include "platform/framework/core/app.hpp"
#include "platform/framework/core/plugins.hpp"
#include "platform/host/host.hpp"
#include "platform/host/paths.hpp"
#include "support/temp_dir.hpp"

namespace tessnode::framework {
namespace {

using nlohmann::json;
using testing::FakeRuntime;

// An empty asset table and image are enough here, since these tests serve no files.
Context shipped_context() { return Context{testing::shipped_config(), AssetTable({}), Image{}}; }

#ifdef _WIN32
// kPlatform is the JSON string plugin:os|platform must answer, and kOrigin is the origin Core
// reports and accepts messages from, both chosen per build platform.
constexpr const char* kPlatform = R"("windows")";
constexpr const char* kOrigin = "https://app.wxsite";
#else
constexpr const char* kPlatform = R"("linux")";
constexpr const char* kOrigin = "app://localhost";
#endif

// Decodes standard base64 by shifting each character's 6-bit index into buffer and emitting a byte
// whenever 8 or more bits are pending. It stops at the first '=' or any character outside the
// alphabet, so padding simply ends decoding. Example "Zg==": Z is 25 and g is 32, giving 12 bits;
// (1632 >> 4) & 0xFF is 0x66, which is 'f', and then '=' stops the loop.
std::string from_base64(const std::string& text) {
    std::string out;
    unsigned buffer = 0;
    int bits = 0;
    for (char c : text) {
        const char* at = std::strchr("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/", c);
        if (c == '=' || at == nullptr) break;
        // Only the lowest 12 bits of buffer are ever read, so the high bits that unsigned shifting
        // discards do not matter.
        buffer = buffer << 6 | static_cast<unsigned>(at - "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/");
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((buffer >> bits) & 0xFF);
        }
    }
    return out;
}

// The [[handler, event, listener id, payload], ...] batch of a delivery script, as JSON text.
std::string batch_of(const std::string& script) {
    // The script must be exactly the deliver call with one single-quoted base64 argument, and the
    // EXPECTs flag any other shape. Only the text between the head and the three-character tail
    // "');" is decoded.
    const std::string head = "window.__TESSNODE_IPC__.deliver('";
    EXPECT_EQ(script.rfind(head, 0), 0u) << script;
    EXPECT_TRUE(script.ends_with("');")) << script;
    return from_base64(script.substr(head.size(), script.size() - head.size() - 3));
}

// call fills this on the main loop; answered tells "no answer yet" apart from a rejection, which
// also has ok false.
struct Answer {
    bool answered = false;
    bool ok = false;
    std::string json;
};

class CoreTest : public ::testing::Test {
protected:
    void SetUp() override {
#ifndef _WIN32
        // Pointing XDG_DATA_HOME at a fresh folder before the Core is built keeps the log and
        // local-data folders inside it.
        setenv("XDG_DATA_HOME", data_.path().c_str(), 1);
#endif
        Builder b;
        // Plug-ins answer their own plugin: commands; the handler below only sees program commands
        // and records each one in handled.
        b.plugin(make_dialog_plugin()).plugin(make_shell_plugin()).plugin(make_opener_plugin()).plugin(make_os_plugin());
        b.invoke_handler([this](Invocation& inv, const wsl::AppHandle& app) {
            handled.push_back(inv.cmd);
            if (inv.cmd == "download_ubuntu_rootfs_with_streaming") {
                // A stored image: the completion goes out before the answer.
                app->get_window("main")->emit("rootfs_download_complete", json{{"success", true}});
                inv.responder.resolve_json(R"({"success":true})");
                return true;
            }
            if (inv.cmd == "export_tnd_identity") {
                // A system text in another code page: bytes that are not UTF-8.
                inv.responder.resolve_json("{\"message\":\"Zugriff verweigert: Datei \xe4\xfc\"}");
                return true;
            }
            // Returning false leaves the command unknown, which the routing test sees as the
            // "Command ... not found" rejection.
            if (inv.cmd != "get_wsl_instances") return false;
            inv.responder.resolve_json("[]");
            return true;
        });
        core_ = b.build(shipped_context(), runtime_);
        core_->window_created("main");
    }

    // One call, answered through the main loop (the program's commands answer from their thread).
    Answer call(const std::string& cmd, json payload = json::object()) {
        // The shared Answer stays alive even if the Responder fires late. The callback hops to the
        // main loop through run_on_main, as the program's command thread does, so the answer
        // becomes visible only while run_until pumps the loop.
        auto answer = std::make_shared<Answer>();
        core_->invoke(Invocation{"main", cmd, std::move(payload), Responder([this, answer](bool ok, std::string j) {
                                     runtime_.run_on_main([answer, ok, j = std::move(j)] {
                                         answer->answered = true;
                                         answer->ok = ok;
                                         answer->json = j;
                                     });
                                 })});
        // If no answer comes, the returned Answer has answered false, and callers assert on that.
        EXPECT_TRUE(runtime_.run_until([&] { return answer->answered; })) << cmd;
        return *answer;
    }

    // A message as the bridge script posts it.
    std::string message(std::uint64_t id, const std::string& cmd, json payload = json::object()) const {
        // The token has to match the bridge script's, or handle_message ignores the message.
        return json{{"id", id}, {"cmd", cmd}, {"payload", std::move(payload)}, {"token", token()}}.dump();
    }
    // Runs the main loop until the page has run `count` scripts.
    void until_scripts(std::size_t count) {
        EXPECT_TRUE(runtime_.run_until([&] { return runtime_.windows[0].scripts.size() >= count; }));
    }

    // Scrapes the hex token this Core injected into its bridge script; a message carries it to be
    // accepted.
    std::string token() const {
        std::smatch m;
        const std::string& s = core_->bridge_script();
        EXPECT_TRUE(std::regex_search(s, m, std::regex("var token = \"([0-9a-f]+)\"")));
        return m[1];
    }

    // Where local data lives: a fresh folder on Linux; on Windows the user's LocalAppData known
    // folder, which no variable moves (the tests write nothing there).
    std::string data_root() const {
#ifdef _WIN32
        // If the known folder cannot be found the root is empty, and the paths below are joined
        // onto that.
        return host::current_host().local_app_data_dir().value_or("");
#else
        return data_.path();
#endif
    }
    // The app's folder is named by the same identifier that plugin:app|identifier answers, and
    // logs sit in its logs subfolder.
    std::string local_data_dir() const { return host::join_path(data_root(), "com.tessary.node-desktop"); }
    std::string log_dir() const { return host::join_path(local_data_dir(), "logs"); }
    std::string page(const std::string& path) const { return kOrigin + path; }

    tessnode::testing::TempDir data_;
    FakeRuntime runtime_;
    std::unique_ptr<Core> core_;
    std::vector<std::string> handled;
};

// Each row is one call with its single expected answer. Rows whose text ends in '*' compare only a
// prefix, for rejections whose tail carries details.
TEST_F(CoreTest, RoutesEveryCallToExactlyOneAnswer) {
    const struct {
        const char* cmd;
        json payload;
        bool ok;
        std::string answer;  // exact answer, or a prefix of the rejection text when it ends in '*'
    } cases[] = {
        {"get_wsl_instances", json::object(), true, "[]"},
        {"no_such_command", json::object(), false, R"("Command no_such_command not found")"},
        {"plugin:window|set_size", {{"size", 1}}, false, R"("Command plugin:window|set_size not allowed*)"},
        {"plugin:menu|append", json::object(), false, R"("Command plugin:menu|append not found")"},
        {"plugin:nonsense", json::object(), false, R"("Command plugin:nonsense not allowed*)"},
        {"plugin:app|version", json::object(), true, R"("0.1.0")"},
        {"plugin:app|identifier", json::object(), true, R"("com.tessary.node-desktop")"},
        {"plugin:os|platform", json::object(), true, kPlatform},
        {"plugin:path|resolve_directory", {{"directory", "Desktop"}}, false, R"("invalid args `directory`*)"},
        {"plugin:path|resolve_directory", json::object(), false, R"("invalid args `directory` for command `plugin:path|resolve_directory`: command plugin:path|resolve_directory missing required key directory")"},
        {"plugin:event|listen", {{"event", "bad name"}, {"handler", 1}}, false, R"("invalid args `event`*)"},
        {"plugin:opener|open_path", {{"path", "/etc"}}, false, R"("Not allowed to open path /etc")"},
        {"plugin:opener|open_url", {{"url", "file:///etc/passwd"}}, false, R"("Not allowed to open url file:///etc/passwd")"},
        {"plugin:opener|open_url", {{"url", "https://app.tessary.net/hostings?type=nodes"}}, true, "null"},
        {"plugin:window|inner_size", json::object(), true, R"({"height":720,"width":600})"},
        {"plugin:window|is_resizable", json::object(), true, "false"},
        {"plugin:window|title", json::object(), true, R"("Tessary Node Manager")"},
        {"plugin:webview|get_all_webviews", json::object(), true, R"([{"label":"main","windowLabel":"main"}])"},
        // The page starts no program, whatever the scope lists.
        {"plugin:shell|execute", {{"program", "powershell"}, {"args", {"-Command", "Get-Date"}}}, false, R"("program not allowed on the configured shell scope: powershell")"},
        {"plugin:shell|spawn", {{"program", "wsl"}, {"args", {"--list"}}}, false, R"("program not allowed on the configured shell scope: wsl")"},
        {"plugin:shell|spawn", {{"program", "powershell"}}, false, R"("program not allowed on the configured shell scope: powershell")"},
    };
    for (const auto& c : cases) {
        const Answer a = call(c.cmd, c.payload);
        ASSERT_TRUE(a.answered) << c.cmd;
        EXPECT_EQ(a.ok, c.ok) << c.cmd << " " << a.json;
        // rfind starting at position 0 can only match at the very start, so it returns 0 exactly
        // when a.json begins with the prefix.
        if (!c.answer.empty() && c.answer.back() == '*') {
            EXPECT_EQ(a.json.rfind(c.answer.substr(0, c.answer.size() - 1), 0), 0u) << c.cmd << " " << a.json;
        } else {
            EXPECT_EQ(a.json, c.answer) << c.cmd;
        }
    }
    // Plug-in commands never reach the program's table.
    EXPECT_EQ(handled, (std::vector<std::string>{"get_wsl_instances", "no_such_command"}));
    // Of the two open_url calls only the https address reached the runtime; the file URL was
    // refused before it.
    EXPECT_EQ(runtime_.opened, std::vector<std::string>{"https://app.tessary.net/hostings?type=nodes"});
}

TEST_F(CoreTest, RevealShowsOnlyAnItemThatExistsAndOpensNothing) {
    const tessnode::testing::TempDir dir;
    const std::string setup = host::join_path(dir.path(), "setup.exe");
    { std::ofstream(host::path_from_utf8(setup)) << "MZ"; }
    // missing lies below a regular file, so it cannot exist whatever the temp folder holds.
    const std::string missing = host::join_path(setup, "x");
    const struct {
        json payload;
        bool ok;
        std::string answer;
    } cases[] = {
        {{{"path", setup}}, true, "null"},
        {{{"paths", {dir.path()}}}, true, "null"},
        {{{"path", missing}}, false, json("Path does not exist: " + missing).dump()},
        {{{"path", "relative/item"}}, false, R"("Not an absolute path: relative/item")"},
        {json::object(), false, R"("invalid args `path` for command `plugin:opener|reveal_item_in_dir`: command reveal_item_in_dir missing required key path")"},
    };
    for (const auto& c : cases) {
        const Answer a = call("plugin:opener|reveal_item_in_dir", c.payload);
        EXPECT_EQ(a.ok, c.ok) << c.payload;
        EXPECT_EQ(a.json, c.answer) << c.payload;
    }
    // The single path and the one-element list are both revealed after normalization, in call
    // order; the failing rows reveal nothing.
    EXPECT_EQ(runtime_.revealed, (std::vector<std::string>{normalize_absolute_path(setup), normalize_absolute_path(dir.path())}));
    EXPECT_TRUE(runtime_.opened.empty()) << "nothing goes to the default handler";
}

TEST_F(CoreTest, ResolvesTheTwoFoldersAndOpensThemByTheirNormalPath) {
    EXPECT_EQ(call("plugin:path|resolve_directory", {{"directory", "AppLog"}}).json, json(log_dir()).dump());
    EXPECT_EQ(call("plugin:path|resolve_directory", {{"directory", "AppLocalData"}}).json, json(local_data_dir()).dump());
    // The trailing slash is accepted and normalized away, since opened records log_dir() without
    // it.
    EXPECT_TRUE(call("plugin:opener|open_path", {{"path", log_dir() + "/"}}).ok);
    // Climbing out of the log folder with ../ leaves the allowed folders and is refused.
    EXPECT_FALSE(call("plugin:opener|open_path", {{"path", log_dir() + "/../../.."}}).ok);
    EXPECT_EQ(runtime_.opened, std::vector<std::string>{log_dir()});
}

// dialog_answer sets what the fake dialog picks. nullopt answers null, a single pick answers a
// string even when multiple is false, and multiple true answers a list.
TEST_F(CoreTest, DialogOpenAnswersNullAPathOrAList) {
    const struct {
        json options;
        std::optional<std::vector<std::string>> picked;
        std::string answer;
    } cases[] = {
        {{{"directory", true}, {"title", "Pick"}}, std::nullopt, "null"},
        {{{"directory", true}}, std::vector<std::string>{"/data/vm"}, R"("/data/vm")"},
        {{{"multiple", false}, {"filters", {{{"name", "ident"}, {"extensions", {"ident"}}}}}},
         std::vector<std::string>{"/k/a.ident"}, R"("/k/a.ident")"},
        {{{"multiple", true}}, std::vector<std::string>{"/a", "/b"}, R"(["/a","/b"])"},
    };
    for (const auto& c : cases) {
        runtime_.dialog_answer = c.picked;
        EXPECT_EQ(call("plugin:dialog|open", {{"options", c.options}}).json, c.answer) << c.options.dump();
    }
    ASSERT_TRUE(runtime_.last_open);
    // The fourth row passed no filters, so last_open has none; the follow-up call checks that a
    // filter's extensions reach the runtime.
    ASSERT_EQ(runtime_.last_open->filters.size(), 0u);  // the last case had none
    call("plugin:dialog|open", {{"options", {{"filters", {{{"name", "ident"}, {"extensions", {"ident"}}}}}}}});
    ASSERT_EQ(runtime_.last_open->filters.size(), 1u);
    EXPECT_EQ(runtime_.last_open->filters[0].extensions, std::vector<std::string>{"ident"});
}

// The four rejected messages each differ in one way: a foreign origin, a look-alike origin, a
// wrong token, or text that is not JSON. None is answered and none reaches the handler.
TEST_F(CoreTest, MessagesCountOnlyFromTheOwnOriginWithTheToken) {
    EXPECT_EQ(core_->origin(), kOrigin);
    auto& main = runtime_.windows[0];
    const std::string good = json{{"id", 7}, {"cmd", "get_wsl_instances"}, {"payload", json::object()}, {"token", token()}}.dump();
    const std::string forged = json{{"id", 8}, {"cmd", "get_wsl_instances"}, {"payload", json::object()}, {"token", "0000"}}.dump();
    core_->handle_message("main", "https://evil.example/", good);
    core_->handle_message("main", page(".evil/index.html"), good);
    core_->handle_message("main", page("/index.html"), forged);
    core_->handle_message("main", page("/index.html"), "not json");
    EXPECT_TRUE(main.scripts.empty());
    EXPECT_TRUE(handled.empty());
    // Running tasks rules out an answer that was only queued rather than dropped.
    runtime_.run_tasks();
    EXPECT_TRUE(main.scripts.empty());
    EXPECT_TRUE(handled.empty());
    core_->handle_message("main", page("/index.html"), good);
    until_scripts(1);
    ASSERT_EQ(main.scripts.size(), 1u);
    EXPECT_EQ(main.scripts[0], "window.__TESSNODE_IPC__.answer(7,true,[]);");
}

// Lone surrogate escapes and raw non-UTF-8 bytes make the payload unreadable. When id and token
// can still be read, the call is rejected with the parse error or with "names no command". Without
// the id, with a wrong token, or when the text is cut off, nothing is answered.
TEST_F(CoreTest, AMessageThatCannotBeReadIsRejectedWhenItNamesItsCall) {
    auto& scripts = runtime_.windows[0].scripts;
    const std::string t = token();
    // The text is assembled by hand so the invalid escapes and bytes reach Core exactly as
    // written, which building it through json would not do.
    const auto raw = [&](std::uint64_t id, const std::string& payload) {
        return R"({"id":)" + std::to_string(id) + R"(,"cmd":"get_disk_space_for_path","payload":)" + payload +
               R"(,"token":")" + t + R"("})";
    };
    const struct {
        std::string text;
        std::string answer;  // prefix of the answer script; empty: no answer at all
    } cases[] = {
        {raw(1, R"({"drivePath":"C:\ud800"})"), R"(window.__TESSNODE_IPC__.answer(1,false,"the call cannot be read: parse error at line 1, column )"},
        {raw(2, R"({"drivePath":"\udc00\ud800x"})"), R"(window.__TESSNODE_IPC__.answer(2,false,"the call cannot be read: )"},
        {raw(3, "{\"drivePath\":\"C:\xff\"}"), R"(window.__TESSNODE_IPC__.answer(3,false,"the call cannot be read: )"},
        {R"({"id":4,"payload":{},"token":")" + t + R"("})", R"(window.__TESSNODE_IPC__.answer(4,false,"the call names no command");)"},
        // Without its id or with another token the call is not ours to answer.
        {R"({"cmd":"x","payload":"\ud800","token":")" + t + R"("})", ""},
        {R"({"id":5,"cmd":"x","payload":"\ud800","token":"0000"})", ""},
        {R"({"id":6,"cmd":"x","payload":"\ud800")", ""},
    };
    for (const auto& c : cases) {
        scripts.clear();
        core_->handle_message("main", page("/index.html"), c.text);
        // run_tasks lets any queued answer reach the window before the scripts are counted.
        runtime_.run_tasks();
        if (c.answer.empty()) {
            EXPECT_TRUE(scripts.empty()) << c.text;
            continue;
        }
        ASSERT_EQ(scripts.size(), 1u) << c.text;
        EXPECT_EQ(scripts[0].rfind(c.answer, 0), 0u) << scripts[0];
    }
    EXPECT_TRUE(handled.empty()) << "no call that cannot be read is run";
    // A whole surrogate pair is a character like any other.
    scripts.clear();
    core_->handle_message("main", page("/index.html"),
                          R"({"id":9,"cmd":"get_wsl_instances","payload":{"x":"\ud83d\ude00"},"token":")" + t + R"("})");
    until_scripts(1);
    EXPECT_EQ(scripts.at(0), "window.__TESSNODE_IPC__.answer(9,true,[]);");
}

TEST_F(CoreTest, AnAnswerWithBytesThatAreNotUtf8ArrivesWithReplacementCharacters) {
    core_->handle_message("main", page("/index.html"), message(12, "export_tnd_identity"));
    until_scripts(1);
    // Each of the two bytes that are not UTF-8 becomes U+FFFD, written as EF BF BD, while the rest
    // of the text passes unchanged.
    EXPECT_EQ(runtime_.windows[0].scripts.at(0),
              "window.__TESSNODE_IPC__.answer(12,true,{\"message\":\"Zugriff verweigert: Datei \xef\xbf\xbd\xef\xbf\xbd\"});");
}

// The handler emits the completion before it resolves, so the event batch script must come before
// the answer script. The listener id is 1 because this is the test's first listen.
TEST_F(CoreTest, EventsSentBeforeAnAnswerReachThePageFirst) {
    call("plugin:event|listen", {{"event", "rootfs_download_complete"}, {"handler", 4}});
    auto& main = runtime_.windows[0];
    const std::string m = json{{"id", 11}, {"cmd", "download_ubuntu_rootfs_with_streaming"}, {"payload", json::object()}, {"token", token()}}.dump();
    core_->handle_message("main", page("/index.html"), m);
    until_scripts(2);
    ASSERT_EQ(main.scripts.size(), 2u);
    EXPECT_EQ(batch_of(main.scripts[0]), R"([[4,"rootfs_download_complete",1,{"success":true}]])");
    EXPECT_EQ(main.scripts[1], R"(window.__TESSNODE_IPC__.answer(11,true,{"success":true});)");
}

TEST_F(CoreTest, AnAnswerFromAnotherThreadGoesThroughTheMainLoop) {
    auto& main = runtime_.windows[0];
    const std::string m = json{{"id", 3}, {"cmd", "plugin:app|version"}, {"payload", json::object()}, {"token", token()}}.dump();
    // Handling the message off the main thread puts nothing in the window until the loop runs its
    // tasks.
    std::thread([&] { core_->handle_message("main", page("/"), m); }).join();
    EXPECT_TRUE(main.scripts.empty());
    runtime_.run_tasks();
    EXPECT_EQ(main.scripts, std::vector<std::string>{R"(window.__TESSNODE_IPC__.answer(3,true,"0.1.0");)"});
}

// Steps alternate between the original and a copy that shares its state; the first step wins and
// later ones are ignored. With no steps, the end of the inner scope rejects with a fixed text.
TEST(Responder, AnswersExactlyOnce) {
    const struct {
        std::vector<int> steps;  // 0 resolve, 1 reject
        bool ok;
        std::string answer;
    } cases[] = {
        {{0}, true, "1"},
        {{1}, false, R"("no")"},
        {{0, 1, 0}, true, "1"},
        {{1, 0}, false, R"("no")"},
        {{}, false, R"("the call was dropped without an answer")"},
    };
    for (const auto& c : cases) {
        std::vector<std::pair<bool, std::string>> got;
        {
            Responder r([&](bool ok, std::string j) { got.emplace_back(ok, std::move(j)); });
            Responder copy = r;
            for (int s : c.steps) {
                if (s == 0) copy.resolve_json("1"); else r.reject("no");
            }
        }
        // Exactly one callback per row, including the empty row, where destruction produced it.
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].first, c.ok);
        EXPECT_EQ(got[0].second, c.answer);
    }
}

// Eight threads, each with its own copy captured by value, race resolve against reject. The
// callback still runs once, and destroying the copies adds no dropped-call answer.
TEST(Responder, RacingAnswersFromManyThreadsGiveOne) {
    std::atomic<int> answers{0};
    {
        Responder r([&](bool, std::string) { ++answers; });
        std::vector<std::thread> threads;
        for (int i = 0; i < 8; ++i) threads.emplace_back([r, i]() mutable { if (i % 2) r.resolve_null(); else r.reject("x"); });
        for (auto& t : threads) t.join();
    }
    EXPECT_EQ(answers.load(), 1);
}

TEST_F(CoreTest, EventsFromAWorkerArriveInOrderWithOneWakeUpPerBatch) {
    call("plugin:event|listen", {{"event", "tnd_check_progress"}, {"handler", 5}});
    const auto window = core_->handle()->get_window("main");
    ASSERT_NE(window, nullptr);
    constexpr int kEvents = 10000;
    std::thread worker([&] {
        for (int i = 0; i < kEvents; ++i) window->emit("tnd_check_progress", json{{"n", i}});
    });
    worker.join();
    // Ten thousand emits produced one wake-up. After the drain, the next emit wakes the loop
    // again, so a wake comes only when a batch starts.
    EXPECT_EQ(runtime_.wakes, 1);
    core_->drain_events();
    const auto& scripts = runtime_.windows[0].scripts;
    ASSERT_EQ(scripts.size(), 1u);
    const json batch = json::parse(batch_of(scripts[0]));
    // drain_events sends every queued event in one deliver script, and the loop below checks they
    // keep emit order.
    ASSERT_EQ(batch.size(), static_cast<std::size_t>(kEvents));
    // Index 3 of each entry is the payload in the [handler, event, listener id, payload] layout.
    for (int i = 0; i < kEvents; ++i) ASSERT_EQ(batch[static_cast<std::size_t>(i)][3]["n"], i);
    // The next batch wakes the loop again.
    window->emit("tnd_check_progress", json{{"n", 1}});
    EXPECT_EQ(runtime_.wakes, 2);
}

// An event queued before any listener still reaches the listener that exists at drain time. One
// queued before unlisten is dropped, because its listener is gone by the drain.
TEST_F(CoreTest, EventsGoToTheListenersThatExistWhenDelivered) {
    auto& scripts = runtime_.windows[0].scripts;
    const auto window = core_->handle()->get_window("main");
    window->emit("wsl_start_output", "queued before the listener");
    const Answer listen = call("plugin:event|listen", {{"event", "wsl_start_output"}, {"handler", 9}});
    ASSERT_TRUE(listen.ok);
    core_->drain_events();
    ASSERT_EQ(scripts.size(), 1u);
    // listen.json is the listener id that the listen call answered.
    EXPECT_EQ(batch_of(scripts[0]), "[[9,\"wsl_start_output\"," + listen.json + ",\"queued before the listener\"]]");
    // Base64 has no quote, backslash or newline, so the script text needs no further escaping.
    EXPECT_EQ(scripts[0].find_first_of("\"\\\n"), std::string::npos) << "nothing the script runner re-escapes";
    window->emit("wsl_start_output", "after unlisten");
    call("plugin:event|unlisten", {{"event", "wsl_start_output"}, {"eventId", std::stoull(listen.json)}});
    core_->drain_events();
    EXPECT_EQ(scripts.size(), 1u);
    // Another name and a target of another window reach nobody.
    call("plugin:event|listen", {{"event", "a"}, {"handler", 1}});
    core_->events().emit("b", "1");
    // "b" has no listener, and "a" aimed at window "other" does not reach main.
    core_->events().emit("a", "2", std::string("other"));
    core_->drain_events();
    EXPECT_EQ(scripts.size(), 1u);
}

TEST_F(CoreTest, APageThatLoadsAgainStartsWithoutListeners) {
    call("plugin:event|listen", {{"event", "x"}, {"handler", 1}});
    EXPECT_EQ(core_->events().listener_count(), 1u);
    // A page-start message clears the listeners registered by the previous load of the page.
    const std::string start = json{{"id", 0}, {"cmd", "__page_start__"}, {"payload", json::object()}, {"token", token()}}.dump();
    core_->handle_message("main", page("/index.html"), start);
    EXPECT_EQ(core_->events().listener_count(), 0u);
}

// Keys come out sorted whatever the insertion order, and the invalid byte \xff becomes U+FFFD
// while valid UTF-8 stays. emit returns false for a name with a space or an empty name and queues
// nothing.
TEST_F(CoreTest, PayloadsAreWrittenWithSortedKeysAndValidUtf8) {
    call("plugin:event|listen", {{"event", "docker_data_complete"}, {"handler", 2}});
    const auto window = core_->handle()->get_window("main");
    json payload;
    payload["success"] = true;
    payload["instance_name"] = "tessnode1";
    payload["exit_code"] = 0;
    payload["message"] = std::string("gr\xc3\xbc\xc3\x9f \xff");
    EXPECT_TRUE(window->emit("docker_data_complete", payload));
    EXPECT_FALSE(window->emit("not a name", payload));
    EXPECT_FALSE(window->emit("", payload));
    core_->drain_events();
    ASSERT_EQ(runtime_.windows[0].scripts.size(), 1u);
    EXPECT_EQ(batch_of(runtime_.windows[0].scripts[0]),
              "[[2,\"docker_data_complete\",1,{\"exit_code\":0,\"instance_name\":\"tessnode1\",\"message\":\"gr\xc3\xbc\xc3\x9f \xef\xbf\xbd\",\"success\":true}]]");
}

TEST_F(CoreTest, NoWindowBeforeItExists) {
    // get_window answers null for a label with no created window; SetUp created only main.
    EXPECT_EQ(core_->handle()->get_window("other"), nullptr);
    EXPECT_NE(core_->handle()->get_window("main"), nullptr);
    EXPECT_EQ(core_->handle()->app_log_dir(), log_dir());
}

}  // namespace
}  // namespace tessnode::framework

namespace tessnode::framework {
namespace {

// Output is padded with '=' to a multiple of four characters and uses '/' from the standard
// alphabet, as "\xff\xfe" giving "//4=" shows.
TEST(Base64, TheStandardAlphabetWithPadding) {
    const std::pair<const char*, const char*> cases[] = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"\xff\xfe", "//4="},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(base64(in), out) << in;
}

}  // namespace
}  // namespace tessnode::framework
