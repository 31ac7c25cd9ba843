#include "generate/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <random>
#include <thread>

#include "base/file_bytes.h"

namespace qm {
namespace {

constexpr const char* kConnectionError = "Connection error.";
constexpr const char* kTimeoutError = "Request timed out.";

std::string deadline_message(std::chrono::milliseconds deadline) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(deadline).count();
    const std::string limit = seconds >= 60 && seconds % 60 == 0
                                  ? std::to_string(seconds / 60) + "分"
                                  : std::to_string(std::max<long long>(seconds, 1)) + "秒";
    return "応答が制限時間（再試行を含めて" + limit +
           "）内に届かなかったため、要求を打ち切りました。";
}

std::string certificate_message(const std::string& url, const std::string& ca_bundle,
                                const char* detail) {
    const std::string host = url_host(url);
    std::string message =
        "サーバーの証明書を検証できなかったため、接続を中止しました（接続先: " + host +
        "）。接続先のアドレス、プロキシやセキュリティソフトによる通信の書き換え、パソコンの日付と"
        "時刻を確認してください。院内の認証局が署名したサーバーやプロキシを使う場合は、API設定の"
        "「" +
        std::string(kCaBundleLabel) + "」にその認証局の証明書ファイルを設定してください";
    message += ca_bundle.empty() ? "。" : "（設定中: " + ca_bundle + "）。";
    if (detail && *detail)
        message += "（" + std::string(detail) + "）";
    return message;
}

// The certificates libcurl trusts by default (its built-in bundle file), for adding others to.
std::string system_certificates() {
    std::unique_ptr<CURL, void (*)(CURL*)> curl(curl_easy_init(), curl_easy_cleanup);
    char* path = nullptr;
    if (!curl || curl_easy_getinfo(curl.get(), CURLINFO_CAINFO, &path) != CURLE_OK || !path)
        return {};
    try {
        return read_file_bytes(path, 64u * 1024 * 1024);
    } catch (const std::exception&) {
        return {}; // a system without a bundle file: the extra certificates alone
    }
}

} // namespace

const char* const kStreamInterrupted =
    "回答の受信が途中で途切れました（接続が切れたか、回答が最後まで届きませんでした）。"
    "途中までの回答は保存していません。もう一度お試しください。";

std::string stalled_message(std::chrono::milliseconds limit) {
    const auto seconds =
        std::max<long long>(std::chrono::duration_cast<std::chrono::seconds>(limit).count(), 1);
    return "サービスが応答を返さなくなりました（" + std::to_string(seconds) +
           "秒間、何も届きませんでした）。要求を打ち切りました。時間をおいてもう一度お試しください"
           "。";
}

