#pragma once
// Small pieces every Win32 caller here needs: UTF-8 <-> UTF-16 for the wide calls, the system's
// text for an error code, and an owned kernel handle.

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

#include "platform/host/outcome.hpp"

namespace tessnode::host::win {

// nullopt when `text` is not valid UTF-8. NUL characters pass through unchanged.
std::optional<std::wstring> to_wide(std::string_view text);
// nullopt when `text` holds a surrogate without its partner.
std::optional<std::string> to_utf8(std::wstring_view text);

// The system's message for `code` in UTF-8, trimmed ("Unknown error" where it has none).
// `messages`: a module whose own message table is searched first (WinHTTP's codes are in
// winhttp.dll, not in the system's).
std::string system_message(DWORD code, HMODULE messages = nullptr);
// The message followed by " (os error N)": "The system cannot find the file specified. (os error 2)".
SystemError system_error(DWORD code, HMODULE messages = nullptr);
SystemError last_system_error();

class UniqueHandle {
public:
    UniqueHandle() = default;
    explicit UniqueHandle(HANDLE handle) : handle_(handle) {}
    ~UniqueHandle() { reset(); }
    UniqueHandle(UniqueHandle&& other) noexcept : handle_(other.release()) {}
    UniqueHandle& operator=(UniqueHandle&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;

    HANDLE get() const { return handle_; }
    explicit operator bool() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }
    HANDLE release() {
        HANDLE h = handle_;
        handle_ = nullptr;
        return h;
    }
    void reset(HANDLE handle = nullptr) {
        if (*this) CloseHandle(handle_);
        handle_ = handle;
    }

private:
    HANDLE handle_ = nullptr;
};

}  // namespace tessnode::host::win
