// tessnode-wsl-sim: a simulated Windows computer with WSL for the whole-flow tests. Linked as
// wsl, wsl.exe, powershell and powershell.exe into a folder first on PATH, it answers the calls
// the program makes from a state that lives in the folder named by TESSNODE_SIM_DIR:
//
//   state.json   {"wsl": "ready" | "missing" | "kernel_missing" | "restart_pending",
//                 "old_wsl": bool (an older wsl.exe, as Windows has it before its first
//                 `wsl --update`: it ignores WSL_UTF8 and knows no localhost proxies; `--update`
//                 and `--install` bring the current one),
//                 "vm": "Running" | "Stopped",
//                 "instances": [{"name", "state": "Running" | "Stopped", "version", "default", "location",
//                                "service": "none" | "installed" | "stopped" | "inactive" | "failed" | "fails_first",
//                                "service_start_pre_ms", "service_start_ms", "service_start_post_ms"}],
//                 "faults": {"import", "no_token", "hold_installer", "decline_elevation", "no_xfsprogs",
//                            "stuck": bool,
//                            "hang", "fail_once": [KIND, ...]},
//                 "proxy_warning": bool (wsl.exe warns of a localhost proxy before each command
//                 inside an instance),
//                 "token": "...", "model": "...", "restarts": N,
//                 "drive_c": {"free_bytes", "total_bytes"} (read by the flow's host)}
//   clock        milliseconds the test has let pass on top of this machine's clock
//   calls.jsonl  one line per start: {"program", "args", "ms" (since the epoch, on the simulated clock)}
//   unknown.log  the calls it did not know, one a line
//   busy/PID     there while a call works; not while it waits for the clock, stays as a client or
//                hangs, so that a test can let time pass when the computer has nothing else to do
//   hung/PID     a call that hangs, with its argument line; it stays when the call is killed, so
//                the call has ended once PID no longer runs (or is a zombie)
//   fs/NAME/     the files inside instance NAME (\\wsl$\NAME\... maps here)
//   drives/c/    drive C: (C:\Users\... maps here); a path starting with one backslash is a path
//                of this computer, as a drive-less Windows path would be
//
// It keeps time as WSL does. An instance runs while a wsl.exe client runs in it (a command, the
// keep-alive `sleep infinity`, a terminal's shell) and stops 15 s after the last one has ended; its
// services do not keep it up. The VM stops 60 s after its last instance. A command in a stopped
// instance boots it (the list shows it stopped until the boot is done). The test moves the clock on
// by writing `clock`, so no scenario waits for real.
//
// The node service ("service"): "installed" is enabled, starts with each boot and runs; "stopped"
// is enabled but was stopped in the running instance (`systemctl stop tnd`) and becomes
// "installed" at the next boot; "inactive" is installed but not enabled; "failed" fails at every
// boot's start and stays failed (`failed failed`, ExecMainStatus 1: no restart); "fails_first"
// fails at its first try after each boot (`activating auto-restart`, ExecMainStatus 1) and comes
// up when systemd tries again after RestartSec=10s. A try goes through ExecStartPre, ExecStart and,
// when it succeeds, ExecStartPost, taking `service_start_pre_ms`, `service_start_ms` and
// `service_start_post_ms` (0 by default); meanwhile systemctl shows the unit `activating start-pre`,
// `activating start`, `activating start-post`, with ExecMainStatus 0 and Result success, which each
// start resets. The boot's start job ends with the first try, and a command into the booting
// instance waits for that, or for 10 s at most, as WSL's init waits for systemd.
//
// Faults of WSL itself ("faults"), each met as a wsl.exe call begins, before it has changed
// anything: "stuck" is a stuck WSL service: every wsl.exe call hangs, until Restart-Computer.
// "hang" names the kinds of call that hang; a call that hangs writes nothing, never exits (it ends
// with the simulated computer, or after 10 minutes) and is killed by the program at its time
// limit, which leaves the state as it was. "fail_once" names kinds of call that fail: each entry
// fails one call, with wsl.exe's "Catastrophic failure" (E_UNEXPECTED) and -1, and is then taken
// from the list. The kinds: "list" (--list), "status", "install", "update", "shutdown",
// "terminate", "unregister", "import", and in an instance "service" (systemctl), "keep_alive"
// (`sleep infinity`), "shell" (no command), "command" (any other command).
//
// wsl.exe writes its own texts (messages, errors, the list table, warnings, progress) on standard
// output in UTF-16LE, or in UTF-8 when WSL_UTF8 is "1" in its environment and it is not an old
// one, with CR LF line ends either way; errors too go to standard output, and it exits with -1 from
// every error it raises itself; its progress texts appear only when standard error is a terminal.
// Its warnings go to standard error, each text and its line end written one after the other, before
// the command inside the instance runs. What runs inside an instance answers in UTF-8, on the same
// two pipes, whatever WSL_UTF8 says. A call the simulator does not know ends with 127 and a note on
// stderr, so a new invocation in the program shows up as a failing scenario rather than a silent
// success.
// A full 32-bit exit code is also written to exit/KEY when the first argument is
// --tessnode-fake-exit-key=KEY (the test's host puts it there; a POSIX parent sees 8 bits only).
// With the single argument --tessnode-sim-settle it only brings the state up to the clock.

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

constexpr std::string_view kExitKeyFlag = "--tessnode-fake-exit-key=";
constexpr std::string_view kSettleFlag = "--tessnode-sim-settle";
constexpr int kUnknownCall = 127;
constexpr int kWslError = -1;  // every error wsl.exe raises itself

// WSL's own timing, in milliseconds of the simulated clock.
constexpr std::int64_t kInstanceIdleMs = 15'000;
constexpr std::int64_t kVmIdleMs = 60'000;
constexpr std::int64_t kInstanceBootMs = 300;
constexpr std::int64_t kVmBootMs = 700;
constexpr std::int64_t kInitTimeoutMs = 10'000;  // WSL's boot.initTimeout: its wait for systemd
constexpr std::int64_t kRestartSecMs = 10'000;   // the node unit's RestartSec
// The longest a call that stays (a client, a hung call) lives, in real time, so that nothing
// outlives a test run whose program never ends it.
constexpr auto kLongestStay = std::chrono::minutes(10);

