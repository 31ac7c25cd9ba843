#pragma once

#include <chrono>
#include <cstddef>
#include <string>

#include "base/cancellation.h"
#include "base/module.h"
#include "generate/http_client.h"

namespace qm {

// The HTTP module (libcurl): what http_client needs of it.
struct HttpModule {
    ModuleTable header;
    // One POST of `body` to `url` within `time_limit`, taking at most `max_response_bytes` of
    // body; see HttpClient for the errors (HttpTransportError, Cancelled). With a `stream`
    // (whose on_bytes is set), the body of a 2xx event stream goes to it as it arrives and
    // `stream_started` is set before its first piece is handed over; the attempt fails as
    // stalled once nothing has come or gone for `stall_limit` (zero: no such bound), and an
    // exception of on_bytes leaves as it is.
    HttpResponse (*post_once)(const std::string& url, const HttpHeaders& headers,
                              const std::string& body, const CancellationToken* cancel,
                              std::chrono::milliseconds time_limit, std::size_t max_response_bytes,
                              const BodyStream* stream, std::chrono::milliseconds stall_limit,
                              bool& stream_started);
    // The time an HTTP date such as "Wed, 21 Oct 2015 07:28:00 GMT" (any of the three forms
    // HTTP allows) stands for, in seconds since the epoch; -1 when the text is not such a date.
    long long (*parse_http_date)(const std::string& text);
};

} // namespace qm

extern "C" const qm::HttpModule* quillmere_http_module();
