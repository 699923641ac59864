#include "platform/host/windows/processes.hpp"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cwchar>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "platform/host/captured.hpp"
#include "platform/host/end_mark.hpp"
#include "platform/host/command_line.hpp"
#include "platform/host/windows/pipes.hpp"
#include "platform/host/windows/win32.hpp"

namespace tessnode::host::win {
namespace {

bool is_file(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool has_folder(std::wstring_view name) { return name.find_first_of(L"\\/:") != std::wstring_view::npos; }

bool has_extension(std::wstring_view name) {
    const auto last_separator = name.find_last_of(L"\\/:");
    const auto file = last_separator == std::wstring_view::npos ? name : name.substr(last_separator + 1);
    return file.find(L'.') != std::wstring_view::npos;
}

std::mutex program_folders_mutex;
std::optional<std::vector<std::wstring>> program_folders_override;

bool same_name(std::wstring_view a, std::wstring_view b) {
    return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE) ==
           CSTR_EQUAL;
}

// The folders searched before PATH for `file` (a bare name with its extension).
std::vector<std::wstring> program_folders(std::wstring_view file) {
    {
        std::lock_guard<std::mutex> lock(program_folders_mutex);
        if (program_folders_override) return *program_folders_override;
    }
    std::wstring system(MAX_PATH, L'\0');
    UINT n = GetSystemDirectoryW(system.data(), static_cast<UINT>(system.size()));
    if (n >= system.size()) {
        system.resize(n);
        n = GetSystemDirectoryW(system.data(), static_cast<UINT>(system.size()));
    }
    if (n == 0 || n >= system.size()) return {};
    system.resize(n);
    std::vector<std::wstring> folders{system};
    if (same_name(file, L"powershell.exe")) folders.push_back(system + L"\\WindowsPowerShell\\v1.0");
    return folders;
}

std::wstring path_variable() {
    std::wstring value(1024, L'\0');
    for (;;) {
        const DWORD n = GetEnvironmentVariableW(L"PATH", value.data(), static_cast<DWORD>(value.size()));
        if (n == 0) return {};
        if (n < value.size()) {
            value.resize(n);
            return value;
        }
        value.resize(n);
    }
}

Outcome<UniqueHandle> open_null_device() {
    UniqueHandle nul(CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!nul) return last_system_error();
    return nul;
}

struct StandardHandles {
    HANDLE input;
    HANDLE output;
    HANDLE error;
};

// The name of an environment block entry; "=C:=C:\dir" (a drive's current folder) is named "=C:".
std::wstring_view entry_name(std::wstring_view entry) { return entry.substr(0, entry.find(L'=', 1)); }

bool names_less(std::wstring_view a, std::wstring_view b) {
    return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE) ==
           CSTR_LESS_THAN;
}

// Our environment with the additions set on top, as a block for CREATE_UNICODE_ENVIRONMENT: each
// entry ended by NUL, one more NUL at the end, sorted by name without regard to case as Windows
// keeps it. Names compare without regard to case, so WSL_UTF8 replaces a wsl_utf8 of ours.
Outcome<std::wstring> environment_block(const ChildOptions& options) {
    std::vector<std::wstring> entries;
    std::vector<std::wstring> added;
    for (const auto& [name, value] : options.environment) {
        auto entry = to_wide(name + "=" + value);
        if (!entry || entry->find(L'\0') != std::wstring::npos) return system_error(ERROR_INVALID_PARAMETER);
        added.push_back(std::move(*entry));
    }
    wchar_t* ours = GetEnvironmentStringsW();
    if (ours == nullptr) return last_system_error();
    for (const wchar_t* entry = ours; *entry != L'\0'; entry += std::wcslen(entry) + 1) {
        const std::wstring_view text(entry);
        const bool replaced = std::any_of(added.begin(), added.end(), [&](const std::wstring& a) {
            return !names_less(entry_name(text), entry_name(a)) && !names_less(entry_name(a), entry_name(text));
        });
        if (!replaced) entries.emplace_back(text);
    }
    FreeEnvironmentStringsW(ours);
    entries.insert(entries.end(), added.begin(), added.end());
    std::stable_sort(entries.begin(), entries.end(),
                     [](const std::wstring& a, const std::wstring& b) { return names_less(entry_name(a), entry_name(b)); });
    std::wstring block;
    for (const auto& entry : entries) {
        block += entry;
        block += L'\0';
    }
    block += L'\0';
    return block;
}

// A started child: its process, and the job that holds it and whatever it starts (none for a
// detached child, which must outlive us, or when the system refused to put it in one).
struct StartedChild {
    UniqueHandle process;
    UniqueHandle job;
};

// Creates the child with exactly `handles` inherited. The caller closes its copies of them after.
// With `in_job`, the child is created suspended, put in a job of its own and then let run, so that
// nothing it starts can leave before it is in the job. The job has no limits and is not ended when
// its handle is closed: a dropped child runs on.
Outcome<StartedChild> create_child(const std::string& program, const std::vector<std::string>& args,
                                   const StandardHandles& handles, const ChildOptions& options, bool in_job) {
    auto application = find_program(program);
    if (!application) return application.error();
    // The child's argv[0] is the name as the caller gave it, as on POSIX; the file that runs is the
    // one found above.
    auto line = build_windows_command_line(program, args);
    if (!line) return line.error();
    auto wide_line = to_wide(line.value());
    if (!wide_line) return system_error(ERROR_NO_UNICODE_TRANSLATION);
    std::optional<std::wstring> environment;
    if (!options.environment.empty()) {
        auto block = environment_block(options);
        if (!block) return block.error();
        environment = std::move(block.value());
    }

    std::vector<HANDLE> inherited;
    for (HANDLE h : {handles.input, handles.output, handles.error}) {
        bool seen = false;
        for (HANDLE other : inherited) seen = seen || other == h;
        if (!seen) inherited.push_back(h);
    }
    // The list only narrows what is inherited: each handle in it must itself be inheritable.
    for (HANDLE h : inherited) {
        if (!SetHandleInformation(h, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT)) return last_system_error();
    }

    SIZE_T list_size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &list_size);
    std::vector<unsigned char> list_memory(list_size);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(list_memory.data());
    if (!InitializeProcThreadAttributeList(list, 1, 0, &list_size)) return last_system_error();
    struct ListGuard {
        LPPROC_THREAD_ATTRIBUTE_LIST list;
        ~ListGuard() { DeleteProcThreadAttributeList(list); }
    } guard{list};
    if (!UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited.data(),
                                   inherited.size() * sizeof(HANDLE), nullptr, nullptr)) {
        return last_system_error();
    }

    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof(startup);
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = handles.input;
    startup.StartupInfo.hStdOutput = handles.output;
    startup.StartupInfo.hStdError = handles.error;
    startup.lpAttributeList = list;

    StartedChild started;
    if (in_job) {
        started.job.reset(CreateJobObjectW(nullptr, nullptr));
        if (!started.job) return last_system_error();
    }
    DWORD flags = CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT;
    if (environment) flags |= CREATE_UNICODE_ENVIRONMENT;
    if (in_job) flags |= CREATE_SUSPENDED;
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(application.value().c_str(), wide_line->data(), nullptr, nullptr, TRUE, flags,
                        environment ? environment->data() : nullptr, nullptr, &startup.StartupInfo, &info)) {
        return last_system_error();
    }
    started.process.reset(info.hProcess);
    UniqueHandle thread(info.hThread);
    if (in_job) {
        // Where the system refuses (a job of ours that forbids it), the child runs without one and
        // ending it ends the child alone.
        if (!AssignProcessToJobObject(started.job.get(), info.hProcess)) started.job.reset();
        if (ResumeThread(thread.get()) == static_cast<DWORD>(-1)) {
            const SystemError error = last_system_error();
            TerminateProcess(info.hProcess, static_cast<UINT>(kEndedExitCode));
            return error;
        }
    }
    return started;
}

