// tessnode-fake-tool: stands in for wsl.exe and powershell.exe in tests. Tests link or copy it
// under those names into a folder first on PATH (tests/support/fake_tool.hpp does all of this).
//
// Everything lives in the folder named by TESSNODE_FAKE_DIR:
//   scenario.json  what to answer (read at every start)
//   calls.jsonl    one line appended per start: {"program": "wsl.exe", "args": [...], "pid": N}
//   state/         named flags ("flag-NAME") and used once-rules ("once-INDEX"), shared by all starts
//   exit/          the full 32-bit exit code, for the test's host decorator (see below)
//
// scenario.json:
//   {
//     "rules": [
//       {
//         "program": "wsl",                  // base name, ".exe" ignored; absent: any program
//         "args": ["--list", "--verbose"],   // exactly these; or
//         "args_prefix": ["-d", "tessnode"], // these first; or
//         "args_contain": ["systemctl"],     // each is a substring of some argument; absent: any
//         "once": true,                      // answers one call only
//         "when": ["imported"], "unless": ["running"],   // flags that must be set / clear
//         "set": ["running"], "clear": ["imported"],     // flags changed when the rule answers
//         "reply": { ... }
//       }
//     ],
//     "default": { ... },                    // a reply for calls no rule matches
//     "timeout_ms": 30000                    // the tool ends itself (code 124) after this long
//   }
//   reply: {"output": [step, ...], "exit_code": -444}
//   step:  {"stream": "stdout"|"stderr", "text"|"utf16"|"hex": "...", "repeat": N} or {"sleep_ms": N}
//          or {"wait_for": "FLAG"} (waits until the test or another call has set the flag)
//          or {"hang": true} (stops here until the tool is ended, by its caller or its own time-out)
//          or {"grandchild": "NAME", "leave_group": false} (starts a copy of the tool that holds
//             this one's standard output and error, writes its pid to state/pid-NAME and then
//             hangs until it is ended or 5 minutes have passed; with leave_group (POSIX only) it starts a
//             session of its own, out of reach of a signal to this tool's process group)
//
// A call that no rule matches and no default answers writes a note to standard error and ends
// with 127.
//
// The call log records, under "env", the variables of kRecordedVariables that the call had
// (absent ones are left out).
//
// Exit codes: a POSIX parent sees only the low 8 bits. When the first argument is
// --tessnode-fake-exit-key=KEY (the tests' host decorator puts it there, and it is neither matched
// nor logged), the full code is also written to exit/KEY before the tool ends.

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

extern char** environ;
#endif

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

constexpr std::string_view kExitKeyFlag = "--tessnode-fake-exit-key=";
// The first argument of a grandchild: the name it writes its pid under.
constexpr std::string_view kHoldFlag = "--tessnode-fake-hold=";
constexpr const char* kRecordedVariables[] = {"WSL_UTF8"};
constexpr std::int64_t kDefaultTimeoutMs = 30000;
// A grandchild outlives any wait of a test by far, so that a test can tell whether it was ended;
// the tests' FakeTools ends those still running when it goes.
constexpr std::int64_t kHoldTimeoutMs = 300000;
constexpr int kNoRuleExitCode = 127;
constexpr int kTimeoutExitCode = 124;
constexpr int kToolFailureExitCode = 125;

[[noreturn]] void fail(const std::string& message) {
    std::fprintf(stderr, "tessnode-fake-tool: %s\n", message.c_str());
    std::fflush(stderr);
    std::exit(kToolFailureExitCode);
}

#ifdef _WIN32
std::string to_utf8(const wchar_t* text) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 0) return {};
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
    out.pop_back();
    return out;
}

fs::path fake_dir() {
    const wchar_t* dir = _wgetenv(L"TESSNODE_FAKE_DIR");
    if (dir == nullptr || *dir == L'\0') fail("TESSNODE_FAKE_DIR is not set");
    return fs::path(dir);
}

long current_pid() { return static_cast<long>(GetCurrentProcessId()); }

// Appends in one write while holding a lock, so lines of tools running at once neither mix nor
// overwrite each other: an append handle alone does not make the end-of-file write atomic across
// processes everywhere (Wine finds the end and then writes, so two tools can hit one spot). The
// locked byte lies far past any content, so the lock serialises writers without blocking readers.
void append_line(const fs::path& file, const std::string& line) {
    HANDLE h = CreateFileW(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) fail("cannot open the call log");
    OVERLAPPED far_byte{};
    far_byte.OffsetHigh = 0x40000000;
    if (!LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &far_byte)) fail("cannot lock the call log");
    LARGE_INTEGER end{};
    DWORD written = 0;
    if (!SetFilePointerEx(h, LARGE_INTEGER{}, &end, FILE_END) ||
        !WriteFile(h, line.data(), static_cast<DWORD>(line.size()), &written, nullptr) || written != line.size()) {
        fail("cannot write the call log");
    }
    UnlockFileEx(h, 0, 1, 0, &far_byte);
    CloseHandle(h);
}

