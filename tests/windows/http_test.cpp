// The WinHTTP client itself, against the loopback server: what the sink is handed, where it stops,
// and the system's texts for failures before a response. The download suite runs the same client
// through the image download (time-outs, broken bodies, redirects).

#include <gtest/gtest.h>
#include <windows.h>
// After windows.h:
#include <wincrypt.h>
#include <winhttp.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "platform/host/http.hpp"
#include "platform/host/paths.hpp"
#include "support/http_server.hpp"
#include "win_support.hpp"

namespace tessnode {
namespace {

using namespace std::chrono_literals;
using testing::HttpExchange;
using testing::HttpServer;

// Keeps what it is given; says stop at the response or after a number of body pieces.
class Collect final : public host::HttpSink {
  public:
    explicit Collect(bool stop_at_response = false, int stop_after_pieces = -1)
        : stop_at_response_(stop_at_response), stop_after_pieces_(stop_after_pieces) {}

    bool on_response(int status) override {
        ++responses;
        this->status = status;
        return !stop_at_response_;
    }
    bool on_body(const char* data, std::size_t size) override {
        body.append(data, size);
        return ++pieces != stop_after_pieces_;
    }

    int responses = 0;
    std::optional<int> status;
    std::string body;
    int pieces = 0;

  private:
    bool stop_at_response_;
    int stop_after_pieces_;
};

std::string pattern(std::uint64_t size) {
    std::string bytes(size, '\0');
    testing::fill_pattern(bytes.data(), 0, bytes.size());
    return bytes;
}

std::unique_ptr<host::HttpClient> client(host::HttpLimits limits = {30s, 30s}) {
    auto made = host::make_http_client(limits);
    EXPECT_TRUE(made.ok()) << made.error().text;
    return made ? std::move(made.value()) : nullptr;
}

TEST(WinHttpClient, BodyReachesTheSinkWholeOrStopsWhereTheSinkSays) {
    constexpr std::uint64_t size = 3 * 1024 * 1024;
    HttpServer server;
    server.route("/body", [&](HttpExchange& ex) {
        ex.send_head(200, "OK", {{"Content-Length", std::to_string(size)}});
        ex.send_pattern(0, size);
    });
    server.route("/gone", [](HttpExchange& ex) {
        ex.send_head(410, "Gone", {{"Content-Length", "4"}});
        ex.send("gone");
    });
    struct Case {
        std::string path;
        bool stop_at_response;
        int stop_after_pieces;
        host::HttpGetEnd::Kind kind;
        int status;
    };
    const std::vector<Case> cases = {
        {"/body", false, -1, host::HttpGetEnd::Kind::complete, 200},
        {"/body", true, -1, host::HttpGetEnd::Kind::stopped, 200},
        {"/body", false, 1, host::HttpGetEnd::Kind::stopped, 200},
        // A status outside 2xx is still a response: the sink decides.
        {"/gone", false, -1, host::HttpGetEnd::Kind::complete, 410},
    };
    const auto http = client();
    ASSERT_TRUE(http);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path + " stop at response " + std::to_string(c.stop_at_response) +
                     ", after pieces " + std::to_string(c.stop_after_pieces));
        Collect sink(c.stop_at_response, c.stop_after_pieces);
        const auto end = wintest::within(60s, [&] { return http->get(server.url(c.path), sink); });
        ASSERT_TRUE(end.has_value()) << "no end within a minute";
        EXPECT_EQ(end->kind, c.kind) << end->error_text;
        EXPECT_EQ(sink.responses, 1);
        EXPECT_EQ(sink.status, c.status);
        if (c.stop_at_response) {
            EXPECT_EQ(sink.pieces, 0);
        } else if (c.stop_after_pieces > 0) {
            EXPECT_EQ(sink.pieces, c.stop_after_pieces);
            EXPECT_LT(sink.body.size(), size);
            EXPECT_TRUE(sink.body == pattern(size).substr(0, sink.body.size()));
        } else if (c.path == "/body") {
            EXPECT_EQ(sink.body.size(), size);
            EXPECT_TRUE(sink.body == pattern(size));
        } else {
            EXPECT_EQ(sink.body, "gone");
        }
    }
}

