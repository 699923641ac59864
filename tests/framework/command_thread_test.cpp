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
#include "platform/framework/core/bridge_script.hpp"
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
    void send(std::uint64_t id, std::string_view cmd) {
        std::smatch m;
        const std::string& script = core_->bridge_script();
        ASSERT_TRUE(std::regex_search(script, m, std::regex("var token = \"([0-9a-f]+)\"")));
        core_->handle_message("main", core_->origin() + "/index.html",
                              json{{"id", id}, {"cmd", std::string(cmd)}, {"payload", json::object()}, {"token", m[1].str()}}.dump());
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

// A one-way gate between the test and a thread of the code under test.
class Gate {
public:
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    bool wait() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return open_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
};

TEST_F(CommandThreadTest, AnAnswerReachesOnlyTheLoadOfThePageThatAsked) {
    Gate entered, release;
    build([&](Invocation& inv, const AppHandle&) {
        if (inv.cmd == "slow") {
            entered.open();
            release.wait();
            inv.responder.resolve("for the old page");
        } else {
            inv.responder.resolve("for the new page");
        }
        return true;
    });
    send(1, "slow");
    ASSERT_TRUE(entered.wait());
    // The page loads again while the old page's command waits; the new page numbers from 1 too.
    send(0, kPageStartCommand);
    send(1, "fast");
    release.open();
    ASSERT_TRUE(runtime_.run_until([&] { return !scripts().empty(); }));
    // Answers reach the loop in the order given: the old one has come and gone by now.
    runtime_.run_tasks();
    EXPECT_EQ(scripts(), std::vector<std::string>{R"(window.__TESSNODE_IPC__.answer(1,true,"for the new page");)"});
}

TEST_F(CommandThreadTest, AWorkerThatAnswersWhileTheCoreGoesTouchesNothingOfTheCore) {
    // A body that hands its call to a worker of its own, which answers later.
    Responder held;
    Gate handed;
    build([&](Invocation& inv, const AppHandle&) {
        held = inv.responder;
        handed.open();
        return true;
    });
    send(1, "later");
    ASSERT_TRUE(handed.wait());
    // The worker's answer stops where it asks the runtime about its thread; the core goes then.
    Gate asking, go_on;
    runtime_.off_main_query = [&] {
        asking.open();
        go_on.wait();
    };
    std::thread worker([&] {
        held.resolve_null();
        asking.open();  // also when it never asked
    });
    ASSERT_TRUE(asking.wait());
    core_.reset();
    go_on.open();
    worker.join();
    runtime_.off_main_query = nullptr;
    runtime_.run_tasks();
    EXPECT_TRUE(scripts().empty());
}

}  // namespace
}  // namespace tessnode::framework
