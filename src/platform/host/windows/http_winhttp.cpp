// The HTTP GET over WinHTTP, in its asynchronous mode: each step is started here and its end
// awaited against this client's own deadline, so that both limits hold as on Linux. WinHTTP's own
// time-outs count per step (name lookup, connection, sending, each receive), and a slow lookup, a
// slow handshake and a redirect could add up to several times the response limit; here they only
// stand behind ours. Proxy, TLS checks and the redirect policy are the system's.

#include <windows.h>
// After windows.h:
#include <winhttp.h>

#include <algorithm>
#include <climits>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/host/http.hpp"
#include "platform/host/windows/win32.hpp"

namespace tessnode::host {
namespace {

using Clock = std::chrono::steady_clock;

// Bigger pieces than what a single receive brings: fewer calls into the sink at loopback speed.
constexpr DWORD kReadPiece = 256 * 1024;
constexpr DWORD kNotifications =
    WINHTTP_CALLBACK_FLAG_ALL_COMPLETIONS | WINHTTP_CALLBACK_FLAG_HANDLES;

// WinHTTP's codes (12000 and up) have their texts in winhttp.dll, not in the system's table.
std::string http_error_text(DWORD code) {
    return win::system_error(code, GetModuleHandleW(L"winhttp.dll")).text;
}

std::string timed_out_text(std::string_view what, std::chrono::milliseconds limit) {
    return "Operation timed out: " + std::string(what) + " " + std::to_string(limit.count()) +
           " ms";
}

int clamp_ms(std::chrono::milliseconds limit) {
    return static_cast<int>(std::clamp<long long>(limit.count(), 1, INT_MAX));
}

class InternetHandle {
  public:
    explicit InternetHandle(HINTERNET handle) : handle_(handle) {}
    ~InternetHandle() {
        if (handle_ != nullptr) WinHttpCloseHandle(handle_);
    }
    InternetHandle(const InternetHandle&) = delete;
    InternetHandle& operator=(const InternetHandle&) = delete;
    HINTERNET get() const { return handle_; }
    explicit operator bool() const { return handle_ != nullptr; }

  private:
    HINTERNET handle_;
};

struct StepEnd {
    bool timed_out = false;
    DWORD error = ERROR_SUCCESS;
    DWORD bytes = 0;  // available (after a query) or read (after a read)
};

// How the step in progress ended, as WinHTTP's callback reports it. A step may still end after
// its caller has given up on it (a deadline passed and the request was closed), so the callback
// holds a share of this until WinHTTP says the request's handle is gone.
class Progress {
  public:
    std::vector<char> buffer = std::vector<char>(kReadPiece);

    void ended(DWORD status, DWORD error, DWORD bytes) {
        std::lock_guard lock(mutex_);
        status_ = status;
        error_ = error;
        bytes_ = bytes;
        changed_.notify_all();
    }