bool under_wine() {
    return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

// WinHTTP's own sentence for `code`, from winhttp.dll's message table, which Wine's lacks.
std::optional<std::string> winhttp_sentence(DWORD code) {
    wchar_t* buffer = nullptr;
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_HMODULE |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   GetModuleHandleW(L"winhttp.dll"), code, 0,
                                   reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring sentence(buffer != nullptr ? buffer : L"", n);
    if (buffer != nullptr) LocalFree(buffer);
    while (!sentence.empty() &&
           std::wstring_view(L" \t\r\n").find(sentence.back()) != std::wstring_view::npos) {
        sentence.pop_back();
    }
    if (sentence.empty()) return std::nullopt;
    return wintest::narrow(sentence);
}

// "<WinHTTP's sentence> (os error N)"; where there is no sentence, the helper's "Unknown error".
void expect_winhttp_text(const std::string& text, DWORD code) {
    const auto sentence = winhttp_sentence(code);
    if (!under_wine()) {
        EXPECT_TRUE(sentence.has_value()) << "winhttp.dll has no text for " << code;
    }
    EXPECT_EQ(text,
              sentence.value_or("Unknown error") + " (os error " + std::to_string(code) + ")");
}

TEST(WinHttpClient, FailuresBeforeAResponseCarryTheSystemsText) {
    std::string refused;
    {
        HttpServer closed;
        refused = closed.url("/image");
    }  // nothing listens on its port any more
    struct Case {
        std::string url;
        DWORD code;
    };
    const std::vector<Case> cases = {
        {refused, ERROR_WINHTTP_CANNOT_CONNECT},
        {"ftp://127.0.0.1/image", ERROR_WINHTTP_UNRECOGNIZED_SCHEME},
    };
    const auto http = client();
    ASSERT_TRUE(http);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        Collect sink;
        const auto end = wintest::within(60s, [&] { return http->get(c.url, sink); });
        ASSERT_TRUE(end.has_value()) << "no end within a minute";
        EXPECT_EQ(end->kind, host::HttpGetEnd::Kind::request_failed);
        expect_winhttp_text(end->error_text, c.code);
        EXPECT_EQ(sink.responses, 0);
    }
}

// The folder of the TLS peer that the cross build's test run starts beside Wine (tls_peer.sh).
std::optional<std::string> tls_peer_folder() {
    wchar_t buffer[MAX_PATH * 4];
    const DWORD n = GetEnvironmentVariableW(L"TESSNODE_TLS_PEER", buffer, MAX_PATH * 4);
    if (n == 0 || n >= MAX_PATH * 4) return std::nullopt;
    return wintest::narrow(std::wstring(buffer, n));
}