namespace {

void ensure_curl_initialised() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string to_lower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

std::string_view trim(std::string_view text) {
    const auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && is_space(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && is_space(text.back()))
        text.remove_suffix(1);
    return text;
}

// Where the transfer's bytes go, with their limits; a callback that returns less than it was
// given makes libcurl stop with CURLE_WRITE_ERROR.
struct Sink {
    HttpResponse* response = nullptr;
    std::size_t max_body = 0;
    CURL* handle = nullptr;
    const BodyStream* stream = nullptr;
    std::size_t header_bytes = 0;
    std::size_t body_bytes = 0;
    bool too_large = false;
    bool body_begun = false; // the first piece of the body has come (and streaming decided)
    bool* stream_started = nullptr;
    std::exception_ptr stream_failure;
    std::chrono::steady_clock::time_point last_activity = std::chrono::steady_clock::now();
};

bool is_event_stream(const HttpResponse& response) {
    const auto type = response.header("content-type");
    return response.status >= 200 && response.status < 300 && type &&
           to_lower(*type).starts_with("text/event-stream");
}

size_t collect_body(char* data, size_t size, size_t count, void* user) {
    auto& sink = *static_cast<Sink*>(user);
    const std::size_t bytes = size * count;
    sink.last_activity = std::chrono::steady_clock::now();
    if (!sink.body_begun) {
        sink.body_begun = true;
        curl_easy_getinfo(sink.handle, CURLINFO_RESPONSE_CODE, &sink.response->status);
        sink.response->streamed = sink.stream && is_event_stream(*sink.response);
    }
    if (sink.body_bytes + bytes > sink.max_body) {
        sink.too_large = true;
        return 0;
    }
    sink.body_bytes += bytes;
    if (!sink.response->streamed) {
        sink.response->body.append(data, bytes);
        return bytes;
    }
    *sink.stream_started = true;
    try {
        sink.stream->on_bytes(std::string_view(data, bytes));
    } catch (...) {
        sink.stream_failure = std::current_exception();
        return 0;
    }
    return bytes;
}

size_t collect_header(char* data, size_t size, size_t count, void* user) {
    auto& sink = *static_cast<Sink*>(user);
    auto& headers = sink.response->headers;
    const std::string_view line(data, size * count);
    sink.last_activity = std::chrono::steady_clock::now();
    sink.header_bytes += line.size();
    if (sink.header_bytes > kMaxResponseHeaderBytes) {
        sink.too_large = true;
        return 0;
    }
    // A new status line (after an interim 1xx response or a proxy's CONNECT reply) starts
    // the header block of the response that follows.
    if (line.starts_with("HTTP/")) {
        headers.clear();
    } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
        headers.emplace_back(to_lower(trim(line.substr(0, colon))),
                             std::string(trim(line.substr(colon + 1))));
    }
    return size * count;
}

bool cancelled(const CancellationToken* cancel) {
    return is_cancelled(cancel);
}

// Sleeps for the delay, waking early when the request is cancelled.
void pause_for(std::chrono::milliseconds delay, const CancellationToken* cancel) {
    const auto until = std::chrono::steady_clock::now() + delay;
    while (!cancelled(cancel)) {
        const auto left = until - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero())
            return;
        std::this_thread::sleep_for(
            std::min<std::chrono::steady_clock::duration>(left, std::chrono::milliseconds(50)));
    }
}

struct CurlDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// CURL and CURLM are both void in libcurl's headers: a deleter of its own.
struct CurlMultiDeleter {
    void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};

// How often a transfer looks at its cancellation token and its stall bound while it waits for
// the network: a cancelled request stops within this time.
constexpr int kPollMilliseconds = 50;

enum class Stop { none, cancelled, stalled };

// Runs the transfer on a multi handle of its own, so that it can be stopped between waits of
// kPollMilliseconds: by the token, or when nothing has arrived (nor been sent) for the stall
// bound. Returns the transfer's result.
CURLcode perform(CURL* handle, Sink& sink, const CancellationToken* cancel,
                 std::chrono::milliseconds stall_limit, Stop& stop) {
    std::unique_ptr<CURLM, CurlMultiDeleter> multi(curl_multi_init());
    if (!multi)
        return CURLE_OUT_OF_MEMORY;
    if (curl_multi_add_handle(multi.get(), handle) != CURLM_OK)
        return CURLE_OUT_OF_MEMORY;
    CURLcode result = CURLE_OK;
    curl_off_t sent = 0;
    for (;;) {
        int running = 0;
        if (curl_multi_perform(multi.get(), &running) != CURLM_OK) {
            result = CURLE_RECV_ERROR;
            break;
        }
        if (running == 0) {
            int left = 0;
            while (CURLMsg* message = curl_multi_info_read(multi.get(), &left))
                if (message->msg == CURLMSG_DONE)
                    result = message->data.result;
            break;
        }
        if (cancelled(cancel)) {
            stop = Stop::cancelled;
            break;
        }
        // Bytes still going out (a large document on a slow line) count as activity.
        curl_off_t now_sent = 0;
        if (curl_easy_getinfo(handle, CURLINFO_SIZE_UPLOAD_T, &now_sent) == CURLE_OK &&
            now_sent != sent) {
            sent = now_sent;
            sink.last_activity = std::chrono::steady_clock::now();
        }
        if (stall_limit.count() > 0 &&
            std::chrono::steady_clock::now() - sink.last_activity >= stall_limit) {
            stop = Stop::stalled;
            break;
        }
        curl_multi_poll(multi.get(), nullptr, 0, kPollMilliseconds, nullptr);
    }
    curl_multi_remove_handle(multi.get(), handle);
    return result;
}

