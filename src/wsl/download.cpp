/*
 * Starts the root file system image download, or reuses a stored image, and names HTTP status
 * codes. The command runs on the calling thread. It makes the downloads folder and keeps a stored
 * file above the reuse threshold, sending the completion event at once. It removes a smaller file,
 * and otherwise hands a window, address, target path and limits to a detached worker. The image
 * address comes from a mutex-guarded override that ScopedRootfsUrlOverride sets and restores, so
 * settings built while a guard lives pick up its address.
 */
#include "wsl/download.hpp"

#include <filesystem>
#include <mutex>
#include <utility>
#include <system_error>

#include "logger.hpp"
#include "platform/host/paths.hpp"
#include "platform/host/system_text.hpp"
#include "wsl/events.hpp"
#include "wsl/launchers.hpp"
#include "wsl/workers/common.hpp"

namespace tessnode::wsl {
namespace fs = std::filesystem;
namespace {

// Only regular files have a size worth comparing; anything else there is not an image.
host::Outcome<std::uint64_t> stored_size(const fs::path& path) {
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (ec) return host::SystemError{host::system_text(ec)};
    // A folder or other non-file at the path reports size 0, so the caller takes the removal
    // branch, which then leaves a folder alone.
    if (!fs::is_regular_file(status)) return std::uint64_t{0};
    const std::uintmax_t size = fs::file_size(path, ec);
    if (ec) return host::SystemError{host::system_text(ec)};
    return static_cast<std::uint64_t>(size);
}

// Deletes a file, never a folder (std::filesystem::remove would take an empty one too).
void remove_file_quietly(const fs::path& path) {
    std::error_code ec;
    // symlink_status means a link to a folder is not reported as a folder, so the link itself is
    // removed.
    if (fs::is_directory(fs::symlink_status(path, ec))) return;
    fs::remove(path, ec);
}

std::mutex url_mutex;
// Empty while no guard lives; each guard stores the value it replaced, so nested guards restore
// correctly only when destroyed in reverse order.
std::optional<std::string> url_override;

}  // namespace

std::string rootfs_image_url() {
    std::lock_guard lock(url_mutex);
    return url_override.value_or(std::string(ROOTFS_IMAGE_URL));
}

ScopedRootfsUrlOverride::ScopedRootfsUrlOverride(std::string url) {
    std::lock_guard lock(url_mutex);
    previous_ = std::exchange(url_override, std::move(url));
}

ScopedRootfsUrlOverride::~ScopedRootfsUrlOverride() {
    std::lock_guard lock(url_mutex);
    url_override = std::move(previous_);
}

CommandResult start_rootfs_download(AppHandle app) { return start_rootfs_download(std::move(app), DownloadSettings{}); }

CommandResult start_rootfs_download(AppHandle app, const DownloadSettings& settings) {
    // A null app yields no folder, and both cases fail with code -1.
    const auto data_dir = app ? app->app_local_data_dir() : std::nullopt;
    if (!data_dir) {
        log_error(LogCategory::wsl, "Could not determine local config directory");
        return CommandResult::failure("Could not determine local config directory", -1);
    }
    const std::string downloads = host::join_path(*data_dir, "downloads");
    std::error_code ec;
    // This succeeds without error when the folder already exists.
    fs::create_directories(host::path_from_utf8(downloads), ec);
    if (ec) {
        std::string message = "Failed to create downloads directory " + downloads + ": " + host::system_text(ec);
        log_error(LogCategory::wsl, message);
        return CommandResult::failure(std::move(message), -1);
    }

    const std::string target = host::join_path(downloads, kRootfsFileName);
    const fs::path target_path = host::path_from_utf8(target);
    // An error while checking counts as no file, and a new download starts.
    if (fs::exists(fs::status(target_path, ec))) {
        // The worker only ever renames a complete download to this name, so its size is enough.
        const auto size = stored_size(target_path);
        // A failed size check is only logged; the code falls through and starts a fresh download.
        if (!size) {
            log_error(LogCategory::wsl, "Failed to get metadata for file " + target + ": " + size.error().text);
        } else if (size.value() > kRootfsReuseThreshold) {
            // Without a main window the reuse still succeeds; only the completion event is
            // skipped.
            if (auto window = find_main_window(app)) {
                EventSender(std::move(window.value()), "rootfs_download")
                    .complete({{"success", true}, {"error", ""}, {"file_path", target}});
            }
            return CommandResult::ok(target);
        } else {
            remove_file_quietly(target_path);
        }
    }

    auto window = find_main_window(app);
    if (!window) return CommandResult::failure(window.error().text, -1);
    // The worker runs detached, so it gets its own copies and a shared owner of the window instead
    // of references into this frame.
    auto started = start_detached([window = std::move(window.value()), url = settings.url, target,
                                   limits = settings.limits] {
        rootfs_download_worker(window, url, target, std::string(kRootfsFileName), limits);
    });
    if (!started) return CommandResult::failure(started.error().text);
    return CommandResult::ok("Ubuntu rootfs download started");
}

std::string http_status_text(int status) {
    // The reason phrases of the IANA status code registry.
    static constexpr struct {
        int code;
        const char* phrase;
    } kPhrases[] = {
        {100, "Continue"}, {101, "Switching Protocols"}, {102, "Processing"}, {103, "Early Hints"},
        {200, "OK"}, {201, "Created"}, {202, "Accepted"}, {203, "Non-Authoritative Information"},
        {204, "No Content"}, {205, "Reset Content"}, {206, "Partial Content"}, {207, "Multi-Status"},
        {208, "Already Reported"}, {226, "IM Used"},
        {300, "Multiple Choices"}, {301, "Moved Permanently"}, {302, "Found"}, {303, "See Other"},
        {304, "Not Modified"}, {305, "Use Proxy"}, {307, "Temporary Redirect"}, {308, "Permanent Redirect"},
        {400, "Bad Request"}, {401, "Unauthorized"}, {402, "Payment Required"}, {403, "Forbidden"},
        {404, "Not Found"}, {405, "Method Not Allowed"}, {406, "Not Acceptable"},
        {407, "Proxy Authentication Required"}, {408, "Request Timeout"}, {409, "Conflict"}, {410, "Gone"},
        {411, "Length Required"}, {412, "Precondition Failed"}, {413, "Content Too Large"},
        {414, "URI Too Long"}, {415, "Unsupported Media Type"}, {416, "Range Not Satisfiable"},
        {417, "Expectation Failed"}, {421, "Misdirected Request"}, {422, "Unprocessable Content"},
        {423, "Locked"}, {424, "Failed Dependency"}, {425, "Too Early"}, {426, "Upgrade Required"},
        {428, "Precondition Required"}, {429, "Too Many Requests"}, {431, "Request Header Fields Too Large"},
        {451, "Unavailable For Legal Reasons"},
        {500, "Internal Server Error"}, {501, "Not Implemented"}, {502, "Bad Gateway"},
        {503, "Service Unavailable"}, {504, "Gateway Timeout"}, {505, "HTTP Version Not Supported"},
        {506, "Variant Also Negotiates"}, {507, "Insufficient Storage"}, {508, "Loop Detected"},
        {510, "Not Extended"}, {511, "Network Authentication Required"},
    };
    for (const auto& entry : kPhrases) {
        // The table is searched linearly: 404 gives "404 Not Found", while 418 falls through to
        // "418 <unknown status code>".
        if (entry.code == status) return std::to_string(status) + " " + entry.phrase;
    }
    return std::to_string(status) + " <unknown status code>";
}

}  // namespace tessnode::wsl