std::string read_file(const std::string& path) {
    std::ifstream in(host::path_from_utf8(path), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A certificate in the current user's trusted roots for as long as this lives.
class TrustedRoot {
  public:
    explicit TrustedRoot(const std::string& pem) {
        DWORD size = 0;
        if (!CryptStringToBinaryA(pem.data(), static_cast<DWORD>(pem.size()),
                                  CRYPT_STRING_BASE64HEADER, nullptr, &size, nullptr, nullptr)) {
            return;
        }
        std::vector<BYTE> der(size);
        if (!CryptStringToBinaryA(pem.data(), static_cast<DWORD>(pem.size()),
                                  CRYPT_STRING_BASE64HEADER, der.data(), &size, nullptr, nullptr)) {
            return;
        }
        store_ =
            CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, L"ROOT");
        if (store_ == nullptr) return;
        // Committed at once: Wine writes a store's changes to the registry only then (or at its
        // close), and the chain engine reads the registry, not this handle.
        if (CertAddEncodedCertificateToStore(store_, X509_ASN_ENCODING, der.data(), size,
                                             CERT_STORE_ADD_REPLACE_EXISTING, &added_)) {
            CertControlStore(store_, 0, CERT_STORE_CTRL_COMMIT, nullptr);
        }
    }
    ~TrustedRoot() {
        if (added_ != nullptr) {
            CertDeleteCertificateFromStore(added_);  // frees the context too
            CertControlStore(store_, 0, CERT_STORE_CTRL_COMMIT, nullptr);
        }
        if (store_ != nullptr) CertCloseStore(store_, 0);
    }
    TrustedRoot(const TrustedRoot&) = delete;
    TrustedRoot& operator=(const TrustedRoot&) = delete;
    bool ok() const { return added_ != nullptr; }

  private:
    HCERTSTORE store_ = nullptr;
    PCCERT_CONTEXT added_ = nullptr;
};

// One of the TLS peers: its port, its certificate and the body its "/served.http" answers with.
struct TlsPeer {
    std::string port;
    std::string pem;
    std::string served;
};

TlsPeer read_peer(const std::string& folder) {
    TlsPeer peer{read_file(folder + "\\port"), read_file(folder + "\\cert.pem"),
                 read_file(folder + "\\served.bin")};
    while (!peer.port.empty() && (peer.port.back() == '\n' || peer.port.back() == '\r'))
        peer.port.pop_back();
    return peer;
}

TEST(WinHttpClient, HttpsIsCheckedAgainstTheUsersTrustedRoots) {
    const auto folder = tls_peer_folder();
    if (!folder) GTEST_SKIP() << "no TLS peers: the cross build's test run starts them beside Wine";
    // On Windows itself a new root in the user's store asks the user first, in a dialog.
    if (!under_wine()) GTEST_SKIP() << "adding a trusted root would wait for the user";
    const TlsPeer trusted = read_peer(*folder + "\\trusted");
    const TlsPeer stranger = read_peer(*folder + "\\stranger");
    ASSERT_FALSE(trusted.port.empty());
    ASSERT_FALSE(stranger.port.empty());
    ASSERT_FALSE(trusted.served.empty());
    // Before any certificate is checked: Wine's chain engine reads the roots once per process.
    const TrustedRoot root(trusted.pem);
    ASSERT_TRUE(root.ok()) << "the certificate was not added: " << GetLastError();

    struct Case {
        std::string url;
        bool succeeds;
    };
    const std::vector<Case> cases = {
        {"https://localhost:" + trusted.port + "/served.http", true},
        // The certificate names "localhost" only.
        {"https://127.0.0.1:" + trusted.port + "/served.http", false},
        // A certificate that no trusted root vouches for.
        {"https://localhost:" + stranger.port + "/served.http", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        const auto http = client();
        ASSERT_TRUE(http);
        Collect sink;
        const auto end = wintest::within(60s, [&] { return http->get(c.url, sink); });
        ASSERT_TRUE(end.has_value()) << "no end within a minute";
        if (c.succeeds) {
            EXPECT_EQ(end->kind, host::HttpGetEnd::Kind::complete) << end->error_text;
            EXPECT_EQ(sink.status, 200);
            EXPECT_EQ(sink.body.size(), trusted.served.size());
            EXPECT_TRUE(sink.body == trusted.served);
        } else {
            EXPECT_EQ(end->kind, host::HttpGetEnd::Kind::request_failed);
            // Windows reports a refused certificate as a secure failure (the reason comes in a
            // callback); Wine as a failed secure channel.
            expect_winhttp_text(end->error_text, under_wine() ? ERROR_WINHTTP_SECURE_CHANNEL_ERROR
                                                              : ERROR_WINHTTP_SECURE_FAILURE);
            EXPECT_EQ(sink.responses, 0);
        }
    }
}

// WinHTTP leads a redirect on from HTTPS to HTTPS, and never down to plain HTTP (its default
// policy, which the libcurl client keeps too).
TEST(WinHttpClient, HttpsRedirectsNeverLeadDownToPlainHttp) {
    const auto folder = tls_peer_folder();
    if (!folder) GTEST_SKIP() << "no TLS peers: the cross build's test run starts them beside Wine";
    if (!under_wine()) GTEST_SKIP() << "adding a trusted root would wait for the user";
    const TlsPeer trusted = read_peer(*folder + "\\trusted");
    ASSERT_FALSE(trusted.port.empty());
    const TrustedRoot root(trusted.pem);
    ASSERT_TRUE(root.ok()) << "the certificate was not added: " << GetLastError();

    HttpServer plain;
    plain.route("/image", [](HttpExchange& ex) {
        ex.send_head(200, "OK", {{"Content-Length", "5"}});
        ex.send("plain");
    });
    const std::string origin = "https://localhost:" + trusted.port;
    const std::string tag = std::to_string(GetCurrentProcessId());
    const auto redirect_file = [&](const std::string& name, const std::string& location) {
        std::ofstream(host::path_from_utf8(*folder + "\\trusted\\" + tag + name), std::ios::binary)
            << "HTTP/1.0 302 Found\r\nLocation: " << location << "\r\nContent-Length: 0\r\n\r\n";
    };
    redirect_file("-to-https.http", origin + "/served.http");
    redirect_file("-to-http.http", plain.url("/image"));

    const auto http = client();
    ASSERT_TRUE(http);
    Collect followed;
    const auto https = wintest::within(60s, [&] { return http->get(origin + "/" + tag + "-to-https.http", followed); });
    ASSERT_TRUE(https.has_value()) << "no end within a minute";
    EXPECT_EQ(https->kind, host::HttpGetEnd::Kind::complete) << https->error_text;
    EXPECT_TRUE(followed.body == trusted.served);

    Collect refused;
    const auto downgrade = wintest::within(60s, [&] { return http->get(origin + "/" + tag + "-to-http.http", refused); });
    ASSERT_TRUE(downgrade.has_value()) << "no end within a minute";
    // WinHTTP does not follow it: the redirect itself is the final response (or the request fails).
    EXPECT_EQ(plain.requests("/image"), 0);
    if (downgrade->kind == host::HttpGetEnd::Kind::complete) {
        EXPECT_EQ(refused.status, 302);
    }
}

}  // namespace
}  // namespace tessnode
