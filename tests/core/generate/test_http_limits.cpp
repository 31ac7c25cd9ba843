// Limits of the HTTP layer against hostile or broken servers: response size, compression, one
// deadline for a request with its retries, certificate failures, HTTP-date retry-after, and the
// length of a failed status's detail.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <string>

#include "fake_provider_server.h"
#include "generate/http_client.h"
#include "generate/provider.h"
#include "test_support.h"
#include "tls_server.h"

using namespace std::chrono_literals;
using qm::HttpTransportError;
using qm::test::FakeProviderServer;
using qm::test::ScriptedResponse;

namespace {

qm::HttpOptions fast_retries() {
    qm::HttpOptions options;
    options.initial_retry_delay = 1ms;
    options.max_retry_delay = 2ms;
    options.max_server_retry_delay = 0ms;
    return options;
}

ScriptedResponse ok_with_body(std::string body, qm::test::HeaderList headers = {}) {
    ScriptedResponse response;
    response.status = 200;
    response.headers = std::move(headers);
    response.headers.emplace_back("content-type", "application/json");
    response.body = std::move(body);
    return response;
}

qm::HttpResponse post(const FakeProviderServer& server, const qm::HttpOptions& options) {
    const qm::HttpClient client(options);
    return client.post_json(server.base_url() + "/v1/messages",
                            {{"content-type", "application/json"}}, "{}");
}

// The failure of post(), as kind and message; a test failure when it succeeds.
HttpTransportError transport_failure(const std::function<void()>& call) {
    try {
        call();
    } catch (const HttpTransportError& failure) {
        return failure;
    }
    ADD_FAILURE() << "the request did not fail";
    return HttpTransportError(HttpTransportError::Kind::connection, "");
}

} // namespace

