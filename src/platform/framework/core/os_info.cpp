/*
 * Gathers the facts about the running system that the page reads. The architecture comes from
 * compiler macros. On Windows, the version comes from the kernel and the locale from the user's
 * locale name. Elsewhere, the version is cut from the uname release and the locale is taken from
 * the POSIX environment variables. os_info_to_json then writes these facts as the object the page
 * receives.
 */
#include "platform/framework/core/os_info.hpp"

#include <cstdlib>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/utsname.h>
#endif

namespace tessnode::framework {

std::optional<std::string> locale_from_posix(const std::string& value) {
    // Example: "de_DE.UTF-8@euro" is cut at the first '.' or '@' to "de_DE" and becomes "de-DE".
    // "C.UTF-8" cuts to "C" and gives nullopt. Without '.' or '@', npos keeps the whole text.
    std::string v = value.substr(0, value.find_first_of(".@"));
    if (v.empty() || v == "C" || v == "POSIX") return std::nullopt;
    for (char& c : v) {
        if (c == '_') c = '-';
    }
    return v;
}

namespace {

// The answer is fixed when the program is compiled, not read from the running machine.
std::string machine_arch() {
#if defined(__x86_64__) || defined(_M_X64)
    return "x86_64";
#elif defined(__aarch64__) || defined(_M_ARM64)
    return "aarch64";
#elif defined(__i386__) || defined(_M_IX86)
    return "x86";
#elif defined(__arm__) || defined(_M_ARM)
    return "arm";
#else
    return "unknown";
#endif
}

#ifdef _WIN32
std::string windows_version() {
    // GetVersionEx reports what the manifest admits; the kernel tells the truth.
    using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOW*);
    OSVERSIONINFOW info{};
    info.dwOSVersionInfoSize = sizeof info;
    if (HMODULE ntdll = GetModuleHandleW(L"ntdll.dll")) {
        // Through void(*)(): GetProcAddress's type says nothing of the real signature.
        if (auto fn = reinterpret_cast<RtlGetVersionFn>(
                reinterpret_cast<void (*)()>(GetProcAddress(ntdll, "RtlGetVersion")))) {
            // RtlGetVersion returns zero on success; any other status falls through to "0.0.0".
            if (fn(&info) == 0) {
                return std::to_string(info.dwMajorVersion) + "." + std::to_string(info.dwMinorVersion) + "." +
                       std::to_string(info.dwBuildNumber);
            }
        }
    }
    // Also reached when ntdll or its RtlGetVersion export cannot be found.
    return "0.0.0";
}

std::optional<std::string> windows_locale() {
    wchar_t name[LOCALE_NAME_MAX_LENGTH];
    const int n = GetUserDefaultLocaleName(name, LOCALE_NAME_MAX_LENGTH);
    // n counts the terminating null, so 0 (failure) and 1 (an empty name) both give no locale.
    if (n <= 1) return std::nullopt;
    std::string out;
    // Each wide unit becomes one char, so any non-ASCII unit is written as '?'.
    for (int i = 0; i < n - 1; ++i) out += static_cast<char>(name[i] < 128 ? name[i] : '?');
    return out;
}
#endif

}  // namespace

OsInfo current_os_info() {
    OsInfo info;
    info.arch = machine_arch();
#ifdef _WIN32
    info.platform = "windows";
    info.os_type = "windows";
    info.family = "windows";
    info.exe_extension = "exe";
    info.version = windows_version();
    info.locale = windows_locale();
#else
    info.platform = "linux";
    info.os_type = "linux";
    info.family = "unix";
    utsname u{};
    // If uname fails, the version stays empty.
    if (uname(&u) == 0) {
        std::string release = u.release;
        // "6.1.0-18-amd64" -> "6.1.0"
        info.version = release.substr(0, release.find_first_not_of("0123456789."));
    }
    // The first variable that is set and non-empty wins, in the order LC_ALL, LC_MESSAGES, LANG. A
    // set value of "C" ends the search with no locale.
    for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* v = std::getenv(var);
        if (v != nullptr && *v != '\0') {
            info.locale = locale_from_posix(v);
            break;
        }
    }
#endif
    return info;
}

nlohmann::json os_info_to_json(const OsInfo& info) {
    nlohmann::json j = nlohmann::json::object();
    j["platform"] = info.platform;
    j["version"] = info.version;
    j["arch"] = info.arch;
    j["family"] = info.family;
    // An absent locale is written as JSON null. os_type is not part of the object.
    j["locale"] = info.locale ? nlohmann::json(*info.locale) : nlohmann::json();
    j["exeExtension"] = info.exe_extension;
    return j;
}

}  // namespace tessnode::framework
