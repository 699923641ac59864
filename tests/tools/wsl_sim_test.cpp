// The simulated computer's own behaviour that the whole-flow scenarios build on: the encoding of
// wsl.exe's texts, the faults of WSL itself, and the node unit through a start.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/localized_output.hpp"
#include "support/temp_dir.hpp"

// Declared here because start copies the test's own environment into every simulated call.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using tessnode::testing::read_file;
using tessnode::testing::TempDir;
using tessnode::testing::utf16le;
using Args = std::vector<std::string>;

// How long a state the test waits for may take on a busy machine.
constexpr auto kPatience = std::chrono::seconds(60);

// The warning the current wsl.exe writes to standard error when the state sets proxy_warning; the
// encoding test expects it in wsl.exe's own encoding and an older wsl.exe leaves it out.
const std::string kProxyWarning =
    "wsl: A localhost proxy configuration was detected but not mirrored into WSL. WSL in NAT mode does not "
    "support localhost proxies.";

// Puts a CR before every LF, so "a\nb\n" becomes "a\r\nb\r\n"; the tests build wsl.exe's expected
// line endings with it.
std::string crlf(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

// Wall-clock milliseconds since the epoch; at() measures the simulated clock against this.
std::int64_t real_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Polls every 20 ms until check holds, giving true, or until kPatience has passed, giving false; a
// check that already holds returns at once without sleeping.
bool eventually(const std::function<bool()>& check) {
    const auto until = std::chrono::steady_clock::now() + kPatience;
    while (!check()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

struct Answer {
    std::string out;
    std::string err;
    // Only a default; finish puts -999 here when the call wrote no exit code.
    std::int32_t code = 0;
};

// One simulated computer in a fresh folder; its calls are made as the program makes them, each in
// a process group of its own.
class Sim {
public:
    // The state file exists before any call is started.
    explicit Sim(const json& state) { write_state(state); }

    // Writes under a temporary name and renames it over state.json, so a running call never reads
    // a half-written state.
    void write_state(const json& state) const {
        dir_.write("state.json.test", state.dump(2));
        fs::rename(dir_.file("state.json.test"), dir_.file("state.json"));
    }
    std::string state_text() const { return read_file(dir_.file("state.json")); }
    json state() const { return json::parse(state_text()); }
    fs::path path(const std::string& name) const { return dir_.file(name); }

    // The simulated clock reads `ms` (since the epoch) from now on.
    void at(std::int64_t ms) const {
        // Stores the offset from the real clock rather than ms itself: at(5000) when real_ms() is
        // 2000 writes 3000. The temporary name and rename work as in write_state.
        dir_.write("clock.test", std::to_string(ms - real_ms()));
        fs::rename(dir_.file("clock.test"), dir_.file("clock"));
    }

    // The executable is always the simulator; program only becomes argv[0]. Each call gets a fresh
    // key (1, 2, 3, …) that names its out-, err- and exit/ files.
    pid_t start(const std::string& program, const Args& args, std::optional<std::string> wsl_utf8 = std::nullopt) {
        const std::string key = std::to_string(++calls_);
        std::vector<std::string> argv{program, "--tessnode-fake-exit-key=" + key};
        argv.insert(argv.end(), args.begin(), args.end());
        // The sim directory comes first, and WSL_UTF8 only when the test gives it. Inherited
        // copies of both are dropped below, so the test's own environment can neither add nor
        // repeat them.
        std::vector<std::string> env{"TESSNODE_SIM_DIR=" + dir_.path()};
        if (wsl_utf8) env.push_back("WSL_UTF8=" + *wsl_utf8);
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string_view v(*e);
            if (!v.starts_with("WSL_UTF8=") && !v.starts_with("TESSNODE_SIM_DIR=")) env.emplace_back(v);
        }
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        // Standard input is /dev/null, so a call that reads input sees end of file instead of
        // waiting on the test's terminal.
        posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&files, 1, path("out-" + key).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&files, 2, path("err-" + key).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        // Process group 0 makes the child lead a new group whose id is its pid; kill_call relies
        // on this to reach the call's children through -pid.
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attr, 0);
        pid_t pid = -1;
        // The pointer arrays are temporaries that live until the end of this statement. They point
        // into argv and env, which stay unchanged for as long as they are used.
        const int rc = posix_spawn(&pid, TESSNODE_WSL_SIM_PATH, &files, &attr, pointers(argv).data(),
                                   pointers(env).data());
        posix_spawn_file_actions_destroy(&files);
        posix_spawnattr_destroy(&attr);
        EXPECT_EQ(rc, 0);
        // Recorded even when the spawn fails and pid is still -1; finish looks the key up by pid.
        keys_.emplace_back(pid, key);
        return pid;
    }

    // Waits for the call to end; its output and its whole exit code. A call that does not end is
    // killed and fails the test rather than holding it.
    Answer finish(pid_t pid) {
        int status = 0;
        // With WNOHANG, waitpid gives 0 while the child runs and nonzero once it is reaped or
        // cannot be waited for. A call that kill_call has already reaped therefore passes at once
        // with -1.
        if (!eventually([&] { return waitpid(pid, &status, WNOHANG) != 0; })) {
            ADD_FAILURE() << "the call did not end";
            kill_call(pid);
        }
        std::string key;
        // The last match wins, so if a pid is reused, the latest call's key is the one used.
        for (const auto& [p, k] : keys_) {
            if (p == pid) key = k;
        }
        // The exit code comes from the file the simulator writes, not from the wait status. This
        // keeps values such as -1, which a wait status cannot carry. A killed call that wrote no
        // file keeps -999.
        Answer a{read_file(path("out-" + key)), read_file(path("err-" + key)), -999};
        const std::string code = read_file(path("exit/" + key));
        if (!code.empty()) a.code = std::stoi(code);
        return a;
    }

    Answer run(const std::string& program, const Args& args, std::optional<std::string> wsl_utf8 = std::nullopt) {
        return finish(start(program, args, std::move(wsl_utf8)));
    }
    Answer wsl(const Args& args, std::optional<std::string> wsl_utf8 = std::nullopt) {
        return run("wsl", args, std::move(wsl_utf8));
    }

    // Kills the call with its process group, as the program does at a time limit.
    void kill_call(pid_t pid) {
        ::kill(-pid, SIGKILL);
        int status = 0;
        // Reaps the killed child so it leaves no zombie, and its status shows the signal.
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFSIGNALED(status));
    }

private:
    // Builds the null-terminated char* array that posix_spawn needs, pointing into v's own
    // buffers; v must not change while the array is in use.
    static std::vector<char*> pointers(std::vector<std::string>& v) {
        std::vector<char*> p;
        for (auto& s : v) p.push_back(s.data());
        p.push_back(nullptr);
        return p;
    }

    TempDir dir_;
    // Counter behind the per-call keys; start increments it first, so the first key is "1".
    int calls_ = 0;
    // Pid-to-key pairs for every call started, looked up by finish.
    std::vector<std::pair<pid_t, std::string>> keys_;
};

