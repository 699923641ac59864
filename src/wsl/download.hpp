#pragma once
// The Ubuntu root file system image: the command that checks its folder and a stored image on the
// calling thread, and the worker that fetches it with one HTTPS GET.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/host/http.hpp"
#include "platform/framework/core/app_handle.hpp"
#include "wsl/records.hpp"

namespace tessnode::wsl {

inline constexpr std::string_view ROOTFS_IMAGE_URL =
    "https://cloud-images.ubuntu.com/wsl/releases/24.04/current/ubuntu-noble-wsl-amd64-24.04lts.rootfs.tar.gz";
inline constexpr std::string_view kRootfsFileName = "ubuntu-noble-wsl-amd64-24.04lts.rootfs.tar.gz";
// A stored file strictly larger than this is taken as the image.
inline constexpr std::uint64_t kRootfsReuseThreshold = 104'857'600;

// ROOTFS_IMAGE_URL, unless a test has put another address in its place.
std::string rootfs_image_url();

// Test seam: the whole-flow tests fetch the image from a loopback server for the guard's lifetime.
class ScopedRootfsUrlOverride {
public:
    explicit ScopedRootfsUrlOverride(std::string url);
    ~ScopedRootfsUrlOverride();
    ScopedRootfsUrlOverride(const ScopedRootfsUrlOverride&) = delete;
    ScopedRootfsUrlOverride& operator=(const ScopedRootfsUrlOverride&) = delete;

private:
    std::optional<std::string> previous_;
};

struct DownloadSettings {
    std::string url = rootfs_image_url();
    host::HttpLimits limits;  // 300 s for the response, 300 s without a byte of the body
};

// The folder "downloads" of local_data_dir, then either the stored image (its completion event is
// sent before this returns) or a new download worker.
CommandResult start_rootfs_download(AppHandle app);
// The same with another address or other limits.
CommandResult start_rootfs_download(AppHandle app, const DownloadSettings& settings);

// Streams the body into a temporary file beside `target_path` and renames it over the target only
// once the whole body is in, so that a file at the target is always a complete download.
void rootfs_download_worker(std::shared_ptr<Window> window, std::string url, std::string target_path,
                            std::string file_name, host::HttpLimits limits = {});

// The status code and its standard reason phrase ("404 Not Found"), or the code followed by
// "<unknown status code>".
std::string http_status_text(int status);

}  // namespace tessnode::wsl