fs::path sim_dir;
std::string exit_key;

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_file(const fs::path& p, const std::string& bytes, bool append = false) {
    std::error_code ec;
    fs::create_directories(p.parent_path(), ec);
    std::ofstream out(p, std::ios::binary | (append ? std::ios::app : std::ios::trunc));
    out << bytes;
}

// The test removes the state file first when it ends the computer: from then on nothing is written
// there, so that its folder can go while a client that stays is still about.
bool switched_off() {
    std::error_code ec;
    return !fs::exists(sim_dir / "state.json", ec);
}

// The state file under an exclusive lock for one read-change-write.
class State {
public:
    State() {
        fd_ = switched_off() ? -1 : open((sim_dir / "lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (fd_ >= 0) flock(fd_, LOCK_EX);
        data = json::parse(read_file(sim_dir / "state.json"), nullptr, false);
        if (data.is_discarded()) data = json::object();
        if (!data.contains("instances")) data["instances"] = json::array();
        read_ = data;
    }
    ~State() {
        // Only real changes are written, so that a test editing the file between calls loses nothing.
        if (dirty_ && data != read_ && !switched_off()) {
            write_file(sim_dir / "state.json.partial", data.dump(2));
            std::error_code ec;
            fs::rename(sim_dir / "state.json.partial", sim_dir / "state.json", ec);
        }
        if (fd_ >= 0) close(fd_);
    }
    State(const State&) = delete;
    State& operator=(const State&) = delete;

    void changed() { dirty_ = true; }
    std::string wsl() const { return data.value("wsl", "ready"); }
    bool fault(const char* name) const { return data.contains("faults") && data["faults"].value(name, false); }
    // Whether the fault list `name` holds this kind of call.
    bool fault_for(const char* name, const std::string& kind) const {
        const json list = data.contains("faults") ? data["faults"].value(name, json::array()) : json::array();
        return std::find(list.begin(), list.end(), json(kind)) != list.end();
    }
    // Takes one entry for this kind of call from the fault list `name`; whether there was one.
    bool take_fault(const char* name, const std::string& kind) {
        if (!fault_for(name, kind)) return false;
        json& list = data["faults"][name];
        list.erase(std::find(list.begin(), list.end(), json(kind)));
        changed();
        return true;
    }
    json* instance(const std::string& name) {
        for (auto& i : data["instances"]) {
            if (i.value("name", "") == name) return &i;
        }
        return nullptr;
    }

    json data;

private:
    int fd_ = -1;
    bool dirty_ = false;
    json read_;
};

// Whether this call's wsl.exe writes its own texts in UTF-8: one that honours WSL_UTF8 does when
// the variable is "1" in its environment.
bool utf8_texts = false;

// ASCII text as wsl.exe writes its own: UTF-16LE, or UTF-8 with WSL_UTF8; CR LF line ends either way.
std::string own_text(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (c == '\n') out += utf8_texts ? std::string("\r") : std::string("\r\0", 2);
        out += c;
        if (!utf8_texts) out += '\0';
    }
    return out;
}

void put(FILE* stream, const std::string& bytes) {
    std::fwrite(bytes.data(), 1, bytes.size(), stream);
    std::fflush(stream);
}
void out(const std::string& bytes) { put(stdout, bytes); }
void err(const std::string& bytes) { put(stderr, bytes); }

// One line of wsl.exe's own, as its message printer writes it: the text, then the line end.
void message(FILE* stream, const std::string& text) {
    put(stream, own_text(text));
    put(stream, own_text("\n"));
}

int finish(std::int32_t code) {
    std::fflush(nullptr);
    if (!exit_key.empty() && !switched_off()) {
        const fs::path dir = sim_dir / "exit";
        std::error_code ec;
        fs::create_directories(dir, ec);
        write_file(dir / (exit_key + ".partial"), std::to_string(code));
        fs::rename(dir / (exit_key + ".partial"), dir / exit_key, ec);
    }
    return code;
}

int unknown(const std::string& what) {
    err("tessnode-wsl-sim: unknown call: " + what + "\n");
    write_file(sim_dir / "unknown.log", what + "\n", true);
    return finish(kUnknownCall);
}

int distro_not_found() {
    out(own_text("There is no distribution with the supplied name.\nError code: Wsl/Service/WSL_E_DISTRO_NOT_FOUND\n"));
    return finish(kWslError);
}

// A Windows path of the simulated computer as a path of this one.
std::optional<fs::path> local_path(std::string path, State& state) {
    for (char& c : path) {
        if (c == '\\') c = '/';
    }
    if (path.starts_with("//wsl$/")) {
        const std::string rest = path.substr(7);
        const std::string name = rest.substr(0, rest.find('/'));
        if (state.instance(name) == nullptr) return std::nullopt;
        return sim_dir / "fs" / name / (rest.size() > name.size() ? rest.substr(name.size() + 1) : "");
    }
    if (path.size() >= 2 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':') {
        const std::string letter(1, static_cast<char>(std::tolower(static_cast<unsigned char>(path[0]))));
        return sim_dir / "drives" / letter / path.substr(path.size() > 2 ? 3 : 2);
    }
    if (path.starts_with("/")) return fs::path(path);
    return std::nullopt;
}

// ---- time, boots and clients ----

// This machine's clock and the time the test has let pass.
std::int64_t now_ms() {
    std::int64_t passed = 0;
    try {
        passed = std::stoll(read_file(sim_dir / "clock"));
    } catch (const std::exception&) {
    }
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch()).count() +
           passed;
}