// Creates `file` unless it exists; true when this call created it.
bool create_new(const fs::path& file) {
    HANDLE h = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    CloseHandle(h);
    return true;
}

std::optional<std::string> variable(const char* name) {
    std::wstring wide_name(name, name + std::strlen(name));
    const wchar_t* value = _wgetenv(wide_name.c_str());
    if (value == nullptr) return std::nullopt;
    return to_utf8(value);
}

// The grandchild inherits our standard handles (they are inheritable: we inherited them), and with
// them the job we run in.
void start_holder(const std::string& name, bool leave_group) {
    if (leave_group) fail("leave_group is for POSIX only");
    wchar_t self[MAX_PATH];
    if (GetModuleFileNameW(nullptr, self, MAX_PATH) == 0) fail("cannot find the tool itself");
    const std::wstring wide_name(name.begin(), name.end());  // flag names are ASCII
    std::wstring line = L"\"" + std::wstring(self) + L"\" " +
                        std::wstring(kHoldFlag.begin(), kHoldFlag.end()) + wide_name;
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(self, line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr, &startup,
                        &info)) {
        fail("cannot start the grandchild");
    }
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
}
#else
fs::path fake_dir() {
    const char* dir = std::getenv("TESSNODE_FAKE_DIR");
    if (dir == nullptr || *dir == '\0') fail("TESSNODE_FAKE_DIR is not set");
    return fs::path(dir);
}

long current_pid() { return static_cast<long>(getpid()); }

void append_line(const fs::path& file, const std::string& line) {
    const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) fail("cannot open the call log");
    [[maybe_unused]] auto written = write(fd, line.data(), line.size());
    close(fd);
}

bool create_new(const fs::path& file) {
    const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    close(fd);
    return true;
}

std::optional<std::string> variable(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

void start_holder(const std::string& name, bool leave_group) {
    const std::string flag = std::string(kHoldFlag) + name;
    char* argv[] = {const_cast<char*>("tessnode-fake-hold"), const_cast<char*>(flag.c_str()), nullptr};
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    if (leave_group) posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    pid_t pid;
    const int rc = posix_spawn(&pid, "/proc/self/exe", nullptr, &attributes, argv, environ);
    posix_spawnattr_destroy(&attributes);
    if (rc != 0) fail("cannot start the grandchild");
}
#endif

struct Call {
    std::string program;  // as started, e.g. "wsl.exe"
    std::string name;     // lower case, without ".exe", for matching
    std::vector<std::string> args;
    std::string exit_key;
};

// "WSL.exe" and "wsl" both name the program "wsl".
std::string program_name(std::string name) {
    for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".exe") == 0) name.resize(name.size() - 4);
    return name;
}

Call make_call(std::vector<std::string> argv) {
    Call call;
    std::string first = argv.empty() ? std::string() : argv[0];
    const auto slash = first.find_last_of("/\\");
    call.program = slash == std::string::npos ? first : first.substr(slash + 1);
    call.name = program_name(call.program);
    std::size_t from = 1;
    if (argv.size() > 1 && argv[1].rfind(kExitKeyFlag, 0) == 0) {
        call.exit_key = argv[1].substr(kExitKeyFlag.size());
        from = 2;
    }
    for (std::size_t i = from; i < argv.size(); ++i) call.args.push_back(argv[i]);
    return call;
}

std::string flag_file_name(const std::string& flag) {
    for (const char c : flag) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-' && c != '.') {
            fail("flag names hold letters, digits, '_', '-' and '.': " + flag);
        }
    }
    return "flag-" + flag;
}

std::vector<std::string> strings(const json& rule, const char* key) {
    std::vector<std::string> out;
    if (rule.contains(key)) out = rule.at(key).get<std::vector<std::string>>();
    return out;
}

bool args_match(const json& rule, const std::vector<std::string>& args) {
    if (rule.contains("args")) return strings(rule, "args") == args;
    if (rule.contains("args_prefix")) {
        const auto prefix = strings(rule, "args_prefix");
        return prefix.size() <= args.size() && std::equal(prefix.begin(), prefix.end(), args.begin());
    }
    for (const auto& needle : strings(rule, "args_contain")) {
        bool found = false;
        for (const auto& arg : args) found = found || arg.find(needle) != std::string::npos;
        if (!found) return false;
    }
    return true;
}

