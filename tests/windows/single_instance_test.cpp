// The single-instance guard across two processes: this test program and the probe.

#include <gtest/gtest.h>
#include <windows.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/desktop/single_instance.hpp"
#include "platform/host/host.hpp"
#include "win_support.hpp"

namespace tessnode {
namespace {

using namespace std::chrono_literals;
using wintest::probe_path;

// Builds a guard name from a fixed prefix, this process's id and a counter, so each test claims a
// guard no other test or run shares.
std::string identifier() { return wintest::unique_name("com.tessary.node-desktop.test"); }

// Gives the current folder in UTF-8, the form the hand-over's working_directory is compared
// against.
std::string current_directory() {
    wchar_t buffer[MAX_PATH * 4];
    const DWORD n = GetCurrentDirectoryW(MAX_PATH * 4, buffer);
    return wintest::narrow(std::wstring(buffer, n));
}

// Pumps this thread's messages until `done` or `limit` has passed.
template <class Done>
bool pump_until(Done done, std::chrono::milliseconds limit) {
    // The deadline is in milliseconds of system uptime, the same clock read on each pass below.
    const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(limit.count());
    while (!done()) {
        const ULONGLONG now = GetTickCount64();
        if (now >= deadline) return false;
        // Sleeps at most 50 ms or the time left, and wakes early on any queued input, so `done` is
        // rechecked often even when the event it waits for is no window message.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(std::min<ULONGLONG>(deadline - now, 50)),
                                  QS_ALLINPUT);
        MSG message;
        // Drains the whole queue on each pass; dispatching here on the calling thread is what lets
        // the first test expect on_other_copy on the main thread.
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
    return true;
}

// Claims the guard as a first copy with the current folder and no arguments; returns nullptr when
// the claim fails or another copy already holds the guard.
std::unique_ptr<desktop::SingleInstance> claim_first(const std::string& id, std::vector<desktop::HandOver>& heard) {
    desktop::SingleInstanceOptions options;
    options.identifier = id;
    options.self = {current_directory(), {}};
    options.on_other_copy = [&heard](const desktop::HandOver& hand_over) { heard.push_back(hand_over); };
    auto guard = desktop::claim_single_instance(std::move(options));
    // Non-fatal checks are used because ASSERT cannot be used in a function that returns a value;
    // callers assert on the nullptr instead.
    EXPECT_TRUE(guard.ok()) << guard.error().text;
    if (!guard.ok()) return nullptr;
    EXPECT_NE(guard.value(), nullptr) << "another copy held the guard";
    return std::move(guard.value());
}

// Starts the probe as a second copy on a thread of its own (this thread must pump messages).
struct SecondCopy {
    // Held by shared_ptr so the detached thread keeps the promise alive even if this object is
    // destroyed before the probe exits.
    std::shared_ptr<std::promise<host::Outcome<host::CapturedRun>>> promise =
        std::make_shared<std::promise<host::Outcome<host::CapturedRun>>>();
    std::future<host::Outcome<host::CapturedRun>> result = promise->get_future();

    SecondCopy(const std::string& id, int timeout_ms, const std::vector<std::string>& args) {
        // Probe arguments: the mode, the guard name and the time-out in milliseconds, then the
        // arguments to hand over.
        std::vector<std::string> full{"second", id, std::to_string(timeout_ms)};
        full.insert(full.end(), args.begin(), args.end());
        // run_captured blocks until the probe exits, so it runs off the calling thread, which must
        // stay free to pump messages.
        std::thread([p = promise, full] { p->set_value(host::current_host().run_captured(probe_path(), full)); })
            .detach();
    }
    // A zero wait polls the future without blocking the pump loop.
    bool finished() const { return result.wait_for(0s) == std::future_status::ready; }
};

TEST(SingleInstance, SecondCopyHandsOverAndTheFirstHearsOnItsOwnThread) {
    const std::string id = identifier();
    std::vector<desktop::HandOver> heard;
    const DWORD main_thread = GetCurrentThreadId();
    DWORD heard_on = 0;
    desktop::SingleInstanceOptions options;
    options.identifier = id;
    options.on_other_copy = [&](const desktop::HandOver& hand_over) {
        heard.push_back(hand_over);
        heard_on = GetCurrentThreadId();
    };
    auto guard = desktop::claim_single_instance(std::move(options));
    ASSERT_TRUE(guard.ok()) << guard.error().text;
    ASSERT_NE(guard.value(), nullptr);

    // A flag, spaces, an empty string, non-ASCII text, and quotes with a trailing backslash must
    // all survive the command line and the hand-over unchanged.
    const std::vector<std::string> args = {"--flag", "two words", "", "Grüße 数据", "\"quoted\"\\"};
    SecondCopy second(id, 10000, args);
    // Waits for both the probe's exit and the callback, since either may come first; 30 s leaves
    // room beyond the probe's 10 s time-out.
    ASSERT_TRUE(pump_until([&] { return second.finished() && !heard.empty(); }, 30s));
    auto run = second.result.get();
    ASSERT_TRUE(run.ok()) << run.error().text;
    // Exit code 0 means the probe found the first copy and handed over; 10 means it took the guard
    // itself, as the next test shows.
    EXPECT_EQ(run->exit_code, 0) << "the second copy did not hand over";

    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].working_directory, current_directory());
    EXPECT_EQ(heard[0].args, args);
    EXPECT_EQ(heard_on, main_thread);
}

