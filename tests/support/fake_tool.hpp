#pragma once
// FakeTools: real child processes in tests, with a scripted program answering in place of wsl.exe
// and PowerShell.
//
//   tessnode::testing::FakeTools tools;   // fresh folder, its bin/ first on PATH, host decorator in
//   tools.on("wsl", {"--list", "--verbose"}).reply_stdout_utf16("  NAME   STATE\r\n").exit(0);
//   tools.on_prefix("wsl", {"-d", "tessnode"}).reply_stderr("no such instance\n").exit(-1);
//   tools.on_containing("wsl", {"systemctl is-active"}).reply_stdout("active\n").once();
//   tools.otherwise().exit(1);
//   ... run the code under test: wsl::run_captured and the rest find the fake through PATH ...
//   EXPECT_EQ(tools.calls(), (std::vector<FakeCall>{{"wsl", {"--list", "--verbose"}}}));
//
// Matching
// - Rules are tried in the order they were added; the first that fits answers. A call that no rule
//   fits gets the otherwise() reply, or, without one, a note on standard error and exit code 127.
// - on(): the exact argument list; on_prefix(): the first arguments; on_containing(): texts that
//   each occur inside some argument (a bash or PowerShell script, say); on_any(): any arguments.
// - The program is matched by base name without ".exe": "wsl" fits calls of "wsl" and "wsl.exe";
//   calls() reports the name as it was started.
// Replies (each call appends a step; steps play in order across both streams)
// - reply_stdout / reply_stderr: bytes as given (any bytes), `times` repeats them (16 MiB is cheap).
// - reply_stdout_utf16 / reply_stderr_utf16: UTF-8 text written as UTF-16LE, no byte-order mark.
// - pause(ms): a sleep between steps; first, it delays the output, last, it delays the exit.
// - wait_for(flag): the output stops there until the flag is set, so a test can act between steps.
// - hang(): the fake stops there until it is ended (by the code under test; else it times out).
// - start_grandchild(name): starts a copy of the fake that holds its standard output and error and
//   hangs until it is ended (or for 5 minutes, longer than any wait of a test, so that a test sees
//   whether it was ended); grandchild_pid(name) tells its pid. With leave_group (POSIX), it is
//   in a session of its own, out of reach of a signal to the fake's process group. The
//   grandchildren still running when the FakeTools goes are ended then.
// - exit(code): any 32-bit code (-444, 2143878910); it comes back whole through run_captured and
//   PipedChild::wait on every platform (see host()). A rule with no exit() ends with 0, and one
//   with no steps prints nothing.
// - call_records() holds, under "env", WSL_UTF8 as the call had it (absent when it was not set).
// Sequences and state
// - once(): the rule answers one call, later calls fall through to the next rule that fits.
// - when(flag) / unless(flag): the rule fits only while the named flag is set / clear;
//   sets(flag) / clears(flag): the rule changes it when it answers. set_flag / has_flag from the
//   test. Flag names: letters, digits, '_', '-', '.'.
// Other
// - Every builder call rewrites the scenario at once; rules may be added while children run.
// - The fake ends itself after 30 s (exit code 124), so a hang in the code under test ends too.
// - host(): the installed decorator, for a test's own fake host that forwards child processes.
// - Only one FakeTools may live at a time: it sets process-wide environment variables.

#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/host/host.hpp"
#include "support/temp_dir.hpp"

namespace tessnode::testing {

struct FakeCall {
    std::string program;  // as started: "wsl", "wsl.exe", "powershell.exe", ...
    std::vector<std::string> args;
    bool operator==(const FakeCall&) const = default;
};
void PrintTo(const FakeCall& call, std::ostream* out);

class FakeTools;

// One rule (or the default reply) of the scenario; every call changes the scenario file at once.
class FakeRule {
public:
    FakeRule& reply_stdout(const std::string& bytes, std::uint64_t times = 1);
    FakeRule& reply_stderr(const std::string& bytes, std::uint64_t times = 1);
    FakeRule& reply_stdout_utf16(const std::string& utf8_text, std::uint64_t times = 1);
    FakeRule& reply_stderr_utf16(const std::string& utf8_text, std::uint64_t times = 1);
    FakeRule& pause(int milliseconds);
    // Holds the output here until the flag is set (set_flag from the test, or another call's rule).
    FakeRule& wait_for(const std::string& flag);
    FakeRule& hang();
    FakeRule& start_grandchild(const std::string& name, bool leave_group = false);
    FakeRule& exit(std::int64_t code);

    // Not for otherwise().
    FakeRule& once();
    FakeRule& when(const std::string& flag);
    FakeRule& unless(const std::string& flag);
    FakeRule& sets(const std::string& flag);
    FakeRule& clears(const std::string& flag);

private:
    friend class FakeTools;
    FakeRule(FakeTools& tools, std::string pointer, bool is_default)
        : tools_(&tools), pointer_(std::move(pointer)), is_default_(is_default) {}
    FakeRule& output(const char* stream, const char* kind, const std::string& data, std::uint64_t times);
    FakeRule& append_flag(const char* key, const std::string& flag);
    FakeRule& append_step(nlohmann::json step);

    FakeTools* tools_;
    std::string pointer_;  // JSON pointer of the rule (or of the default reply) in the scenario
    bool is_default_;
};

// The host decorator FakeTools installs: a child named wsl or powershell gets a key as its first
// argument and its full exit code read back from `exit_dir`/KEY. For other stand-ins that follow
// the same protocol (the whole-flow tests' simulated computer).
std::unique_ptr<host::Host> make_exit_code_host(host::Host& inner, const std::string& exit_dir);

// Whether process `pid` still runs (one that has ended but was not reaped does not).
bool process_running(long pid);

class FakeTools {
public:
    FakeTools();
    ~FakeTools();
    FakeTools(const FakeTools&) = delete;
    FakeTools& operator=(const FakeTools&) = delete;

    FakeRule on(const std::string& program, const std::vector<std::string>& args);
    FakeRule on_prefix(const std::string& program, const std::vector<std::string>& first_args);
    FakeRule on_containing(const std::string& program, const std::vector<std::string>& texts);
    FakeRule on_any(const std::string& program);
    FakeRule otherwise();

    // The calls so far, in the order the children started.
    std::vector<FakeCall> calls() const;
    // The same as the call log holds them: {"program", "args", "pid"}.
    std::vector<nlohmann::json> call_records() const;
    void clear_calls();

    void set_flag(const std::string& flag);
    bool has_flag(const std::string& flag) const;

    // The pid of the grandchild `name` once it has told it; -1 when it never does.
    long grandchild_pid(const std::string& name) const;

    host::Host& host();
    const std::string& dir() const { return dir_.path(); }
    std::string bin_dir() const;

private:
    friend class FakeRule;
    FakeRule add_rule(nlohmann::json rule);
    void edit(const std::string& pointer, const std::function<void(nlohmann::json&)>& change);
    void write_scenario();
    void end_grandchildren();

    TempDir dir_;
    nlohmann::json scenario_;
    std::string saved_path_;
    bool had_path_ = false;
    std::shared_ptr<void> path_alone_;
    std::unique_ptr<host::Host> native_;
    std::unique_ptr<host::Host> decorator_;
    std::unique_ptr<host::ScopedHostOverride> override_;
};

}  // namespace tessnode::testing
