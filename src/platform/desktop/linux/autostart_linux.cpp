// Start with the session: an XDG autostart entry in $XDG_CONFIG_HOME/autostart.
#include <filesystem>
#include <fstream>

#include "platform/desktop/autostart.hpp"
#include "platform/host/host.hpp"
#include "platform/host/paths.hpp"
#include "platform/host/system_text.hpp"

namespace tessnode::desktop {
namespace {

host::Outcome<std::string> autostart_dir() {
    auto& h = host::current_host();
    // XDG_CONFIG_HOME counts only when it is an absolute path; an empty or relative value falls
    // back to $HOME/.config/autostart.
    if (auto config = h.environment_variable("XDG_CONFIG_HOME"); config && !config->empty() && config->front() == '/') {
        return host::join_path(*config, "autostart");
    }
    if (auto home = h.environment_variable("HOME"); home && !home->empty()) {
        return host::join_path(host::join_path(*home, ".config"), "autostart");
    }
    return host::SystemError{"neither XDG_CONFIG_HOME nor HOME is set"};
}

// The same file name that enable_autostart writes: the entry's name plus ".desktop".
host::Outcome<std::string> entry_path(const AutostartEntry& entry) {
    auto dir = autostart_dir();
    if (!dir) return dir.error();
    return host::join_path(dir.value(), entry.name + ".desktop");
}

// The Exec key's quoting: the path in double quotes with ", `, $ and \ escaped, then every
// backslash doubled once more for the desktop file's own string escapes.
std::string exec_value(const std::string& executable) {
    std::string quoted = "\"";
    for (char c : executable) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    std::string out;
    // Example: /opt/x$y becomes "/opt/x\$y" after the first loop and "/opt/x\\$y" after this one.
    for (char c : quoted) {
        if (c == '\\') out += '\\';
        out += c;
    }
    return out;
}

}  // namespace

// The folder is created first, so an account without an autostart folder can still get the entry.
host::Outcome<void> enable_autostart(const AutostartEntry& entry) {
    auto dir = autostart_dir();
    if (!dir) return dir.error();
    std::error_code ec;
    // Succeeds without error when the folder already exists.
    std::filesystem::create_directories(host::path_from_utf8(dir.value()), ec);
    if (ec) return host::SystemError{host::system_message(ec)};
    const std::string path = host::join_path(dir.value(), entry.name + ".desktop");
    // Truncation replaces any earlier entry, so enabling again rewrites it with the current
    // executable path.
    std::ofstream out(host::path_from_utf8(path), std::ios::binary | std::ios::trunc);
    out << "[Desktop Entry]\n"
        << "Type=Application\n"
        << "Version=1.0\n"
        << "Name=" << entry.name << "\n"
        << "Comment=" << entry.name << " startup script\n"
        << "Exec=" << exec_value(entry.executable) << "\n"
        << "StartupNotify=false\n"
        << "Terminal=false\n";
    // Closing first makes a failed final flush show in the stream state checked next.
    out.close();
    if (!out) return host::SystemError{"cannot write " + path};
    return {};
}

host::Outcome<void> disable_autostart(const AutostartEntry& entry) {
    auto path = entry_path(entry);
    if (!path) return path.error();
    std::error_code ec;
    // A missing file is not an error for remove, so disabling twice still succeeds.
    std::filesystem::remove(host::path_from_utf8(path.value()), ec);
    if (ec) return host::SystemError{host::system_message(ec)};
    return {};
}

host::Outcome<bool> is_autostart_enabled(const AutostartEntry& entry) {
    auto path = entry_path(entry);
    if (!path) return path.error();
    std::error_code ec;
    // An absent file gives false rather than an error.
    return std::filesystem::is_regular_file(host::path_from_utf8(path.value()), ec);
}

}  // namespace tessnode::desktop