// Seconds until an HTTP date such as "Wed, 21 Oct 2015 07:28:00 GMT" (any of the three forms
// HTTP allows); nothing when the text is not such a date.
std::optional<double> seconds_until_http_date(const std::string& text) {
    const time_t when = curl_getdate(text.c_str(), nullptr);
    if (when == -1)
        return std::nullopt;
    return std::chrono::duration<double>(std::chrono::system_clock::from_time_t(when) -
                                         std::chrono::system_clock::now())
        .count();
}

std::optional<double> parse_number(const std::string& text) {
    try {
        std::size_t used = 0;
        const double value = std::stod(text, &used);
        if (used == text.size() && std::isfinite(value))
            return value;
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

// The delay that the server asks for, in seconds: retry-after-ms, else retry-after
// (seconds or an HTTP date).
std::optional<double> server_retry_seconds(const HttpResponse& response) {
    if (auto ms = response.header("retry-after-ms"))
        if (auto value = parse_number(*ms))
            return *value / 1000.0;
    if (auto after = response.header("retry-after")) {
        if (auto value = parse_number(*after))
            return *value;
        return seconds_until_http_date(*after);
    }
    return std::nullopt;
}

} // namespace

std::optional<std::string> HttpResponse::header(std::string_view name) const {
    const std::string wanted = to_lower(name);
    for (const auto& [key, value] : headers)
        if (key == wanted)
            return value;
    return std::nullopt;
}

bool should_retry(const HttpResponse& response) {
    if (auto hint = response.header("x-should-retry")) {
        if (*hint == "true")
            return true;
        if (*hint == "false")
            return false;
    }
    const long status = response.status;
    return status == 408 || status == 409 || status == 429 || status >= 500;
}

HttpClient::HttpClient(HttpOptions options, const ConnectionSettings& connection)
    : options_(options)
    , proxy_(connection.proxy)
    , ca_bundle_path_(connection.ca_bundle) {
    ensure_curl_initialised();
    if (!ca_bundle_path_.empty()) {
        std::string extra;
        try {
            extra = read_file_bytes(ca_bundle_path_, 16u * 1024 * 1024);
        } catch (const std::exception& e) {
            throw Error(std::string(kCaBundleLabel) + "を読み込めません: " + e.what());
        }
        if (extra.find("-----BEGIN CERTIFICATE-----") == std::string::npos)
            throw Error(std::string(kCaBundleLabel) +
                        "にPEM形式の証明書がありません: " + ca_bundle_path_);
        trusted_certificates_ = system_certificates() + "\n" + extra;
    }
}

HttpResponse HttpClient::post_json(const std::string& url, const HttpHeaders& headers,
                                   const std::string& body, const CancellationToken* cancel,
                                   const BodyStream* stream) const {
    return request(true, url, headers, body, cancel, stream);
}

HttpResponse HttpClient::get(const std::string& url, const HttpHeaders& headers,
                             const CancellationToken* cancel) const {
    return request(false, url, headers, {}, cancel, nullptr);
}

HttpResponse HttpClient::request(bool post, const std::string& url, const HttpHeaders& headers,
                                 const std::string& body, const CancellationToken* cancel,
                                 const BodyStream* stream) const {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + options_.deadline;
    const auto left = [&] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    };
    thread_local std::mt19937 random{std::random_device{}()};
    // Pauses before the next attempt; false when the pause would end after the deadline, so
    // no further attempt is made.
    const auto pause = [&](int retries_done, const HttpResponse* response) {
        const double fraction = std::uniform_real_distribution<double>(0.0, 1.0)(random);
        const auto delay = retry_delay(options_, retries_done, response, fraction);
        if (delay >= left())
            return false;
        pause_for(delay, cancel);
        return true;
    };
    for (int retries_done = 0;; ++retries_done) {
        const bool may_retry = retries_done < options_.max_retries;
        if (cancelled(cancel))
            throw Cancelled(kGenerationCancelled);
        const auto remaining = left();
        const auto attempt_limit = std::min(options_.timeout, remaining);
        // An attempt cut at what was left of the deadline ends the whole request.
        const bool capped_by_deadline = attempt_limit == remaining;
        if (attempt_limit <= std::chrono::milliseconds::zero())
            throw HttpTransportError(HttpTransportError::Kind::deadline,
                                     deadline_message(options_.deadline));
        HttpResponse response;
        bool stream_started = false;
        try {
            response =
                send_once(post, url, headers, body, cancel, attempt_limit, stream, stream_started);
        } catch (const HttpTransportError& failure) {
            if (stream_started) {
                // Part of the answer has been handed on: nothing is repeated.
                if (failure.kind == HttpTransportError::Kind::timeout && capped_by_deadline)
                    throw HttpTransportError(HttpTransportError::Kind::deadline,
                                             deadline_message(options_.deadline));
                if (failure.kind == HttpTransportError::Kind::connection ||
                    failure.kind == HttpTransportError::Kind::timeout)
                    throw HttpTransportError(HttpTransportError::Kind::interrupted,
                                             kStreamInterrupted);
                throw;
            }
            const bool retryable = failure.kind == HttpTransportError::Kind::connection ||
                                   failure.kind == HttpTransportError::Kind::timeout;
            if (failure.kind == HttpTransportError::Kind::timeout &&
                (capped_by_deadline || left() <= std::chrono::milliseconds::zero()))
                throw HttpTransportError(HttpTransportError::Kind::deadline,
                                         deadline_message(options_.deadline));
            if (!retryable || !may_retry || !pause(retries_done, nullptr))
                throw;
            continue;
        }
        const bool success = response.status >= 200 && response.status < 300;
        if (success || !may_retry || !should_retry(response) || !pause(retries_done, &response))
            return response;
    }
}

