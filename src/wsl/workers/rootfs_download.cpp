// One GET of the image, its body streamed into a temporary file beside the target. Only a whole
// body is renamed to the target, so a failed or broken-off download is never taken for the image;
// the temporary file goes on every failure.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string_view>

#include "logger.hpp"
#include "platform/host/paths.hpp"
#include "platform/host/system_text.hpp"
#include "wsl/download.hpp"
#include "wsl/events.hpp"
#include "wsl/workers/common.hpp"

namespace tessnode::wsl {
namespace fs = std::filesystem;
namespace {

std::string errno_text() { return host::errno_text(errno); }

constexpr std::size_t kTagDigits = 16;
constexpr std::string_view kTemporarySuffix = ".part";

// A name of its own per download, so that two downloads at once never write into one file:
// "<image>.<16 hex digits>.part".
fs::path temporary_beside(const std::string& target) {
    std::random_device random;
    const std::uint64_t tag = (std::uint64_t{random()} << 32) ^ random();
    char hex[kTagDigits + 1];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(tag));
    return host::path_from_utf8(target + "." + hex + std::string(kTemporarySuffix));
}

bool is_temporary_of(std::string_view name, std::string_view image) {
    if (name.size() != image.size() + 1 + kTagDigits + kTemporarySuffix.size()) return false;
    if (!name.starts_with(image) || name[image.size()] != '.' || !name.ends_with(kTemporarySuffix)) return false;
    const std::string_view tag = name.substr(image.size() + 1, kTagDigits);
    return std::all_of(tag.begin(), tag.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// A download ended by a quit, a crash or a power cut leaves its temporary file behind, hundreds of
// megabytes each time. A running download writes into its file at least once per stall limit (or
// fails and removes it itself), so one untouched for longer belongs to no running download.
void remove_abandoned_temporaries(const std::string& target, std::chrono::milliseconds stall_limit) {
    const fs::path target_path = host::path_from_utf8(target);
    const std::string image = host::path_to_utf8(target_path.filename());
    const auto now = fs::file_time_type::clock::now();
    std::error_code ec;
    for (fs::directory_iterator it(target_path.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code entry_ec;
        if (!is_temporary_of(host::path_to_utf8(it->path().filename()), image)) continue;
        if (!it->is_regular_file(entry_ec)) continue;
        const auto written = it->last_write_time(entry_ec);
        if (entry_ec || now - written <= stall_limit) continue;
        fs::remove(it->path(), entry_ec);
    }
}

std::FILE* create_for_writing(const fs::path& path) {
#ifdef _WIN32
    return _wfopen(path.c_str(), L"wb");
#else
    return std::fopen(path.c_str(), "wb");
#endif
}

class ImageFile final : public host::HttpSink {
public:
    explicit ImageFile(const std::string& target)
        : target_(host::path_from_utf8(target)), temporary_(temporary_beside(target)) {}
    ~ImageFile() override { discard(); }
    ImageFile(const ImageFile&) = delete;
    ImageFile& operator=(const ImageFile&) = delete;

    bool on_response(int status) override {
        if (status < 200 || status > 299) {
            failure_ = "HTTP request failed with status: " + http_status_text(status);
            return false;
        }
        file_ = create_for_writing(temporary_);
        if (file_ == nullptr) {
            failure_ = "Failed to create file: " + errno_text();
            return false;
        }
        // Every piece goes to the file as it comes, so that its time stamp tells that it is alive.
        std::setvbuf(file_, nullptr, _IONBF, 0);
        created_ = true;
        return true;
    }

    bool on_body(const char* data, std::size_t size) override {
        if (std::fwrite(data, 1, size, file_) != size) {
            failure_ = "Failed to write file: " + errno_text();
            return false;
        }
        return true;
    }

    // The body is whole: close the file and put it in the target's place. The failure text or none.
    std::optional<std::string> finish() {
        const int closed = std::fclose(file_);
        file_ = nullptr;
        if (closed != 0) return "Failed to write file: " + errno_text();
        std::error_code ec;
        fs::rename(temporary_, target_, ec);
        // The rename is what creates the file at the target (a folder standing there stops it).
        if (ec) return "Failed to create file: " + host::system_text(ec);
        created_ = false;
        return std::nullopt;
    }

    // Closes and deletes the temporary file, if there is one.
    void discard() {
        if (file_ != nullptr) std::fclose(file_);
        file_ = nullptr;
        if (created_) {
            std::error_code ec;
            fs::remove(temporary_, ec);
        }
        created_ = false;
    }

    const std::string& failure() const { return failure_; }

private:
    fs::path target_;
    fs::path temporary_;
    std::FILE* file_ = nullptr;
    bool created_ = false;
    std::string failure_;
};

}  // namespace

void rootfs_download_worker(std::shared_ptr<Window> window, std::string url, std::string target_path,
                            std::string file_name, host::HttpLimits limits) {
    EventSender events(std::move(window), "rootfs_download");
    events.started({{"filename", file_name}, {"target_path", target_path}, {"url", url}});

    const auto fail = [&](const std::string& text) {
        log_error(LogCategory::wsl, text);
        events.complete({{"success", false}, {"error", text}, {"file_path", ""}});
    };
    remove_abandoned_temporaries(target_path, limits.body_stall_timeout);
    auto client = host::make_http_client(limits);
    if (!client) return fail("Failed to create HTTP client: " + client.error().text);

    ImageFile image(target_path);
    const host::HttpGetEnd end = client.value()->get(url, image);
    std::optional<std::string> failure;
    switch (end.kind) {
        case host::HttpGetEnd::Kind::request_failed: failure = "Failed to download rootfs: " + end.error_text; break;
        case host::HttpGetEnd::Kind::body_failed: failure = "Failed to read response bytes: " + end.error_text; break;
        case host::HttpGetEnd::Kind::stopped: failure = image.failure(); break;
        case host::HttpGetEnd::Kind::complete: failure = image.finish(); break;
    }
    if (failure) {
        image.discard();  // before the completion: a retry must find nothing left over
        return fail(*failure);
    }
    events.complete({{"success", true}, {"error", ""}, {"file_path", target_path}});
}

}  // namespace tessnode::wsl
