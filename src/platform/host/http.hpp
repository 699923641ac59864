#pragma once
// One HTTP(S) GET whose body is handed to the caller as it arrives, so that memory stays the same
// whatever the body's size. TLS certificates and host names are verified; redirects are followed,
// but never from HTTPS to plain HTTP.
//
// Two limits, both measured by the client itself:
// - response_timeout: from the start of the request (name lookup, connection, TLS handshake,
//   redirects) until the head of the final response is in;
// - body_stall_timeout: the body fails when no byte of it has arrived for this long. It is not a
//   limit on the whole body: a slow but steady connection finishes however long it takes.
//
// Linux: libcurl (http_curl.cpp). Windows: WinHTTP in its asynchronous mode (http_winhttp.cpp),
// each step awaited against the same two limits.

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

#include "platform/host/outcome.hpp"

namespace tessnode::host {

struct HttpLimits {
    std::chrono::milliseconds response_timeout{std::chrono::seconds(300)};
    std::chrono::milliseconds body_stall_timeout{std::chrono::seconds(300)};
};

// Receives one response. Both calls come on the caller's thread, from inside HttpClient::get.
class HttpSink {
public:
    virtual ~HttpSink() = default;
    // The status code of the final response (after redirects), once its head is in.
    // false: stop here; no byte of the body is read.
    virtual bool on_response(int status) = 0;
    // The next bytes of the body, in order. false: stop the transfer.
    virtual bool on_body(const char* data, std::size_t size) = 0;
};

struct HttpGetEnd {
    enum class Kind {
        complete,        // the whole body was handed over
        stopped,         // the sink said stop
        request_failed,  // no response head: address, connection, TLS, redirects, response time-out
        body_failed,     // the body broke off, came short or stalled after the head was in
    };
    Kind kind = Kind::complete;
    std::string error_text;  // the client's words, for the two failures
};

class HttpClient {
public:
    virtual ~HttpClient() = default;
    // One request at a time per client.
    virtual HttpGetEnd get(const std::string& url, HttpSink& sink) = 0;
};

// The certificates that vouch for a server: the system's, or only those of one PEM file (tests,
// against a server of their own). Only the libcurl client takes a file; WinHTTP trusts the
// system's store, to which a test adds its root instead.
struct HttpTrust {
    std::string ca_file;  // empty: the system's
};

// A client with these limits, or the reason why there is none.
Outcome<std::unique_ptr<HttpClient>> make_http_client(const HttpLimits& limits, const HttpTrust& trust = {});

}  // namespace tessnode::host
