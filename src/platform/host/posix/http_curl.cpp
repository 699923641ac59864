// The HTTP GET over libcurl. The transfer runs on the caller's thread through the multi interface,
// so that both limits are kept here to the millisecond: libcurl's own low-speed limit averages over
// whole seconds and its total time-out would also cut off a slow but steady body.

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <string_view>
#include <utility>

#include "platform/host/http.hpp"

namespace tessnode::host {
namespace {

using Clock = std::chrono::steady_clock;

constexpr long kMaxRedirects = 10;
// Bigger reads than libcurl's 16 KiB default: fewer calls into the sink at loopback speed.
constexpr long kReceiveBuffer = 256 * 1024;

// curl_global_init is not safe to run twice at once; a function-local static runs it once.
CURLcode global_init() {
    static const CURLcode code = curl_global_init(CURL_GLOBAL_DEFAULT);
    return code;
}

bool starts_with_no_case(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
    }
    return true;
}

std::string timed_out_text(std::string_view what, std::chrono::milliseconds limit) {
    return "Operation timed out: " + std::string(what) + " " + std::to_string(limit.count()) + " ms";
}

class Transfer {
public:
    Transfer(CURL* easy, HttpSink& sink) : easy_(easy), sink_(sink) {}

    static std::size_t header_callback(char* data, std::size_t size, std::size_t count, void* self) {
        return static_cast<Transfer*>(self)->on_header(std::string_view(data, size * count));
    }
    static std::size_t write_callback(char* data, std::size_t size, std::size_t count, void* self) {
        return static_cast<Transfer*>(self)->on_write(data, size * count);
    }

    // The head of the final response is in: hands its status to the sink. false: stop.
    bool final_head() {
        long code = 0;
        curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &code);
        head_done_ = true;
        last_activity_ = Clock::now();
        if (!sink_.on_response(static_cast<int>(code))) stopped_ = true;
        return !stopped_;
    }

    bool head_done() const { return head_done_; }
    bool stopped() const { return stopped_; }
    Clock::time_point last_activity() const { return last_activity_; }

private:
    // Heads of interim (1xx) and followed redirect (3xx with Location) responses are passed over;
    // the first other head is the final one.
    std::size_t on_header(std::string_view line) {
        // Trailer lines after a chunked body come here too; they are no new head.
        if (head_done_) return line.size();
        if (line.starts_with("HTTP/")) {
            location_seen_ = false;
        } else if (starts_with_no_case(line, "location:")) {
            location_seen_ = true;
        } else if (line == "\r\n" || line == "\n") {
            long code = 0;
            curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &code);
            const bool interim = code >= 100 && code < 200;
            const bool followed = code >= 300 && code < 400 && location_seen_;
            if (!interim && !followed && !final_head()) return 0;
        }
        return line.size();
    }

    std::size_t on_write(const char* data, std::size_t size) {
        // Body bytes whose head was taken for a redirect that was not followed after all.
        if (!head_done_ && !final_head()) return 0;
        last_activity_ = Clock::now();
        if (!sink_.on_body(data, size)) {
            stopped_ = true;
            return 0;
        }
        return size;
    }

    CURL* easy_;
    HttpSink& sink_;
    bool location_seen_ = false;
    bool head_done_ = false;
    bool stopped_ = false;
    Clock::time_point last_activity_ = Clock::now();
};

class CurlClient final : public HttpClient {
public:
    CurlClient(CURL* easy, CURLM* multi, const HttpLimits& limits, HttpTrust trust)
        : easy_(easy), multi_(multi), limits_(limits), trust_(std::move(trust)) {}
    ~CurlClient() override {
        curl_multi_cleanup(multi_);
        curl_easy_cleanup(easy_);
    }
    CurlClient(const CurlClient&) = delete;
    CurlClient& operator=(const CurlClient&) = delete;