TEST(HttpLimits, BodyOverTheLimitIsRefusedWithoutRetry) {
    FakeProviderServer server({ok_with_body(std::string(4096, 'x')), ok_with_body("{}")});
    qm::HttpOptions options = fast_retries();
    options.max_response_bytes = 1024;
    const auto failure = transport_failure([&] { post(server, options); });
    EXPECT_EQ(failure.kind, HttpTransportError::Kind::too_large);
    EXPECT_EQ(std::string(failure.what()),
              "応答が大きすぎるため受け取りを中止しました（上限 1 KiB）");
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST(HttpLimits, BodyAtTheLimitArrivesWhole) {
    FakeProviderServer server({ok_with_body(std::string(1024, 'x'))});
    qm::HttpOptions options = fast_retries();
    options.max_response_bytes = 1024;
    EXPECT_EQ(post(server, options).body, std::string(1024, 'x'));
}

TEST(HttpLimits, NoCompressionIsAskedForAndACompressedBodyIsNotInflated) {
    // {"ok":true} compressed with gzip: kept as the bytes that came, so it can never inflate.
    const std::string gzipped("\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\x03\xab\x56\xca\xcf\x56\xb2"
                              "\x2a\x29\x2a\x4d\xad\x05\x00\x90\x5f\xd4\xa7\x0b\x00\x00\x00",
                              31);
    FakeProviderServer server({ok_with_body(gzipped, {{"content-encoding", "gzip"}})});
    const auto response = post(server, fast_retries());
    EXPECT_EQ(response.body, gzipped);
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_FALSE(server.requests()[0].header("accept-encoding").has_value());
}

TEST(HttpLimits, OneDeadlineCoversEveryAttempt) {
    // Each answer would come after 2 s; the per-attempt limit alone would allow 3 × 10 s.
    ScriptedResponse slow = ok_with_body("{}");
    slow.delay = 2s;
    FakeProviderServer server({slow, slow, slow});
    qm::HttpOptions options = fast_retries();
    options.timeout = 10s;
    options.deadline = 1s;
    const auto failure = transport_failure([&] { post(server, options); });
    EXPECT_EQ(failure.kind, HttpTransportError::Kind::deadline);
    EXPECT_EQ(std::string(failure.what()),
              "応答が制限時間（再試行を含めて1秒）内に届かなかったため、要求を打ち切りました。");
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST(HttpLimits, NoRetryStartsWhosePauseWouldOutlastTheDeadline) {
    ScriptedResponse overloaded;
    overloaded.status = 529;
    overloaded.headers = {{"retry-after", "5"}};
    overloaded.body = R"({"type":"error"})";
    FakeProviderServer server({overloaded, overloaded, overloaded});
    qm::HttpOptions options;
    options.deadline = 2s; // the server asks for 5 s before the next attempt
    EXPECT_EQ(post(server, options).status, 529);
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST(HttpLimits, DefaultDeadlineIsTenMinutesForTheWholeRequest) {
    const qm::HttpOptions defaults;
    EXPECT_EQ(defaults.deadline, 10min);
    EXPECT_LE(defaults.timeout, defaults.deadline);
    EXPECT_EQ(defaults.max_response_bytes, 16u * 1024 * 1024);
}

TEST(HttpLimits, CertificateFailureIsNotRetriedAndSaysSoInJapanese) {
    if (qm::test::running_under_wine())
        GTEST_SKIP() << "Wine's Schannel checks no server certificate the way Windows does";
    qm::test::SelfSignedTlsServer server;
    const qm::HttpClient client(fast_retries());
    const auto failure =
        transport_failure([&] { client.post_json(server.base_url() + "/v1/messages", {}, "{}"); });
    EXPECT_EQ(failure.kind, HttpTransportError::Kind::certificate);
    EXPECT_EQ(std::string(failure.what()).rfind("サーバーの証明書を検証できなかったため", 0), 0u)
        << failure.what();
    EXPECT_EQ(server.connections(), 1);
}

namespace {

std::string http_date(std::time_t when, const char* format) {
    std::tm utc{};
#ifdef _WIN32
    gmtime_s(&utc, &when);
#else
    gmtime_r(&when, &utc);
#endif
    // %e (the day padded with a space) is not every C library's: it is written out here.
    std::string pattern = format;
    if (const auto at = pattern.find("%e"); at != std::string::npos) {
        const std::string day = (utc.tm_mday < 10 ? " " : "") + std::to_string(utc.tm_mday);
        pattern.replace(at, 2, day);
    }
    char text[64];
    std::strftime(text, sizeof text, pattern.c_str(), &utc);
    return text;
}

struct DateCase {
    const char* name;
    const char* format;
};

class RetryAfterDate : public ::testing::TestWithParam<DateCase> {};

} // namespace

// The three forms HTTP allows for a date (strftime runs in the "C" locale here).
INSTANTIATE_TEST_SUITE_P(Forms, RetryAfterDate,
                         ::testing::Values(DateCase{"imf_fixdate", "%a, %d %b %Y %H:%M:%S GMT"},
                                           DateCase{"rfc850", "%A, %d-%b-%y %H:%M:%S GMT"},
                                           DateCase{"asctime", "%a %b %e %H:%M:%S %Y"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(RetryAfterDate, WaitsUntilTheDate) {
    qm::HttpResponse response;
    response.status = 429;
    response.headers.emplace_back("retry-after",
                                  http_date(std::time(nullptr) + 20, GetParam().format));
    const auto delay = qm::retry_delay(qm::HttpOptions{}, 0, &response, 0.0);
    EXPECT_GE(delay, 18s);
    EXPECT_LE(delay, 21s);
}

TEST(StatusErrorDetail, LongBodyIsCutAtACharacterWithANote) {
    qm::HttpResponse response;
    response.status = 500;
    // Three-byte characters, so the limit falls inside one.
    std::string body;
    while (body.size() < 100'000)
        body += "障害";
    response.body = body;
    const std::string detail = qm::status_error_detail(response);
    const std::string prefix = "Error code: 500 - ";
    ASSERT_EQ(detail.rfind(prefix, 0), 0u);
    const std::size_t kept = detail.find("…（以下 ") - prefix.size();
    EXPECT_LE(kept, qm::kMaxErrorBodyShown);
    EXPECT_EQ(kept % 3, 0u);
    EXPECT_EQ(detail.substr(prefix.size(), kept), body.substr(0, kept));
    EXPECT_NE(detail.find(std::to_string(body.size() - kept) + " バイト省略）"), std::string::npos);
}
