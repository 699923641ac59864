// Real child processes: the scripted fake tool answers in place of wsl.exe and PowerShell.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/host/captured.hpp"
#include "support/fake_tool.hpp"
#include "support/localized_output.hpp"
#include "support/log_capture.hpp"
#include "support/scoped_env.hpp"
#include "wsl/process.hpp"
#ifdef _WIN32
#include "platform/host/windows/win32.hpp"
#endif

namespace tessnode::wsl {
namespace {

using testing::FakeCall;
using testing::FakeTools;
using namespace std::chrono_literals;

std::string read_to_end(host::InputStream& stream, std::size_t read_size) {
    std::string out;
    std::string buffer(read_size, '\0');
    for (;;) {
        auto got = stream.read(buffer.data(), buffer.size());
        EXPECT_TRUE(got.ok()) << got.error().text;
        if (!got || got.value() == 0) return out;
        out.append(buffer, 0, got.value());
    }
}

TEST(StartFailure, MissingProgramGivesTheSystemsText) {
#ifdef _WIN32
    // The system's own sentence ("The system cannot find the file specified." on Windows, "File
    // not found." under Wine).
    const std::string not_found = host::win::system_error(ERROR_FILE_NOT_FOUND).text;
#else
    const std::string not_found = "No such file or directory (os error 2)";
#endif
    FakeTools tools;
    const std::string missing = "tessnode-no-such-program";
    auto captured = run_captured(missing, {"--status"});
    auto piped = spawn_piped(missing, {});
    auto detached = spawn_detached(missing, {});
    ASSERT_FALSE(captured.ok());
    ASSERT_FALSE(piped.ok());
    ASSERT_FALSE(detached.ok());
    EXPECT_EQ(captured.error().text, not_found);
    EXPECT_EQ(piped.error().text, not_found);
    EXPECT_EQ(detached.error().text, not_found);
}

TEST(StartFailure, ArgumentWithNulIsNotStarted) {
    FakeTools tools;
    const std::vector<std::string> args = {"-c", std::string("echo \0 hi", 9)};
    auto captured = run_captured("wsl", args);
    auto piped = spawn_piped("wsl", args);
    auto detached = spawn_detached("wsl", args);
    ASSERT_FALSE(captured.ok());
    ASSERT_FALSE(piped.ok());
    ASSERT_FALSE(detached.ok());
    EXPECT_NE(captured.error().text.find("NUL"), std::string::npos) << captured.error().text;
    EXPECT_TRUE(tools.calls().empty());
}

TEST(Arguments, ReachTheChildUnchanged) {
    FakeTools tools;
    const std::vector<std::string> args = {
        "",   "two words", "say \"hi\"", R"(C:\dir\)", R"(C:\my dir\)", "tab\there", "caf\xC3\xA9 \xF0\x9F\x98\x80",
        "-c", "set -e\nmkdir -p /home/tess/tnd && echo 'done' \"$HOME\"\n", "--",
    };
    tools.otherwise().exit(0);
    auto run = run_captured("wsl.exe", args);
    ASSERT_TRUE(run.ok()) << run.error().text;
    EXPECT_EQ(tools.calls(), (std::vector<FakeCall>{{"wsl.exe", args}}));
}

TEST(ExitCodes, ComeBackAsSigned32BitNumbers) {
    FakeTools tools;
    const std::vector<std::int64_t> codes = {0, 1, 50, 255, 256, -1, -444, 2143878910, 0xFFFFFE44};
    for (const auto code : codes) tools.on("wsl", {std::to_string(code)}).exit(code);
    for (const auto code : codes) {
        const auto expected = static_cast<std::int32_t>(static_cast<std::uint32_t>(code));
        auto run = run_captured("wsl", {std::to_string(code)});
        ASSERT_TRUE(run.ok()) << run.error().text;
        EXPECT_EQ(run->exit_code, expected);

        auto child = spawn_piped("wsl.exe", {std::to_string(code)});
        ASSERT_TRUE(child.ok()) << child.error().text;
        read_to_end(child.value()->stdout_stream(), 1024);
        auto waited = child.value()->wait();
        ASSERT_TRUE(waited.ok()) << waited.error().text;
        EXPECT_EQ(waited.value(), expected);
    }
}

TEST(Output, EveryByteArrivesUnchangedAndUndecodableBytesBecomeReplacements) {
    FakeTools tools;
    std::string all_bytes;
    for (int b = 0; b < 256; ++b) all_bytes += static_cast<char>(b);
    tools.on("powershell", {"-NoProfile"}).reply_stdout(all_bytes).reply_stderr("bad \xFF\xFE end");
    auto run = run_captured("powershell.exe", {"-NoProfile"});
    ASSERT_TRUE(run.ok()) << run.error().text;
    EXPECT_EQ(run->stdout_bytes, all_bytes);
    EXPECT_EQ(decode_process_output(run->stderr_bytes), "bad \xEF\xBF\xBD\xEF\xBF\xBD end");
}

// A child that fills standard error while standard output is still open must not wait on us:
// the fake writes 16 MiB to standard error first, then 16 MiB to standard output.
constexpr std::uint64_t kLines = 16 * 1024 * 1024 / 64;
const std::string kErrLine = std::string(63, 'e') + "\n";
const std::string kOutLine = std::string(63, 'o') + "\n";

TEST(LargeOutput, RunCapturedDrainsBothStreams) {
    FakeTools tools;
    tools.on("wsl", {"big"}).reply_stderr(kErrLine, kLines).reply_stdout(kOutLine, kLines).exit(3);
    auto run = run_captured("wsl", {"big"});
    ASSERT_TRUE(run.ok()) << run.error().text;
    EXPECT_EQ(run->exit_code, 3);
    ASSERT_EQ(run->stdout_bytes.size(), kLines * 64);
    ASSERT_EQ(run->stderr_bytes.size(), kLines * 64);
    std::string expected_out;
    std::string expected_err;
    for (std::uint64_t i = 0; i < kLines; ++i) expected_out += kOutLine, expected_err += kErrLine;
    EXPECT_TRUE(run->stdout_bytes == expected_out);
    EXPECT_TRUE(run->stderr_bytes == expected_err);
}

TEST(LargeOutput, PipedChildReadStdoutThenStderr) {
    FakeTools tools;
    tools.on("wsl", {"big"}).reply_stderr(kErrLine, kLines).reply_stdout(kOutLine, kLines).exit(4);
    auto child = spawn_piped("wsl", {"big"});
    ASSERT_TRUE(child.ok()) << child.error().text;
    std::uint64_t out_lines = 0;
    std::uint64_t err_lines = 0;
    bool all_as_written = true;
    read_output_lines(child.value()->stdout_stream(), {}, [&](const std::string& line) {
        ++out_lines;
        all_as_written = all_as_written && line == kOutLine.substr(0, 63);
    });
    read_output_blocks(child.value()->stderr_stream(), {}, [&](const std::string& line) {
        ++err_lines;
        all_as_written = all_as_written && line == kErrLine.substr(0, 63);
    });
    auto code = child.value()->wait();
    ASSERT_TRUE(code.ok()) << code.error().text;
    EXPECT_EQ(code.value(), 4);
    EXPECT_EQ(out_lines, kLines);
    EXPECT_EQ(err_lines, kLines);
    EXPECT_TRUE(all_as_written);
}

TEST(PipedChild, StreamsKeepTheirOwnOrderWhenInterleaved) {
    FakeTools tools;
    tools.on("wsl", {"mixed"})
        .reply_stdout("out 1\n")
        .reply_stderr("err 1\n")
        .pause(50)
        .reply_stderr("err 2\n")
        .reply_stdout("out 2\n")
        .pause(50)
        .reply_stdout("out 3");
    auto child = spawn_piped("wsl", {"mixed"});
    ASSERT_TRUE(child.ok()) << child.error().text;
    EXPECT_EQ(read_to_end(child.value()->stdout_stream(), 3), "out 1\nout 2\nout 3");
    EXPECT_EQ(read_to_end(child.value()->stderr_stream(), 3), "err 1\nerr 2\n");
    EXPECT_TRUE(child.value()->wait().ok());
}

// A read with a time limit hands on what has come, gives up while the child writes nothing, and
// still sees the end of the stream as an end.
TEST(PipedChild, ReadWithinGivesUpWhileTheChildIsQuiet) {
    FakeTools tools;
    tools.on("wsl", {"quiet"}).reply_stdout("first").wait_for("go").reply_stdout("second");
    auto child = spawn_piped("wsl", {"quiet"});
    ASSERT_TRUE(child.ok()) << child.error().text;
    host::InputStream& out = child.value()->stdout_stream();
    char buffer[64];
    std::string got;
    while (got != "first") {
        auto read = out.read_within(buffer, sizeof buffer, 20ms);
        ASSERT_TRUE(read.ok()) << read.error().text;
        if (!read.value()) continue;
        ASSERT_NE(*read.value(), 0u) << "the stream ended before the child's first write";
        got.append(buffer, *read.value());
    }
    // The child waits for the sign: nothing can come.
    auto quiet = out.read_within(buffer, sizeof buffer, 50ms);
    ASSERT_TRUE(quiet.ok()) << quiet.error().text;
    EXPECT_FALSE(quiet.value().has_value());
    tools.set_flag("go");
    EXPECT_EQ(read_to_end(out, 3), "second");
    auto end = out.read_within(buffer, sizeof buffer, 0ms);
    ASSERT_TRUE(end.ok()) << end.error().text;
    EXPECT_EQ(end.value(), std::optional<std::size_t>(0));
    EXPECT_TRUE(child.value()->wait().ok());
}

// The sign a test gives a child that waits for it: when `ready` (a line has come, say), or else
// after `limit`.
class Sign {
public:
    Sign(FakeTools& tools, std::chrono::milliseconds limit)
        : watcher_([this, &tools, limit] {
              std::unique_lock<std::mutex> lock(mutex_);
              given_late_ = !ready_changed_.wait_for(lock, limit, [this] { return ready_; });
              tools.set_flag("go");
          }) {}
    ~Sign() { watcher_.join(); }

