/*
 * Returns this process's command-line arguments as UTF-8 strings, with the program itself first as
 * the system gives it. On Windows it splits the process's command line the shell's way and
 * converts each argument; elsewhere it reads the NUL-separated arguments from /proc/self/cmdline.
 * A failure to get the arguments yields an empty list.
 */
#include "platform/framework/core/process_args.hpp"

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>
#else
#include <fstream>
#include <iterator>
#endif

namespace tessnode::framework {

std::vector<std::string> process_arguments() {
    std::vector<std::string> out;
#ifdef _WIN32
    int argc = 0;
    // The array returned belongs to the caller and is released with LocalFree below.
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (argv == nullptr) return out;
    for (int i = 0; i < argc; ++i) {
        // With length -1 the measured size counts the terminating NUL, so an argument "ab" gives n
        // = 3 and a string of 2 chars; an empty argument gives n = 1 and stays empty.
        const int n = WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, nullptr, 0, nullptr, nullptr);
        std::string s(n > 0 ? n - 1 : 0, '\0');
        if (n > 1) WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, s.data(), n, nullptr, nullptr);
        out.push_back(std::move(s));
    }
    LocalFree(argv);
#else
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    // Each argument ends with a NUL, so "app\0--x\0" becomes {"app", "--x"}; an unreadable file
    // gives no bytes and an empty list.
    const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string current;
    for (char c : all) {
        if (c == '\0') {
            out.push_back(std::move(current));
            current.clear();
        } else {
            current += c;
        }
    }
#endif
    return out;
}

}  // namespace tessnode::framework