// This process's mark in busy/, set while it works.
void busy(bool working) {
    const fs::path mark = sim_dir / "busy" / std::to_string(getpid());
    std::error_code ec;
    if (!working) {
        fs::remove(mark, ec);
    } else if (!switched_off()) {
        write_file(mark, "");
    }
}

void sleep_until(std::int64_t when) {
    if (when <= now_ms()) return;
    busy(false);
    for (std::int64_t left = when - now_ms(); left > 0; left = when - now_ms()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min<std::int64_t>(left, 20)));
    }
    busy(true);
}

// A zombie has ended too: the program's workers let go of their children without waiting.
bool alive(int pid) {
    if (kill(pid, 0) != 0 && errno != EPERM) return false;
    const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    const auto close = stat.rfind(')');
    return close == std::string::npos || close + 2 >= stat.size() || stat[close + 2] != 'Z';
}

bool running(const json& inst) { return inst.value("state", "Stopped") == "Running"; }
// Running and booted: what the list shows as "Running".
bool up(const json& inst, std::int64_t now) { return running(inst) && now >= inst.value("up_at", std::int64_t{0}); }

// One start of the node unit as systemd runs it: ExecStartPre, ExecStart until the daemon is
// ready, ExecStartPost, each taking the instance's time for it (0 by default). A start that fails
// ends with its main process, before ExecStartPost.
constexpr std::pair<const char*, const char*> kStartPhases[] = {
    {"start-pre", "service_start_pre_ms"}, {"start", "service_start_ms"}, {"start-post", "service_start_post_ms"}};

// Whether systemd starts the node unit at boot.
bool starts_at_boot(const std::string& service) {
    return service == "installed" || service == "failed" || service == "fails_first";
}

// The phases of one start with their lengths; a start that fails ends before ExecStartPost.
std::vector<std::pair<std::string, std::int64_t>> start_phases(const json& inst, bool succeeds) {
    std::vector<std::pair<std::string, std::int64_t>> phases;
    for (const auto& [sub, key] : kStartPhases) {
        if (!succeeds && std::string_view(sub) == "start-post") break;
        phases.emplace_back(sub, std::max<std::int64_t>(inst.value(key, std::int64_t{0}), 0));
    }
    return phases;
}

// The phase a start is in `t` ms after it began, or nothing once it is over; `t` is then the time
// since it ended.
std::optional<std::string> start_phase(const json& inst, std::int64_t& t, bool succeeds) {
    for (const auto& [sub, ms] : start_phases(inst, succeeds)) {
        if (ms > 0 && t < ms) return sub;
        t -= ms;
    }
    return std::nullopt;
}

// How long after a boot its start job for the node unit ends: with the unit's first try.
std::int64_t start_job_ms(const json& inst) {
    const std::string service = inst.value("service", "none");
    std::int64_t total = 0;
    if (starts_at_boot(service)) {
        for (const auto& phase : start_phases(inst, service == "installed")) total += phase.second;
    }
    return total;
}

// The node unit as systemd has it `now`: its configured state, the phase of a start under way, or
// "auto-restart" while systemd waits to try again.
std::string service_phase(const json& inst, std::int64_t now) {
    const std::string service = inst.value("service", "none");
    if (!starts_at_boot(service)) return service;
    std::int64_t t = now - inst.value("up_at", std::int64_t{0});
    if (auto phase = start_phase(inst, t, service == "installed")) return *phase;
    if (service != "fails_first") return service;
    if (t < kRestartSecMs) return "auto-restart";
    t -= kRestartSecMs;
    return start_phase(inst, t, true).value_or("installed");
}

void stop_instance(json& inst, std::int64_t at) {
    inst["state"] = "Stopped";
    inst["clients"] = json::array();
    inst["stopped_at"] = at;
    inst.erase("up_at");
    inst.erase("idle_since");
}

void stop_all(State& state, std::int64_t at) {
    for (auto& i : state.data["instances"]) {
        if (running(i)) stop_instance(i, at);
    }
    state.data["vm"] = "Stopped";
    state.changed();
}

// Starts the VM when it is off; answers how long that takes.
std::int64_t start_vm(State& state, std::int64_t now) {
    if (state.data.value("vm", "Stopped") == "Running") return 0;
    state.data["vm"] = "Running";
    state.data["vm_started"] = now;
    state.changed();
    return kVmBootMs;
}

// Brings the state up to the clock: instances without a client stop, then the VM without an instance.
void settle(State& state) {
    const std::int64_t now = now_ms();
    bool any_running = false;
    std::int64_t quiet_since = state.data.value("vm_started", std::int64_t{0});
    for (auto& i : state.data["instances"]) {
        if (running(i)) {
            json clients = json::array();
            for (const auto& pid : i.value("clients", json::array())) {
                if (alive(pid.get<int>())) clients.push_back(pid);
            }
            i["clients"] = clients;
            if (clients.empty()) {
                const std::int64_t since = i.value("idle_since", now);
                i["idle_since"] = since;
                if (now - since >= kInstanceIdleMs) stop_instance(i, since + kInstanceIdleMs);
            }
        }
        if (running(i)) {
            any_running = true;
        } else {
            quiet_since = std::max(quiet_since, i.value("stopped_at", std::int64_t{0}));
        }
    }
    if (any_running) {
        state.data["vm"] = "Running";
    } else if (state.data.value("vm", "Stopped") == "Running" && now - quiet_since >= kVmIdleMs) {
        state.data["vm"] = "Stopped";
    }
    state.changed();
}