std::chrono::milliseconds retry_delay(const HttpOptions& options, int retries_done,
                                      const HttpResponse* response, double jitter_fraction) {
    if (response) {
        if (auto seconds = server_retry_seconds(*response)) {
            const auto asked = std::chrono::milliseconds(std::llround(*seconds * 1000.0));
            if (asked.count() > 0 && asked <= options.max_server_retry_delay)
                return asked;
        }
    }
    const double base = std::min(static_cast<double>(options.initial_retry_delay.count()) *
                                     std::pow(2.0, retries_done),
                                 static_cast<double>(options.max_retry_delay.count()));
    const double jitter = 1.0 - 0.25 * std::clamp(jitter_fraction, 0.0, 1.0);
    return std::chrono::milliseconds(std::llround(base * jitter));
}

void HttpClient::apply_connection_settings(void* curl) const {
    CURL* handle = static_cast<CURL*>(curl);
    if (!proxy_.empty())
        curl_easy_setopt(handle, CURLOPT_PROXY, proxy_.c_str());
    if (!trusted_certificates_.empty()) {
        curl_blob blob{const_cast<char*>(trusted_certificates_.data()),
                       trusted_certificates_.size(), CURL_BLOB_NOCOPY};
        curl_easy_setopt(handle, CURLOPT_CAINFO_BLOB, &blob);
        curl_easy_setopt(handle, CURLOPT_PROXY_CAINFO_BLOB, &blob);
    }
}