    void ready() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ready_ = true;
        }
        ready_changed_.notify_one();
    }
    // Given only because the limit passed; meaningful once the reading is done.
    bool given_late() {
        std::lock_guard<std::mutex> lock(mutex_);
        return given_late_;
    }

private:
    std::mutex mutex_;
    std::condition_variable ready_changed_;
    bool ready_ = false;
    bool given_late_ = false;
    std::thread watcher_;
};

std::vector<std::string> read_blocks_of(host::PipedChild& child, Sign& sign) {
    std::vector<std::string> lines;
    read_output_blocks(child.stdout_stream(), {}, [&](const std::string& line) {
        lines.push_back(line);
        sign.ready();
    });
    EXPECT_TRUE(child.wait().ok());
    return lines;
}

// A child writes a line and then works on, here until the test's sign: the line reaches its
// handler meanwhile, whatever it says, and the sign is given when it does. Only if it never came
// would the sign wait for its generous limit.
TEST(BlockReaderOverAPipe, LineComesWhileTheChildWorksOn) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Done\n", "Done"},          {"OK\n", "OK"},   {"Step 1/4\n", "Step 1/4"},
        {"\n", ""},                  {"5%\r", "5%"},   {"Installing tnd\n", "Installing tnd"},
        {testing::utf16le("Done\r\n"), "Done"},
    };
    for (const auto& [written, line] : cases) {
        SCOPED_TRACE(line);
        FakeTools tools;
        tools.on("wsl", {"work"}).reply_stdout(written).wait_for("go").reply_stdout("more\n");
        auto child = spawn_piped("wsl", {"work"});
        ASSERT_TRUE(child.ok()) << child.error().text;
        std::vector<std::string> lines;
        {
            Sign sign(tools, 20s);
            lines = read_blocks_of(*child.value(), sign);
            EXPECT_FALSE(sign.given_late()) << "the line waited for the child's next write";
        }
        EXPECT_EQ(lines, (std::vector<std::string>{line, "more"}));
    }
}