// This process as a wsl.exe client of an instance, which it boots when it is stopped. It leaves
// when it ends; a stop of the instance meanwhile has ended it already.
class Client {
public:
    Client(State& state, json& inst) : name_(inst.value("name", "")) {
        const std::int64_t now = now_ms();
        if (!running(inst)) {
            inst["state"] = "Running";
            inst["boot"] = inst.value("boot", 0) + 1;
            // systemd starts every enabled unit at boot, one stopped by hand in the last boot too.
            if (inst.value("service", "none") == "stopped") inst["service"] = "installed";
            inst["up_at"] = now + start_vm(state, now) + kInstanceBootMs;
            inst["clients"] = json::array();
            inst.erase("stopped_at");
        }
        inst["clients"].push_back(getpid());
        inst.erase("idle_since");
        boot_ = inst.value("boot", 0);
        up_at_ = inst.value("up_at", std::int64_t{0});
        init_done_ = up_at_ + std::min(start_job_ms(inst), kInitTimeoutMs);
        state.changed();
    }
    ~Client() {
        State state;
        json* inst = state.instance(name_);
        if (!current(inst)) return;
        json& clients = (*inst)["clients"];
        clients.erase(std::remove(clients.begin(), clients.end(), json(getpid())), clients.end());
        if (clients.empty()) (*inst)["idle_since"] = now_ms();
        state.changed();
    }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    // Booted, and systemd up (or WSL's init tired of waiting for it): a command runs from here.
    void wait_for_init() const { sleep_until(init_done_); }
    // Still the instance's client: not stopped (and perhaps booted again) since it joined.
    bool current(const json* inst) const {
        return inst != nullptr && running(*inst) && inst->value("boot", 0) == boot_;
    }

    // A client that stays, such as the keep-alive or a terminal's shell: it lives while the
    // instance runs, and ends with the simulated computer.
    int stay() const {
        busy(false);
        const auto until = std::chrono::steady_clock::now() + kLongestStay;
        while (std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (switched_off()) break;
            State state;
            settle(state);
            if (!current(state.instance(name_))) break;
        }
        return finish(1);
    }

private:
    std::string name_;
    int boot_ = 0;
    std::int64_t up_at_ = 0;
    std::int64_t init_done_ = 0;
};

// ---- wsl.exe ----

std::string listing(State& state) {
    const std::int64_t now = now_ms();
    std::string text = "  NAME            STATE           VERSION\n";
    for (const auto& i : state.data["instances"]) {
        std::string name = i.value("name", "");
        std::string row = (i.value("default", false) ? "* " : "  ") + name;
        row.resize(std::max<std::size_t>(row.size() + 2, 18), ' ');
        std::string st = up(i, now) ? "Running" : "Stopped";
        st.resize(std::max<std::size_t>(st.size() + 2, 16), ' ');
        text += row + st + i.value("version", "2") + "\n";
    }
    return text;
}

int not_installed() {
    out(own_text("The Windows Subsystem for Linux is not installed. You can install by running 'wsl.exe --install'.\n"
             "For more information please visit https://aka.ms/wslinstall\n"));
    return finish(50);
}

int kernel_missing(const std::string& before = "") {
    out(own_text(before + "WSL 2 requires an update to its kernel component. For information please visit "
                      "https://aka.ms/wsl2kernel\n"));
    return finish(-444);
}

int wsl_status(State& state) {
    const std::string w = state.wsl();
    if (w == "missing" || w == "restart_pending") return not_installed();
    if (w == "kernel_missing") return kernel_missing("Default Version: 2\n");
    std::string default_name;
    for (const auto& i : state.data["instances"]) {
        if (i.value("default", false)) default_name = i.value("name", "");
    }
    out(own_text((default_name.empty() ? "" : "Default Distribution: " + default_name + "\n") + "Default Version: 2\n"));
    return finish(0);
}

int wsl_error(const std::string& text) {
    out(own_text(text));
    return finish(kWslError);
}

int wsl_import(State& state, const std::vector<std::string>& a) {
    // --import NAME DIR FILE --version 2
    if (a.size() != 6 || a[4] != "--version" || a[5] != "2") return unknown("wsl --import with other arguments");
    const std::string& name = a[1];
    if (isatty(STDERR_FILENO)) err(own_text("Import in progress, this may take a few minutes.\n"));
    start_vm(state, now_ms());
    if (state.fault("import")) {
        return wsl_error("The operation could not be completed because the vhdx is corrupt.\nError code: "
                         "Wsl/Service/RegisterDistro/E_FAIL\n");
    }
    if (state.instance(name) != nullptr) {
        return wsl_error("A distribution with the supplied name already exists. Use --name to choose a different name.\n"
                         "Error code: Wsl/Service/RegisterDistro/ERROR_ALREADY_EXISTS\n");
    }
    std::error_code ec;
    if (!fs::is_regular_file(a[3], ec)) {
        return wsl_error("The system cannot find the file specified.\nError code: Wsl/Service/RegisterDistro/ERROR_FILE_NOT_FOUND\n");
    }
    write_file(fs::path(a[2]) / "ext4.vhdx", "simulated disk\n");
    state.data["instances"].push_back({{"name", name},
                                       {"state", "Stopped"},
                                       {"version", "2"},
                                       {"service", "none"},
                                       {"default", state.data["instances"].empty()},
                                       {"location", a[2]},
                                       {"image_size", fs::file_size(a[3], ec)}});
    state.changed();
    fs::create_directories(sim_dir / "fs" / name / "etc", ec);
    write_file(sim_dir / "fs" / name / "etc" / "wsl.conf", "[boot]\nsystemd=true\n");
    write_file(sim_dir / "fs" / name / "etc" / "fstab", "");
    out(own_text("The operation completed successfully.\n"));
    return finish(0);
}