// A ready WSL with one default version-2 instance named tessnode. The VM and the instance share
// the given state, and service picks how the node unit behaves as it starts.
json computer(const std::string& service = "installed", const std::string& state = "Running") {
    return {{"wsl", "ready"},
            {"vm", state},
            {"instances", json::array({{{"name", "tessnode"}, {"state", state}, {"version", "2"},
                                        {"service", service}, {"default", true}}})}};
}

const Args kList{"--list", "--verbose"};
// The grep narrows systemctl's unit table to the node unit's line, which the phase test searches
// for LOAD ACTIVE SUB.
const Args kServiceQuery{"-d", "tessnode", "--", "bash", "-c", "systemctl --no-pager | grep tnd"};
const Args kStatusQuery{"-d", "tessnode", "--", "systemctl", "status", "tnd"};

TEST(WslSim, WslExeWritesItsOwnTextsInUtf8OnlyWhenItHonoursWslUtf8) {
    const std::string listing = "  NAME            STATE           VERSION\n* tessnode        Running         2\n";
    const std::string missing = "There is no distribution with the supplied name.\n"
                                "Error code: Wsl/Service/WSL_E_DISTRO_NOT_FOUND\n";
    const std::string linux_text = "* tnd.service - Tessary Node Daemon\n";
    struct Case {
        std::optional<std::string> variable;
        bool old_wsl;
        bool utf8;
    };
    // UTF-8 is expected only when WSL_UTF8 is "1" and wsl.exe is not the older one. Unset, "0", or
    // an older wsl.exe all give UTF-16LE.
    for (const Case& c : {Case{std::nullopt, false, false}, Case{"1", false, true}, Case{"0", false, false},
                          Case{"1", true, false}, Case{std::nullopt, true, false}}) {
        SCOPED_TRACE(c.variable.value_or("unset") + (c.old_wsl ? ", older wsl.exe" : ""));
        json state = computer();
        state["proxy_warning"] = true;
        state["old_wsl"] = c.old_wsl;
        Sim sim(state);
        // wsl.exe's own texts always use CRLF line endings; only their encoding depends on the
        // case.
        const auto own = [&](const std::string& text) { return c.utf8 ? crlf(text) : utf16le(crlf(text)); };
        EXPECT_EQ(sim.wsl(kList, c.variable).out, own(listing));
        const Answer error = sim.wsl({"-d", "other", "--", "true"}, c.variable);
        EXPECT_EQ(error.out, own(missing));
        // The unknown distribution ends with the full 32-bit exit code -1, which finish reads from
        // the exit file.
        EXPECT_EQ(error.code, -1);
        // The Linux command's own output is UTF-8 whatever wsl.exe writes; an older one has no warning.
        const Answer status = sim.wsl(kStatusQuery, c.variable);
        EXPECT_EQ(status.err, c.old_wsl ? "" : own(kProxyWarning + "\n"));
        EXPECT_EQ(status.out.substr(0, linux_text.size()), linux_text);
    }
    // An update replaces the older wsl.exe with the current one.
    json state = computer();
    state["old_wsl"] = true;
    Sim sim(state);
    // After --update the same state answers in UTF-8 under WSL_UTF8=1, which the older wsl.exe did
    // not.
    EXPECT_EQ(sim.wsl({"--update"}, "1").code, 0);
    EXPECT_EQ(sim.wsl(kList, "1").out, crlf(listing));
}