// wsl.exe writes a message's text and its line end back to back; held up between the two, the
// message still comes out whole. 上 (0A 4E) begins with what would be a UTF-8 line end, and the
// sign comes well after the reader has stopped waiting for more.
TEST(BlockReaderOverAPipe, MessageHeldUpBeforeItsLineEndComesOutWhole) {
    const std::string text = "上次启动失败，错误代码: Wsl/Service/E_FAIL";
    FakeTools tools;
    tools.on("wsl", {"held"}).reply_stdout_utf16(text).wait_for("go").reply_stdout_utf16("\r\n");
    auto child = spawn_piped("wsl", {"held"});
    ASSERT_TRUE(child.ok()) << child.error().text;
    std::vector<std::string> lines;
    {
        Sign sign(tools, 4 * kUndecidedWait);
        lines = read_blocks_of(*child.value(), sign);
    }
    EXPECT_EQ(lines, std::vector<std::string>{text});
}

TEST(PipedChild, HasExitedBeforeAndAfterTheEnd) {
    FakeTools tools;
    tools.on("wsl", {"-d", "tessnode", "--", "sleep", "infinity"}).pause(400).exit(-444);
    auto child = spawn_piped("wsl", {"-d", "tessnode", "--", "sleep", "infinity"});
    ASSERT_TRUE(child.ok()) << child.error().text;
    auto running = child.value()->has_exited();
    ASSERT_TRUE(running.ok()) << running.error().text;
    EXPECT_FALSE(running.value());

    // Ended but not waited for: has_exited sees it, and wait still gives the code.
    bool ended = false;
    for (int i = 0; i < 500 && !ended; ++i) {
        auto test = child.value()->has_exited();
        ASSERT_TRUE(test.ok()) << test.error().text;
        ended = test.value();
        if (!ended) std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(ended);
    auto code = child.value()->wait();
    ASSERT_TRUE(code.ok()) << code.error().text;
    EXPECT_EQ(code.value(), -444);
    auto after = child.value()->has_exited();
    ASSERT_TRUE(after.ok());
    EXPECT_TRUE(after.value());
}

TEST(Concurrency, ManyThreadsStartChildrenAtOnce) {
    FakeTools tools;
    constexpr int kThreads = 8;
    constexpr int kRunsEach = 6;
    for (int t = 0; t < kThreads; ++t) {
        tools.on_prefix("wsl", {std::to_string(t)}).reply_stdout("thread " + std::to_string(t)).exit(t);
    }
    std::vector<std::string> problems(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &problems] {
            for (int k = 0; k < kRunsEach; ++k) {
                const std::vector<std::string> args = {std::to_string(t), std::to_string(k)};
                if (k % 2 == 0) {
                    auto run = run_captured("wsl", args);
                    if (!run || run->exit_code != t || run->stdout_bytes != "thread " + std::to_string(t)) {
                        problems[t] += "run " + std::to_string(k) + " ";
                    }
                } else {
                    auto child = spawn_piped("wsl", args);
                    if (!child) {
                        problems[t] += "spawn " + std::to_string(k) + " ";
                        continue;
                    }
                    std::string out;
                    read_output_blocks(child.value()->stdout_stream(), {},
                                       [&](const std::string& line) { out += line; });
                    auto code = child.value()->wait();
                    if (!code || code.value() != t || out != "thread " + std::to_string(t)) {
                        problems[t] += "piped " + std::to_string(k) + " ";
                    }
                }
            }
        });
    }
    for (auto& thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(problems[t], "") << "thread " << t;
    EXPECT_EQ(tools.calls().size(), static_cast<std::size_t>(kThreads * kRunsEach));
}

