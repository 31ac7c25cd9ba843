#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/cancellation.h"
#include "base/errors.h"
#include "settings/connection_settings.h"

namespace qm {

// Time limit and retry policy of the HTTP layer. The defaults are those of the providers'
// official client libraries; tests pass shorter values, production code never changes them.
struct HttpOptions {
    std::chrono::milliseconds timeout{600'000};               // whole request, per attempt
    int max_retries = 2;                                      // attempts after the first one
    std::chrono::milliseconds initial_retry_delay{500};       // doubles with every retry
    std::chrono::milliseconds max_retry_delay{8'000};         // cap of the computed delay
    std::chrono::milliseconds max_server_retry_delay{60'000}; // longest retry-after honoured
    // One post_json, its retries and pauses included, ends by then: each attempt gets at most
    // what is left, and no retry starts that could not finish its pause in time.
    std::chrono::milliseconds deadline{600'000};
    // Largest response body taken (and the header block's limit, see kMaxResponseHeaderBytes).
    // Answers are a few kilobytes of text; compression is never asked for, so the bytes on the
    // wire are the bytes kept.
    std::size_t max_response_bytes = 16u * 1024 * 1024;
    // Replaces the stall bound a streamed request is given (tests); none: the caller's bound.
    std::optional<std::chrono::milliseconds> stall_limit;
};

// Largest header block of one response.
inline constexpr std::size_t kMaxResponseHeaderBytes = 1024 * 1024;

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpResponse {
    long status = 0;
    HttpHeaders headers; // names in lower case, in the order received
    std::string body;    // empty when the body went to a BodyStream
    bool streamed = false;

    // The first value of a header (name compared case-insensitively).
    std::optional<std::string> header(std::string_view name) const;
};

// A request that got no HTTP response: connection failure or time-out. The message reads
// like the official client libraries' ("Connection error.", "Request timed out.").
class HttpTransportError : public Error {
public:
    // connection: no connection or it broke; timeout: one attempt took too long; deadline: the
    // whole request with its retries took too long; certificate: the server's TLS certificate
    // failed verification (never retried); too_large: the response exceeded its limit.
    // stalled: no byte arrived for the stall bound of a streamed request; interrupted: the
    // connection broke or timed out after a stream had begun (never retried).
    enum class Kind { connection, timeout, deadline, certificate, too_large, stalled, interrupted };
    HttpTransportError(Kind kind, const std::string& message)
        : Error(message)
        , kind(kind) {}
    Kind kind;
};

// Where the body of an event stream goes as it arrives. A 2xx response whose content-type is
// text/event-stream is handed over piece by piece instead of being collected; any other
// response is collected as usual (a server that does not stream, an error status).
struct BodyStream {
    // Called on the request's thread with each piece of the body. An exception stops the
    // transfer and leaves post_json as it is.
    std::function<void(std::string_view bytes)> on_bytes;
    // The request fails (HttpTransportError::stalled) once nothing at all has arrived for this
    // long: neither a header nor a byte of the body. Zero: no such bound.
    std::chrono::milliseconds stall_limit{0};
};

// The message of a request whose service stopped sending anything for `limit` (inline: the
// HTTP module, which detects the stall, says it too).
inline std::string stalled_message(std::chrono::milliseconds limit) {
    const auto seconds =
        std::max<long long>(std::chrono::duration_cast<std::chrono::seconds>(limit).count(), 1);
    return "サービスが応答を返さなくなりました（" + std::to_string(seconds) +
           "秒間、何も届きませんでした）。要求を打ち切りました。時間をおいてもう一度お試しください"
           "。";
}
// The message of a stream that broke off in the middle.
extern const char* const kStreamInterrupted;

// The label of the extra CA setting, as the screens show it and the failures name it.
inline constexpr const char* kCaBundleLabel = "追加のCA証明書（PEM）";
inline constexpr const char* kProxyLabel = "プロキシ";

// POSTs JSON (and GETs) over libcurl with TLS verification on. The connection settings add a
// certificate authority to the system's trust store (for the server and an HTTPS proxy alike)
// and name a proxy; without one the environment's https_proxy, http_proxy and no_proxy apply,
// as libcurl reads them (no_proxy applies to a configured proxy too).
// Retries connection failures, time-outs, 408, 409, 429 and 5xx with exponential backoff
// and jitter, following retry-after-ms / retry-after and x-should-retry, all within one
// deadline. A certificate failure and a response over its size limit are never retried.
class HttpClient {
public:
    // Throws Error when the extra CA bundle cannot be read.
    explicit HttpClient(HttpOptions options = {}, const ConnectionSettings& connection = {});

    // Returns the final response, whatever its status; throws HttpTransportError when the
    // last attempt got no response (or too large a one, or the deadline passed), and
    // Cancelled ("生成を中止しました") soon after the token is set.
    //
    // With a BodyStream, the stall bound applies from the start of each attempt, and once a
    // byte of an event stream has been handed over nothing is retried: a failure after that
    // is HttpTransportError::interrupted (or stalled, or deadline), and an exception of the
    // stream's on_bytes leaves as it is.
    HttpResponse post_json(const std::string& url, const HttpHeaders& headers,
                           const std::string& body, const CancellationToken* cancel = nullptr,
                           const BodyStream* stream = nullptr) const;

    // One GET with the same retries, limits and failures as post_json.
    HttpResponse get(const std::string& url, const HttpHeaders& headers,
                     const CancellationToken* cancel = nullptr) const;

    const HttpOptions& options() const { return options_; }

private:
    HttpResponse request(bool post, const std::string& url, const HttpHeaders& headers,
                         const std::string& body, const CancellationToken* cancel,
                         const BodyStream* stream) const;

    HttpOptions options_;
    std::string proxy_;
    std::string ca_bundle_path_;
    // The system's certificates followed by the extra bundle's; empty without an extra bundle.
    std::string trusted_certificates_;
};

// Whether a response's status (and x-should-retry header) asks for another attempt.
bool should_retry(const HttpResponse& response);

// The pause before retry number retries_done + 1: the server's retry-after-ms or retry-after
// when it asks for more than nothing and at most max_server_retry_delay, otherwise
// initial_retry_delay doubled per retry done, capped at max_retry_delay, and shortened by
// up to a quarter (jitter_fraction in [0, 1) picks how much). response is null after a
// connection failure or time-out.
std::chrono::milliseconds retry_delay(const HttpOptions& options, int retries_done,
                                      const HttpResponse* response, double jitter_fraction);

} // namespace qm
