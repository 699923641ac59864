// Child processes through the Windows host, against a real child program.

#include <gtest/gtest.h>
#include <windows.h>

#include <climits>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "platform/host/host.hpp"
#include "platform/host/windows/pipes.hpp"
#include "platform/host/windows/processes.hpp"
#include "support/temp_dir.hpp"
#include "win_support.hpp"

namespace tessnode {
namespace {

using namespace std::chrono_literals;
using wintest::child_path;
using wintest::wide;
using wintest::within;

host::Host& host_() { return host::current_host(); }

std::string read_to_end(host::InputStream& stream) {
    std::string all;
    char buffer[1024];
    for (;;) {
        auto n = stream.read(buffer, sizeof buffer);
        EXPECT_TRUE(n.ok()) << n.error().text;
        if (!n.ok() || n.value() == 0) return all;
        all.append(buffer, n.value());
    }
}

// What the child's "flood" writes to one stream: 4 KiB chunks, chunk i filled with 'a' + i % 26.
std::string expected_flood(std::size_t size) {
    std::string bytes;
    for (std::size_t i = 0; bytes.size() < size; ++i) {
        bytes.append(std::min<std::size_t>(4096, size - bytes.size()), static_cast<char>('a' + i % 26));
    }
    return bytes;
}

bool ends_with(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// "<the system's sentence> (os error N)": a message before it, no line break left in it.
void expect_system_text(const std::string& text, DWORD code) {
    const std::string tail = " (os error " + std::to_string(code) + ")";
    EXPECT_TRUE(ends_with(text, tail)) << text;
    EXPECT_GT(text.size(), tail.size()) << text;
    EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << text;
    if (text.size() > tail.size()) {
        EXPECT_NE(text[text.size() - tail.size() - 1], ' ') << text;
    }
}

TEST(Processes, ExitCodesComeBackAsSigned32BitNumbers) {
    const std::vector<std::pair<std::string, std::int32_t>> cases = {
        {"0", 0},
        {"1", 1},
        {"50", 50},
        {"-444", -444},                // 0xFFFFFE44
        {"2143878910", 2143878910},    // 0x7FC8FEFE
        {"2147483648", INT32_MIN},     // 0x80000000
        {"4294967295", -1},            // 0xFFFFFFFF
    };
    for (const auto& [given, expected] : cases) {
        SCOPED_TRACE("exit " + given);
        auto run = host_().run_captured(child_path(), {"exit", given});
        ASSERT_TRUE(run.ok()) << run.error().text;
        EXPECT_EQ(run->exit_code, expected);
    }
    // The piped start reads the code the same way; two of the values suffice there.
    for (const auto& [given, expected] : {cases[3], cases[5]}) {
        SCOPED_TRACE("piped, exit " + given);
        auto child = host_().spawn_piped(child_path(), {"exit", given});
        ASSERT_TRUE(child.ok()) << child.error().text;
        read_to_end(child.value()->stdout_stream());
        read_to_end(child.value()->stderr_stream());
        auto code = child.value()->wait();
        ASSERT_TRUE(code.ok()) << code.error().text;
        EXPECT_EQ(code.value(), expected);
    }
}

TEST(Processes, OutputBytesArriveUnchanged) {
    auto run = host_().run_captured(child_path(), {"raw"});
    ASSERT_TRUE(run.ok()) << run.error().text;
    EXPECT_EQ(run->stdout_bytes, std::string("a\0b\r\nc\rd\xff", 9));
    EXPECT_EQ(run->stderr_bytes, std::string("\r\n\0", 3));

    auto printed = host_().run_captured(child_path(), {"print", "out text", "err text", "7"});
    ASSERT_TRUE(printed.ok());
    EXPECT_EQ(printed->stdout_bytes, "out text");
    EXPECT_EQ(printed->stderr_bytes, "err text");
    EXPECT_EQ(printed->exit_code, 7);
}

TEST(Processes, StandardInputIsEmpty) {
    auto run = within(20s, [] { return host_().run_captured(child_path(), {"stdin"}); });
    ASSERT_TRUE(run.has_value()) << "the child waited for input";
    ASSERT_TRUE(run->ok());
    EXPECT_EQ(run->value().stdout_bytes, "0");
}

// A child that fills its standard error (far more than a pipe holds) while its standard output is
// still open must not hold up a reader that reads standard output first.
TEST(Processes, MuchStandardErrorWhileStandardOutputIsOpenDoesNotStall) {
    constexpr std::size_t kErr = 3 * 1024 * 1024 + 5;
    constexpr std::size_t kOut = 1024 * 1024 + 3;
    const auto expected_err = expected_flood(kErr);
    const auto expected_out = expected_flood(kOut);

    auto captured = within(60s, [&] {
        return host_().run_captured(child_path(), {"flood", std::to_string(kErr), std::to_string(kOut)});
    });
    ASSERT_TRUE(captured.has_value()) << "run_captured stalled";
    ASSERT_TRUE(captured->ok()) << captured->error().text;
    EXPECT_TRUE(captured->value().stderr_bytes == expected_err);
    EXPECT_TRUE(captured->value().stdout_bytes == expected_out);

    auto streamed = within(60s, [&] {
        std::pair<std::string, std::string> got;
        auto child = host_().spawn_piped(child_path(), {"flood", std::to_string(kErr), std::to_string(kOut)});
        if (!child) return got;
        got.first = read_to_end(child.value()->stdout_stream());
        got.second = read_to_end(child.value()->stderr_stream());
        (void)child.value()->wait();
        return got;
    });
    ASSERT_TRUE(streamed.has_value()) << "reading standard output first stalled";
    EXPECT_TRUE(streamed->first == expected_out);
    EXPECT_TRUE(streamed->second == expected_err);
}

// A stream whose wait failed is read no more: its pipe is closed, so that a child writing on gets an
// error instead of waiting for ever for a reader, and waiting for the child ends.
TEST(Processes, PipeWhoseWaitFailedIsClosed) {
    auto pipe = host::win::make_pipe();
    ASSERT_TRUE(pipe.ok()) << pipe.error().text;
    auto event = host::win::make_event();
    ASSERT_TRUE(event.ok()) << event.error().text;
    host::win::PipeReader reader(std::move(pipe->read), std::move(event.value()));
    reader.start();
    ASSERT_TRUE(reader.pending());
    reader.fail(host::SystemError{"the wait failed"});
    ASSERT_TRUE(reader.has_failure());
    EXPECT_EQ(reader.take_failure().text, "the wait failed");

    // More than the read under way and the pipe could take in.
    const HANDLE child_end = pipe->write.get();
    auto wrote = within(30s, [child_end, data = std::string(4 * host::win::kPipeChunk, 'x')] {
        DWORD n = 0;
        return WriteFile(child_end, data.data(), static_cast<DWORD>(data.size()), &n, nullptr) != FALSE;
    });
    ASSERT_TRUE(wrote.has_value()) << "the write waited for a reader";
    EXPECT_FALSE(*wrote);
}

// A child that waits for a named event of the test, and its process, opened by the id it prints.
struct WaitingChild {
    std::string event_name = wintest::unique_name("tessnode-test-event");
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, wide(event_name).c_str());
    HANDLE process = nullptr;
    ~WaitingChild() {
        SetEvent(event);
        if (process != nullptr) {
            WaitForSingleObject(process, 30000);
            CloseHandle(process);
        }
        CloseHandle(event);
    }
    // Reads "pid N\n" from the child's standard output and opens the process.
    void open_from(host::InputStream& stream) {
        std::string line;
        char c;
        while (line.find('\n') == std::string::npos) {
            auto n = stream.read(&c, 1);
            if (!n.ok() || n.value() == 0) break;
            line += c;
        }
        ASSERT_EQ(line.rfind("pid ", 0), 0u) << line;
        process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE,
                              static_cast<DWORD>(std::stoul(line.substr(4))));
        ASSERT_NE(process, nullptr);
    }
};

TEST(Processes, GrandchildThatInheritsNothingCannotHoldUpRunCaptured) {
    WaitingChild grandchild;
    auto run = within(30s, [&] { return host_().run_captured(child_path(), {"grandchild", grandchild.event_name}); });
    ASSERT_TRUE(run.has_value()) << "run_captured waited for the grandchild";
    ASSERT_TRUE(run->ok()) << run->error().text;
    EXPECT_EQ(run->value().exit_code, 0);
    grandchild.process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(std::stoul(run->value().stdout_bytes)));
    ASSERT_NE(grandchild.process, nullptr);
    EXPECT_EQ(WaitForSingleObject(grandchild.process, 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "it was still to run";
    // It ends when `grandchild` goes: ended the ordinary way (under Wine a console whose last
    // process was terminated can outlive the test and hold its output open).
}

// An inheritable handle of ours that is not one of the child's three must not reach it; the same
// child started the plain way (everything inheritable inherited) shows that the check can see it.
TEST(Processes, OnlyTheChildsOwnHandlesAreInherited) {
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE event = CreateEventW(&inheritable, TRUE, FALSE, nullptr);
    ASSERT_NE(event, nullptr);
    const std::string value = std::to_string(reinterpret_cast<std::uintptr_t>(event));

    auto run = host_().run_captured(child_path(), {"signal-handle", value});
    ASSERT_TRUE(run.ok()) << run.error().text;
    EXPECT_EQ(WaitForSingleObject(event, 0), static_cast<DWORD>(WAIT_TIMEOUT)) << run->stdout_bytes;

    std::wstring line = L"\"" + wide(child_path()) + L"\" signal-handle " + wide(value);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info{};
    ASSERT_TRUE(CreateProcessW(wide(child_path()).c_str(), line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                               nullptr, nullptr, &startup, &info));
    EXPECT_EQ(WaitForSingleObject(info.hProcess, 30000), static_cast<DWORD>(WAIT_OBJECT_0));
    EXPECT_EQ(WaitForSingleObject(event, 0), static_cast<DWORD>(WAIT_OBJECT_0)) << "the control saw nothing";
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    CloseHandle(event);
}

TEST(Processes, HasExitedTellsWithoutWaiting) {
    WaitingChild waiting;
    auto child = host_().spawn_piped(child_path(), {"wait-event", waiting.event_name});
    ASSERT_TRUE(child.ok()) << child.error().text;
    auto running = child.value()->has_exited();
    ASSERT_TRUE(running.ok()) << running.error().text;
    EXPECT_FALSE(running.value());

    SetEvent(waiting.event);
    auto code = within(30s, [&] { return child.value()->wait(); });
    ASSERT_TRUE(code.has_value());
    ASSERT_TRUE(code->ok());
    EXPECT_EQ(code->value(), 0);
    auto ended = child.value()->has_exited();
    ASSERT_TRUE(ended.ok());
    EXPECT_TRUE(ended.value());
}

// Dropping a piped child with reads under way neither waits for it nor ends it.
TEST(Processes, DroppingAPipedChildLeavesItRunning) {
    WaitingChild waiting;
    auto child = host_().spawn_piped(child_path(), {"wait-event", waiting.event_name});
    ASSERT_TRUE(child.ok()) << child.error().text;
    waiting.open_from(child.value()->stdout_stream());
    ASSERT_NE(waiting.process, nullptr);

    // A read on each stream is under way now; the child has not ended either.
    auto dropped = within(20s, [c = std::move(child.value())]() mutable {
        c.reset();
        return true;
    });
    ASSERT_TRUE(dropped.has_value()) << "dropping the child waited for it";
    EXPECT_EQ(WaitForSingleObject(waiting.process, 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "the child was ended";
    SetEvent(waiting.event);
    EXPECT_EQ(WaitForSingleObject(waiting.process, 30000), static_cast<DWORD>(WAIT_OBJECT_0));
}

// The system cancels a read when the thread that started it ends. A timed read that gave up on
// another thread leaves its read under way; the cancelled read moved nothing, so the stream reads
// on rather than failing ("operation aborted", 995).
TEST(Processes, ReadLeftByAThreadThatEndedIsReadAgain) {
    WaitingChild waiting;
    auto child = host_().spawn_piped(child_path(), {"wait-event", waiting.event_name, "after the sign"});
    ASSERT_TRUE(child.ok()) << child.error().text;
    host::InputStream& out = child.value()->stdout_stream();
    waiting.open_from(out);
    std::thread([&out] {
        char buffer[64];
        auto quiet = out.read_within(buffer, sizeof buffer, 10ms);
        EXPECT_TRUE(quiet.ok() && !quiet.value().has_value());
    }).join();
    SetEvent(waiting.event);
    EXPECT_EQ(read_to_end(out), "after the sign");
    auto code = child.value()->wait();
    ASSERT_TRUE(code.ok()) << code.error().text;
    EXPECT_EQ(code.value(), 0);
}

TEST(Processes, DetachedChildRunsOnItsOwn) {
    testing::TempDir dir;
    const std::string marker = dir.file("started.txt");
    auto started = host_().spawn_detached(child_path(), {"write-file", marker});
    ASSERT_TRUE(started.ok()) << started.error().text;
    bool seen = false;
    for (int i = 0; i < 400 && !seen; ++i) {
        seen = GetFileAttributesW(wide(marker).c_str()) != INVALID_FILE_ATTRIBUTES &&
               testing::read_file(marker) == "started";
        if (!seen) Sleep(50);
    }
    EXPECT_TRUE(seen);
}

TEST(Processes, StartFailuresCarryTheSystemsText) {
    const std::string missing = "tessnode-no-such-program-" + std::to_string(GetCurrentProcessId());
    auto run = host_().run_captured(missing, {});
    ASSERT_FALSE(run.ok());
    expect_system_text(run.error().text, ERROR_FILE_NOT_FOUND);

    auto piped = host_().spawn_piped(missing, {"x"});
    ASSERT_FALSE(piped.ok());
    expect_system_text(piped.error().text, ERROR_FILE_NOT_FOUND);

    auto detached = host_().spawn_detached("C:\\no\\such\\folder\\program.exe", {});
    ASSERT_FALSE(detached.ok());
    expect_system_text(detached.error().text, ERROR_FILE_NOT_FOUND);

    // A NUL cannot be passed in a command line; nothing is started.
    auto with_nul = host_().run_captured(child_path(), {"args", std::string("a\0b", 3)});
    EXPECT_FALSE(with_nul.ok());
}

std::wstring system_folder() {
    wchar_t buffer[MAX_PATH * 4];
    const UINT n = GetSystemDirectoryW(buffer, MAX_PATH * 4);
    return std::wstring(buffer, n);
}

// A PATH that lost the system folder (as broken installers leave it) still finds the system's
// programs, and before any copy of the same name on PATH; Windows PowerShell in its own folder there.
TEST(Processes, SystemProgramsAreFoundFirstWhateverPath) {
    testing::TempDir on_path;
    ASSERT_TRUE(CopyFileW(wide(child_path()).c_str(), wide(on_path.file("cmd.exe")).c_str(), FALSE));
    wintest::ScopedVariable scoped(L"PATH", wide(on_path.path()));
    const std::wstring system = system_folder();
    ASSERT_FALSE(system.empty());

    struct Case {
        std::string given;
        std::wstring found;
    };
    const std::wstring powershell = system + L"\\WindowsPowerShell\\v1.0\\powershell.exe";
    std::vector<Case> cases = {{"cmd", system + L"\\cmd.exe"}, {"CMD.exe", system + L"\\CMD.exe"}};
    // Wine has a PowerShell of its own in the same place; a Windows without it has none to find.
    if (GetFileAttributesW(powershell.c_str()) != INVALID_FILE_ATTRIBUTES) {
        cases.push_back({"powershell", powershell});
        cases.push_back({"powershell.exe", powershell});
    }
    for (const Case& c : cases) {
        const auto found = host::win::find_program(c.given);
        ASSERT_TRUE(found.ok()) << c.given << ": " << found.error().text;
        EXPECT_EQ(CompareStringOrdinal(found->c_str(), -1, c.found.c_str(), -1, TRUE), CSTR_EQUAL)
            << c.given << ": " << wintest::narrow(found.value());
    }

    // And it runs: the system's cmd, not the copy of the test child on PATH.
    auto run = host_().run_captured("cmd", {"/c", "exit", "3"});
    ASSERT_TRUE(run.ok()) << run.error().text;
    EXPECT_EQ(run->exit_code, 3);
    EXPECT_EQ(run->stdout_bytes, "");
}

// Bare names that are no system program are looked for on PATH, ".exe" added; never in the current
// folder, and a folder of the name is no program.
TEST(Processes, BareNamesAreFoundOnPathOnly) {
    testing::TempDir on_path;
    testing::TempDir current;
    const std::string name = "tessnode-path-probe";
    ASSERT_TRUE(CopyFileW(wide(child_path()).c_str(), wide(on_path.file(name + ".exe")).c_str(), FALSE));
    const std::string other = "tessnode-cwd-probe";
    ASSERT_TRUE(CopyFileW(wide(child_path()).c_str(), wide(current.file(other + ".exe")).c_str(), FALSE));
    testing::TempDir decoy;
    ASSERT_TRUE(CreateDirectoryW(wide(decoy.file(name + ".exe")).c_str(), nullptr));

    wchar_t old_path[32768];
    const DWORD old_size = GetEnvironmentVariableW(L"PATH", old_path, 32768);
    const std::wstring path = L"\"" + wide(decoy.path()) + L"\";;" + wide(on_path.path()) + L";" +
                              std::wstring(old_path, old_size);
    wintest::ScopedVariable scoped(L"PATH", path);

    for (const std::string& given : {name, name + ".exe"}) {
        auto run = host_().run_captured(given, {"args", "found"});
        ASSERT_TRUE(run.ok()) << given << ": " << run.error().text;
        EXPECT_EQ(run->stdout_bytes, "[\"found\"]");
    }

    wchar_t old_cwd[MAX_PATH * 4];
    GetCurrentDirectoryW(MAX_PATH * 4, old_cwd);
    ASSERT_TRUE(SetCurrentDirectoryW(wide(current.path()).c_str()));
    auto from_cwd = host_().run_captured(other, {"args"});
    SetCurrentDirectoryW(old_cwd);
    ASSERT_FALSE(from_cwd.ok()) << "a program in the current folder was run";
    expect_system_text(from_cwd.error().text, ERROR_FILE_NOT_FOUND);
}

}  // namespace
}  // namespace tessnode