TEST(Detached, StartsAndReturnsAtOnce) {
    FakeTools tools;
    tools.on("powershell", {"-Command", "Start-Process wsl.exe"}).pause(300);
    auto started = spawn_detached("powershell", {"-Command", "Start-Process wsl.exe"});
    ASSERT_TRUE(started.ok()) << started.error().text;
    std::vector<FakeCall> calls;
    for (int i = 0; i < 500 && calls.empty(); ++i) {
        calls = tools.calls();
        if (calls.empty()) std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(calls, (std::vector<FakeCall>{{"powershell", {"-Command", "Start-Process wsl.exe"}}}));
}

// ---- time limits ----

// Waits for a state a test asserts, for as long as the fake itself may run.
bool eventually(const std::function<bool()>& condition) {
    for (int i = 0; i < 3000; ++i) {
        if (condition()) return true;
        std::this_thread::sleep_for(10ms);
    }
    return condition();
}

// The stream to its end; nullopt when the end has not come within `bound`, which only keeps a
// fault from hanging the test for as long as a grandchild holds the stream.
std::optional<std::string> read_to_end_within(host::InputStream& stream, std::chrono::milliseconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    std::string out;
    char buffer[256];
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        auto got = stream.read_within(buffer, sizeof buffer, std::max(left, 0ms));
        EXPECT_TRUE(got.ok()) << got.error().text;
        if (!got || !got.value()) return std::nullopt;
        if (*got.value() == 0) return out;
        out.append(buffer, *got.value());
    }
}

long call_pid(const FakeTools& tools, std::size_t index) {
    const auto records = tools.call_records();
    return records.size() > index ? records[index].at("pid").get<long>() : -1;
}

