// A small Windows program that the Windows suite starts as a real child: it reports the argv that
// the C runtime parsed, exits with given codes, floods its output streams, starts a grandchild that
// inherits nothing, or pokes at a handle value to show whether it was inherited. It ends itself
// after a minute whatever it was asked, so that no test can wait on it for ever.

#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

namespace {

std::string utf8(const wchar_t* text) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(n > 0 ? static_cast<std::size_t>(n - 1) : 0, '\0');
    if (n > 1) WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
    return out;
}

void write_all(DWORD which, const std::string& bytes) {
    HANDLE out = GetStdHandle(which);
    std::size_t done = 0;
    while (done < bytes.size()) {
        DWORD written = 0;
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1 << 16));
        if (!WriteFile(out, bytes.data() + done, chunk, &written, nullptr)) return;
        done += written;
    }
}

void out(const std::string& bytes) { write_all(STD_OUTPUT_HANDLE, bytes); }
void err(const std::string& bytes) { write_all(STD_ERROR_HANDLE, bytes); }

long long number(const wchar_t* text) { return std::wcstoll(text, nullptr, 10); }

// A pattern that shows whether bytes were lost or reordered: chunk i is filled with 'a' + i % 26.
std::string pattern_chunk(std::size_t index, std::size_t size) {
    return std::string(size, static_cast<char>('a' + index % 26));
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    std::thread([] {
        Sleep(60000);
        ExitProcess(97);
    }).detach();
    if (argc < 2) return 2;
    const std::wstring mode = argv[1];

    if (mode == L"args") {
        nlohmann::json list = nlohmann::json::array();
        for (int i = 2; i < argc; ++i) list.push_back(utf8(argv[i]));
        out(list.dump());
        return 0;
    }
    if (mode == L"argv0") {
        out(utf8(argv[0]));
        return 0;
    }
    if (mode == L"exit" && argc >= 3) {
        ExitProcess(static_cast<UINT>(static_cast<std::uint32_t>(number(argv[2]))));
    }
    if (mode == L"print" && argc >= 5) {
        out(utf8(argv[2]));
        err(utf8(argv[3]));
        return static_cast<int>(number(argv[4]));
    }
    if (mode == L"raw") {
        // Bytes that text handling would change: NUL, CR LF, a lone CR, high bytes.
        out(std::string("a\0b\r\nc\rd\xff", 9));
        err(std::string("\r\n\0", 3));
        return 0;
    }
    if (mode == L"flood" && argc >= 4) {
        // All of its standard error first, while standard output is still open, then its standard
        // output; each in 4 KiB chunks, chunk i of a stream filled with 'a' + i % 26.
        for (int which = 0; which < 2; ++which) {
            const auto size = static_cast<std::size_t>(number(argv[2 + which]));
            for (std::size_t done = 0, i = 0; done < size; ++i) {
                const std::size_t n = std::min<std::size_t>(4096, size - done);
                write_all(which == 0 ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE, pattern_chunk(i, n));
                done += n;
            }
        }
        return 0;
    }
    if (mode == L"stdin") {
        char buffer[256];
        DWORD n = 0;
        std::size_t total = 0;
        while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), buffer, sizeof buffer, &n, nullptr) && n > 0) total += n;
        out(std::to_string(total));
        return 0;
    }
    if (mode == L"sleep" && argc >= 3) {
        Sleep(static_cast<DWORD>(number(argv[2])));
        return 0;
    }
    if (mode == L"grandchild" && argc >= 3) {
        // The grandchild inherits nothing from us, so it holds no end of our parent's pipes. Its
        // standard handles are set to none: without them Wine gives a child that inherits nothing
        // its parent's standard handles all the same.
        wchar_t self[MAX_PATH];
        GetModuleFileNameW(nullptr, self, MAX_PATH);
        std::wstring line = L"\"" + std::wstring(self) + L"\" wait-event " + argv[2];
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        startup.dwFlags = STARTF_USESTDHANDLES;
        PROCESS_INFORMATION info{};
        if (!CreateProcessW(self, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                            &startup, &info)) {
            return 3;
        }
        out(std::to_string(info.dwProcessId));
        CloseHandle(info.hThread);
        CloseHandle(info.hProcess);
        return 0;
    }
    if (mode == L"signal-handle" && argc >= 3) {
        // SetEvent on the value only reaches the parent's event when that handle was inherited.
        const auto value = static_cast<std::uintptr_t>(number(argv[2]));
        out(SetEvent(reinterpret_cast<HANDLE>(value)) ? "set" : "not set");
        return 0;
    }
    if (mode == L"wait-event" && argc >= 3) {
        // Tells its process id, then waits until the test sets the named event, then prints its
        // last argument if it has one.
        HANDLE event = OpenEventW(SYNCHRONIZE, FALSE, argv[2]);
        if (event == nullptr) return 4;
        out("pid " + std::to_string(GetCurrentProcessId()) + "\n");
        WaitForSingleObject(event, 60000);
        if (argc >= 4) out(utf8(argv[3]));
        return 0;
    }
    if (mode == L"write-file" && argc >= 3) {
        HANDLE file = CreateFileW(argv[2], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) return 5;
        DWORD written = 0;
        WriteFile(file, "started", 7, &written, nullptr);
        CloseHandle(file);
        return 0;
    }
    return 2;
}
