/*
 * Shared helpers for the Windows tests: UTF-8 and UTF-16 conversion, absolute paths to the helper
 * programs, names unique per process and call, and an environment variable set for one scope and
 * then restored.
 */
#include "win_support.hpp"

#include <atomic>

namespace tessnode::wintest {
namespace {

// Makes a build-time path absolute against the current folder, keeping it unchanged if the call
// fails.
std::string full_path(const char* built) {
    const std::wstring path = wide(built);
    wchar_t buffer[MAX_PATH * 4];
    const DWORD n = GetFullPathNameW(path.c_str(), MAX_PATH * 4, buffer, nullptr);
    return n == 0 ? std::string(built) : narrow(std::wstring(buffer, n));
}

// Resolved before main, while the current folder is still the one ctest started us in.
const std::string g_child = full_path(TESSNODE_WIN_CHILD_PATH);
const std::string g_probe = full_path(TESSNODE_INSTANCE_PROBE_PATH);

}  // namespace

const std::string& child_path() { return g_child; }
const std::string& probe_path() { return g_probe; }

// First call sizes the result, second fills it; the same two-pass pattern serves narrow below.
std::wstring wide(const std::string& text) {
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

std::string narrow(const std::wstring& text) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                      nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

ScopedVariable::ScopedVariable(const std::wstring& name, const std::optional<std::wstring>& value) : name_(name) {
    std::wstring buffer(32768, L'\0');
    // A successful read does not reset the last error, so it is cleared first to tell an empty
    // variable apart from an absent one.
    SetLastError(ERROR_SUCCESS);
    const DWORD n = GetEnvironmentVariableW(name.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n != 0 || GetLastError() != ERROR_ENVVAR_NOT_FOUND) previous_ = buffer.substr(0, n);
    // A nullopt value deletes the variable.
    SetEnvironmentVariableW(name.c_str(), value ? value->c_str() : nullptr);
}

ScopedVariable::~ScopedVariable() {
    // Puts back the saved value, or deletes the variable if none existed before.
    SetEnvironmentVariableW(name_.c_str(), previous_ ? previous_->c_str() : nullptr);
}

std::string unique_name(const std::string& prefix) {
    // Atomic so tests on several threads never draw the same number.
    static std::atomic<unsigned> counter{0};
    return prefix + "." + std::to_string(GetCurrentProcessId()) + "." + std::to_string(counter++);
}

}  // namespace tessnode::wintest