class Tool {
public:
    explicit Tool(Call call) : call_(std::move(call)), dir_(fake_dir()), state_(dir_ / "state") {}

    int run() {
        std::error_code ec;
        fs::create_directories(state_, ec);
        log_call();
        const json scenario = read_scenario();
        start_watchdog(scenario.value("timeout_ms", kDefaultTimeoutMs));
        const json* reply = choose(scenario);
        if (reply == nullptr) {
            std::fprintf(stderr, "tessnode-fake-tool: no scenario rule matches this call of %s\n",
                         call_.program.c_str());
            return finish(kNoRuleExitCode);
        }
        if (reply->contains("output")) {
            for (const auto& step : reply->at("output")) play(step);
        }
        return finish(reply->value("exit_code", std::int64_t{0}));
    }

private:
    void log_call() {
        json entry = {{"program", call_.program}, {"args", call_.args}, {"pid", current_pid()}};
        for (const char* name : kRecordedVariables) {
            if (const auto value = variable(name)) entry["env"][name] = *value;
        }
        append_line(dir_ / "calls.jsonl", entry.dump(-1, ' ', false, json::error_handler_t::replace) + "\n");
    }

    json read_scenario() {
        std::ifstream in(dir_ / "scenario.json", std::ios::binary);
        if (!in) fail("cannot read scenario.json");
        try {
            return json::parse(in);
        } catch (const std::exception& e) {
            fail(std::string("scenario.json: ") + e.what());
        }
    }

public:
    static void start_watchdog(std::int64_t timeout_ms) {
        std::thread([timeout_ms] {
            std::this_thread::sleep_for(std::chrono::milliseconds(timeout_ms));
            // Nothing written: the main thread may hold the stream's lock in a write that blocks.
            std::_Exit(kTimeoutExitCode);
        }).detach();
    }

private:
    bool flag_set(const std::string& flag) const { return fs::exists(state_ / flag_file_name(flag)); }

    const json* choose(const json& scenario) {
        if (scenario.contains("rules")) {
            const json& rules = scenario.at("rules");
            for (std::size_t i = 0; i < rules.size(); ++i) {
                const json& rule = rules[i];
                if (rule.contains("program") && program_name(rule.at("program").get<std::string>()) != call_.name) {
                    continue;
                }
                if (!args_match(rule, call_.args)) continue;
                bool flags_fit = true;
                for (const auto& flag : strings(rule, "when")) flags_fit = flags_fit && flag_set(flag);
                for (const auto& flag : strings(rule, "unless")) flags_fit = flags_fit && !flag_set(flag);
                if (!flags_fit) continue;
                if (rule.value("once", false) && !create_new(state_ / ("once-" + std::to_string(i)))) continue;
                for (const auto& flag : strings(rule, "set")) create_new(state_ / flag_file_name(flag));
                for (const auto& flag : strings(rule, "clear")) {
                    std::error_code ec;
                    fs::remove(state_ / flag_file_name(flag), ec);
                }
                return rule.contains("reply") ? &rule.at("reply") : &empty_reply_;
            }
        }
        return scenario.contains("default") ? &scenario.at("default") : nullptr;
    }

    static std::string bytes_of(const json& step) {
        if (step.contains("text")) return step.at("text").get<std::string>();
        if (step.contains("hex")) {
            std::string digits;
            for (const char c : step.at("hex").get<std::string>()) {
                if (std::isxdigit(static_cast<unsigned char>(c))) digits += c;
            }
            if (digits.size() % 2 != 0) fail("odd number of hex digits");
            std::string out;
            for (std::size_t i = 0; i < digits.size(); i += 2) {
                out += static_cast<char>(std::stoi(digits.substr(i, 2), nullptr, 16));
            }
            return out;
        }
        if (step.contains("utf16")) return utf16le(step.at("utf16").get<std::string>());
        fail("an output step needs text, hex or utf16");
    }

