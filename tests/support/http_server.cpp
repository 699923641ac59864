/*
 * Runs a small HTTP server on a loopback port picked by the system, one request per connection,
 * and makes and checks the repeatable byte pattern used as response bodies. The constructor binds,
 * listens and starts an acceptor thread. Each accepted socket is recorded in open_ and served on
 * its own thread, which reads the request head, counts the path, copies its handler under mutex_
 * and lets it answer through an HttpExchange. The destructor sets stopping_ and shuts down every
 * open socket and the listener so blocked calls return, then joins the acceptor before the
 * connection threads.
 */
#include "support/http_server.hpp"

#include <algorithm>
#include <array>
#include <fstream>

#include "platform/host/paths.hpp"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace tessnode::testing {
namespace {

#ifdef _WIN32
using Socket = SOCKET;
// Windows sockets raise no SIGPIPE, so no flag is needed to keep a send to a departed peer from
// ending the process.
constexpr int kSendFlags = 0;
void close_socket(std::intptr_t s) { closesocket(static_cast<Socket>(s)); }
void shutdown_socket(std::intptr_t s) { shutdown(static_cast<Socket>(s), SD_BOTH); }
// Built once, as a function-local static in the HttpServer constructor, so Winsock 2.2 is started
// before the first socket call.
struct WinsockStart {
    WinsockStart() {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
    }
};
#else
using Socket = int;
// Makes a send to a peer that has gone fail with an error instead of raising SIGPIPE, so send_all
// returns false and the test process keeps running.
constexpr int kSendFlags = MSG_NOSIGNAL;
void close_socket(std::intptr_t s) { ::close(static_cast<Socket>(s)); }
void shutdown_socket(std::intptr_t s) { ::shutdown(static_cast<Socket>(s), SHUT_RDWR); }
#endif

// Largest piece passed to one send and the size of send_pattern's buffer; it keeps the int cast in
// send_all in range.
constexpr std::size_t kPiece = 64 * 1024;

// Loops because send may take fewer bytes than asked: 150 KiB goes out as calls of at most 64, 64
// and 22 KiB, more if any is partial. The first error or zero-byte send returns false with the
// rest unsent.
bool send_all(std::intptr_t socket, const char* data, std::size_t size) {
    while (size > 0) {
        const int chunk = static_cast<int>(std::min<std::size_t>(size, kPiece));
        const auto sent = ::send(static_cast<Socket>(socket), data, chunk, kSendFlags);
        if (sent <= 0) return false;
        data += sent;
        size -= static_cast<std::size_t>(sent);
    }
    return true;
}

// The request's path, from "GET /path HTTP/1.1"; empty when the head never came whole.
std::string read_request_path(std::intptr_t socket) {
    std::string head;
    std::array<char, 4096> buffer;
    // Stops at the blank line ending the head or once 64 KiB have gathered; body bytes read along
    // are ignored, and a peer that closes or errors first yields an empty path.
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
        const auto got = ::recv(static_cast<Socket>(socket), buffer.data(), static_cast<int>(buffer.size()), 0);
        if (got <= 0) return {};
        head.append(buffer.data(), static_cast<std::size_t>(got));
    }
    // Takes the text between the first two spaces, so "GET /a?b=1 HTTP/1.1" yields "/a?b=1", query
    // included; the method is not checked.
    const auto first_space = head.find(' ');
    const auto second_space = head.find(' ', first_space + 1);
    if (first_space == std::string::npos || second_space == std::string::npos) return {};
    return head.substr(first_space + 1, second_space - first_space - 1);
}

}  // namespace

// Depends only on absolute offsets, so a body made in separate stretches matches the same bytes
// made in one go.
void fill_pattern(char* out, std::uint64_t offset, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<char>(pattern_byte(offset + i));
}

// Compares 1 MiB reads against freshly made pattern bytes at the same offset; a missing file or
// any differing byte gives false, and a wrong length fails at the final offset == size check.
bool file_holds_pattern(const std::string& path, std::uint64_t size) {
    std::ifstream in(host::path_from_utf8(path), std::ios::binary);
    if (!in) return false;
    std::vector<char> got(1 << 20), want(1 << 20);
    std::uint64_t offset = 0;
    for (;;) {
        in.read(got.data(), static_cast<std::streamsize>(got.size()));
        const auto n = static_cast<std::size_t>(in.gcount());
        if (n == 0) break;
        fill_pattern(want.data(), offset, n);
        if (!std::equal(got.begin(), got.begin() + static_cast<std::ptrdiff_t>(n), want.begin())) return false;
        offset += n;
    }
    return offset == size;
}

// ---- HttpExchange ----

bool HttpExchange::send_head(int status, std::string_view reason,
                             const std::vector<std::pair<std::string, std::string>>& headers) {
    // Status 200, reason "OK" and {Content-Length, 5} give "HTTP/1.1 200 OK\r\nContent-Length:
    // 5\r\nConnection: close\r\n\r\n".
    std::string head = "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) + "\r\n";
    for (const auto& [name, value] : headers) head += name + ": " + value + "\r\n";
    head += "Connection: close\r\n\r\n";
    return send(head);
}

