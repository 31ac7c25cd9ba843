#include "generate/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <random>
#include <thread>

namespace qm {
namespace {

constexpr const char* kConnectionError = "Connection error.";
constexpr const char* kTimeoutError = "Request timed out.";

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

size_t collect_body(char* data, size_t size, size_t count, void* user) {
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

size_t collect_header(char* data, size_t size, size_t count, void* user) {
    auto& headers = *static_cast<HttpHeaders*>(user);
    const std::string_view line(data, size * count);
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

// libcurl calls this during the transfer (at least about once a second); non-zero aborts it.
int check_cancel(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return cancelled(static_cast<const CancellationToken*>(user)) ? 1 : 0;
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

// Seconds until an HTTP date such as "Wed, 21 Oct 2015 07:28:00 GMT"; nothing when the
// text is not such a date.
std::optional<double> seconds_until_http_date(const std::string& text) {
    char weekday[4] = {}, month_name[4] = {}, zone[4] = {};
    int day = 0, year = 0, hour = 0, minute = 0, second = 0;
    if (std::sscanf(text.c_str(), "%3s %d %3s %d %d:%d:%d %3s", weekday, &day, month_name, &year,
                    &hour, &minute, &second, zone) != 8 ||
        std::strcmp(zone, "GMT") != 0)
        return std::nullopt;
    static constexpr std::array<const char*, 12> kMonths{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const auto month = std::find_if(kMonths.begin(), kMonths.end(),
                                    [&](const char* m) { return std::strcmp(m, month_name) == 0; });
    if (month == kMonths.end())
        return std::nullopt;
    const std::chrono::year_month_day date{
        std::chrono::year{year},
        std::chrono::month{static_cast<unsigned>(month - kMonths.begin() + 1)},
        std::chrono::day{static_cast<unsigned>(day)}};
    if (!date.ok())
        return std::nullopt;
    const auto when = std::chrono::sys_days{date} + std::chrono::hours{hour} +
                      std::chrono::minutes{minute} + std::chrono::seconds{second};
    return std::chrono::duration<double>(when - std::chrono::system_clock::now()).count();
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

HttpClient::HttpClient(HttpOptions options)
    : options_(options) {
    ensure_curl_initialised();
}

HttpResponse HttpClient::post_json(const std::string& url, const HttpHeaders& headers,
                                   const std::string& body, const CancellationToken* cancel) const {
    thread_local std::mt19937 random{std::random_device{}()};
    const auto pause = [&](int retries_done, const HttpResponse* response) {
        const double fraction = std::uniform_real_distribution<double>(0.0, 1.0)(random);
        pause_for(retry_delay(options_, retries_done, response, fraction), cancel);
    };
    for (int retries_done = 0;; ++retries_done) {
        const bool may_retry = retries_done < options_.max_retries;
        if (cancelled(cancel))
            throw Cancelled(kGenerationCancelled);
        HttpResponse response;
        try {
            response = send_once(url, headers, body, cancel);
        } catch (const HttpTransportError&) {
            if (!may_retry)
                throw;
            pause(retries_done, nullptr);
            continue;
        }
        const bool success = response.status >= 200 && response.status < 300;
        if (success || !may_retry || !should_retry(response))
            return response;
        pause(retries_done, &response);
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

HttpResponse HttpClient::send_once(const std::string& url, const HttpHeaders& headers,
                                   const std::string& body, const CancellationToken* cancel) const {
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
    curl_easy_setopt(handle, CURLOPT_POST, 1L);
    curl_easy_setopt(handle, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, header_list.get());
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(options_.timeout.count()));
    // No signals: the time limit must work in any thread.
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, collect_body);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &response.body);
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, collect_header);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, &response.headers);

    if (cancel) {
        curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, check_cancel);
        curl_easy_setopt(handle, CURLOPT_XFERINFODATA, cancel);
        curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    }

    const CURLcode code = curl_easy_perform(handle);
    if (code == CURLE_ABORTED_BY_CALLBACK)
        throw Cancelled(kGenerationCancelled);
    if (code == CURLE_OPERATION_TIMEDOUT)
        throw HttpTransportError(HttpTransportError::Kind::timeout, kTimeoutError);
    if (code != CURLE_OK)
        throw HttpTransportError(HttpTransportError::Kind::connection, kConnectionError);
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &response.status);
    return response;
}

} // namespace qm