// A child that ends in time is left alone and answers whole; one still running at the limit is
// ended, said so in the log, and answered as timed out only after its limit.
TEST(TimeLimit, RunCapturedEndsOnlyAChildStillRunningAtItsLimit) {
    FakeTools tools;
    tools.on("wsl", {"--list", "--verbose"}).reply_stdout(kOutLine, 1000).reply_stderr("warning\n").exit(3);
    tools.on("wsl", {"--shutdown"}).reply_stdout("going").hang();
    testing::LogCapture log(logging::Level::Warn);

    auto in_time = run_captured("wsl", {"--list", "--verbose"}, 30s);
    ASSERT_TRUE(in_time.ok()) << in_time.error().text;
    EXPECT_EQ(in_time->exit_code, 3);
    EXPECT_EQ(in_time->stdout_bytes.size(), 1000 * kOutLine.size());
    EXPECT_EQ(in_time->stderr_bytes, "warning\n");

    const auto start = std::chrono::steady_clock::now();
    auto hung = run_captured("wsl", {"--shutdown"}, 200ms);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 200ms) << "answered before the limit";
    ASSERT_FALSE(hung.ok());
    EXPECT_TRUE(hung.error().timed_out) << hung.error().text;
    EXPECT_FALSE(hung.error().text.empty());
    EXPECT_EQ(log.summary(), std::vector<std::string>{"WARN wsl: Ended after its time limit of 200 ms: wsl --shutdown"});
}

// At the limit the child and the grandchild that holds its pipes are ended, and the answer does
// not wait for the grandchild (it would run for the fake's own 30 s).
TEST(TimeLimit, EndsTheChildAndWhatItStarted) {
    FakeTools tools;
    tools.on("wsl", {"--terminate", "tessnode"}).start_grandchild("holder").hang();
    auto child = spawn_piped("wsl", {"--terminate", "tessnode"});
    ASSERT_TRUE(child.ok()) << child.error().text;
    const long grandchild = tools.grandchild_pid("holder");
    ASSERT_GT(grandchild, 0);
    const long pid = call_pid(tools, 0);

    auto run = host::collect_captured(*child.value(), 100ms);
    ASSERT_FALSE(run.ok());
    EXPECT_TRUE(run.error().timed_out);
    EXPECT_TRUE(eventually([&] { return !testing::process_running(pid); })) << "the child runs on";
    EXPECT_TRUE(eventually([&] { return !testing::process_running(grandchild); })) << "the grandchild runs on";
}

// A child that ended in time while something it started still holds its pipes answers with its own
// code and output; what it started is ended, so the streams end.
TEST(TimeLimit, ChildThatEndedInTimeAnswersThoughItsGrandchildHeldThePipes) {
    FakeTools tools;
    tools.on("wsl", {"--status"}).reply_stdout("Default Version: 2\n").start_grandchild("holder").exit(7);
    auto child = spawn_piped("wsl", {"--status"});
    ASSERT_TRUE(child.ok()) << child.error().text;
    const long grandchild = tools.grandchild_pid("holder");
    ASSERT_GT(grandchild, 0);
    ASSERT_TRUE(eventually([&] {
        auto ended = child.value()->has_exited();
        return ended.ok() && ended.value();
    }));

    auto run = host::collect_captured(*child.value(), 100ms);
    ASSERT_TRUE(run.ok()) << run.error().text;
    EXPECT_EQ(run->exit_code, 7);
    EXPECT_EQ(run->stdout_bytes, "Default Version: 2\n");
    EXPECT_TRUE(eventually([&] { return !testing::process_running(grandchild); })) << "the grandchild runs on";
}

