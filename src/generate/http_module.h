#pragma once

#include <chrono>
#include <cstddef>
#include <string>

#include "base/cancellation.h"
#include "base/module.h"
#include "generate/http_client.h"

namespace qm {

// One attempt of a request, as http_client hands it to the module.
struct HttpAttempt {
    bool post; // POST `body`, else GET
    const std::string& url;
    const HttpHeaders& headers;
    const std::string& body;
    const CancellationToken* cancel;
    std::chrono::milliseconds time_limit;
    std::size_t max_response_bytes;
    // With its on_bytes set, the body of a 2xx event stream goes to it as it arrives; the
    // attempt fails as stalled once nothing has come or gone for stall_limit (zero: no bound).
    const BodyStream* stream;
    std::chrono::milliseconds stall_limit;
    const std::string& proxy;                // empty: the environment's proxy variables
    const std::string& trusted_certificates; // PEM; empty: libcurl's own trust store
};

// The HTTP module (libcurl): what http_client needs of it.
struct HttpModule {
    ModuleTable header;
    // One attempt; see HttpClient for the errors (HttpTransportError, Cancelled), except that
    // a certificate failure's message is libcurl's detail alone (http_client words it). Sets
    // `stream_started` before the first piece of a stream is handed over; an exception of the
    // stream's on_bytes leaves as it is.
    HttpResponse (*send_once)(const HttpAttempt& attempt, bool& stream_started);
    // The time an HTTP date such as "Wed, 21 Oct 2015 07:28:00 GMT" (any of the three forms
    // HTTP allows) stands for, in seconds since the epoch; -1 when the text is not such a date.
    long long (*parse_http_date)(const std::string& text);
    // The certificate bundle file libcurl trusts by default; empty when it has none.
    std::string (*default_ca_file)();
};

} // namespace qm

extern "C" const qm::ModuleTable* quillmere_http_module();