// What systemctl prints for the node service of a booted instance.
int systemctl(const json& inst, const std::string& query) {
    const std::string service = service_phase(inst, now_ms());
    const bool starting = service == "start-pre" || service == "start" || service == "start-post";
    const bool activating = starting || service == "auto-restart";
    if (query == "list") {
        // Without --all the unit table has no inactive unit ("inactive", "stopped"); a failed one has a
        // status symbol in front.
        if (service == "installed") {
            out("  tnd.service                 loaded active running   Tessary Node Daemon\n");
        } else if (activating) {
            out("  tnd.service                 loaded activating " + service + "   Tessary Node Daemon\n");
        } else if (service == "failed") {
            out("\xe2\x97\x8f tnd.service                 loaded failed failed    Tessary Node Daemon\n");
        } else {
            return finish(1);  // grep found nothing
        }
        return finish(0);
    }
    if (query == "status") {
        if (service == "none") {
            err("Unit tnd.service could not be found.\n");
            return finish(4);
        }
        const std::string active = service == "installed"      ? "active (running)"
                                   : starting                  ? "activating (" + service + ")"
                                   : service == "auto-restart" ? "activating (auto-restart) (Result: exit-code)"
                                   : service == "failed"       ? "failed (Result: exit-code)"
                                                               : "inactive (dead)";
        const char* enabled = service == "inactive" ? "disabled" : "enabled";
        out(std::string("* tnd.service - Tessary Node Daemon\n     Loaded: loaded (/etc/systemd/system/tnd.service; ") +
            enabled + "; preset: enabled)\n     Active: " + active + "\n");
        return finish(service == "installed" ? 0 : 3);
    }
    // Never started in this boot ("inactive"), or stopped: the daemon ends with 0 on the stop's
    // SIGTERM. Each start resets the unit's result and its main process's status, so a start under
    // way shows neither failed; a failed try shows its exit status.
    std::string result = "success", status = "0", active = "inactive", sub = "dead";
    if (service == "installed") {
        active = "active";
        sub = "running";
    } else if (starting) {
        active = "activating";
        sub = service;
    } else if (service == "auto-restart" || service == "failed") {
        result = "exit-code";
        status = "1";
        active = service == "failed" ? "failed" : "activating";
        sub = service;
    }
    // systemd prints the service's own properties before the unit's.
    out("Result=" + result + "\nExecMainStatus=" + status + "\nActiveState=" + active + "\nSubState=" + sub + "\n");
    return finish(0);
}

int bash_script(State& state, json& inst, const std::string& script) {
    const fs::path root = sim_dir / "fs" / inst.value("name", "");
    const fs::path install_log = root / "root" / "install.bash.log";
    if (script.starts_with("echo '") && script.ends_with("' >> /etc/wsl.conf")) {
        write_file(root / "etc" / "wsl.conf", script.substr(6, script.size() - 6 - 19) + "\n", true);
        return finish(0);
    }
    if (script.starts_with("apt update && apt install -y xfsprogs && fallocate -l ")) {
        if (state.fault("no_xfsprogs")) {
            out("Reading package lists...\nBuilding dependency tree...\nReading state information...\n");
            err("\nWARNING: apt does not have a stable CLI interface. Use with caution in scripts.\n\n");
            err("E: Unable to locate package xfsprogs\n");
            return finish(100);
        }
        out("Reading package lists...\nSetting up xfsprogs (6.6.0-1ubuntu2) ...\n");
        err("\nWARNING: apt does not have a stable CLI interface. Use with caution in scripts.\n\n");
        write_file(root / "docker-data.img", script.substr(54, script.find(' ', 54) - 54) + "\n");
        write_file(root / "etc" / "fstab", "/docker-data.img /var/lib/docker xfs defaults,quota,prjquota,pquota,gquota 0 0\n",
                   true);
        return finish(0);
    }
    if (script.starts_with("export SKIP_FS_CONFIG=1 && curl -fsSL ") &&
        script.find("bash /tmp/install.sh > /root/install.bash.log 2>&1") != std::string::npos) {
        std::string log = "Installing Tessary Node...\nCreating user tess\nEnabling tnd.service\n";
        if (!state.fault("no_token")) log += "Node Token: " + state.data.value("token", "") + "\n";
        log += "Done.\n";
        write_file(install_log, log);
        write_file(root / "root" / "install.exit.log", "curl exit code: 0\nbash exit code: $?\n");
        write_file(root / "home" / "tess" / "tnd" / "tnd.ident", "identity of " + inst.value("name", "") + "\n");
        inst["service"] = "installed";
        state.changed();
        return finish(0);
    }
    if (script == "cat /root/install.bash.log | grep -oP 'Node Token: \\K[A-Za-z0-9]+' | tail -1") {
        std::istringstream lines(read_file(install_log));
        std::string line, token;
        while (std::getline(lines, line)) {
            if (line.starts_with("Node Token: ")) token = line.substr(12);
        }
        if (!token.empty()) out(token + "\n");
        return finish(0);
    }
    if (script == "rm /root/install.bash.log && rm /root/install.exit.log") {
        std::error_code ec;
        fs::remove(install_log, ec);
        fs::remove(root / "root" / "install.exit.log", ec);
        return finish(0);
    }
    if (script == "cat /root/install.bash.log") {
        out(read_file(install_log));
        return finish(0);
    }
    if (script == "systemctl --no-pager | grep tnd") return systemctl(inst, "list");
    return unknown("bash -c " + script);
}

// What wsl.exe says when it cannot run instances; nothing when it can.
std::optional<int> refused(State& state) {
    if (state.wsl() == "missing" || state.wsl() == "restart_pending") return not_installed();
    if (state.wsl() == "kernel_missing") return kernel_missing();
    return std::nullopt;
}

std::string joined(const std::string& program, const std::vector<std::string>& a) {
    std::string all = program;
    for (const auto& s : a) all += " " + s;
    return all;
}

// ---- faults of WSL itself ----

