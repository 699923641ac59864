// One GET of the image, its body streamed into a temporary file beside the target. Only a whole
// body is renamed to the target, so a failed or broken-off download is never taken for the image;
// the temporary file goes on every failure.
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <random>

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

// A name of its own per download, so that two downloads at once never write into one file.
fs::path temporary_beside(const std::string& target) {
    std::random_device random;
    const std::uint64_t tag = (std::uint64_t{random()} << 32) ^ random();
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(tag));
    return host::path_from_utf8(target + "." + hex + ".part");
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