    // Waits until the step started last has ended, or `deadline` has passed.
    StepEnd wait(Clock::time_point deadline) {
        std::unique_lock lock(mutex_);
        if (!changed_.wait_until(lock, deadline, [&] { return status_ != 0; }))
            return {true, ERROR_SUCCESS, 0};
        status_ = 0;
        if (error_ == ERROR_WINHTTP_TIMEOUT) return {true, ERROR_SUCCESS, 0};
        return {false, error_, bytes_};
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    DWORD status_ = 0;  // the completion's status; 0 while the step runs
    DWORD error_ = ERROR_SUCCESS;
    DWORD bytes_ = 0;
};

void CALLBACK on_status(HINTERNET, DWORD_PTR context, DWORD status, void* info, DWORD length) {
    auto* share = reinterpret_cast<std::shared_ptr<Progress>*>(context);
    if (share == nullptr) return;
    switch (status) {
        case WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING:
            delete share;
            return;
        case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
        case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE:
            (*share)->ended(status, ERROR_SUCCESS, 0);
            return;
        case WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE:
            (*share)->ended(status, ERROR_SUCCESS, *static_cast<const DWORD*>(info));
            return;
        case WINHTTP_CALLBACK_STATUS_READ_COMPLETE:
            (*share)->ended(status, ERROR_SUCCESS, length);
            return;
        case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR: {
            const DWORD error = static_cast<const WINHTTP_ASYNC_RESULT*>(info)->dwError;
            (*share)->ended(status, error != ERROR_SUCCESS ? error : ERROR_WINHTTP_INTERNAL_ERROR,
                            0);
            return;
        }
        default:
            return;
    }
}

bool has_header(HINTERNET request, DWORD which) {
    DWORD size = 0;
    WinHttpQueryHeaders(request, which, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER,
                        &size, WINHTTP_NO_HEADER_INDEX);
    return GetLastError() == ERROR_INSUFFICIENT_BUFFER;
}

// The body's length as the head declares it, when it does. WinHTTP can take a connection that
// ends early for the end of the body, so the count is checked here.
std::optional<std::uint64_t> declared_length(HINTERNET request) {
    // A chunked body carries its own framing, whatever a length header says.
    if (has_header(request, WINHTTP_QUERY_TRANSFER_ENCODING)) return std::nullopt;
    wchar_t text[32] = {};
    DWORD size = sizeof text;
    if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_CONTENT_LENGTH, WINHTTP_HEADER_NAME_BY_INDEX,
                             text, &size, WINHTTP_NO_HEADER_INDEX)) {
        return std::nullopt;
    }
    const std::wstring_view digits(text, size / sizeof(wchar_t));
    if (digits.empty() || digits.size() > 19) return std::nullopt;
    std::uint64_t length = 0;
    for (const wchar_t c : digits) {
        if (c < L'0' || c > L'9') return std::nullopt;
        length = length * 10 + static_cast<std::uint64_t>(c - L'0');
    }
    return length;
}

class WinHttpClient final : public HttpClient {
  public:
    WinHttpClient(HINTERNET session, const HttpLimits& limits)
        : session_(session), limits_(limits) {}