// A worker's piped child: at the limit it and what it started are ended, its streams end after what
// was written, its wait answers, and the log says so. A limit that is dropped first ends nothing.
TEST(TimeLimit, ChildTimeLimitEndsAPipedChildUnlessDroppedFirst) {
    FakeTools tools;
    tools.on("wsl", {"--update"}).reply_stdout("Checking for updates.\n").start_grandchild("holder").hang();
    tools.on("wsl", {"--version"}).reply_stdout("WSL version: 2.0.9.0\n").exit(4);
    testing::LogCapture log(logging::Level::Warn);

    auto hung = spawn_piped("wsl", {"--update"});
    ASSERT_TRUE(hung.ok()) << hung.error().text;
    const long grandchild = tools.grandchild_pid("holder");
    ASSERT_GT(grandchild, 0);
    {
        ChildTimeLimit limit(*hung.value(), 50ms, command_text("wsl", {"--update"}));
        ASSERT_EQ(read_to_end_within(hung.value()->stdout_stream(), 60s), std::optional<std::string>("Checking for updates.\n"));
        ASSERT_EQ(read_to_end_within(hung.value()->stderr_stream(), 60s), std::optional<std::string>(""));
        auto code = hung.value()->wait();
        ASSERT_TRUE(code.ok()) << code.error().text;
        EXPECT_EQ(code.value(), host::kEndedExitCode);
        EXPECT_TRUE(limit.expired());
    }
    EXPECT_TRUE(eventually([&] { return !testing::process_running(grandchild); })) << "the grandchild runs on";
    EXPECT_EQ(log.summary(), std::vector<std::string>{"WARN wsl: Ended after its time limit of 50 ms: wsl --update"});

    auto quick = spawn_piped("wsl", {"--version"});
    ASSERT_TRUE(quick.ok()) << quick.error().text;
    {
        ChildTimeLimit limit(*quick.value(), 30s, command_text("wsl", {"--version"}));
        EXPECT_EQ(read_to_end(quick.value()->stdout_stream(), 64), "WSL version: 2.0.9.0\n");
        auto code = quick.value()->wait();
        ASSERT_TRUE(code.ok()) << code.error().text;
        EXPECT_EQ(code.value(), 4);
        EXPECT_FALSE(limit.expired());
    }
    EXPECT_EQ(log.summary().size(), 1u);
}

// terminate() from another thread ends a read that blocks there; once the child has been waited for,
// it is harmless, as often as it comes.
TEST(TimeLimit, TerminateEndsABlockedReadAndIsHarmlessAfterTheEnd) {
    FakeTools tools;
    tools.on("wsl", {"-d", "tessnode", "--", "sleep", "infinity"}).hang();
    auto child = spawn_piped("wsl", {"-d", "tessnode", "--", "sleep", "infinity"});
    ASSERT_TRUE(child.ok()) << child.error().text;
    std::optional<std::string> out;
    std::thread reader([&] { out = read_to_end_within(child.value()->stdout_stream(), 60s); });
    child.value()->terminate();
    reader.join();
    EXPECT_EQ(out, std::optional<std::string>(""));
    auto code = child.value()->wait();
    ASSERT_TRUE(code.ok()) << code.error().text;
    EXPECT_EQ(code.value(), host::kEndedExitCode);
    child.value()->terminate();
    child.value()->terminate();
    auto ended = child.value()->has_exited();
    ASSERT_TRUE(ended.ok());
    EXPECT_TRUE(ended.value());
}

// ---- the environment ----

std::optional<std::string> recorded_wsl_utf8(const nlohmann::json& record) {
    if (!record.contains("env") || !record["env"].contains("WSL_UTF8")) return std::nullopt;
    return record["env"]["WSL_UTF8"].get<std::string>();
}

// Every wsl child reads wsl.exe's own texts in UTF-8, whatever our environment says; other children
// get our environment as it is. Windows does not tell names apart by case: ours is spelt otherwise
// there, and is replaced all the same.
TEST(Environment, WslChildrenGetWslUtf8AndOthersOurs) {
#ifdef _WIN32
    const char* const spelling = "wsl_utf8";
#else
    const char* const spelling = "WSL_UTF8";
#endif
    for (const std::optional<std::string>& ours : {std::optional<std::string>(), std::optional<std::string>("0")}) {
        SCOPED_TRACE(ours.value_or("not set"));
        testing::ScopedEnv scoped(spelling, ours);
        FakeTools tools;
        tools.otherwise().reply_stdout("ok");
        const auto run = [](const std::string& program) { return run_captured(program, {"--status"}).ok(); };
        const auto piped = [](const std::string& program) {
            auto child = spawn_piped(program, {"--status"});
            return child.ok() && read_to_end(child.value()->stdout_stream(), 64) == "ok" && child.value()->wait().ok();
        };
        EXPECT_TRUE(run("wsl"));
        EXPECT_TRUE(run("wsl.exe"));
        EXPECT_TRUE(piped("wsl"));
        EXPECT_TRUE(piped("wsl.exe"));
        EXPECT_TRUE(run("powershell"));
        EXPECT_TRUE(piped("powershell.exe"));
        std::vector<std::optional<std::string>> seen;
        for (const auto& record : tools.call_records()) seen.push_back(recorded_wsl_utf8(record));
        const std::optional<std::string> one = "1";
        EXPECT_EQ(seen, (std::vector<std::optional<std::string>>{one, one, one, one, ours, ours}));
    }
}

}  // namespace
}  // namespace tessnode::wsl