TEST(SingleInstance, WithoutAFirstCopyTheProbeIsTheFirst) {
    auto run = host::current_host().run_captured(probe_path(), {"second", identifier(), "1000"});
    ASSERT_TRUE(run.ok()) << run.error().text;
    EXPECT_EQ(run->exit_code, 10);
}

// The inner scope destroys the first guard, which must release it so it can be claimed again and,
// after reset, taken by the probe.
TEST(SingleInstance, TheGuardEndsWithItsHolder) {
    const std::string id = identifier();
    std::vector<desktop::HandOver> heard;
    {
        auto guard = claim_first(id, heard);
        ASSERT_NE(guard, nullptr);
    }
    auto again = claim_first(id, heard);
    EXPECT_NE(again, nullptr);
    again.reset();
    auto run = host::current_host().run_captured(probe_path(), {"second", id, "1000"});
    ASSERT_TRUE(run.ok());
    EXPECT_EQ(run->exit_code, 10);
}

// A first copy that does not pump its messages (hung) cannot keep the second one waiting longer
// than its time-out.
TEST(SingleInstance, AHungFirstCopyDoesNotHangTheSecond) {
    const std::string id = identifier();
    std::vector<desktop::HandOver> heard;
    auto guard = claim_first(id, heard);
    ASSERT_NE(guard, nullptr);
    // This thread does not pump while the probe runs.
    auto run = wintest::within(60s, [&] {
        // "500" gives the probe a half-second time-out; "x" is a single argument to hand over.
        return host::current_host().run_captured(probe_path(), {"second", id, "500", "x"});
    });
    ASSERT_TRUE(run.has_value()) << "the second copy hung";
    ASSERT_TRUE(run->ok());
    // The probe still reports 0: it saw the first copy and did not take the guard, even though
    // nobody received the hand-over.
    EXPECT_EQ(run->value().exit_code, 0);
}

// The other way round: the probe is the first copy, and this process, as the second, gets nullptr
// and hands over.
TEST(SingleInstance, ThisProcessAsTheSecondCopy) {
    const std::string id = identifier();
    // The probe, as first copy, holds the guard for up to 30 s and writes "ready" once it has
    // claimed it.
    auto child = host::current_host().spawn_piped(probe_path(), {"first", id, "30000"});
    ASSERT_TRUE(child.ok()) << child.error().text;
    auto& out = child.value()->stdout_stream();
    // Reads one byte at a time up to a newline, end of stream or read error, and returns the text
    // without the newline.
    auto read_line = [&out] {
        std::string line;
        char c;
        for (;;) {
            auto n = out.read(&c, 1);
            if (!n.ok() || n.value() == 0 || c == '\n') return line;
            line += c;
        }
    };
    // Claiming before "ready" could race the probe and make this process the first copy.
    ASSERT_EQ(read_line(), "ready");

    desktop::SingleInstanceOptions options;
    options.identifier = id;
    options.self = {"C:\\Users\\Someone\\Desktop", {"--from", "second copy"}};
    options.on_other_copy = [](const desktop::HandOver&) { ADD_FAILURE() << "the second copy heard itself"; };
    auto guard = desktop::claim_single_instance(std::move(options));
    ASSERT_TRUE(guard.ok()) << guard.error().text;
    // nullptr, not an error, is the result for a second copy; the hand-over to the probe happens
    // inside the claim.
    EXPECT_EQ(guard.value(), nullptr);

    // The probe echoes what it heard as one JSON line.
    auto line = wintest::within(30s, read_line);
    ASSERT_TRUE(line.has_value());
    const auto parsed = nlohmann::json::parse(*line, nullptr, false);
    ASSERT_TRUE(parsed.is_object()) << *line;
    EXPECT_EQ(parsed.at("working_directory"), "C:\\Users\\Someone\\Desktop");
    EXPECT_EQ(parsed.at("args"), nlohmann::json({"--from", "second copy"}));
    auto code = wintest::within(30s, [&] { return child.value()->wait(); });
    ASSERT_TRUE(code.has_value());
    ASSERT_TRUE(code->ok());
    EXPECT_EQ(code->value(), 10);
}

}  // namespace
}  // namespace tessnode