// Each kind of call the program makes, as the fault lists name it.
const std::vector<std::pair<std::string, Args>> kCalls{
    {"list", kList},
    {"status", {"--status"}},
    {"shutdown", {"--shutdown"}},
    {"terminate", {"--terminate", "tessnode"}},
    {"unregister", {"--unregister", "tessnode"}},
    {"service", kServiceQuery},
    {"service", kStatusQuery},
    {"keep_alive", {"-d", "tessnode", "--", "sleep", "infinity"}},
    {"command", {"-d", "tessnode", "--", "bash", "-c", "cat /root/install.bash.log"}},
};

// A hung call: no output, no work of the computer, no lock held, nothing changed (the computer
// starts with its one instance running); killed, it leaves nothing behind.
void expect_hangs(Sim& sim, const Args& args, const Args& other) {
    // The simulator marks a hung call by creating hung/<pid>; busy/<pid> would mark a call that
    // holds the computer's work.
    const pid_t pid = sim.start("wsl", args);
    const fs::path mark = sim.path("hung/" + std::to_string(pid));
    ASSERT_TRUE(eventually([&] { return fs::exists(mark); })) << "the call hangs";
    EXPECT_FALSE(fs::exists(sim.path("busy/" + std::to_string(pid)))) << "a hung call counts as work";
    // Any other call must still end with 0 while this one hangs.
    EXPECT_EQ(sim.wsl(other).code, 0) << "another call answers meanwhile";
    const std::string hanging = sim.state_text();
    const json state = json::parse(hanging);
    EXPECT_EQ(state["vm"], "Running");
    ASSERT_EQ(state["instances"].size(), 1u);
    EXPECT_EQ(state["instances"][0]["state"], "Running");
    // A hung call must not be listed among the instance's clients, so it keeps nothing running.
    EXPECT_EQ(state["instances"][0].value("clients", json::array()), json::array()) << "the hung call is a client";
    sim.kill_call(pid);
    // finish after kill_call does not wait again: waitpid on the reaped pid returns -1 at once.
    const Answer hung = sim.finish(pid);
    EXPECT_EQ(hung.out + hung.err, "");
    // Byte-for-byte comparison: killing the call must leave the state file exactly as it was while
    // the call hung.
    EXPECT_EQ(sim.state_text(), hanging);
}