    HttpGetEnd get(const std::string& url, HttpSink& sink) override {
        const Clock::time_point started = Clock::now();
        const auto request_failed = [](std::string text) {
            return HttpGetEnd{HttpGetEnd::Kind::request_failed, std::move(text)};
        };
        const auto body_failed = [](std::string text) {
            return HttpGetEnd{HttpGetEnd::Kind::body_failed, std::move(text)};
        };

        const auto wide = win::to_wide(url);
        if (!wide || wide->find(L'\0') != std::wstring::npos)
            return request_failed(http_error_text(ERROR_WINHTTP_INVALID_URL));
        URL_COMPONENTS parts{};
        parts.dwStructSize = sizeof parts;
        parts.dwSchemeLength = parts.dwHostNameLength = parts.dwUrlPathLength =
            parts.dwExtraInfoLength = static_cast<DWORD>(-1);
        if (!WinHttpCrackUrl(wide->c_str(), 0, 0, &parts))
            return request_failed(http_error_text(GetLastError()));
        if (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS) {
            return request_failed(http_error_text(ERROR_WINHTTP_UNRECOGNIZED_SCHEME));
        }
        const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
        std::wstring target = std::wstring(parts.lpszUrlPath, parts.dwUrlPathLength) +
                              std::wstring(parts.lpszExtraInfo, parts.dwExtraInfoLength);
        if (target.empty()) target = L"/";

        InternetHandle connection(WinHttpConnect(session_.get(), host.c_str(), parts.nPort, 0));
        if (!connection) return request_failed(http_error_text(GetLastError()));
        InternetHandle request(
            WinHttpOpenRequest(connection.get(), L"GET", target.c_str(), nullptr,
                               WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                               parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0));
        if (!request) return request_failed(http_error_text(GetLastError()));

        // WinHTTP's own limits only stand behind ours: never shorter, or its defaults (a minute to
        // connect, half a minute per receive) would cut off what ours allow.
        const int backstop =
            clamp_ms(std::max(limits_.response_timeout, limits_.body_stall_timeout));
        DWORD backstop_response = static_cast<DWORD>(backstop);
        if (!WinHttpSetTimeouts(request.get(), backstop, backstop, backstop, backstop) ||
            !WinHttpSetOption(request.get(), WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT,
                              &backstop_response, sizeof backstop_response)) {
            return request_failed(http_error_text(GetLastError()));
        }

        auto progress = std::make_shared<Progress>();
        if (WinHttpSetStatusCallback(request.get(), &on_status, kNotifications, 0) ==
            WINHTTP_INVALID_STATUS_CALLBACK) {
            return request_failed(http_error_text(GetLastError()));
        }
        auto* share = new std::shared_ptr<Progress>(progress);
        DWORD_PTR context = reinterpret_cast<DWORD_PTR>(share);
        if (!WinHttpSetOption(request.get(), WINHTTP_OPTION_CONTEXT_VALUE, &context,
                              sizeof context)) {
            const DWORD error = GetLastError();
            delete share;
            return request_failed(http_error_text(error));
        }
        // From here on the callback owns `share` and lets it go when the request's handle closes.

        const Clock::time_point head_deadline = started + limits_.response_timeout;
        const auto head_step = [&](bool started_ok) -> std::optional<HttpGetEnd> {
            if (!started_ok) return request_failed(http_error_text(GetLastError()));
            const StepEnd end = progress->wait(head_deadline);
            if (end.timed_out)
                return request_failed(
                    timed_out_text("no response within", limits_.response_timeout));
            if (end.error != ERROR_SUCCESS) return request_failed(http_error_text(end.error));
            return std::nullopt;
        };
        if (auto failed =
                head_step(WinHttpSendRequest(request.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0,
                                             WINHTTP_NO_REQUEST_DATA, 0, 0, context))) {
            return *failed;
        }
        if (auto failed = head_step(WinHttpReceiveResponse(request.get(), nullptr))) return *failed;

        DWORD status = 0;
        DWORD size = sizeof status;
        if (!WinHttpQueryHeaders(
                request.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX)) {
            return request_failed(http_error_text(GetLastError()));
        }
        if (!sink.on_response(static_cast<int>(status))) return {HttpGetEnd::Kind::stopped, {}};

        const std::optional<std::uint64_t> length = declared_length(request.get());
        std::uint64_t received = 0;
        // One step of the body: `started_ok` is the call's own answer, then its end is awaited.
        const auto body_step = [&](bool started_ok, StepEnd& end) -> std::optional<HttpGetEnd> {
            if (!started_ok) return body_failed(http_error_text(GetLastError()));
            end = progress->wait(Clock::now() + limits_.body_stall_timeout);
            if (end.timed_out)
                return body_failed(timed_out_text("no body data for", limits_.body_stall_timeout));
            if (end.error != ERROR_SUCCESS) return body_failed(http_error_text(end.error));
            return std::nullopt;
        };
        for (;;) {
            // Waits for the first byte of the next piece, or for the end (0 bytes).
            StepEnd available;
            if (auto failed =
                    body_step(WinHttpQueryDataAvailable(request.get(), nullptr), available))
                return *failed;
            if (available.bytes == 0) break;
            StepEnd read;
            const DWORD want = std::min(available.bytes, kReadPiece);
            if (auto failed = body_step(
                    WinHttpReadData(request.get(), progress->buffer.data(), want, nullptr), read)) {
                return *failed;
            }
            if (read.bytes == 0) break;
            received += read.bytes;
            if (!sink.on_body(progress->buffer.data(), read.bytes))
                return {HttpGetEnd::Kind::stopped, {}};
        }
        if (length && received != *length) {
            return body_failed("The body ended after " + std::to_string(received) + " of " +
                               std::to_string(*length) + " bytes");
        }
        return {HttpGetEnd::Kind::complete, {}};
    }

  private:
    InternetHandle session_;
    HttpLimits limits_;
};

}  // namespace

Outcome<std::unique_ptr<HttpClient>> make_http_client(const HttpLimits& limits, const HttpTrust&) {
    // The system's proxy settings (the user's, with automatic detection and scripts); before
    // Windows 8.1 only WinHTTP's own machine-wide setting exists.
    HINTERNET session =
        WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                    WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC);
    if (session == nullptr) {
        session = WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                              WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC);
    }
    if (session == nullptr) return SystemError{http_error_text(GetLastError())};
    return std::unique_ptr<HttpClient>(std::make_unique<WinHttpClient>(session, limits));
}

}  // namespace tessnode::host
