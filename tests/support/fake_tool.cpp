/*
 * Builds a temporary folder whose bin/ holds copies or links of a scripted fake under the names
 * wsl and powershell, and puts bin/ first on PATH. Tests describe replies through FakeRule
 * builders, which change the in-memory scenario through FakeTools::edit; write_scenario then
 * rewrites scenario.json as a whole. The fake's traces come back as files: calls.jsonl, flag- and
 * pid- files under state/, and exit codes under exit/. calls(), has_flag, grandchild_pid and
 * ExitCodeHost read these back. ExitCodeHost wraps the native host and is installed as the host
 * override; the destructor ends grandchildren, removes the override and restores PATH.
 */
#include "support/fake_tool.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include "platform/host/paths.hpp"
#include "platform/host/utf8.hpp"
#include "support/scoped_env.hpp"

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#include <unistd.h>
#endif

namespace tessnode::testing {
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// The key follows the '=' directly, as in "--tessnode-fake-exit-key=4321-0".
constexpr const char* kExitKeyFlag = "--tessnode-fake-exit-key=";

#ifdef _WIN32
constexpr char kPathSeparator = ';';
// On Windows only the .exe names are made in bin/.
const char* const kToolNames[] = {"wsl.exe", "powershell.exe"};

// Converts UTF-8 to UTF-16 by way of a filesystem path.
std::wstring wide(const std::string& text) { return host::path_from_utf8(text).wstring(); }

std::optional<std::string> get_env(const char* name) {
    const wchar_t* value = _wgetenv(wide(name).c_str());
    if (value == nullptr) return std::nullopt;
    return host::path_to_utf8(fs::path(value));
}
void set_env(const char* name, const std::string& value) { _wputenv_s(wide(name).c_str(), wide(value).c_str()); }
// Setting an empty value with _wputenv_s removes the variable.
void unset_env(const char* name) { _wputenv_s(wide(name).c_str(), L""); }
long test_pid() { return static_cast<long>(GetCurrentProcessId()); }

// Ends `pid` if it is still a grandchild of ours: a fake started from `bin`. Never a process that
// took over its id.
void end_holder(long pid, const std::string& bin) {
    HANDLE process = OpenProcess(PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE,
                                 static_cast<DWORD>(pid));
    if (process == nullptr) return;
    wchar_t image[MAX_PATH * 4];
    DWORD size = MAX_PATH * 4;
    const std::wstring folder = wide(bin);
    // The image path must be longer than the bin folder and start with it (ordinal,
    // case-insensitive). This leaves alone any other program that has reused the pid.
    const bool ours = QueryFullProcessImageNameW(process, 0, image, &size) && size > folder.size() &&
                      CompareStringOrdinal(image, static_cast<int>(folder.size()), folder.c_str(),
                                           static_cast<int>(folder.size()), TRUE) == CSTR_EQUAL;
    // A zero-time wait that times out means the process still runs; one that has already ended is
    // left.
    if (ours && WaitForSingleObject(process, 0) == WAIT_TIMEOUT) {
        TerminateProcess(process, 1);
        // Waits up to 30 s, so that the process has gone before this returns.
        WaitForSingleObject(process, 30000);
    }
    CloseHandle(process);
}
#else
constexpr char kPathSeparator = ':';
const char* const kToolNames[] = {"wsl", "wsl.exe", "powershell", "powershell.exe"};

std::optional<std::string> get_env(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}
void set_env(const char* name, const std::string& value) { setenv(name, value.c_str(), 1); }
void unset_env(const char* name) { unsetenv(name); }
long test_pid() { return static_cast<long>(getpid()); }

// Ends `pid` if it is still a grandchild of ours (its name says so). Never a process that took
// over its id.
void end_holder(long pid, const std::string&) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
    std::string command;
    // The first NUL-ended field of cmdline is argv[0]. A pid with no /proc entry yields an empty
    // string, so nothing is killed.
    std::getline(in, command, '\0');
    if (command == "tessnode-fake-hold") ::kill(static_cast<pid_t>(pid), SIGKILL);
}
#endif

bool is_fake_program(const std::string& program) {
    // Example: "C:\bin\WSL.EXE" becomes "wsl.exe", then "wsl". The size check leaves a bare ".exe"
    // as it is.
    std::string name = host::path_to_utf8(host::path_from_utf8(program).filename());
    for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (name.size() > 4 && name.ends_with(".exe")) name.resize(name.size() - 4);
    return name == "wsl" || name == "powershell";
}