TEST(WslSim, AHangOfOneKindOfCallHoldsOnlyThoseCalls) {
    for (const auto& [kind, args] : kCalls) {
        SCOPED_TRACE(kind);
        json state = computer();
        state["faults"]["hang"] = {kind};
        Sim sim(state);
        // --status is the other call unless status itself hangs, in which case the listing stands
        // in.
        expect_hangs(sim, args, kind == "status" ? kList : Args{"--status"});
        // Every other kind answers.
        for (const auto& [other, other_args] : kCalls) {
            // keep_alive never ends by itself, and unregister would remove the only instance the
            // later kinds need.
            if (other == kind || other == "keep_alive" || other == "unregister") continue;
            // At least 0 means the call ended and wrote a non-negative code; a missing exit file
            // would give -999.
            EXPECT_GE(sim.wsl(other_args).code, 0) << other;
        }
    }
}

TEST(WslSim, AStuckWslServiceHoldsEveryCallUntilTheComputerRestarts) {
    json state = computer("installed", "Stopped");
    state["faults"]["stuck"] = true;
    Sim sim(state);
    for (const auto& [kind, args] : kCalls) {
        SCOPED_TRACE(kind);
        const pid_t pid = sim.start("wsl", args);
        // Every kind hangs under a stuck service, even on a stopped computer; each is killed
        // before the next is started.
        ASSERT_TRUE(eventually([&] { return fs::exists(sim.path("hung/" + std::to_string(pid))); }));
        sim.kill_call(pid);
    }
    // A restart through the simulated powershell clears the stuck service, after which a listing
    // succeeds.
    EXPECT_EQ(sim.run("powershell", {"-NoProfile", "-ExecutionPolicy", "Bypass", "-Command", "Restart-Computer -Force"}).code,
              0);
    EXPECT_EQ(sim.wsl(kList).code, 0);
}

TEST(WslSim, EachFailOnceEntryFailsOneCallOfItsKindWithWslsOwnError) {
    json state = computer("installed", "Stopped");
    // Entries are used in order of kind: the two "list" entries fail the first two listings. The
    // "service" entry fails one service query, and --status is untouched.
    state["faults"]["fail_once"] = {"list", "service", "list"};
    Sim sim(state);
    const std::string failure = "Catastrophic failure\nError code: Wsl/Service/E_UNEXPECTED\n";
    for (int i = 0; i < 2; ++i) {
        const Answer a = sim.wsl(kList);
        EXPECT_EQ(a.out, utf16le(crlf(failure)));
        EXPECT_EQ(a.code, -1);
    }
    EXPECT_EQ(sim.wsl(kList).code, 0);
    EXPECT_EQ(sim.wsl({"--status"}).code, 0);
    const Answer query = sim.wsl(kServiceQuery);
    EXPECT_EQ(query.out, utf16le(crlf("Catastrophic failure\nError code: Wsl/Service/CreateInstance/E_UNEXPECTED\n")));
    EXPECT_EQ(query.code, -1);
    // The failed query must not have started the stopped instance.
    EXPECT_EQ(sim.state()["instances"][0]["state"], "Stopped") << "the failed call booted the instance";
    EXPECT_EQ(sim.wsl(kServiceQuery).code, 0);
    // Every used entry is removed, leaving an empty list.
    EXPECT_EQ(sim.state()["faults"]["fail_once"], json::array());
}

// What systemctl says of the node unit at a time after the boot.
struct Look {
    // Where on the simulated clock, counted from the instance's up_at, this look is taken.
    std::int64_t after_boot_ms;
    std::string unit;    // the unit table's LOAD ACTIVE SUB
    std::string shown;   // `systemctl show`
    std::string active;  // `systemctl status`'s Active:
    // systemctl status's exit code: 0 while active, 3 otherwise.
    int status_code;
};