class WindowsPipedChild;

using Clock = std::chrono::steady_clock;

class PipeStream final : public InputStream {
public:
    PipeStream(WindowsPipedChild& child, int which) : child_(child), which_(which) {}
    Outcome<std::size_t> read(char* buffer, std::size_t size) override;
    Outcome<std::optional<std::size_t>> read_within(char* buffer, std::size_t size,
                                                   std::chrono::milliseconds limit) override;

private:
    WindowsPipedChild& child_;
    int which_;
};

class WindowsPipedChild final : public PipedChild {
public:
    WindowsPipedChild(StartedChild started, Pipe out, Pipe err, UniqueHandle out_event, UniqueHandle err_event,
                      UniqueHandle ended_event)
        : process_(std::move(started.process)),
          job_(std::move(started.job)),
          ended_event_(std::move(ended_event)),
          readers_{std::make_unique<PipeReader>(std::move(out.read), std::move(out_event)),
                   std::make_unique<PipeReader>(std::move(err.read), std::move(err_event))} {}

    InputStream& stdout_stream() override { return stdout_; }
    InputStream& stderr_stream() override { return stderr_; }

    Outcome<std::int32_t> wait() override {
        auto code = wait_for_exit(std::nullopt);
        if (!code) return code.error();
        return *code.value();
    }

