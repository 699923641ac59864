#include "platform/framework/wx/opener.hpp"

#include <wx/utils.h>

#include <filesystem>
#include <memory>
#include <thread>

#include "platform/framework/wx/common.hpp"
#include "platform/host/host.hpp"
#include "platform/host/paths.hpp"

#ifdef _WIN32
#include "platform/framework/core/reveal.hpp"
#endif

namespace tessnode::framework::wxbackend {
namespace {

#ifdef __WXGTK__
// A file: address with every byte but the unreserved ones and '/' escaped, so that it also sits
// inside a quoted D-Bus text as it is.
std::string file_uri(const std::string& path) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out = "file://";
    for (const char c : path) {
        const auto b = static_cast<unsigned char>(c);
        if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-' || b == '.' ||
            b == '_' || b == '~' || b == '/') {
            out += c;
        } else {
            out += '%';
            out += kHex[b >> 4];
            out += kHex[b & 15];
        }
    }
    return out;
}
#endif

}  // namespace

host::Outcome<void> open_in_default_handler(const std::string& target) {
#ifdef __WXGTK__
    // xdg-open with the target as its one argument; the toolkit reaps it when it ends.
    const std::string program = "xdg-open";
    const char* const argv[] = {program.c_str(), target.c_str(), nullptr};
    if (wxExecute(argv, wxEXEC_ASYNC) <= 0) return host::SystemError{"cannot start xdg-open"};
    return {};
#else
    const bool address = target.find("://") != std::string::npos || target.starts_with("mailto:") ||
                         target.starts_with("tel:");
    const bool ok = address ? wxLaunchDefaultBrowser(wx_text(target)) : wxLaunchDefaultApplication(wx_text(target));
    if (!ok) return host::SystemError{"cannot open " + target};
    return {};
#endif
}

host::Outcome<void> reveal_in_file_manager(const std::string& path, const RunOnMain& on_main) {
#ifdef _WIN32
    (void)on_main;
    return select_in_explorer(path);
#else
    const std::filesystem::path item = host::path_from_utf8(path);
    const std::string folder = host::path_to_utf8(item.parent_path());
    std::error_code ec;
    // Only ever a folder goes to the default handler, never the item.
    if (!std::filesystem::is_directory(host::path_from_utf8(folder), ec)) {
        return host::SystemError{"not a folder: " + folder};
    }
#ifdef __WXGTK__
    // The file manager's D-Bus interface selects the item in its folder; where no file manager
    // offers it (or there is no session bus, or no gdbus), the folder itself is opened.
    // gdbus as a child with its arguments as they are: no shell, nothing of the path interpreted.
    // It waits for the file manager's answer, so it runs on a thread of its own (the host's
    // child handling, not the toolkit's, whose end-of-child signal the web view's library takes).
    std::thread([items = "['" + file_uri(path) + "']", folder, on_main] {
        const auto shown = host::current_host().run_captured(
            "gdbus", {"call", "--session", "--timeout", "20", "--dest", "org.freedesktop.FileManager1", "--object-path",
                      "/org/freedesktop/FileManager1", "--method", "org.freedesktop.FileManager1.ShowItems", items, ""});
        if (shown && shown->exit_code == 0) return;
        on_main([folder] { (void)open_in_default_handler(folder); });
    }).detach();
    return {};
#else
    (void)on_main;
    return open_in_default_handler(folder);
#endif
#endif
}

}  // namespace tessnode::framework::wxbackend
