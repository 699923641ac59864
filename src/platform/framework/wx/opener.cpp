#include "platform/framework/wx/opener.hpp"

#include <wx/process.h>
#include <wx/utils.h>

#include <filesystem>
#include <memory>

#include "platform/framework/wx/common.hpp"
#include "platform/host/paths.hpp"

#ifdef _WIN32
#include "platform/framework/core/reveal.hpp"
#endif

namespace tessnode::framework::wxbackend {
namespace {

#ifdef __WXGTK__
// The file manager's D-Bus interface selects the item in its folder; where no file manager offers
// it (or there is no session bus, or no gdbus), the folder itself is opened.
class ShowItemsCall final : public wxProcess {
public:
    explicit ShowItemsCall(std::string folder) : folder_(std::move(folder)) {}
    void OnTerminate(int, int status) override {
        if (status != 0) (void)open_in_default_handler(folder_);
        delete this;
    }

private:
    std::string folder_;
};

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

host::Outcome<void> reveal_in_file_manager(const std::string& path) {
#ifdef _WIN32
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
    // gdbus as a child with its arguments as they are: no shell, nothing of the path interpreted.
    const std::string items = "['" + file_uri(path) + "']";
    const char* const argv[] = {"gdbus", "call", "--session", "--timeout", "20",
                                "--dest", "org.freedesktop.FileManager1",
                                "--object-path", "/org/freedesktop/FileManager1",
                                "--method", "org.freedesktop.FileManager1.ShowItems",
                                items.c_str(), "", nullptr};
    auto* call = new ShowItemsCall(folder);
    if (wxExecute(argv, wxEXEC_ASYNC, call) <= 0) {
        delete call;
        return open_in_default_handler(folder);
    }
    return {};
#else
    return open_in_default_handler(folder);
#endif
#endif
}

}  // namespace tessnode::framework::wxbackend
