// The HTTP module: one request over libcurl.
#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <exception>
#include <memory>
#include <mutex>

#include "generate/http_module.h"
#include "quillmere_version.h"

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

// Header names are kept in lower case (collect_header); the first content-type counts.
bool is_event_stream(const HttpResponse& response) {
    if (response.status < 200 || response.status >= 300)
        return false;
    for (const auto& [name, value] : response.headers)
        if (name == "content-type")
            return to_lower(value).starts_with("text/event-stream");
    return false;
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
        if (is_cancelled(cancel)) {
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

// The client's proxy and the certificates it trusts, for the server and an HTTPS proxy alike.
void apply_connection_settings(CURL* handle, const HttpAttempt& attempt) {
    if (!attempt.proxy.empty())
        curl_easy_setopt(handle, CURLOPT_PROXY, attempt.proxy.c_str());
    if (!attempt.trusted_certificates.empty()) {
        // libcurl copies nothing: the certificates outlive the transfer (they are the client's).
        curl_blob blob{const_cast<char*>(attempt.trusted_certificates.data()),
                       attempt.trusted_certificates.size(), CURL_BLOB_NOCOPY};
        curl_easy_setopt(handle, CURLOPT_CAINFO_BLOB, &blob);
        curl_easy_setopt(handle, CURLOPT_PROXY_CAINFO_BLOB, &blob);
    }
}

HttpResponse send_once(const HttpAttempt& attempt, bool& stream_started) {
    ensure_curl_initialised();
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
    for (const auto& [name, value] : attempt.headers)
        add_header(name + ": " + value);
    // Send the body at once instead of waiting for "100 Continue" on large documents.
    add_header("Expect:");

    HttpResponse response;
    CURL* handle = curl.get();
    curl_easy_setopt(handle, CURLOPT_URL, attempt.url.c_str());
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    if (attempt.post) {
        curl_easy_setopt(handle, CURLOPT_POST, 1L);
        curl_easy_setopt(handle, CURLOPT_POSTFIELDS, attempt.body.data());
        curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(attempt.body.size()));
    } else {
        curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
    }
    apply_connection_settings(handle, attempt);
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, header_list.get());
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS,
                     static_cast<long>(std::max<long long>(attempt.time_limit.count(), 1)));
    // No signals: the time limit must work in any thread.
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    // No Accept-Encoding: a compressed answer could inflate far beyond its size on the wire.
    // A body that comes compressed anyway is kept as it came, and fails as JSON.
    curl_easy_setopt(handle, CURLOPT_HTTP_CONTENT_DECODING, 0L);
    Sink sink;
    sink.response = &response;
    sink.max_body = attempt.max_response_bytes;
    sink.handle = handle;
    sink.stream = attempt.stream && attempt.stream->on_bytes ? attempt.stream : nullptr;
    sink.stream_started = &stream_started;
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, collect_body);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, collect_header);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, &sink);
    char curl_detail[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, curl_detail);

    const auto stall_limit = sink.stream ? attempt.stall_limit : std::chrono::milliseconds{0};
    Stop stop = Stop::none;
    const CURLcode code = perform(handle, sink, attempt.cancel, stall_limit, stop);
    if (stop == Stop::cancelled)
        throw Cancelled(kGenerationCancelled);
    if (stop == Stop::stalled)
        throw HttpTransportError(HttpTransportError::Kind::stalled, stalled_message(stall_limit));
    if (sink.stream_failure)
        std::rethrow_exception(sink.stream_failure);
    if (sink.too_large)
        throw HttpTransportError(HttpTransportError::Kind::too_large,
                                 "応答が大きすぎるため受け取りを中止しました（上限 " +
                                     std::to_string(attempt.max_response_bytes / 1024) + " KiB）");
    if (code == CURLE_OPERATION_TIMEDOUT)
        throw HttpTransportError(HttpTransportError::Kind::timeout, kTimeoutError);
    if (code == CURLE_PEER_FAILED_VERIFICATION || code == CURLE_SSL_ISSUER_ERROR ||
        code == CURLE_SSL_CACERT_BADFILE)
        throw HttpTransportError(HttpTransportError::Kind::certificate, curl_detail);
    if (code == CURLE_COULDNT_RESOLVE_PROXY || code == CURLE_PROXY ||
        (code == CURLE_COULDNT_CONNECT && !attempt.proxy.empty()))
        throw HttpTransportError(HttpTransportError::Kind::connection,
                                 std::string(kConnectionError) + "（" + kProxyLabel + ": " +
                                     (attempt.proxy.empty() ? "環境変数の設定" : attempt.proxy) +
                                     "）");
    if (code != CURLE_OK)
        throw HttpTransportError(HttpTransportError::Kind::connection, kConnectionError);
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &response.status);
    return response;
}

long long parse_http_date(const std::string& text) {
    return static_cast<long long>(curl_getdate(text.c_str(), nullptr));
}

std::string default_ca_file() {
    ensure_curl_initialised();
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    char* path = nullptr;
    if (!curl || curl_easy_getinfo(curl.get(), CURLINFO_CAINFO, &path) != CURLE_OK || !path)
        return {};
    return path;
}

const HttpModule kModule{
    {sizeof(HttpModule), QM_VERSION}, send_once, parse_http_date, default_ca_file};

} // namespace
} // namespace qm

extern "C" QM_MODULE_EXPORT const qm::ModuleTable* quillmere_http_module() {
    return &qm::kModule.header;
}