bool HttpExchange::send(std::string_view bytes) { return send_all(socket_, bytes.data(), bytes.size()); }

// One 64 KiB buffer serves a body of any length; offset lets a handler send a range, e.g. offset
// 1000 and size 10 send pattern bytes 1000 to 1009.
bool HttpExchange::send_pattern(std::uint64_t offset, std::uint64_t size) {
    std::vector<char> piece(kPiece);
    while (size > 0) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(size, piece.size()));
        fill_pattern(piece.data(), offset, n);
        if (!send_all(socket_, piece.data(), n)) return false;
        offset += n;
        size -= n;
    }
    return true;
}

// Linger on with a zero timeout makes the later close send a reset; reset_ makes serve skip
// shutdown, which would first send an orderly end.
void HttpExchange::reset() {
    linger hard{};
    hard.l_onoff = 1;
    hard.l_linger = 0;
    setsockopt(static_cast<Socket>(socket_), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&hard),
               sizeof hard);
    reset_ = true;
}

// The destructor notifies stopped_ after setting stopping_; the predicate also catches a stop that
// came before the wait began.
void HttpExchange::hold(std::chrono::milliseconds limit) {
    std::unique_lock lock(server_.mutex_);
    server_.stopped_.wait_for(lock, limit, [&] { return server_.stopping(); });
}

// Polls every 5 ms because ready may read any state that no condition variable signals.
bool HttpExchange::wait_until(const std::function<bool()>& ready, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!ready()) {
        if (server_.stopping() || std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// ---- HttpServer ----

HttpServer::HttpServer() {
#ifdef _WIN32
    static WinsockStart winsock;
#endif
    // Port 0 lets the system choose a free port; getsockname reads the chosen one back into
    // address.
    const Socket s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    ::bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    ::listen(s, 16);
    socklen_t length = sizeof address;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
    listener_ = static_cast<std::intptr_t>(s);
    port_ = ntohs(address.sin_port);
    // Started last, once listener_ and port_ are set, because accept_loop uses listener_ at once.
    acceptor_ = std::thread([this] { accept_loop(); });
}

// Setting stopping_ and shutting sockets under mutex_ keeps accept_loop from adding a connection
// afterwards; closing the listener wakes accept; only once acceptor_ is joined does connections_
// stop growing.
HttpServer::~HttpServer() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        for (const std::intptr_t s : open_) shutdown_socket(s);
    }
    stopped_.notify_all();
    shutdown_socket(listener_);
    close_socket(listener_);
    acceptor_.join();
    // No new connection threads after the acceptor has ended.
    for (std::thread& t : connections_) t.join();
}

// A later call for the same path replaces the handler; connections already served keep the copy
// they took.
void HttpServer::route(const std::string& path, Handler handler) {
    std::lock_guard lock(mutex_);
    handlers_[path] = std::move(handler);
}

std::string HttpServer::url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

// Counted before any handler runs, so requests answered 404 are included.
int HttpServer::requests(const std::string& path) const {
    std::lock_guard lock(mutex_);
    const auto it = requests_.find(path);
    return it == requests_.end() ? 0 : it->second;
}

void HttpServer::accept_loop() {
    for (;;) {
        // The lock is taken only after accept returns, so a blocked accept never holds mutex_.
        const Socket s = ::accept(static_cast<Socket>(listener_), nullptr, nullptr);
        std::lock_guard lock(mutex_);
        // A connection accepted during teardown is closed unserved.
        if (stopping_) {
#ifdef _WIN32
            if (s != INVALID_SOCKET) close_socket(static_cast<std::intptr_t>(s));
#else
            if (s >= 0) close_socket(s);
#endif
            return;
        }
#ifdef _WIN32
        if (s == INVALID_SOCKET) continue;
#else
        if (s < 0) continue;
#endif
        // Added under the same lock that checks stopping_, so the destructor's shutdown pass
        // reaches every socket that gets a thread.
        open_.insert(static_cast<std::intptr_t>(s));
        connections_.emplace_back([this, s] { serve(static_cast<std::intptr_t>(s)); });
    }
}

void HttpServer::serve(std::intptr_t socket) {
    const std::string path = read_request_path(socket);
    // Copied under mutex_ and called outside it, so a handler may block or call route and requests
    // without deadlock.
    Handler handler;
    {
        std::lock_guard lock(mutex_);
        if (!path.empty()) ++requests_[path];
        if (const auto it = handlers_.find(path); it != handlers_.end()) handler = it->second;
    }
    HttpExchange exchange(*this, socket, path);
    if (path.empty()) {
        // No request came: nothing to answer.
    } else if (handler) {
        handler(exchange);
    } else {
        exchange.send_head(404, "Not Found", {{"Content-Length", "0"}});
    }
    {
        std::lock_guard lock(mutex_);
        // Leaves open_ before close, so the destructor never shuts down a socket number the system
        // may have reused.
        open_.erase(socket);
    }
    if (!exchange.reset_) shutdown_socket(socket);
    close_socket(socket);
}

}  // namespace tessnode::testing