// The kind of a wsl.exe call, as the state's fault lists name it.
std::string call_kind(const std::vector<std::string>& a) {
    if (a.size() >= 2 && a[0] == "-d") {
        const auto dashes = std::find(a.begin(), a.end(), "--");
        if (dashes == a.end()) return "shell";
        const std::vector<std::string> cmd(dashes + 1, a.end());
        if (cmd == std::vector<std::string>{"sleep", "infinity"}) return "keep_alive";
        const bool systemctl =
            !cmd.empty() && (cmd[0] == "systemctl" || (cmd[0] == "bash" && cmd.back().starts_with("systemctl ")));
        return systemctl ? "service" : "command";
    }
    static const std::vector<std::pair<std::string, std::string>> kinds{
        {"--list", "list"},           {"--status", "status"},         {"--install", "install"},
        {"--update", "update"},       {"--shutdown", "shutdown"},     {"--terminate", "terminate"},
        {"-t", "terminate"},          {"--unregister", "unregister"}, {"--import", "import"}};
    for (const auto& [first, kind] : kinds) {
        if (!a.empty() && a[0] == first) return kind;
    }
    return "other";
}

// A call into a WSL that does not answer: no output and no exit until it is killed. It has changed
// nothing, holds no lock and is no work of the computer, whose clock may move on meanwhile.
int hang(const std::vector<std::string>& a) {
    busy(false);
    const fs::path mark = sim_dir / "hung" / std::to_string(getpid());
    if (!switched_off()) write_file(mark, joined("wsl", a) + "\n");
    const auto until = std::chrono::steady_clock::now() + kLongestStay;
    while (!switched_off() && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    std::error_code ec;
    if (!switched_off()) fs::remove(mark, ec);
    return finish(1);
}

// What WSL's own faults make of a wsl.exe call before it reaches the WSL service: a hang, one
// failure, or nothing, and then the call goes on. It also settles the encoding of wsl.exe's texts.
std::optional<int> wsl_faults(const std::vector<std::string>& a) {
    const std::string kind = call_kind(a);
    const char* utf8 = std::getenv("WSL_UTF8");
    bool hangs = false;
    bool fails = false;
    {
        State state;
        utf8_texts = utf8 != nullptr && std::string_view(utf8) == "1" && !state.data.value("old_wsl", false);
        hangs = state.fault("stuck") || state.fault_for("hang", kind);
        fails = !hangs && state.take_fault("fail_once", kind);
    }
    if (hangs) return hang(a);
    // As wsl.exe tells E_UNEXPECTED from its service; a command in an instance fails creating it.
    if (fails) {
        return wsl_error("Catastrophic failure\nError code: Wsl/Service/" +
                         std::string(!a.empty() && a[0] == "-d" ? "CreateInstance/" : "") + "E_UNEXPECTED\n");
    }
    return std::nullopt;
}

// wsl -d NAME [--user USER] [--cd DIR] [-- COMMAND...]; without a command, a shell that stays.
int in_instance(const std::vector<std::string>& a) {
    std::size_t at = 2;
    while (at + 1 < a.size() && (a[at] == "--user" || a[at] == "--cd")) at += 2;
    const bool shell = at == a.size();
    if (!shell && (a[at] != "--" || at + 1 == a.size())) return unknown(joined("wsl", a));
    const std::vector<std::string> cmd(a.begin() + static_cast<long>(std::min(at + 1, a.size())), a.end());
    std::optional<Client> client;
    {
        State state;
        settle(state);
        if (auto code = refused(state)) return *code;
        json* inst = state.instance(a[1]);
        if (inst == nullptr) return distro_not_found();
        client.emplace(state, *inst);
    }
    {
        // wsl.exe's warnings come as the instance is reached, before the command runs.
        State state;
        // Only a wsl.exe that honours WSL_UTF8 knows of localhost proxies.
        if (state.data.value("proxy_warning", false) && !state.data.value("old_wsl", false)) {
            message(stderr,
                    "wsl: A localhost proxy configuration was detected but not mirrored into WSL. WSL in NAT mode "
                    "does not support localhost proxies.");
        }
    }
    client->wait_for_init();
    if (shell || cmd == std::vector<std::string>{"sleep", "infinity"}) return client->stay();
    if (cmd.size() == 3 && cmd[0] == "bash" && cmd[2].starts_with("export SKIP_FS_CONFIG=1")) {
        // A held installer runs until the scenario lets it go (for a page reloaded meanwhile);
        // the computer answers other calls in the meantime.
        bool hold = false;
        {
            State state;
            hold = state.fault("hold_installer");
        }
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (hold && !fs::exists(sim_dir / "release-installer") && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    State state;
    json* inst = state.instance(a[1]);
    if (!client->current(inst)) return finish(1);  // the instance stopped under it
    if (cmd.size() == 3 && cmd[0] == "bash" && cmd[1] == "-c") return bash_script(state, *inst, cmd[2]);
    if (cmd == std::vector<std::string>{"systemctl", "status", "tnd"}) return systemctl(*inst, "status");
    if (cmd.size() > 3 && cmd[0] == "systemctl" && cmd[1] == "show" && cmd[2] == "tnd") return systemctl(*inst, "show");
    return unknown(joined("wsl", a));
}

int wsl_main(const std::vector<std::string>& a) {
    if (auto code = wsl_faults(a)) return *code;
    if (a.size() >= 2 && a[0] == "-d") return in_instance(a);
    State state;
    settle(state);
    if (a == std::vector<std::string>{"--install", "--no-distribution"} && state.wsl() != "ready") {
        if (state.fault("decline_elevation")) {
            return wsl_error("The operation was canceled by the user.\nError code: Wsl/ERROR_CANCELLED\n");
        }
        // Installing WSL brings its current version and kernel.
        out(own_text("Installing: Virtual Machine Platform\nVirtual Machine Platform has been installed.\n"
                 "Installing: Windows Subsystem for Linux\nWindows Subsystem for Linux has been installed.\n"
                 "The requested operation is successful. Changes will not be effective until the system is "
                 "rebooted.\n"));
        state.data["wsl"] = "restart_pending";
        state.data.erase("old_wsl");
        state.changed();
        return finish(0);
    }
    if (a == std::vector<std::string>{"--status"}) return wsl_status(state);
    if (state.wsl() == "missing" || state.wsl() == "restart_pending") return not_installed();
    if (a == std::vector<std::string>{"--update"}) {
        // An older wsl.exe is replaced by the current one, which brings its kernel.
        if (state.wsl() == "kernel_missing" || state.data.value("old_wsl", false)) {
            out(own_text("Installing: Windows Subsystem for Linux\nWindows Subsystem for Linux has been installed.\n"));
            state.data["wsl"] = "ready";
            state.data.erase("old_wsl");
            state.changed();
        } else {
            out(own_text("The most recent version of Windows Subsystem for Linux is already installed.\n"));
        }
        return finish(0);
    }
    if (a == std::vector<std::string>{"--list", "--verbose"} || a == std::vector<std::string>{"--list", "--all"}) {
        if (state.data["instances"].empty()) {
            return wsl_error("Windows Subsystem for Linux has no installed distributions.\n");
        }
        if (a[1] == "--verbose") {
            out(own_text(listing(state)));
        } else {
            std::string names;
            for (const auto& i : state.data["instances"]) names += i.value("name", "") + "\n";
            out(own_text("Windows Subsystem for Linux Distributions:\n" + names));
        }
        return finish(0);
    }
    if (auto code = refused(state)) return *code;
    if (a == std::vector<std::string>{"--shutdown"}) {
        stop_all(state, now_ms());
        return finish(0);
    }
    if (a.size() == 2 && (a[0] == "--terminate" || a[0] == "-t")) {
        json* inst = state.instance(a[1]);
        if (inst == nullptr) return distro_not_found();
        if (running(*inst)) stop_instance(*inst, now_ms());
        state.changed();
        out(own_text("The operation completed successfully.\n"));
        return finish(0);
    }
    if (a.size() == 2 && a[0] == "--unregister") {
        json* inst = state.instance(a[1]);
        if (inst == nullptr) return distro_not_found();
        std::error_code ec;
        fs::remove_all(inst->value("location", ""), ec);
        fs::remove_all(sim_dir / "fs" / a[1], ec);
        auto& list = state.data["instances"];
        for (auto it = list.begin(); it != list.end(); ++it) {
            if (it->value("name", "") == a[1]) {
                list.erase(it);
                break;
            }
        }
        state.changed();
        out(own_text("Unregistering.\nThe operation completed successfully.\n"));
        return finish(0);
    }
    if (!a.empty() && a[0] == "--import") return wsl_import(state, a);
    return unknown(joined("wsl", a));
}

// ---- powershell.exe ----

// The single-quoted PowerShell strings of a script, in order ('' is one quote).
std::vector<std::string> quoted(const std::string& script) {
    std::vector<std::string> found;
    for (std::size_t i = 0; i < script.size(); ++i) {
        if (script[i] != '\'') continue;
        std::string s;
        for (++i; i < script.size(); ++i) {
            if (script[i] == '\'') {
                if (i + 1 < script.size() && script[i + 1] == '\'') {
                    s += '\'';
                    ++i;
                    continue;
                }
                break;
            }
            s += script[i];
        }
        found.push_back(s);
    }
    return found;
}

int copy_item(State& state, const std::string& script) {
    const auto q = quoted(script);
    if (q.size() != 2) return unknown("Copy-Item " + script);
    const auto from = local_path(q[0], state);
    const auto to = local_path(q[1], state);
    std::error_code ec;
    if (!from || !fs::is_regular_file(*from, ec)) {
        err("Copy-Item : Cannot find path '" + q[0] + "' because it does not exist.\n");
        return finish(1);
    }
    if (!to || !fs::is_directory(to->parent_path(), ec)) {
        err("Copy-Item : Could not find a part of the path '" + q[1] + "'.\n");
        return finish(1);
    }
    fs::copy_file(*from, *to, fs::copy_options::overwrite_existing, ec);
    if (ec) {
        err("Copy-Item : " + ec.message() + "\n");
        return finish(1);
    }
    return finish(0);
}

// The .wslconfig script: the same edit the script describes, on the simulated file.
int wslconfig(State& state, const std::string& script) {
    const auto q = quoted(script);
    if (q.size() < 2) return unknown("wslconfig script");
    const auto file = local_path(q[0], state);
    std::error_code ec;
    if (!file || !fs::is_directory(file->parent_path(), ec)) {
        err("Set-Content : Could not find a part of the path '" + q[0] + "'.\n");
        return finish(1);
    }
    const std::string memory_line = q[1];
    // Without a disk size the script names no disk line and leaves the file's own.
    const bool disk = script.find("$diskLine = ") != std::string::npos;
    if (disk && q.size() < 3) return unknown("wslconfig script");
    const std::string disk_line = disk ? q[2] : std::string();
    const double terabytes = disk ? std::stod(disk_line.substr(disk_line.find('=') + 1)) : 0;
    const bool keep_larger = script.find("defaultVhdSize=(\\d+)TB") != std::string::npos;
    auto save = [&](const std::vector<std::string>& lines) {
        std::string text;
        for (const auto& l : lines) text += l + "\r\n";
        write_file(*file, text);
        return finish(0);
    };
    if (!fs::exists(*file, ec)) {
        std::vector<std::string> fresh{"[wsl2]", memory_line};
        if (disk) fresh.push_back(disk_line);
        return save(fresh);
    }
    std::vector<std::string> lines;
    std::istringstream in(read_file(*file));
    for (std::string l; std::getline(in, l);) {
        if (!l.empty() && l.back() == '\r') l.pop_back();
        lines.push_back(l);
    }
    auto lower = [](std::string s) {
        for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return s;
    };
    int header = -1;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lower(lines[i]).starts_with("[wsl2]")) {
            header = static_cast<int>(i);
            break;
        }
    }
    if (header < 0) {
        for (const auto& l : {std::string(), std::string("[wsl2]"), memory_line}) lines.push_back(l);
        if (disk) lines.push_back(disk_line);
        return save(lines);
    }
    auto replace_key = [&](const std::string& key, const std::string& line) {
        bool any = false;
        for (auto& l : lines) {
            const auto at = lower(l).find(lower(key));
            if (at != std::string::npos) {
                l = l.substr(0, at) + line;
                any = true;
            }
        }
        if (!any) lines.insert(lines.begin() + header + 1, line);
    };
    replace_key("memory=", memory_line);
    bool set_disk = disk;
    if (keep_larger) {
        for (const auto& l : lines) {
            const auto at = lower(l).find("defaultvhdsize=");
            if (at == std::string::npos) continue;
            const std::string rest = l.substr(at + 15);
            std::size_t digits = 0;
            while (digits < rest.size() && std::isdigit(static_cast<unsigned char>(rest[digits]))) ++digits;
            if (digits == 0 || lower(rest.substr(digits, 2)) != "tb") continue;
            if (std::stod(rest.substr(0, digits)) > terabytes) set_disk = false;
            break;
        }
    }
    if (set_disk) replace_key("defaultVhdSize=", disk_line);
    return save(lines);
}

// The items of a -ArgumentList text: double-quoted, joined by commas, with a backtick before each
// character that PowerShell would otherwise take as special inside the quotes.
std::optional<std::vector<std::string>> argument_list(const std::string& text) {
    std::vector<std::string> items;
    for (std::size_t i = 0;;) {
        if (i >= text.size() || text[i] != '"') return std::nullopt;
        std::string item;
        for (++i; i < text.size() && text[i] != '"'; ++i) {
            if (text[i] == '$') return std::nullopt;  // PowerShell would expand it
            if (text[i] == '`' && ++i == text.size()) return std::nullopt;
            item += text[i];
        }
        if (i == text.size()) return std::nullopt;
        items.push_back(item);
        if (++i == text.size()) return items;
        if (text[i++] != ',') return std::nullopt;
    }
}

// Start-Process gives wsl.exe a console window of its own and does not wait for it.
int start_process_wsl(const std::string& list) {
    const auto items = argument_list(list);
    if (!items) return unknown("Start-Process wsl.exe -ArgumentList " + list);
    const std::string exe = (sim_dir / "bin" / "wsl.exe").string();
    const pid_t pid = fork();
    if (pid == 0) {
        setsid();
        const int null = open("/dev/null", O_RDWR);
        for (int fd = 0; fd < 3; ++fd) dup2(null, fd);
        std::vector<char*> argv{const_cast<char*>(exe.c_str())};
        for (const auto& item : *items) argv.push_back(const_cast<char*>(item.c_str()));
        argv.push_back(nullptr);
        execv(exe.c_str(), argv.data());
        _exit(127);
    }
    if (pid < 0) {
        err("Start-Process : This command cannot be run due to the error: " + std::string(std::strerror(errno)) + "\n");
        return finish(1);
    }
    return finish(0);
}

int powershell_main(const std::vector<std::string>& a) {
    State state;
    if (a.size() == 5 && a[0] == "-NoProfile" && a[1] == "-ExecutionPolicy" && a[2] == "Bypass" && a[3] == "-Command") {
        const std::string& script = a[4];
        if (script == "Restart-Computer -Force") {
            // The simulated computer comes back at once: features switched on take effect.
            if (state.wsl() == "restart_pending") state.data["wsl"] = "ready";
            // A restart is what brings a stuck WSL service back.
            if (state.data.contains("faults")) state.data["faults"].erase("stuck");
            stop_all(state, now_ms());
            state.data["restarts"] = state.data.value("restarts", 0) + 1;
            state.changed();
            return finish(0);
        }
        if (script.starts_with("Copy-Item -LiteralPath '")) return copy_item(state, script);
        if (script.starts_with("$path = '") && script.find("\\.wslconfig'") != std::string::npos) {
            return wslconfig(state, script);
        }
    }
    if (a.size() == 3 && a[0] == "-NoProfile" && a[1] == "-Command" && a[2].starts_with("$cs = Get-CimInstance")) {
        out(std::string("physical:") + state.data.value("model", "Simulated PC") + "\r\n");
        return finish(0);
    }
    if (a.size() == 6 && a[0] == "-Command" && a[1] == "Start-Process" && a[2] == "-FilePath" && a[3] == "wsl.exe" &&
        a[4] == "-ArgumentList") {
        return start_process_wsl(a[5]);
    }
    return unknown(joined("powershell", a));
}

}  // namespace

