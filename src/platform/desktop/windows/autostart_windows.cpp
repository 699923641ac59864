// Start with the session: a value in the current user's Run key that starts the program, quoted,
// without arguments.

#include <windows.h>

#include "platform/desktop/autostart.hpp"
#include "platform/host/windows/win32.hpp"

namespace tessnode::desktop {
namespace {

// Per-user Run key; programs listed here are started at log-on, and all three functions address it
// under HKEY_CURRENT_USER.
constexpr const wchar_t* kRunKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// Refuses a failed conversion, an empty name or one with an embedded NUL with ERROR_INVALID_NAME,
// since the registry calls take the name as a NUL-terminated string that a NUL would cut short.
host::Outcome<std::wstring> value_name(const AutostartEntry& entry) {
    auto name = host::win::to_wide(entry.name);
    if (!name || name->empty() || name->find(L'\0') != std::wstring::npos) {
        return host::win::system_error(ERROR_INVALID_NAME);
    }
    return std::move(*name);
}

}  // namespace

host::Outcome<void> enable_autostart(const AutostartEntry& entry) {
    auto name = value_name(entry);
    if (!name) return name.error();
    auto executable = host::win::to_wide(entry.executable);
    // The path is stored inside quotes, so a quote or NUL in it is refused; the two-character
    // wstring is needed because a plain literal would end at its NUL.
    if (!executable || executable->empty() || executable->find_first_of(std::wstring(L"\"\0", 2)) !=
                                                  std::wstring::npos) {
        return host::win::system_error(ERROR_BAD_PATHNAME);
    }
    const std::wstring command = L"\"" + *executable + L"\"";
    // The size is in bytes and counts the closing NUL: a 10-character command gives 22 bytes.
    const LSTATUS status =
        RegSetKeyValueW(HKEY_CURRENT_USER, kRunKey, name.value().c_str(), REG_SZ, command.c_str(),
                        static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t)));
    if (status != ERROR_SUCCESS) return host::win::system_error(static_cast<DWORD>(status));
    return {};
}

host::Outcome<void> disable_autostart(const AutostartEntry& entry) {
    auto name = value_name(entry);
    if (!name) return name.error();
    const LSTATUS status = RegDeleteKeyValueW(HKEY_CURRENT_USER, kRunKey, name.value().c_str());
    // A value that is already absent counts as disabled, so disabling twice succeeds.
    if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) {
        return host::win::system_error(static_cast<DWORD>(status));
    }
    return {};
}

host::Outcome<bool> is_autostart_enabled(const AutostartEntry& entry) {
    auto name = value_name(entry);
    if (!name) return name.error();
    // Null data and size pointers check presence only; RRF_RT_REG_EXPAND_SZ is accepted only
    // together with RRF_NOEXPAND, and a value of another type comes back as an error, not false.
    const LSTATUS status = RegGetValueW(HKEY_CURRENT_USER, kRunKey, name.value().c_str(),
                                        RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND, nullptr,
                                        nullptr, nullptr);
    if (status == ERROR_SUCCESS) return true;
    if (status == ERROR_FILE_NOT_FOUND) return false;
    return host::win::system_error(static_cast<DWORD>(status));
}

}  // namespace tessnode::desktop
