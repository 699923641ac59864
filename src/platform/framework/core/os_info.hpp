#pragma once
// The operating-system facts the page reads at start.

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace tessnode::framework {

struct OsInfo {
    std::string platform;       // "linux", "windows"
    std::string version;        // "6.1.0", "10.0.22631"
    std::string arch;           // "x86_64", "aarch64"
    std::string family;         // "unix", "windows"
    std::string os_type;        // "linux", "windows"
    std::optional<std::string> locale;  // "en-US"
    std::string exe_extension;  // "", "exe"
};

OsInfo current_os_info();
// {platform, version, arch, family, locale, exeExtension}
nlohmann::json os_info_to_json(const OsInfo& info);
// "de_DE.UTF-8" -> "de-DE"; nullopt for "C", "POSIX" and empty texts.
std::optional<std::string> locale_from_posix(const std::string& value);

}  // namespace tessnode::framework
