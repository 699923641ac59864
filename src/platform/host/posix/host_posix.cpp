// The host on Linux and other POSIX systems. There are no drive letters here, so the drive list is
// empty; the rest maps to sysinfo, statvfs and the XDG folders.

#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/host/host.hpp"
#include "platform/host/posix/processes.hpp"
#include "platform/host/utf8.hpp"

namespace tessnode::host {
namespace {

// Each process call is passed on unchanged to the posix helpers; the other calls read the system
// afresh each time and keep no state.
class PosixHost final : public Host {
public:
    Outcome<CapturedRun> run_captured(const std::string& program, const std::vector<std::string>& args,
                                      const ChildOptions& options = {},
                                      std::optional<std::chrono::milliseconds> time_limit = std::nullopt) override {
        return posix::run_captured(program, args, options, time_limit);
    }
    Outcome<std::unique_ptr<PipedChild>> spawn_piped(const std::string& program, const std::vector<std::string>& args,
                                                     const ChildOptions& options = {}) override {
        return posix::spawn_piped(program, args, options);
    }
    Outcome<void> spawn_detached(const std::string& program,
                                 const std::vector<std::string>& args) override {
        return posix::spawn_detached(program, args);
    }

    std::optional<std::uint64_t> total_physical_memory() override {
        const long pages = sysconf(_SC_PHYS_PAGES);
        const long page_size = sysconf(_SC_PAGE_SIZE);
        // sysconf answers -1 when a value is unknown; an unknown or zero value gives nullopt
        // rather than a wrong product. Example: 4,000,000 pages of 4096 bytes give 16,384,000,000
        // bytes.
        if (pages <= 0 || page_size <= 0) return std::nullopt;
        return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page_size);
    }

    // No drive letters here: the mask is always empty and every drive reports no root directory.
    std::uint32_t logical_drives() override { return 0; }

    DriveType drive_type(const std::string&) override { return DriveType::NoRootDir; }

    std::optional<VolumeSpace> volume_space(const std::string& path) override {
        struct statvfs st {};
        // c_str() would cut a name short at an embedded NUL, so such a name is refused instead of
        // querying a different path.
        if (path.find('\0') != std::string::npos || statvfs(path.c_str(), &st) != 0) {
            return std::nullopt;
        }
        // Block counts are in f_frsize units; where that is 0, f_bsize stands in. Free space uses
        // f_bavail, the blocks open to unprivileged users.
        const std::uint64_t unit = st.f_frsize != 0 ? st.f_frsize : st.f_bsize;
        return VolumeSpace{static_cast<std::uint64_t>(st.f_bavail) * unit,
                           static_cast<std::uint64_t>(st.f_blocks) * unit};
    }

    std::optional<std::string> local_app_data_dir() override {
        // XDG_DATA_HOME counts only when it is set, nonempty and absolute; otherwise the default
        // under HOME is used.
        if (auto xdg = environment_variable("XDG_DATA_HOME"); xdg && !xdg->empty() && (*xdg)[0] == '/') {
            return xdg;
        }
        auto home = environment_variable("HOME");
        if (!home || home->empty()) return std::nullopt;
        return *home + "/.local/share";
    }

    std::optional<std::string> environment_variable(const std::string& name) override {
        const char* value = std::getenv(name.c_str());
        // A value that is not valid UTF-8 is treated as unset, so every string returned is UTF-8.
        if (value == nullptr || !is_valid_utf8(value)) return std::nullopt;
        return std::string(value);
    }
};

}  // namespace

std::unique_ptr<Host> make_native_host() { return std::make_unique<PosixHost>(); }

}  // namespace tessnode::host