HttpResponse HttpClient::send_once(bool post, const std::string& url, const HttpHeaders& headers,
                                   const std::string& body, const CancellationToken* cancel,
                                   std::chrono::milliseconds time_limit, const BodyStream* stream,
                                   bool& stream_started) const {
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl)
        throw HttpTransportError(HttpTransportError::Kind::connection, kConnectionError);

    std::unique_ptr<curl_slist, CurlDeleter> header_list;
    const auto add_header = [&](const std::string& line) {
        curl_slist* extended = curl_slist_append(header_list.get(), line.c_str());
        if (!extended)
            throw HttpTransportError(HttpTransportError::Kind::connection, kConnectionError);
        header_list.release();
        header_list.reset(extended);
    };
    for (const auto& [name, value] : headers)
        add_header(name + ": " + value);
    // Send the body at once instead of waiting for "100 Continue" on large documents.
    add_header("Expect:");

    HttpResponse response;
    CURL* handle = curl.get();
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    if (post) {
        curl_easy_setopt(handle, CURLOPT_POST, 1L);
        curl_easy_setopt(handle, CURLOPT_POSTFIELDS, body.data());
        curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    } else {
        curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
    }
    apply_connection_settings(handle);
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, header_list.get());
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS,
                     static_cast<long>(std::max<long long>(time_limit.count(), 1)));
    // No signals: the time limit must work in any thread.
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    // No Accept-Encoding: a compressed answer could inflate far beyond its size on the wire.
    // A body that comes compressed anyway is kept as it came, and fails as JSON.
    curl_easy_setopt(handle, CURLOPT_HTTP_CONTENT_DECODING, 0L);
    Sink sink;
    sink.response = &response;
    sink.max_body = options_.max_response_bytes;
    sink.handle = handle;
    sink.stream = stream && stream->on_bytes ? stream : nullptr;
    sink.stream_started = &stream_started;
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, collect_body);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, collect_header);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, &sink);
    char curl_detail[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, curl_detail);

    std::chrono::milliseconds stall_limit{0};
    if (sink.stream)
        stall_limit = options_.stall_limit.value_or(sink.stream->stall_limit);
    Stop stop = Stop::none;
    const CURLcode code = perform(handle, sink, cancel, stall_limit, stop);
    if (stop == Stop::cancelled)
        throw Cancelled(kGenerationCancelled);
    if (stop == Stop::stalled)
        throw HttpTransportError(HttpTransportError::Kind::stalled, stalled_message(stall_limit));
    if (sink.stream_failure)
        std::rethrow_exception(sink.stream_failure);
    if (sink.too_large)
        throw HttpTransportError(HttpTransportError::Kind::too_large,
                                 "応答が大きすぎるため受け取りを中止しました（上限 " +
                                     std::to_string(options_.max_response_bytes / 1024) + " KiB）");
    if (code == CURLE_OPERATION_TIMEDOUT)
        throw HttpTransportError(HttpTransportError::Kind::timeout, kTimeoutError);
    if (code == CURLE_PEER_FAILED_VERIFICATION || code == CURLE_SSL_ISSUER_ERROR ||
        code == CURLE_SSL_CACERT_BADFILE)
        throw HttpTransportError(HttpTransportError::Kind::certificate,
                                 certificate_message(url, ca_bundle_path_, curl_detail));
    if (code == CURLE_COULDNT_RESOLVE_PROXY || code == CURLE_PROXY ||
        (code == CURLE_COULDNT_CONNECT && !proxy_.empty()))
        throw HttpTransportError(HttpTransportError::Kind::connection,
                                 std::string(kConnectionError) + "（" + kProxyLabel + ": " +
                                     (proxy_.empty() ? "環境変数の設定" : proxy_) + "）");
    if (code != CURLE_OK)
        throw HttpTransportError(HttpTransportError::Kind::connection, kConnectionError);
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &response.status);
    return response;
}

} // namespace qm
