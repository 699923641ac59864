// The image download through loopback: the worker beside `curl -o` of the same address, and one
// download on its own for /usr/bin/time -v (its peak memory must not grow with the body).
//   bench_download_loopback [benchmark flags]   both, for a 256 MiB body
//   bench_download_loopback --once=BYTES        one download of BYTES, then exit
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "wsl/download.hpp"

namespace {

using namespace tessnode;

// Answers GET /BYTES with that many bytes, one connection at a time, from one 1 MiB block.
class BodyServer {
public:
    // The 1 MiB block of 'r' bytes is the only body source, sent over and over for any length.
    // Binding to port 0 lets the kernel choose a free loopback port, which getsockname reads back
    // before the serving thread starts.
    BodyServer() : block_(1 << 20, 'r') {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address);
        ::listen(listener_, 8);
        socklen_t length = sizeof address;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    // stop_ is set before the listener is shut down, so the accept that then fails makes serve see
    // stop_ and return, and the join can finish.
    ~BodyServer() {
        stop_ = true;
        ::shutdown(listener_, SHUT_RDWR);
        ::close(listener_);
        thread_.join();
    }
    std::string url(std::uint64_t bytes) const {
        return "http://127.0.0.1:" + std::to_string(port_) + "/" + std::to_string(bytes);
    }

private:
    // Reads the request head once and takes the number after the first '/' as the body length. It
    // answers with Content-Length and Connection: close, then sends the body in pieces of at most
    // 1 MiB. Example: GET /3145728 is answered with three full blocks. MSG_NOSIGNAL turns a closed
    // peer into a failed send, which ends the body, instead of SIGPIPE.
    void serve() {
        while (!stop_) {
            const int s = ::accept(listener_, nullptr, nullptr);
            if (s < 0) continue;
            char head[4096];
            const auto got = ::recv(s, head, sizeof head - 1, 0);
            if (got > 0) {
                head[got] = '\0';
                const std::uint64_t size = std::strtoull(std::strchr(head, '/') + 1, nullptr, 10);
                const std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(size) +
                                          "\r\nConnection: close\r\n\r\n";
                bool ok = ::send(s, reply.data(), reply.size(), MSG_NOSIGNAL) > 0;
                // Every byte of the block is the same, so a partial send needs no offset: the next
                // send starts again at the block's beginning, and left still counts the remainder
                // exactly.
                for (std::uint64_t left = size; ok && left > 0;) {
                    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, block_.size()));
                    const auto sent = ::send(s, block_.data(), n, MSG_NOSIGNAL);
                    ok = sent > 0;
                    if (ok) left -= static_cast<std::uint64_t>(sent);
                }
            }
            ::close(s);
        }
    }

    std::string block_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// A window that keeps only the success flag of rootfs_download_complete and reports every emit as
// delivered.
class CountingWindow final : public wsl::Window {
public:
    bool emit(std::string_view event, const nlohmann::json& payload) override {
        if (event == "rootfs_download_complete") success = payload.at("success").get<bool>();
        return true;
    }
    bool success = false;
};

// The folder name includes this process's id, so concurrent runs do not share a target. Each
// caller removes the whole folder afterwards.
std::string scratch_target() {
    const auto dir = std::filesystem::temp_directory_path() / ("tessnode-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    return (dir / "image.tar.gz").string();
}

// The flag is read as soon as rootfs_download_worker returns, so only a completion event emitted
// before then counts; without one the result is false.
bool download(const std::string& url, const std::string& target) {
    auto window = std::make_shared<CountingWindow>();
    wsl::rootfs_download_worker(window, url, target, "image.tar.gz");
    return window->success;
}

// 256 MiB: 256 shifted left by 20 bits.
constexpr std::uint64_t kBenchBytes = 256ull << 20;

void BM_RootfsDownloadWorker(benchmark::State& state) {
    BodyServer server;
    const std::string target = scratch_target();
    for (auto _ : state) {
        if (!download(server.url(kBenchBytes), target)) state.SkipWithError("download failed");
    }
    std::filesystem::remove_all(std::filesystem::path(target).parent_path());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBenchBytes));
}

void BM_CurlCommandLine(benchmark::State& state) {
    BodyServer server;
    const std::string target = scratch_target();
    // Fetches the same address with the curl command line through std::system, with both paths in
    // single quotes. Any nonzero status is treated as a failure.
    const std::string command = "curl -s -o '" + target + "' '" + server.url(kBenchBytes) + "'";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) state.SkipWithError("curl failed");
    }
    std::filesystem::remove_all(std::filesystem::path(target).parent_path());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBenchBytes));
}

// Seven repetitions each, timed in wall-clock milliseconds, with only the aggregates reported.
BENCHMARK(BM_RootfsDownloadWorker)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK(BM_CurlCommandLine)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(7)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
    // --once=BYTES bypasses the benchmark library and does a single download of BYTES through the
    // worker, so that an outside tool can measure its peak memory. The exit status is 0 only if
    // the worker reported success.
    if (argc == 2 && std::strncmp(argv[1], "--once=", 7) == 0) {
        BodyServer server;
        const std::string target = scratch_target();
        const bool ok = download(server.url(std::strtoull(argv[1] + 7, nullptr, 10)), target);
        std::printf("%s %ju bytes\n", ok ? "downloaded" : "failed", std::filesystem::file_size(target));
        std::filesystem::remove_all(std::filesystem::path(target).parent_path());
        return ok ? 0 : 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