    // `text` is valid UTF-8: it came out of the JSON reader.
    static std::string utf16le(const std::string& text) {
        std::string out;
        const auto put = [&out](std::uint32_t unit) {
            out += static_cast<char>(unit & 0xFF);
            out += static_cast<char>(unit >> 8);
        };
        for (std::size_t i = 0; i < text.size();) {
            const auto b = static_cast<unsigned char>(text[i]);
            std::uint32_t cp;
            std::size_t len;
            if (b < 0x80) {
                cp = b, len = 1;
            } else if (b < 0xE0) {
                cp = b & 0x1F, len = 2;
            } else if (b < 0xF0) {
                cp = b & 0x0F, len = 3;
            } else {
                cp = b & 0x07, len = 4;
            }
            for (std::size_t k = 1; k < len && i + k < text.size(); ++k) {
                cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
            }
            i += len;
            if (cp >= 0x10000) {
                cp -= 0x10000;
                put(0xD800 + (cp >> 10));
                put(0xDC00 + (cp & 0x3FF));
            } else {
                put(cp);
            }
        }
        return out;
    }

    void play(const json& step) const {
        if (step.contains("sleep_ms")) {
            std::this_thread::sleep_for(std::chrono::milliseconds(step.at("sleep_ms").get<std::int64_t>()));
            return;
        }
        if (step.contains("wait_for")) {
            // What came before is out first, so that the test can see it and then give the sign.
            std::fflush(stdout);
            std::fflush(stderr);
            const std::string flag = step.at("wait_for").get<std::string>();
            while (!flag_set(flag)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            return;
        }
        if (step.contains("hang")) {
            std::fflush(stdout);
            std::fflush(stderr);
            for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
        }
        if (step.contains("grandchild")) {
            (void)flag_file_name(step.at("grandchild").get<std::string>());  // the same rule for its name
            start_holder(step.at("grandchild").get<std::string>(), step.value("leave_group", false));
            return;
        }
        const std::string stream = step.value("stream", "stdout");
        if (stream != "stdout" && stream != "stderr") fail("stream must be stdout or stderr");
        FILE* out = stream == "stdout" ? stdout : stderr;
        const std::string unit = bytes_of(step);
        const std::uint64_t repeat = step.value("repeat", std::uint64_t{1});
        if (unit.empty() || repeat == 0) return;
        // Large outputs go out in 64 KiB pieces rather than one write per repeat.
        std::string piece;
        const std::uint64_t per_piece = std::max<std::uint64_t>(1, 65536 / unit.size());
        for (std::uint64_t k = 0; k < std::min(per_piece, repeat); ++k) piece += unit;
        std::uint64_t left = repeat;
        while (left > 0) {
            const std::uint64_t now = std::min(per_piece, left);
            const std::size_t size = static_cast<std::size_t>(now) * unit.size();
            if (std::fwrite(piece.data(), 1, size, out) != size) return;  // the reader went away
            left -= now;
        }
        std::fflush(out);
    }

    int finish(std::int64_t code) {
        std::fflush(stdout);
        std::fflush(stderr);
        if (code < INT32_MIN || code > static_cast<std::int64_t>(UINT32_MAX)) fail("exit code out of range");
        const auto code32 = static_cast<std::int32_t>(static_cast<std::uint32_t>(code));
        if (!call_.exit_key.empty()) {
            const fs::path exit_dir = dir_ / "exit";
            std::error_code ec;
            fs::create_directories(exit_dir, ec);
            const fs::path partial = exit_dir / (call_.exit_key + ".partial");
            {
                std::ofstream out(partial, std::ios::binary | std::ios::trunc);
                out << code32;
            }
            fs::rename(partial, exit_dir / call_.exit_key, ec);
        }
        return code32;
    }

    Call call_;
    fs::path dir_;
    fs::path state_;
    json empty_reply_ = json::object();
};

// The grandchild of a "grandchild" step: tells its pid, then holds the inherited streams.
int hold(const std::string& name) {
    Tool::start_watchdog(kHoldTimeoutMs);
    const fs::path state = fake_dir() / "state";
    const fs::path partial = state / ("pid-" + name + ".partial");
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        out << current_pid();
    }
    std::error_code ec;
    fs::rename(partial, state / ("pid-" + name), ec);
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

int tool_main(std::vector<std::string> argv) {
    if (argv.size() > 1 && argv[1].rfind(kHoldFlag, 0) == 0) return hold(argv[1].substr(kHoldFlag.size()));
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    std::setvbuf(stderr, nullptr, _IONBF, 0);
#ifdef _WIN32
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
#endif
    try {
        return Tool(make_call(std::move(argv))).run();
    } catch (const std::exception& e) {
        fail(e.what());
    }
}

}  // namespace

#ifdef _WIN32
int wmain(int argc, wchar_t** argv) {
    std::vector<std::string> args;
    for (int i = 0; i < argc; ++i) args.push_back(to_utf8(argv[i]));
    return tool_main(std::move(args));
}
#else
int main(int argc, char** argv) { return tool_main(std::vector<std::string>(argv, argv + argc)); }
#endif