// Now and then Wine's start of a new process dies while Wine sets the process up, before any of the
// program runs, and CreateProcessW reports an internal error (1359). Nothing of the fake ran, so
// its start is tried again; a real Windows start does not fail this way.
template <class Start>
auto start_fake(Start start) {
    auto outcome = start();
#ifdef _WIN32
    // At most four starts, 50 ms apart, and only while the error text ends with that code.
    for (int attempt = 1; attempt < 4 && !outcome && outcome.error().text.ends_with("(os error 1359)"); ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        outcome = start();
    }
#endif
    return outcome;
}

// A POSIX parent sees only the low 8 bits of an exit code. The fake writes its full code to a file
// named by a key that this decorator hands it as a leading argument, and the decorator puts that
// code in place of the one the system reported. Nothing outside the tests knows of this.
class ExitCodeHost final : public host::Host {
public:
    ExitCodeHost(host::Host& inner, std::string exit_dir) : inner_(inner), exit_dir_(std::move(exit_dir)) {}

    host::Outcome<host::CapturedRun> run_captured(
        const std::string& program, const std::vector<std::string>& args, const host::ChildOptions& options = {},
        std::optional<std::chrono::milliseconds> time_limit = std::nullopt) override {
        // Other programs pass through untouched, with no key added.
        if (!is_fake_program(program)) return inner_.run_captured(program, args, options, time_limit);
        const std::string key = new_key();
        // A fresh key per start, so each child's recorded code has a file of its own.
        auto run = start_fake([&] { return inner_.run_captured(program, keyed(key, args), options, time_limit); });
        // When no code was recorded, the one the system reported stays.
        if (run) run->exit_code = recorded(key).value_or(run->exit_code);
        return run;
    }

    host::Outcome<std::unique_ptr<host::PipedChild>> spawn_piped(const std::string& program,
                                                                 const std::vector<std::string>& args,
                                                                 const host::ChildOptions& options = {}) override {
        if (!is_fake_program(program)) return inner_.spawn_piped(program, args, options);
        const std::string key = new_key();
        auto child = start_fake([&] { return inner_.spawn_piped(program, keyed(key, args), options); });
        // On a failed start the error is returned as is, and there is no keyed child to read.
        if (!child) return child.error();
        return std::unique_ptr<host::PipedChild>(
            std::make_unique<KeyedChild>(*this, std::move(child.value()), key));
    }

    host::Outcome<void> spawn_detached(const std::string& program, const std::vector<std::string>& args) override {
        // Detached children get no key, because nobody waits for their exit code.
        if (!is_fake_program(program)) return inner_.spawn_detached(program, args);
        return start_fake([&] { return inner_.spawn_detached(program, args); });
    }

    std::optional<std::uint64_t> total_physical_memory() override { return inner_.total_physical_memory(); }
    std::uint32_t logical_drives() override { return inner_.logical_drives(); }
    host::DriveType drive_type(const std::string& root) override { return inner_.drive_type(root); }
    std::optional<host::VolumeSpace> volume_space(const std::string& path) override {
        return inner_.volume_space(path);
    }
    std::optional<std::string> local_app_data_dir() override { return inner_.local_app_data_dir(); }
    std::optional<std::string> environment_variable(const std::string& name) override {
        return inner_.environment_variable(name);
    }

private:
    // Wraps a keyed piped child; only the two wait paths change the reported code, and the rest
    // forward.
    class KeyedChild final : public host::PipedChild {
    public:
        KeyedChild(ExitCodeHost& owner, std::unique_ptr<host::PipedChild> inner, std::string key)
            : owner_(owner), inner_(std::move(inner)), key_(std::move(key)) {}
        host::InputStream& stdout_stream() override { return inner_->stdout_stream(); }
        host::InputStream& stderr_stream() override { return inner_->stderr_stream(); }
        host::Outcome<std::int32_t> wait() override {
            auto code = inner_->wait();
            if (!code) return code;
            return full_code(code.value());
        }
        host::Outcome<std::optional<std::int32_t>> wait_within(std::chrono::milliseconds limit) override {
            auto code = inner_->wait_within(limit);
            // A failure, or an empty optional after a timeout, passes through unchanged.
            if (!code || !code.value()) return code;
            return std::optional<std::int32_t>(full_code(*code.value()));
        }
        host::Outcome<bool> has_exited() override { return inner_->has_exited(); }
        void terminate() override { inner_->terminate(); }

