/*
 * Converts text between UTF-8 and UTF-16 for Win32 calls, and turns a Windows error code into a
 * SystemError carrying the system's message and the code. Each conversion asks the API for the
 * length first, then fills a string of that size. Invalid input gives nullopt rather than
 * replacement characters. last_system_error reads GetLastError, so it must run before any other
 * call can overwrite it.
 */
#include "platform/host/windows/win32.hpp"

#include <climits>

namespace tessnode::host::win {

std::optional<std::wstring> to_wide(std::string_view text) {
    if (text.empty()) return std::wstring();
    // The API takes an int length, so longer text cannot be converted.
    if (text.size() > static_cast<std::size_t>(INT_MAX)) return std::nullopt;
    const int n = static_cast<int>(text.size());
    const int needed = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), n, nullptr, 0);
    // Empty input was answered above because it would also give zero here, which otherwise means
    // invalid input or failure.
    if (needed <= 0) return std::nullopt;
    std::wstring out(static_cast<std::size_t>(needed), L'\0');
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), n, out.data(), needed) != needed) {
        return std::nullopt;
    }
    return out;
}

std::optional<std::string> to_utf8(std::wstring_view text) {
    if (text.empty()) return std::string();
    if (text.size() > static_cast<std::size_t>(INT_MAX)) return std::nullopt;
    const int n = static_cast<int>(text.size());
    const int needed =
        WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), n, nullptr, 0, nullptr, nullptr);
    if (needed <= 0) return std::nullopt;
    std::string out(static_cast<std::size_t>(needed), '\0');
    if (WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), n, out.data(), needed, nullptr,
                            nullptr) != needed) {
        return std::nullopt;
    }
    return out;
}

std::string system_message(DWORD code, HMODULE messages) {
    wchar_t* buffer = nullptr;
    // With a module, its message table is searched before the system's.
    const DWORD from_module = messages != nullptr ? FORMAT_MESSAGE_FROM_HMODULE : 0;
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | from_module |
                                            FORMAT_MESSAGE_IGNORE_INSERTS,
                                        messages, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::string text;
    if (length != 0 && buffer != nullptr) {
        std::wstring_view message(buffer, length);
        // System messages end with a line break, which would otherwise split the " (os error N)"
        // suffix onto a new line.
        while (!message.empty() && (message.back() == L'\r' || message.back() == L'\n' ||
                                    message.back() == L' ' || message.back() == L'\t')) {
            message.remove_suffix(1);
        }
        while (!message.empty() && (message.front() == L' ' || message.front() == L'\t')) {
            message.remove_prefix(1);
        }
        text = to_utf8(message).value_or(std::string());
    }
    if (buffer != nullptr) LocalFree(buffer);
    // A code with no message, or one that would not convert, still gets text.
    if (text.empty()) text = "Unknown error";
    return text;
}

SystemError system_error(DWORD code, HMODULE messages) {
    // Code 5, for example, gives "<message> (os error 5)".
    return {system_message(code, messages) + " (os error " + std::to_string(code) + ")"};
}

SystemError last_system_error() { return system_error(GetLastError()); }

}  // namespace tessnode::host::win
