// The host on Windows: child processes over CreateProcessW, figures and folders over the wide
// Win32 calls. Paths and texts cross this boundary as UTF-8.

#include <windows.h>
// After windows.h:
#include <initguid.h>
#include <knownfolders.h>
#include <shlobj.h>

#include "platform/host/host.hpp"
#include "platform/host/windows/processes.hpp"
#include "platform/host/windows/win32.hpp"

namespace tessnode::host {
namespace {

// Process calls go to the win:: functions. Figures and folders come from wide Win32 calls, and a
// failure there yields nullopt or Unknown rather than an error.
class WindowsHost final : public Host {
public:
    Outcome<CapturedRun> run_captured(const std::string& program, const std::vector<std::string>& args,
                                      const ChildOptions& options = {},
                                      std::optional<std::chrono::milliseconds> time_limit = std::nullopt) override {
        return win::run_captured(program, args, options, time_limit);
    }
    Outcome<std::unique_ptr<PipedChild>> spawn_piped(const std::string& program, const std::vector<std::string>& args,
                                                     const ChildOptions& options = {}) override {
        return win::spawn_piped(program, args, options);
    }
    Outcome<void> spawn_detached(const std::string& program,
                                 const std::vector<std::string>& args) override {
        return win::spawn_detached(program, args);
    }

    std::optional<std::uint64_t> total_physical_memory() override {
        MEMORYSTATUSEX status{};
        // GlobalMemoryStatusEx needs dwLength set before the call.
        status.dwLength = sizeof(status);
        if (!GlobalMemoryStatusEx(&status)) return std::nullopt;
        return status.ullTotalPhys;
    }

    // The mask keeps 26 bits, one per drive letter, with bit 0 for A. GetLogicalDrives returns 0
    // when it fails.
    std::uint32_t logical_drives() override { return GetLogicalDrives() & 0x03FFFFFFu; }

    DriveType drive_type(const std::string& root) override {
        const auto wide = win::to_wide(root);
        // A path with an embedded NUL is refused, since c_str() would cut it short at that NUL.
        if (!wide || wide->find(L'\0') != std::wstring::npos) return DriveType::Unknown;
        const UINT type = GetDriveTypeW(wide->c_str());
        // The cast takes DriveType to number its values the same way as GetDriveTypeW's codes, up
        // to RamDisk.
        return type <= static_cast<UINT>(DriveType::RamDisk) ? static_cast<DriveType>(type)
                                                             : DriveType::Unknown;
    }

    // The wide call: the ANSI one would read a UTF-8 path in the user's code page, and a folder
    // named "Données" would not be found.
    std::optional<VolumeSpace> volume_space(const std::string& path) override {
        const auto wide = win::to_wide(path);
        if (!wide || wide->find(L'\0') != std::wstring::npos) return std::nullopt;
        ULARGE_INTEGER available{};
        ULARGE_INTEGER total{};
        if (!GetDiskFreeSpaceExW(wide->c_str(), &available, &total, nullptr)) return std::nullopt;
        return VolumeSpace{available.QuadPart, total.QuadPart};
    }

    std::optional<std::string> local_app_data_dir() override {
        wchar_t* folder = nullptr;
        // The shell allocates the path, and CoTaskMemFree releases it on every path; it also
        // accepts null.
        const HRESULT result = SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &folder);
        std::optional<std::string> text;
        if (SUCCEEDED(result) && folder != nullptr) text = win::to_utf8(folder);
        CoTaskMemFree(folder);
        // An empty path or a failed conversion counts as no folder.
        if (text && text->empty()) return std::nullopt;
        return text;
    }

    std::optional<std::string> environment_variable(const std::string& name) override {
        const auto wide_name = win::to_wide(name);
        if (!wide_name || wide_name->empty() || wide_name->find(L'\0') != std::wstring::npos) {
            return std::nullopt;
        }
        std::wstring value(256, L'\0');
        // With the 256-character buffer, a 300-character value first returns 301. The buffer grows
        // to 301, and the second call returns 300, which is less than the size.
        for (;;) {
            // The error is cleared first, so that a 0 result can tell an unset variable from an
            // empty value.
            SetLastError(ERROR_SUCCESS);
            const DWORD n = GetEnvironmentVariableW(wide_name->c_str(), value.data(),
                                                    static_cast<DWORD>(value.size()));
            if (n == 0) {
                if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
                return std::string();  // set, but empty
            }
            if (n < value.size()) {
                value.resize(n);
                return win::to_utf8(value);
            }
            value.resize(n);  // n counts the terminating NUL when the buffer was too small
        }
    }
};

}  // namespace

std::unique_ptr<Host> make_native_host() { return std::make_unique<WindowsHost>(); }

}  // namespace tessnode::host