    private:
        std::int32_t full_code(std::int32_t reported) {
            // Cached because recorded() deletes the file on first read; a second wait would
            // otherwise fall back to the reported code.
            if (!full_code_) full_code_ = owner_.recorded(key_).value_or(reported);
            return *full_code_;
        }

        ExitCodeHost& owner_;
        std::unique_ptr<host::PipedChild> inner_;
        std::string key_;
        std::optional<std::int32_t> full_code_;
    };

    // The test's pid and a running counter, as in "4321-0", then "4321-1".
    std::string new_key() { return std::to_string(test_pid()) + "-" + std::to_string(counter_++); }

    static std::vector<std::string> keyed(const std::string& key, const std::vector<std::string>& args) {
        std::vector<std::string> out;
        out.reserve(args.size() + 1);
        // The key goes ahead of all the caller's arguments.
        out.push_back(kExitKeyFlag + key);
        out.insert(out.end(), args.begin(), args.end());
        return out;
    }

    std::optional<std::int32_t> recorded(const std::string& key) {
        const fs::path file = host::path_from_utf8(exit_dir_) / key;
        std::ifstream in(file);
        std::int32_t code = 0;
        // A missing file, or one without a number, gives nullopt.
        if (!(in >> code)) return std::nullopt;
        in.close();
        std::error_code ec;
        // The file is removed once read; a failure to remove is ignored.
        fs::remove(file, ec);
        return code;
    }

    host::Host& inner_;
    std::string exit_dir_;
    // Atomic, so starts from several threads still get distinct keys.
    std::atomic<unsigned> counter_{0};
};