    Outcome<std::optional<std::int32_t>> wait_within(std::chrono::milliseconds limit) override {
        return wait_for_exit(limit);
    }

    Outcome<bool> has_exited() override {
        auto code = wait_for_exit(std::chrono::milliseconds(0));
        if (!code) return code.error();
        return code.value().has_value();
    }

    void terminate() override {
        ended_.mark();
        if (job_) {
            TerminateJobObject(job_.get(), static_cast<UINT>(kEndedExitCode));
        } else {
            TerminateProcess(process_.get(), static_cast<UINT>(kEndedExitCode));
        }
        // Wakes a read that waits, so that it counts the grace from now.
        SetEvent(ended_event_.get());
    }

    // Hands on bytes of stream `which` (0 standard output, 1 standard error), or 0 at its end;
    // while it waits for them, whatever the other stream brings is kept for later. With a
    // deadline it answers nullopt once that has passed with nothing to hand on. Once the child
    // has been ended, the stream ends at the end of the grace whatever still holds it.
    Outcome<std::optional<std::size_t>> read(int which, char* buffer, std::size_t size,
                                             std::optional<Clock::time_point> deadline) {
        PipeReader& wanted = *readers_[which];
        for (;;) {
            if (wanted.has_bytes()) return std::optional<std::size_t>(wanted.take(buffer, size));
            if (wanted.has_failure()) return wanted.take_failure();
            if (wanted.ended() || size == 0) return std::optional<std::size_t>(0);
            HANDLE events[3];
            PipeReader* waiting[2];
            DWORD count = 0;
            for (auto& reader : readers_) {
                reader->start();
                if (reader->pending()) {
                    events[count] = reader->event();
                    waiting[count] = reader.get();
                    ++count;
                }
            }
            if (count == 0) continue;  // both ended or failed at the start of a read
            const bool ending = ended_.marked();
            const auto [until, grace_first] = ended_.read_wait(deadline);
            const DWORD readers = count;
            if (!ending) events[count++] = ended_event_.get();
            DWORD timeout_ms = INFINITE;
            if (until) {
                const auto left = std::chrono::ceil<std::chrono::milliseconds>(*until - Clock::now()).count();
                // A read that finished at once has set its event: look before giving up.
                timeout_ms = left <= 0 ? 0 : static_cast<DWORD>(std::min<decltype(left)>(left, 24 * 60 * 60 * 1000));
            }
            const DWORD woke = WaitForMultipleObjects(count, events, FALSE, timeout_ms);
            if (woke == WAIT_TIMEOUT) {
                if (!grace_first) return std::optional<std::size_t>();
                wanted.close();
                continue;  // hands on what the read under way had brought, then the end
            }
            if (woke >= WAIT_OBJECT_0 + count) {
                wanted.fail(last_system_error());
                continue;
            }
            for (DWORD i = 0; i < readers; ++i) {
                if (WaitForSingleObject(events[i], 0) == WAIT_OBJECT_0) waiting[i]->collect();
            }
        }
    }

private:
    Outcome<std::optional<std::int32_t>> wait_for_exit(std::optional<std::chrono::milliseconds> limit) {
        DWORD timeout_ms = INFINITE;
        if (limit) timeout_ms = static_cast<DWORD>(std::clamp<std::int64_t>(limit->count(), 0, INFINITE - 1));
        switch (WaitForSingleObject(process_.get(), timeout_ms)) {
            case WAIT_OBJECT_0:
                break;
            case WAIT_TIMEOUT:
                return std::optional<std::int32_t>();
            default:
                return last_system_error();
        }
        DWORD code = 0;
        if (!GetExitCodeProcess(process_.get(), &code)) return last_system_error();
        return std::optional<std::int32_t>(static_cast<std::int32_t>(code));
    }

    UniqueHandle process_;
    UniqueHandle job_;
    // Set by terminate() to wake a read that waits.
    UniqueHandle ended_event_;
    EndMark ended_;
    std::unique_ptr<PipeReader> readers_[2];
    PipeStream stdout_{*this, 0};
    PipeStream stderr_{*this, 1};
};