int main(int argc, char** argv) {
    const char* dir = std::getenv("TESSNODE_SIM_DIR");
    if (dir == nullptr || *dir == '\0') {
        std::fprintf(stderr, "tessnode-wsl-sim: TESSNODE_SIM_DIR is not set\n");
        return 125;
    }
    sim_dir = dir;
    std::string program = fs::path(argv[0]).filename().string();
    std::vector<std::string> args(argv + 1, argv + argc);
    if (!args.empty() && args[0].starts_with(kExitKeyFlag)) {
        exit_key = args[0].substr(kExitKeyFlag.size());
        args.erase(args.begin());
    }
    if (args.size() == 1 && args[0] == kSettleFlag) {
        State state;
        settle(state);
        return 0;
    }
    {
        const int fd = open((sim_dir / "calls.jsonl").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        const std::string line =
            json{{"program", program},
                 {"args", args},
                 {"ms", now_ms()}}
                .dump(-1, ' ', false, json::error_handler_t::replace) +
            "\n";
        if (fd >= 0) {
            [[maybe_unused]] auto n = write(fd, line.data(), line.size());
            close(fd);
        }
    }
    if (program.ends_with(".exe")) program.resize(program.size() - 4);
    busy(true);
    int code = 0;
    try {
        if (program == "wsl") {
            code = wsl_main(args);
        } else if (program == "powershell") {
            code = powershell_main(args);
        } else {
            code = unknown(program);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tessnode-wsl-sim: %s\n", e.what());
        code = finish(125);
    }
    busy(false);
    return code;
}
