// The program's commands run on the command thread: the main loop goes on while one waits for a
// child process, the calls behind it wait their turn, and the core can go while one still runs.
#include <condition_variable>
#include <mutex>
#include <regex>
#include <thread>

#include <gtest/gtest.h>

#include "fake_runtime.hpp"
#include "lib/run.hpp"
#include "platform/framework/core/app.hpp"
#include "shipped_config.hpp"
#include "support/fake_tool.hpp"

#ifndef _WIN32
#include <signal.h>
#else
#include <windows.h>
#endif

namespace tessnode::framework {
namespace {

using nlohmann::json;
using testing::FakeRuntime;

// Ends a child of the code under test, as a user ending it in the task manager would.
void end_process(long pid) {
#ifdef _WIN32
    if (HANDLE h = OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(pid))) {
        TerminateProcess(h, 1);
        CloseHandle(h);
    }
#else
    ::kill(static_cast<pid_t>(pid), SIGKILL);
#endif
}

class CommandThreadTest : public ::testing::Test {
protected:
    void build(CommandHandler handler) {
        Builder b;
        b.invoke_handler(std::move(handler));
        core_ = b.build(Context{testing::shipped_config(), AssetTable({}), Image{}}, runtime_);
        core_->window_created("main");
    }
    void send(std::uint64_t id, const std::string& cmd) {
        std::smatch m;
        const std::string& script = core_->bridge_script();
        ASSERT_TRUE(std::regex_search(script, m, std::regex("var token = \"([0-9a-f]+)\"")));
        core_->handle_message("main", core_->origin() + "/index.html",
                              json{{"id", id}, {"cmd", cmd}, {"payload", json::object()}, {"token", m[1].str()}}.dump());
    }
    std::vector<std::string>& scripts() { return runtime_.windows[0].scripts; }

    FakeRuntime runtime_;
    std::unique_ptr<Core> core_;
};

TEST_F(CommandThreadTest, WhileACommandWaitsForItsChildTheLoopRunsAndTheNextCallWaitsItsTurn) {
    tessnode::testing::FakeTools tools;
    // The shutdown's child sleeps until the test ends it.
    tools.on("wsl", {"--shutdown"}).pause(25000);
    tools.otherwise().exit(0);
    std::thread::id body_thread;
    build([&](Invocation& inv, const AppHandle& app) {
        body_thread = std::this_thread::get_id();
        return lib::dispatch_command(inv, app);
    });

    send(1, "shutdown_wsl");
    send(2, "get_wsl_instances");
    ASSERT_TRUE(runtime_.run_until([&] { return !tools.calls().empty(); })) << "the shutdown never started";
    // A worker's task reaches the loop while the child sleeps; nothing is answered yet, and the
    // second call has not started.
    bool ran = false;
    std::thread([&] { runtime_.run_on_main([&] { ran = true; }); }).join();
    ASSERT_TRUE(runtime_.run_until([&] { return ran; }));
    EXPECT_TRUE(scripts().empty());
    ASSERT_EQ(tools.calls().size(), 1u);
    EXPECT_EQ(tools.calls()[0].args, (std::vector<std::string>{"--shutdown"}));

    end_process(tools.call_records()[0].at("pid").get<long>());
    ASSERT_TRUE(runtime_.run_until([&] { return scripts().size() == 2; })) << ::testing::PrintToString(scripts());
    EXPECT_EQ(scripts()[0].rfind("window.__TESSNODE_IPC__.answer(1,true,{\"success\":false,", 0), 0u) << scripts()[0];
    EXPECT_EQ(scripts()[1], "window.__TESSNODE_IPC__.answer(2,true,[]);");
    EXPECT_NE(body_thread, std::this_thread::get_id());
    const auto calls = tools.calls();
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[1].args.front(), "--list") << "the list ran after the shutdown had ended";
}

TEST_F(CommandThreadTest, TheCoreGoesWhileACommandRunsWithoutAnAnswerReachingAPage) {
    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false, release = false;
    std::vector<std::string> ran;
    build([&](Invocation& inv, const AppHandle&) {
        std::unique_lock lock(mutex);
        ran.push_back(inv.cmd);
        entered = true;
        changed.notify_all();
        changed.wait(lock, [&] { return release; });
        inv.responder.resolve_null();
        return true;
    });
    send(1, "first");
    send(2, "second");
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(20), [&] { return entered; }));
    }
    std::thread releaser([&] {
        std::lock_guard lock(mutex);
        release = true;
        changed.notify_all();
    });
    core_.reset();  // waits for the command that runs; the one queued behind may be dropped
    releaser.join();
    runtime_.run_tasks();
    EXPECT_TRUE(scripts().empty());
    ASSERT_FALSE(ran.empty());
    EXPECT_EQ(ran.front(), "first");
}

}  // namespace
}  // namespace tessnode::framework