Look looks(const std::string& active, const std::string& sub, const std::string& result, int exec_status,
           std::int64_t at) {
    // auto-restart is checked before the general activating case. With active "activating" and sub
    // "auto-restart" this gives "activating (auto-restart) (Result: exit-code)", not "activating
    // (auto-restart)".
    const std::string status_text = active == "active"       ? "active (running)"
                                    : sub == "auto-restart"  ? "activating (auto-restart) (Result: exit-code)"
                                    : active == "activating" ? "activating (" + sub + ")"
                                                             : "failed (Result: exit-code)";
    return {at, "loaded " + active + " " + sub,
            "Result=" + result + "\nExecMainStatus=" + std::to_string(exec_status) + "\nActiveState=" + active +
                "\nSubState=" + sub + "\n",
            status_text, active == "active" ? 0 : 3};
}

TEST(WslSim, TheNodeUnitGoesThroughEachPhaseOfItsStartAsSystemdShowsIt) {
    constexpr std::int64_t s = 1000;
    // Each phase lasts 20 s and commands are let in 10 s after boot. So for "installed", start-pre
    // runs from 10 s, start from 30 s, start-post from 50 s, and running begins at 70 s, which is
    // where the looks are placed.
    const auto starting = [&](const char* sub, std::int64_t at) { return looks("activating", sub, "success", 0, at); };
    const auto running = [&](std::int64_t at) { return looks("active", "running", "success", 0, at); };
    // 20 s for each phase; WSL's init lets commands in 10 s after the boot.
    const std::vector<std::pair<std::string, std::vector<Look>>> cases{
        {"installed",
         {starting("start-pre", 15 * s), starting("start", 30 * s), starting("start-post", 50 * s), running(70 * s)}},
        {"fails_first",
         {starting("start-pre", 15 * s), starting("start", 30 * s),
          looks("activating", "auto-restart", "exit-code", 1, 45 * s), starting("start-pre", 60 * s),
          starting("start", 80 * s), starting("start-post", 100 * s), running(120 * s)}},
        {"failed",
         {starting("start-pre", 15 * s), starting("start", 30 * s), looks("failed", "failed", "exit-code", 1, 45 * s),
          looks("failed", "failed", "exit-code", 1, 100 * s)}},
    };
    for (const auto& [service, expected] : cases) {
        SCOPED_TRACE(service);
        json state = computer(service, "Stopped");
        for (const char* key : {"service_start_pre_ms", "service_start_ms", "service_start_post_ms"}) {
            // Sets each phase's length to the 20 s the expected times are built on.
            state["instances"][0][key] = 20 * s;
        }
        Sim sim(state);
        // The keep-alive call boots the stopped instance and keeps it up while the looks are
        // taken.
        const pid_t keep_alive = sim.start("wsl", {"-d", "tessnode", "--", "sleep", "infinity"});
        // up_at appears once the instance has booted; each look's time is counted from it.
        ASSERT_TRUE(eventually([&] { return sim.state()["instances"][0].contains("up_at"); }));
        const std::int64_t up_at = sim.state()["instances"][0]["up_at"];
        for (const Look& look : expected) {
            SCOPED_TRACE(look.after_boot_ms);
            // Moves the simulated clock to the look's point after boot, without waiting in real
            // time.
            sim.at(up_at + look.after_boot_ms);
            const std::string line = sim.wsl(kServiceQuery).out;
            EXPECT_NE(line.find(" " + look.unit + " "), std::string::npos) << line;
            EXPECT_EQ(sim.wsl({"-d", "tessnode", "--", "systemctl", "show", "tnd", "-p", "ExecMainStatus", "-p",
                               "SubState", "-p", "ActiveState", "-p", "Result"})
                          .out,
                      look.shown);
            const Answer status = sim.wsl(kStatusQuery);
            EXPECT_NE(status.out.find("Active: " + look.active + "\n"), std::string::npos) << status.out;
            EXPECT_EQ(status.code, look.status_code);
        }
        // The keep-alive never ends by itself; killing it ends this case before the next service
        // starts in a fresh Sim.
        sim.kill_call(keep_alive);
    }
}

}  // namespace
