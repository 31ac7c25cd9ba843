/*
 * Sends HTTP requests through the HTTP module's table and repeats them when a failure looks
 * temporary, all within one deadline. post_json and get both lead to request, which loops: check
 * the token and the time left, run one attempt, then return, throw or pause. should_retry judges a
 * response, and retry_delay takes the pause from the server's headers or from backoff. The
 * constructor prepares the proxy and certificates once, and requests only read them.
 */
#include "generate/http_client.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <random>
#include <thread>

#include "base/file_bytes.h"
#include "generate/http_module.h"

namespace qm {
namespace {

const HttpModule& http_module() {
    return QM_MODULE_TABLE(HttpModule, http);
}

std::string deadline_message(std::chrono::milliseconds deadline) {
    // The cast drops fractions, so a limit under a second is shown as 1 second, not 0. Whole
    // minutes are shown in minutes: 600000 ms gives "10分", 90000 ms gives "90秒".
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(deadline).count();
    const std::string limit = seconds >= 60 && seconds % 60 == 0
                                  ? std::to_string(seconds / 60) + "分"
                                  : std::to_string(std::max<long long>(seconds, 1)) + "秒";
    // explain_generation_failure recognises this message by its first words; a change here must be
    // made there too.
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
    // The detail is curl's error buffer, which may be an empty string; the brackets are left out
    // then.
    if (detail && *detail)
        message += "（" + std::string(detail) + "）";
    return message;
}

// The certificates libcurl trusts by default (its built-in bundle file), for adding others to.
std::string system_certificates() {
    const std::string path = http_module().default_ca_file();
    if (path.empty())
        return {};
    try {
        return read_file_bytes(path, 64u * 1024 * 1024);
    } catch (const std::exception&) {
        return {}; // a system without a bundle file: the extra certificates alone
    }
}

std::string to_lower(std::string_view text) {
    std::string lower(text);
    // The cast to unsigned char is needed because std::tolower is undefined for negative values
    // other than EOF, which bytes of UTF-8 text can be.
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

bool cancelled(const CancellationToken* cancel) {
    return is_cancelled(cancel);
}

// Sleeps for the delay, waking early when the request is cancelled.
void pause_for(std::chrono::milliseconds delay, const CancellationToken* cancel) {
    const auto until = std::chrono::steady_clock::now() + delay;
    // Sleeps in slices of at most 50 ms, so a cancelled pause ends within about that time. Nothing
    // is thrown here: request sees the token at the top of its next round and throws there.
    while (!cancelled(cancel)) {
        const auto left = until - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero())
            return;
        std::this_thread::sleep_for(
            std::min<std::chrono::steady_clock::duration>(left, std::chrono::milliseconds(50)));
    }
}

// Seconds until an HTTP date such as "Wed, 21 Oct 2015 07:28:00 GMT" (any of the three forms
// HTTP allows); nothing when the text is not such a date.
std::optional<double> seconds_until_http_date(const std::string& text) {
    const auto when = static_cast<time_t>(http_module().parse_http_date(text));
    if (when == -1)
        return std::nullopt;
    // Negative for a date in the past; retry_delay then ignores it and uses its own backoff.
    return std::chrono::duration<double>(std::chrono::system_clock::from_time_t(when) -
                                         std::chrono::system_clock::now())
        .count();
}

std::optional<double> parse_number(const std::string& text) {
    try {
        std::size_t used = 0;
        const double value = std::stod(text, &used);
        // The whole text must be a number: "1.5" passes, "2s" does not, and "inf" or "nan" is
        // refused as not finite. A text that starts with no number, or one out of range, makes
        // std::stod throw and ends as nothing too.
        if (used == text.size() && std::isfinite(value))
            return value;
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

// The delay that the server asks for, in seconds: retry-after-ms, else retry-after
// (seconds or an HTTP date).
std::optional<double> server_retry_seconds(const HttpResponse& response) {
    // A retry-after-ms that is not a number falls through to retry-after. "1500" here gives 1.5
    // seconds.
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

const char* const kStreamInterrupted =
    "回答の受信が途中で途切れました（接続が切れたか、回答が最後まで届きませんでした）。"
    "途中までの回答は保存していません。もう一度お試しください。";

std::optional<std::string> HttpResponse::header(std::string_view name) const {
    // Only the wanted name is lowered. The stored names must already be in lower case, as the
    // module keeps them, or they are never found.
    const std::string wanted = to_lower(name);
    for (const auto& [key, value] : headers)
        if (key == wanted)
            return value;
    return std::nullopt;
}

bool should_retry(const HttpResponse& response) {
    // The header overrides the status both ways: "true" repeats even a 400, "false" stops a 503.
    // Any other value is ignored and the status decides.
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
    if (!ca_bundle_path_.empty()) {
        std::string extra;
        try {
            extra = read_file_bytes(ca_bundle_path_, 16u * 1024 * 1024);
        } catch (const std::exception& e) {
            throw Error(std::string(kCaBundleLabel) + "を読み込めません: " + e.what());
        }
        // Only the marker line is looked for; the certificates themselves are not parsed here.
        if (extra.find("-----BEGIN CERTIFICATE-----") == std::string::npos)
            throw Error(std::string(kCaBundleLabel) +
                        "にPEM形式の証明書がありません: " + ca_bundle_path_);
        // libcurl takes this text in place of its default bundle file, so the system's
        // certificates must be included. The newline keeps two marker lines from running together
        // when the first file does not end with one. The module passes the text on without a copy,
        // so it must stay unchanged while a request runs.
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
    // Without a stream the body is collected in the response and no stall bound applies.
    return request(false, url, headers, {}, cancel, nullptr);
}

HttpResponse HttpClient::request(bool post, const std::string& url, const HttpHeaders& headers,
                                 const std::string& body, const CancellationToken* cancel,
                                 const BodyStream* stream) const {
    using Clock = std::chrono::steady_clock;
    // Fixed once before the first attempt, so every attempt and pause draws on the same time. The
    // steady clock is not moved by changes to the system's date.
    const auto deadline = Clock::now() + options_.deadline;
    const auto left = [&] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    };
    // One generator per thread, so simultaneous requests on one client need no lock for it.
    thread_local std::mt19937 random{std::random_device{}()};
    // Pauses before the next attempt; false when the pause would end after the deadline, so
    // no further attempt is made.
    const auto pause = [&](int retries_done, const HttpResponse* response) {
        const double fraction = std::uniform_real_distribution<double>(0.0, 1.0)(random);
        const auto delay = retry_delay(options_, retries_done, response, fraction);
        // Gives up without sleeping: with 3 seconds left and a delay of 5, the failure is reported
        // at once.
        if (delay >= left())
            return false;
        pause_for(delay, cancel);
        return true;
    };
    // The module applies it only to a stream with an on_bytes.
    const std::chrono::milliseconds stall_limit =
        stream ? options_.stall_limit.value_or(stream->stall_limit) : std::chrono::milliseconds{0};
    for (int retries_done = 0;; ++retries_done) {
        // With max_retries at 2 there are up to three attempts; the third has retries_done == 2
        // and may not be repeated.
        const bool may_retry = retries_done < options_.max_retries;
        if (cancelled(cancel))
            throw Cancelled(kGenerationCancelled);
        // Read once, because a second reading would differ and spoil the comparison below. With
        // the default options, timeout and deadline are both 600 seconds, so the time left is
        // never more than the timeout and each attempt counts as capped by the deadline.
        const auto remaining = left();
        const auto attempt_limit = std::min(options_.timeout, remaining);
        // An attempt cut at what was left of the deadline ends the whole request.
        const bool capped_by_deadline = attempt_limit == remaining;
        if (attempt_limit <= std::chrono::milliseconds::zero())
            throw HttpTransportError(HttpTransportError::Kind::deadline,
                                     deadline_message(options_.deadline));
        HttpResponse response;
        // The module sets this through the reference just before it hands bytes to on_bytes, so
        // the value is still there when send_once throws. It starts afresh with each attempt.
        bool stream_started = false;
        try {
            response = http_module().send_once({.post = post,
                                                .url = url,
                                                .headers = headers,
                                                .body = body,
                                                .cancel = cancel,
                                                .time_limit = attempt_limit,
                                                .max_response_bytes = options_.max_response_bytes,
                                                .stream = stream,
                                                .stall_limit = stall_limit,
                                                .proxy = proxy_,
                                                .trusted_certificates = trusted_certificates_},
                                               stream_started);
        } catch (const HttpTransportError& failure) {
            // Checked first, as it is final whatever else happened. The module's message is only
            // curl's detail, so the host and the configured bundle are added. Cancelled is not
            // caught here and leaves the loop at once.
            if (failure.kind == HttpTransportError::Kind::certificate)
                throw HttpTransportError(failure.kind,
                                         certificate_message(url, ca_bundle_path_, failure.what()));
            if (stream_started) {
                // Part of the answer has been handed on: nothing is repeated.
                if (failure.kind == HttpTransportError::Kind::timeout && capped_by_deadline)
                    throw HttpTransportError(HttpTransportError::Kind::deadline,
                                             deadline_message(options_.deadline));
                // The caller already holds part of the answer, so a broken connection or time-out
                // gets the stream's own message. Other kinds, such as stalled and too_large, keep
                // theirs through the rethrow below.
                if (failure.kind == HttpTransportError::Kind::connection ||
                    failure.kind == HttpTransportError::Kind::timeout)
                    throw HttpTransportError(HttpTransportError::Kind::interrupted,
                                             kStreamInterrupted);
                throw;
            }
            const bool retryable = failure.kind == HttpTransportError::Kind::connection ||
                                   failure.kind == HttpTransportError::Kind::timeout;
            // Reported as the deadline, not as one attempt's time-out, so that the message names
            // the limit for the whole request.
            if (failure.kind == HttpTransportError::Kind::timeout &&
                (capped_by_deadline || left() <= std::chrono::milliseconds::zero()))
                throw HttpTransportError(HttpTransportError::Kind::deadline,
                                         deadline_message(options_.deadline));
            // The pause comes last because it sleeps: it runs only once a retry is otherwise
            // allowed. There is no response to take a delay from, hence the null.
            if (!retryable || !may_retry || !pause(retries_done, nullptr))
                throw;
            continue;
        }
        const bool success = response.status >= 200 && response.status < 300;
        // A 503 that remains after the last attempt is returned, not thrown, so callers must check
        // the status. Event streams are handed over only for 2xx, which returns here, so a
        // repeated response has passed nothing to on_bytes.
        if (success || !may_retry || !should_retry(response) || !pause(retries_done, &response))
            return response;
    }
}

std::chrono::milliseconds retry_delay(const HttpOptions& options, int retries_done,
                                      const HttpResponse* response, double jitter_fraction) {
    if (response) {
        if (auto seconds = server_retry_seconds(*response)) {
            const auto asked = std::chrono::milliseconds(std::llround(*seconds * 1000.0));
            // A delay out of range is dropped, not shortened: "retry-after: 120" exceeds the
            // default 60 seconds and leads to the backoff below, as do zero and a past date.
            if (asked.count() > 0 && asked <= options.max_server_retry_delay)
                return asked;
        }
    }
    // With the defaults this gives 500, 1000, 2000, 4000 and then 8000 ms for good. Computing in
    // double lets a large power simply meet the cap instead of overflowing an integer.
    const double base = std::min(static_cast<double>(options.initial_retry_delay.count()) *
                                     std::pow(2.0, retries_done),
                                 static_cast<double>(options.max_retry_delay.count()));
    // Spreads out clients that failed at the same moment. The factor stays between 0.75 and 1, so
    // jitter never lengthens the pause: a base of 1000 ms and a fraction of 0.4 give 900 ms.
    const double jitter = 1.0 - 0.25 * std::clamp(jitter_fraction, 0.0, 1.0);
    return std::chrono::milliseconds(std::llround(base * jitter));
}

} // namespace qm