std::string read_text(const fs::path& file) {
    // Reads the whole file as bytes; a file that cannot be opened gives an empty string.
    std::ifstream in(file, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

std::unique_ptr<host::Host> make_exit_code_host(host::Host& inner, const std::string& exit_dir) {
    return std::make_unique<ExitCodeHost>(inner, exit_dir);
}

bool process_running(long pid) {
#ifdef _WIN32
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
    if (process == nullptr) return false;
    const bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    CloseHandle(process);
    return running;
#else
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The state letter follows ") " after the command name. rfind is used because that name may
    // itself contain ')'. A zombie (Z) or dead (X) process, or a missing stat file, counts as not
    // running.
    const auto close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z' && stat[close + 2] != 'X';
#endif
}

void PrintTo(const FakeCall& call, std::ostream* out) {
    *out << json(call.program).dump() << ' ' << json(call.args).dump(-1, ' ', false, json::error_handler_t::replace);
}

// ---- FakeRule ----

FakeRule& FakeRule::output(const char* stream, const char* kind, const std::string& data, std::uint64_t times) {
    json step = {{"stream", stream}, {"repeat", times}};
    if (std::string(kind) == "bytes") {
        // Valid UTF-8 goes into the JSON as text. Any other bytes go as hex pairs, two lowercase
        // digits per byte: for example, byte 0xAB becomes "ab".
        if (host::is_valid_utf8(data)) {
            step["text"] = data;
        } else {
            static const char digits[] = "0123456789abcdef";
            std::string hex;
            for (const unsigned char c : data) {
                hex += digits[c >> 4];
                hex += digits[c & 0xF];
            }
            step["hex"] = hex;
        }
    } else {
        // The text is stored as UTF-8; the fake does the UTF-16LE writing.
        step["utf16"] = data;
    }
    return append_step(std::move(step));
}

FakeRule& FakeRule::reply_stdout(const std::string& bytes, std::uint64_t times) {
    return output("stdout", "bytes", bytes, times);
}
FakeRule& FakeRule::reply_stderr(const std::string& bytes, std::uint64_t times) {
    return output("stderr", "bytes", bytes, times);
}
FakeRule& FakeRule::reply_stdout_utf16(const std::string& utf8_text, std::uint64_t times) {
    return output("stdout", "utf16", utf8_text, times);
}
FakeRule& FakeRule::reply_stderr_utf16(const std::string& utf8_text, std::uint64_t times) {
    return output("stderr", "utf16", utf8_text, times);
}

FakeRule& FakeRule::append_step(json step) {
    // The default object is itself the reply, while a rule keeps its reply under "/reply", for
    // example "/rules/0/reply".
    const std::string reply = is_default_ ? pointer_ : pointer_ + "/reply";
    // push_back on a missing "output" makes it an array, so steps keep the order they were added.
    tools_->edit(reply, [&](json& r) { r["output"].push_back(std::move(step)); });
    return *this;
}

FakeRule& FakeRule::pause(int milliseconds) { return append_step({{"sleep_ms", milliseconds}}); }

FakeRule& FakeRule::wait_for(const std::string& flag) { return append_step({{"wait_for", flag}}); }

FakeRule& FakeRule::hang() { return append_step({{"hang", true}}); }

FakeRule& FakeRule::start_grandchild(const std::string& name, bool leave_group) {
    return append_step({{"grandchild", name}, {"leave_group", leave_group}});
}

FakeRule& FakeRule::exit(std::int64_t code) {
    const std::string reply = is_default_ ? pointer_ : pointer_ + "/reply";
    // Overwrites, so the last exit() of a rule wins.
    tools_->edit(reply, [&](json& r) { r["exit_code"] = code; });
    return *this;
}

FakeRule& FakeRule::once() {
    if (is_default_) {
        ADD_FAILURE() << "once() has no meaning for the default reply";
        return *this;
    }
    tools_->edit(pointer_, [](json& rule) { rule["once"] = true; });
    return *this;
}

FakeRule& FakeRule::append_flag(const char* key, const std::string& flag) {
    if (is_default_) {
        ADD_FAILURE() << key << "() has no meaning for the default reply";
        return *this;
    }
    // Repeated calls collect names, as in rule["when"] = ["a", "b"].
    tools_->edit(pointer_, [&](json& rule) { rule[key].push_back(flag); });
    return *this;
}

FakeRule& FakeRule::when(const std::string& flag) { return append_flag("when", flag); }
FakeRule& FakeRule::unless(const std::string& flag) { return append_flag("unless", flag); }
FakeRule& FakeRule::sets(const std::string& flag) { return append_flag("set", flag); }
FakeRule& FakeRule::clears(const std::string& flag) { return append_flag("clear", flag); }

// ---- FakeTools ----

FakeTools::FakeTools() : scenario_({{"rules", json::array()}}) {
    const fs::path root = host::path_from_utf8(dir_.path());
    for (const char* sub : {"bin", "state", "exit"}) fs::create_directories(root / sub);
    const fs::path tool = host::path_from_utf8(TESSNODE_FAKE_TOOL_PATH);
    for (const char* name : kToolNames) {
#ifdef _WIN32
        // Copied on Windows and symlinked elsewhere; both point at the one built fake.
        fs::copy_file(tool, root / "bin" / name);
#else
        fs::create_symlink(tool, root / "bin" / name);
#endif
    }
    // The scenario exists before any child can start and read it.
    write_scenario();

    const auto path = get_env("PATH");
    had_path_ = path.has_value();
    saved_path_ = path.value_or("");
    path_alone_ = programs_on_path_alone();
    // Example: PATH "/usr/bin" becomes "<dir>/bin:/usr/bin", and an unset PATH becomes just the
    // bin folder.
    set_env("PATH", bin_dir() + (had_path_ ? kPathSeparator + saved_path_ : std::string()));
    // Set in the process environment, so every child started afterwards inherits it.
    set_env("TESSNODE_FAKE_DIR", dir_.path());

    native_ = host::make_native_host();
    decorator_ = std::make_unique<ExitCodeHost>(*native_, host::path_to_utf8(root / "exit"));
    // The order matters: the decorator holds a reference to native_, and the override points at
    // the decorator. The members are destroyed in reverse order of declaration, so the override
    // goes first.
    override_ = std::make_unique<host::ScopedHostOverride>(*decorator_);
}

FakeTools::~FakeTools() {
    // Grandchildren are ended first, while their pid files still exist in dir_.
    end_grandchildren();
    override_.reset();
    if (had_path_) {
        set_env("PATH", saved_path_);
    } else {
        unset_env("PATH");
    }
    path_alone_.reset();
    unset_env("TESSNODE_FAKE_DIR");
}

std::string FakeTools::bin_dir() const { return dir_.file("bin"); }

host::Host& FakeTools::host() { return *decorator_; }

FakeRule FakeTools::add_rule(json rule) {
    rule["reply"] = json::object();
    scenario_["rules"].push_back(std::move(rule));
    write_scenario();
    // Rules are only ever appended, so a rule's index, and with it its pointer, stays valid.
    return FakeRule(*this, "/rules/" + std::to_string(scenario_["rules"].size() - 1), false);
}

FakeRule FakeTools::on(const std::string& program, const std::vector<std::string>& args) {
    return add_rule({{"program", program}, {"args", args}});
}
FakeRule FakeTools::on_prefix(const std::string& program, const std::vector<std::string>& first_args) {
    return add_rule({{"program", program}, {"args_prefix", first_args}});
}
FakeRule FakeTools::on_containing(const std::string& program, const std::vector<std::string>& texts) {
    return add_rule({{"program", program}, {"args_contain", texts}});
}
FakeRule FakeTools::on_any(const std::string& program) { return add_rule({{"program", program}}); }

FakeRule FakeTools::otherwise() {
    // The default is made once; later calls reuse and extend it.
    if (!scenario_.contains("default")) {
        scenario_["default"] = json::object();
        write_scenario();
    }
    return FakeRule(*this, "/default", true);
}

void FakeTools::edit(const std::string& pointer, const std::function<void(json&)>& change) {
    // operator[] with a pointer on a non-const json creates missing parts.
    change(scenario_[json::json_pointer(pointer)]);
    write_scenario();
}

void FakeTools::write_scenario() {
    // Whole or not at all: a child may be reading it right now.
    const fs::path root = host::path_from_utf8(dir_.path());
    {
        // Writes to a side file, then renames it over scenario.json, so a reader sees either the
        // old or the new file.
        std::ofstream out(root / "scenario.json.new", std::ios::binary | std::ios::trunc);
        out << scenario_.dump(2);
    }
    fs::rename(root / "scenario.json.new", root / "scenario.json");
}

std::vector<json> FakeTools::call_records() const {
    std::vector<json> records;
    std::istringstream lines(read_text(host::path_from_utf8(dir_.file("calls.jsonl"))));
    for (std::string line; std::getline(lines, line);) {
        // One JSON object per line; blank lines are skipped, and a missing log gives no records.
        if (!line.empty()) records.push_back(json::parse(line));
    }
    return records;
}

std::vector<FakeCall> FakeTools::calls() const {
    std::vector<FakeCall> calls;
    for (const auto& record : call_records()) {
        calls.push_back({record.at("program").get<std::string>(), record.at("args").get<std::vector<std::string>>()});
    }
    return calls;
}

void FakeTools::clear_calls() {
    std::error_code ec;
    fs::remove(host::path_from_utf8(dir_.file("calls.jsonl")), ec);
}

void FakeTools::set_flag(const std::string& flag) {
    // Creating the empty file is what sets the flag.
    std::ofstream(host::path_from_utf8(dir_.file("state")) / ("flag-" + flag));
}

bool FakeTools::has_flag(const std::string& flag) const {
    return fs::exists(host::path_from_utf8(dir_.file("state")) / ("flag-" + flag));
}

long FakeTools::grandchild_pid(const std::string& name) const {
    const fs::path file = host::path_from_utf8(dir_.file("state")) / ("pid-" + name);
    // As long as the fake itself may run.
    for (int i = 0; i < 3000; ++i) {
        // The file holds the pid as decimal text.
        if (fs::exists(file)) return std::stol(read_text(file));
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
}

void FakeTools::end_grandchildren() {
    std::error_code ec;
    // With the error_code form, a missing state folder gives no entries instead of throwing.
    for (const auto& entry : fs::directory_iterator(host::path_from_utf8(dir_.file("state")), ec)) {
        const std::string name = host::path_to_utf8(entry.path().filename());
        // Only "pid-" files count, and names ending ".partial" are skipped.
        if (name.rfind("pid-", 0) != 0 || name.ends_with(".partial")) continue;
        end_holder(std::stol(read_text(entry.path())), bin_dir());
    }
}

}  // namespace tessnode::testing