    HttpGetEnd get(const std::string& url, HttpSink& sink) override {
        Transfer transfer(easy_, sink);
        char error_buffer[CURL_ERROR_SIZE] = {};
        curl_easy_reset(easy_);
        curl_easy_setopt(easy_, CURLOPT_URL, url.c_str());
        curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);  // no SIGALRM in a worker thread
        curl_easy_setopt(easy_, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(easy_, CURLOPT_MAXREDIRS, kMaxRedirects);
        // libcurl follows a redirect from HTTPS to plain HTTP; WinHTTP does not, and neither do we:
        // an address reached over HTTPS only ever leads on to HTTPS.
        const bool plain_http = starts_with_no_case(url, "http:");
#if LIBCURL_VERSION_NUM >= 0x075500  // 7.85.0
        curl_easy_setopt(easy_, CURLOPT_REDIR_PROTOCOLS_STR, plain_http ? "http,https" : "https");
#else
        curl_easy_setopt(easy_, CURLOPT_REDIR_PROTOCOLS,
                         plain_http ? static_cast<long>(CURLPROTO_HTTP | CURLPROTO_HTTPS)
                                    : static_cast<long>(CURLPROTO_HTTPS));
#endif
        curl_easy_setopt(easy_, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(easy_, CURLOPT_SSL_VERIFYHOST, 2L);
        if (!trust_.ca_file.empty()) {
            curl_easy_setopt(easy_, CURLOPT_CAINFO, trust_.ca_file.c_str());
            curl_easy_setopt(easy_, CURLOPT_CAPATH, nullptr);
        }
        // Covers the TCP connection and the TLS handshake; the rest of the wait is watched below.
        curl_easy_setopt(easy_, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits_.response_timeout.count()));
        curl_easy_setopt(easy_, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
        curl_easy_setopt(easy_, CURLOPT_BUFFERSIZE, kReceiveBuffer);
        curl_easy_setopt(easy_, CURLOPT_ERRORBUFFER, error_buffer);
        curl_easy_setopt(easy_, CURLOPT_HEADERFUNCTION, &Transfer::header_callback);
        curl_easy_setopt(easy_, CURLOPT_HEADERDATA, &transfer);
        curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &Transfer::write_callback);
        curl_easy_setopt(easy_, CURLOPT_WRITEDATA, &transfer);

        if (const CURLMcode added = curl_multi_add_handle(multi_, easy_); added != CURLM_OK) {
            return {HttpGetEnd::Kind::request_failed, curl_multi_strerror(added)};
        }
        HttpGetEnd end = run(transfer, error_buffer);
        curl_multi_remove_handle(multi_, easy_);
        return end;
    }

private:
    HttpGetEnd failure(const Transfer& transfer, std::string text) const {
        return {transfer.head_done() ? HttpGetEnd::Kind::body_failed : HttpGetEnd::Kind::request_failed,
                std::move(text)};
    }

    HttpGetEnd run(Transfer& transfer, const char* error_buffer) {
        const Clock::time_point started = Clock::now();
        for (;;) {
            int running = 0;
            if (const CURLMcode mc = curl_multi_perform(multi_, &running); mc != CURLM_OK) {
                return failure(transfer, curl_multi_strerror(mc));
            }
            if (running == 0) break;

            const Clock::time_point now = Clock::now();
            Clock::time_point deadline;
            if (!transfer.head_done()) {
                deadline = started + limits_.response_timeout;
                if (now >= deadline) return failure(transfer, timed_out_text("no response within", limits_.response_timeout));
            } else {
                deadline = transfer.last_activity() + limits_.body_stall_timeout;
                if (now >= deadline) return failure(transfer, timed_out_text("no body data for", limits_.body_stall_timeout));
            }
            const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count() + 1;
            curl_multi_poll(multi_, nullptr, 0, static_cast<int>(std::min<long long>(wait, 1000)), nullptr);
        }

        CURLcode result = CURLE_OK;
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(multi_, &left)) {
            if (message->msg == CURLMSG_DONE && message->easy_handle == easy_) result = message->data.result;
        }
        if (transfer.stopped()) return {HttpGetEnd::Kind::stopped, {}};
        if (result != CURLE_OK) {
            return failure(transfer, error_buffer[0] != '\0' ? std::string(error_buffer) : curl_easy_strerror(result));
        }
        if (!transfer.head_done() && !transfer.final_head()) return {HttpGetEnd::Kind::stopped, {}};
        return {HttpGetEnd::Kind::complete, {}};
    }

    CURL* easy_;
    CURLM* multi_;
    HttpLimits limits_;
    HttpTrust trust_;
};

}  // namespace

Outcome<std::unique_ptr<HttpClient>> make_http_client(const HttpLimits& limits, const HttpTrust& trust) {
    if (const CURLcode init = global_init(); init != CURLE_OK) return SystemError{curl_easy_strerror(init)};
    CURL* easy = curl_easy_init();
    if (easy == nullptr) return SystemError{"could not create a transfer handle"};
    CURLM* multi = curl_multi_init();
    if (multi == nullptr) {
        curl_easy_cleanup(easy);
        return SystemError{"could not create a transfer set"};
    }
    return std::unique_ptr<HttpClient>(std::make_unique<CurlClient>(easy, multi, limits, trust));
}

}  // namespace tessnode::host
