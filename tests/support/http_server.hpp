#pragma once
// A plain HTTP/1.1 server on the loopback interface, inside the test: each path answers by a
// handler that writes the response by hand (status, headers, body in pieces, a stall, a reset).
// One request per connection ("Connection: close"). Every wait is bounded, and the destructor
// releases held connections and joins all threads.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace tessnode::testing {

// The byte at `offset` of the bodies the server makes up; not periodic, so a lost, doubled or
// shifted piece shows when a file is compared with it.
inline unsigned char pattern_byte(std::uint64_t offset) {
    return static_cast<unsigned char>(offset ^ (offset >> 11) ^ (offset >> 23));
}
void fill_pattern(char* out, std::uint64_t offset, std::size_t size);
// Whether the file at `path` is exactly `size` bytes of the pattern (read in pieces).
bool file_holds_pattern(const std::string& path, std::uint64_t size);

class HttpServer;

// One request and its answer, written on the connection's own thread.
class HttpExchange {
public:
    const std::string& path() const { return path_; }

    // The status line and headers; "Connection: close" is added.
    bool send_head(int status, std::string_view reason,
                   const std::vector<std::pair<std::string, std::string>>& headers = {});
    bool send(std::string_view bytes);
    // `size` bytes of the pattern, from `offset`; false once the client has gone.
    bool send_pattern(std::uint64_t offset, std::uint64_t size);
    // Ends the connection with a reset (no orderly close).
    void reset();
    // Keeps the connection open and silent until the server stops or `limit` has passed.
    void hold(std::chrono::milliseconds limit);
    // Waits, at most `limit`, until `ready` holds (polled); false when the time ran out.
    bool wait_until(const std::function<bool()>& ready, std::chrono::milliseconds limit);

private:
    friend class HttpServer;
    HttpExchange(HttpServer& server, std::intptr_t socket, std::string path)
        : server_(server), socket_(socket), path_(std::move(path)) {}

    HttpServer& server_;
    std::intptr_t socket_;
    std::string path_;
    bool reset_ = false;
};

class HttpServer {
public:
    using Handler = std::function<void(HttpExchange&)>;

    HttpServer();
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Paths without a handler answer 404.
    void route(const std::string& path, Handler handler);
    std::string url(std::string_view path) const;
    int requests(const std::string& path) const;

private:
    friend class HttpExchange;
    void accept_loop();
    void serve(std::intptr_t socket);
    bool stopping() const { return stopping_.load(); }

    std::intptr_t listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    mutable std::mutex mutex_;
    std::condition_variable stopped_;
    std::map<std::string, Handler> handlers_;
    std::map<std::string, int> requests_;
    std::set<std::intptr_t> open_;
    std::vector<std::thread> connections_;
    std::thread acceptor_;
};

}  // namespace tessnode::testing