Outcome<std::size_t> PipeStream::read(char* buffer, std::size_t size) {
    auto got = child_.read(which_, buffer, size, std::nullopt);
    if (!got) return got.error();
    return *got.value();  // without a deadline there is always an answer
}

Outcome<std::optional<std::size_t>> PipeStream::read_within(char* buffer, std::size_t size,
                                                            std::chrono::milliseconds limit) {
    return child_.read(which_, buffer, size, Clock::now() + limit);
}

Outcome<std::unique_ptr<WindowsPipedChild>> start_piped(const std::string& program,
                                                       const std::vector<std::string>& args,
                                                       const ChildOptions& options) {
    auto input = open_null_device();
    if (!input) return input.error();
    auto out = make_pipe();
    if (!out) return out.error();
    auto err = make_pipe();
    if (!err) return err.error();
    auto out_event = make_event();
    if (!out_event) return out_event.error();
    auto err_event = make_event();
    if (!err_event) return err_event.error();
    auto ended_event = make_event();
    if (!ended_event) return ended_event.error();

    auto started = create_child(program, args, {input->get(), out->write.get(), err->write.get()}, options, true);
    if (!started) return started.error();
    // Only the child holds the write ends now, so the streams end when it (and whoever it handed
    // them to) is done.
    out->write.reset();
    err->write.reset();
    return std::make_unique<WindowsPipedChild>(std::move(started.value()), std::move(out.value()),
                                               std::move(err.value()), std::move(out_event.value()),
                                               std::move(err_event.value()), std::move(ended_event.value()));
}

}  // namespace

Outcome<std::wstring> find_program(const std::string& program) {
    auto name = to_wide(program);
    if (!name || name->empty() || name->find(L'\0') != std::wstring::npos) {
        return system_error(ERROR_FILE_NOT_FOUND);
    }
    const std::wstring file = has_extension(*name) ? *name : *name + L".exe";
    if (has_folder(*name)) {
        if (is_file(file)) return file;
        return system_error(ERROR_FILE_NOT_FOUND);
    }
    for (std::wstring folder : program_folders(file)) {
        if (folder.back() != L'\\' && folder.back() != L'/') folder += L'\\';
        if (is_file(folder + file)) return folder + file;
    }
    const std::wstring path = path_variable();
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find(L';', start);
        if (end == std::wstring::npos) end = path.size();
        std::wstring folder = path.substr(start, end - start);
        start = end + 1;
        if (folder.size() >= 2 && folder.front() == L'"' && folder.back() == L'"') {
            folder = folder.substr(1, folder.size() - 2);
        }
        if (folder.empty()) continue;
        if (folder.back() != L'\\' && folder.back() != L'/') folder += L'\\';
        const std::wstring candidate = folder + file;
        if (is_file(candidate)) return candidate;
    }
    return system_error(ERROR_FILE_NOT_FOUND);
}

ScopedProgramFolders::ScopedProgramFolders(std::vector<std::wstring> folders) {
    std::lock_guard<std::mutex> lock(program_folders_mutex);
    previous_ = std::exchange(program_folders_override, std::move(folders));
}

ScopedProgramFolders::~ScopedProgramFolders() {
    std::lock_guard<std::mutex> lock(program_folders_mutex);
    program_folders_override = std::move(previous_);
}

Outcome<CapturedRun> run_captured(const std::string& program, const std::vector<std::string>& args,
                                  const ChildOptions& options, std::optional<std::chrono::milliseconds> time_limit) {
    auto child = start_piped(program, args, options);
    if (!child) return child.error();
    return collect_captured(*child.value(), time_limit);
}

Outcome<std::unique_ptr<PipedChild>> spawn_piped(const std::string& program, const std::vector<std::string>& args,
                                                 const ChildOptions& options) {
    auto child = start_piped(program, args, options);
    if (!child) return child.error();
    return std::unique_ptr<PipedChild>(std::move(child.value()));
}

Outcome<void> spawn_detached(const std::string& program, const std::vector<std::string>& args) {
    auto nul = open_null_device();
    if (!nul) return nul.error();
    auto started = create_child(program, args, {nul->get(), nul->get(), nul->get()}, {}, false);
    if (!started) return started.error();
    return {};
}

}  // namespace tessnode::host::win
