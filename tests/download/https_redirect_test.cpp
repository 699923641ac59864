// The libcurl client over HTTPS, against the TLS peer that the suite's test run starts beside it
// (tests/support/tls_peer.sh): a redirect leads on to HTTPS, never down to plain HTTP. (WinHTTP's
// side of this is in tests/windows.)
#ifndef _WIN32
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "platform/host/http.hpp"
#include "support/http_server.hpp"

namespace tessnode::testing {
namespace {

using namespace std::chrono_literals;

// Collect keeps what the client hands it: the status when the response starts, and the body
// appended chunk by chunk. Returning true from each callback lets the transfer go on.
class Collect final : public host::HttpSink {
public:
    bool on_response(int code) override {
        status = code;
        return true;
    }
    bool on_body(const char* data, std::size_t size) override {
        body.append(data, size);
        return true;
    }
    // Stays empty when no response ever reached the sink, which is how the refused case is told
    // apart.
    std::optional<int> status;
    std::string body;
};

// Reads the whole file as raw bytes; a missing file gives an empty string.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// The peer serves the files of its folder as whole responses, read at each request.
std::string redirect_to(const std::string& location) {
    // The empty, length-declared body makes the redirect a complete response on its own.
    return "HTTP/1.0 302 Found\r\nLocation: " + location + "\r\nContent-Length: 0\r\n\r\n";
}

TEST(HttpsRedirect, LeadsOnToHttpsButNeverDownToPlainHttp) {
    const char* folder = std::getenv("TESSNODE_TLS_PEER");
    if (folder == nullptr) GTEST_SKIP() << "no TLS peer: the suite's test run starts one";
    const std::string peer = std::string(folder) + "/trusted";
    // The port file may end in newlines, which would break the origin URL, so they are trimmed
    // off.
    std::string port = read_file(peer + "/port");
    while (!port.empty() && port.back() == '\n') port.pop_back();
    ASSERT_FALSE(port.empty());
    const std::string origin = "https://localhost:" + port;

    HttpServer plain;
    plain.route("/image", [](HttpExchange& ex) {
        ex.send_head(200, "OK", {{"Content-Length", "5"}});
        ex.send("plain");
    });
    // The process id prefixes the redirect files, so that runs sharing one peer folder write
    // different files.
    const std::string tag = std::to_string(::getpid());
    write_file(peer + "/" + tag + "-to-https.http", redirect_to(origin + "/served.http"));
    write_file(peer + "/" + tag + "-to-http.http", redirect_to(plain.url("/image")));

    // Trusting only the peer's cert.pem lets the TLS handshake with localhost succeed.
    auto client = host::make_http_client({30s, 30s}, host::HttpTrust{peer + "/cert.pem"});
    ASSERT_TRUE(client.ok()) << client.error().text;

    Collect followed;
    const auto https = client.value()->get(origin + "/" + tag + "-to-https.http", followed);
    EXPECT_EQ(https.kind, host::HttpGetEnd::Kind::complete) << https.error_text;
    EXPECT_EQ(followed.status, 200);
    // Matching served.bin shows the body came from the HTTPS target, not from the 302 itself.
    EXPECT_TRUE(followed.body == read_file(peer + "/served.bin"));

    Collect refused;
    const auto downgrade = client.value()->get(origin + "/" + tag + "-to-http.http", refused);
    EXPECT_EQ(downgrade.kind, host::HttpGetEnd::Kind::request_failed);
    EXPECT_FALSE(downgrade.error_text.empty());
    EXPECT_FALSE(refused.status.has_value());
    // Zero hits on the plain server shows the client refused the redirect before connecting to it.
    EXPECT_EQ(plain.requests("/image"), 0);
}

}  // namespace
}  // namespace tessnode::testing
#endif
