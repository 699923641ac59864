// Another copy of "the program" for the single-instance tests, so that the guard is tried across
// two processes:
//   instance_probe second <identifier> <timeout ms> <args...>
//     claims the guard with its working directory and <args...>; exits 0 when it handed over to a
//     running copy, 10 when it found none (and was the first copy).
//   instance_probe first <identifier> <hold ms>
//     claims the guard, prints "ready", pumps messages until a hand-over arrives (printed as one
//     JSON line) or <hold ms> pass; exits 10, or 11 when another copy already ran.

#include <windows.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/desktop/single_instance.hpp"

namespace {

std::string utf8(const std::wstring& text) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string out(n > 0 ? static_cast<std::size_t>(n - 1) : 0, '\0');
    if (n > 1) WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, out.data(), n, nullptr, nullptr);
    return out;
}

void print(const std::string& text) {
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

std::string current_directory() {
    std::wstring buffer(MAX_PATH, L'\0');
    const DWORD n = GetCurrentDirectoryW(static_cast<DWORD>(buffer.size()), buffer.data());
    buffer.resize(n);
    return utf8(buffer);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 4) return 2;
    const std::wstring mode = argv[1];
    tessnode::desktop::SingleInstanceOptions options;
    options.identifier = utf8(argv[2]);
    options.self.working_directory = current_directory();

    if (mode == L"second") {
        options.hand_over_timeout = std::chrono::milliseconds(std::wcstol(argv[3], nullptr, 10));
        for (int i = 4; i < argc; ++i) options.self.args.push_back(utf8(argv[i]));
        auto guard = tessnode::desktop::claim_single_instance(std::move(options));
        if (!guard) return 3;
        return guard.value() ? 10 : 0;
    }

    if (mode == L"first") {
        const DWORD hold_ms = static_cast<DWORD>(std::wcstol(argv[3], nullptr, 10));
        bool received = false;
        options.on_other_copy = [&](const tessnode::desktop::HandOver& hand_over) {
            nlohmann::json line = {{"working_directory", hand_over.working_directory}, {"args", hand_over.args}};
            print(line.dump() + "\n");
            received = true;
        };
        auto guard = tessnode::desktop::claim_single_instance(std::move(options));
        if (!guard) return 3;
        if (!guard.value()) return 11;
        print("ready\n");
        const ULONGLONG deadline = GetTickCount64() + hold_ms;
        while (!received) {
            const ULONGLONG now = GetTickCount64();
            if (now >= deadline) break;
            MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(deadline - now), QS_ALLINPUT);
            MSG message;
            while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
                TranslateMessage(&message);
                DispatchMessageW(&message);
            }
        }
        return 10;
    }
    return 2;
}
