// Streamed answers of both providers through the production clients and HTTP layer, against a
// local server that streams as the services do.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <vector>

#include "base/cancellation.h"
#include "base/errors.h"
#include "fake_provider_server.h"
#include "generate/anthropic_client.h"
#include "generate/openai_client.h"
#include "generate/provider.h"
#include "scoped_environment.h"
#include "test_support.h"

using namespace std::chrono_literals;
using qm::test::FakeProviderServer;
using qm::test::ScopedEnvironment;
using qm::test::ScriptedResponse;
using qm::test::StreamStep;
using ordered_json = nlohmann::ordered_json;

namespace {

constexpr const char* kAnthropicKey = qm::test::kPrefixedAnthropicKey;
constexpr const char* kOpenAIKey = "sk-proj-fakefakefakefakefake-test-only-4Wx2";

qm::HttpOptions fast_retries() {
    qm::HttpOptions options;
    options.initial_retry_delay = 1ms;
    options.max_retry_delay = 2ms;
    options.max_server_retry_delay = 0ms;
    return options;
}

struct Outcome {
    std::string text;
    std::string error; // the message when it failed
    qm::TokenUsage usage;
    std::vector<std::string> progress;
};

enum class Shape { anthropic, openai };

// One request through the provider's respond(), as the summarizer makes it.
Outcome ask(Shape shape, FakeProviderServer& server,
            const qm::HttpOptions& options = fast_retries(),
            const qm::CancellationToken* cancel = nullptr,
            std::function<void(const std::string&)> on_text = {}) {
    const qm::MapEnvironment environment{{{"ANTHROPIC_BASE_URL", server.base_url()},
                                          {"OPENAI_BASE_URL", server.base_url() + "/v1"}}};
    std::unique_ptr<qm::Provider> client;
    if (shape == Shape::anthropic)
        client = std::make_unique<qm::AnthropicClient>(kAnthropicKey, options, environment);
    else
        client = std::make_unique<qm::OpenAIClient>(kOpenAIKey, options, environment);
    Outcome outcome;
    try {
        const qm::ProviderAnswer answer =
            client->respond(shape == Shape::anthropic ? "claude-haiku-4-5-20251001" : "gpt-4.1",
                            600, "【医療文書】\n経過", cancel, [&](const std::string& text) {
                                outcome.progress.push_back(text);
                                if (on_text)
                                    on_text(text);
                            });
        outcome.text = answer.text;
        outcome.usage = answer.usage;
    } catch (const qm::Error& e) {
        outcome.error = e.what();
    }
    return outcome;
}

std::vector<StreamStep> without_last(std::vector<StreamStep> steps, std::size_t count = 1) {
    steps.resize(steps.size() - count);
    return steps;
}

struct StreamCase {
    const char* name;
    Shape shape;
    std::vector<ScriptedResponse> script;
    std::string text;  // the answer, when it succeeds
    std::string error; // the message, when it fails
    std::size_t requests = 1;
};

ScriptedResponse chunked(ScriptedResponse response, bool break_off = false) {
    response.chunked = true;
    response.break_off = break_off;
    return response;
}

} // namespace

class StreamCases : public ::testing::Test {
protected:
    ScopedEnvironment no_proxy{"no_proxy", "127.0.0.1"};
};

TEST_F(StreamCases, EachStreamGivesTheOutcomeOfTheWholeAnswer) {
    using qm::test::anthropic_stream_events;
    using qm::test::event_stream;
    using qm::test::openai_stream_chunks;
    using qm::test::sse_data;
    using qm::test::sse_event;
    const std::vector<std::string> pieces{"2023年春", "より抑うつ", "気分あり。"};
    const std::string answer = "2023年春より抑うつ気分あり。";
    const std::string interrupted = qm::kStreamInterrupted;
    const std::string overloaded =
        "応答の途中でサービスがエラーを返しました: overloaded_error: Overloaded";

    auto anthropic_error_midway = anthropic_stream_events(pieces);
    anthropic_error_midway.insert(
        anthropic_error_midway.begin() + 4,
        StreamStep{sse_event(
            "error", {{"type", "error"},
                      {"error", {{"type", "overloaded_error"}, {"message", "Overloaded"}}}})});
    auto openai_error_midway = openai_stream_chunks(pieces);
    openai_error_midway.insert(
        openai_error_midway.begin() + 2,
        StreamStep{sse_data(R"({"error":{"message":"The server had an error while processing )"
                            R"(your request.","type":"server_error","param":null,"code":null}})")});
    auto unknown_events = anthropic_stream_events(pieces);
    unknown_events.insert(unknown_events.begin() + 1,
                          StreamStep{sse_event("future_event", {{"type", "future_event"}})});
    unknown_events.insert(unknown_events.begin() + 1, StreamStep{": keep-alive\n\n"});

    const std::vector<StreamCase> cases = {
        {"Anthropic: text deltas joined",
         Shape::anthropic,
         {event_stream(anthropic_stream_events(pieces))},
         answer,
         ""},
        {"Anthropic: thinking block first, its deltas ignored",
         Shape::anthropic,
         {event_stream(anthropic_stream_events(pieces, "end_turn", true))},
         answer,
         ""},
        {"Anthropic: comments and unknown event types are passed over",
         Shape::anthropic,
         {event_stream(unknown_events)},
         answer,
         ""},
        {"Anthropic: chunked transfer",
         Shape::anthropic,
         {chunked(event_stream(anthropic_stream_events(pieces)))},
         answer,
         ""},
        {"Anthropic: cut off with some text keeps the text",
         Shape::anthropic,
         {event_stream(anthropic_stream_events({"途中まで"}, "max_tokens"))},
         "途中まで",
         ""},
        {"Anthropic: limit ran out while thinking",
         Shape::anthropic,
         {event_stream(anthropic_stream_events({}, "max_tokens", true))},
         "",
         std::string("Claude API エラー: ") + qm::kTokenLimitExhausted},
        {"Anthropic: only thinking, no text block",
         Shape::anthropic,
         {event_stream(anthropic_stream_events({}, "end_turn", true))},
         "",
         "Claude API エラー: 応答にテキストのコンテンツブロックがありません。"},
        {"Anthropic: error event in the middle",
         Shape::anthropic,
         {event_stream(anthropic_error_midway)},
         "",
         "Claude API エラー: " + overloaded},
        {"Anthropic: connection closed before message_stop",
         Shape::anthropic,
         {event_stream(without_last(anthropic_stream_events(pieces), 3))},
         "",
         "Claude API エラー: " + interrupted},
        {"Anthropic: chunked body broken off",
         Shape::anthropic,
         {chunked(event_stream(without_last(anthropic_stream_events(pieces), 3)), true)},
         "",
         "Claude API エラー: " + interrupted},
        {"Anthropic: a server that does not stream answers whole",
         Shape::anthropic,
         {qm::test::anthropic_message(answer)},
         answer,
         ""},
        {"Anthropic: overloaded before the stream, retried",
         Shape::anthropic,
         {qm::test::anthropic_error(529, "overloaded_error", "Overloaded"),
          event_stream(anthropic_stream_events(pieces))},
         answer,
         "",
         2},
        {"Anthropic: event data that is no JSON",
         Shape::anthropic,
         {event_stream({StreamStep{"event: message_start\ndata: {\"type\":\n\n"}})},
         "",
         "Claude API エラー: ストリームのイベントを JSON として読み取れませんでした。"},
        {"OpenAI: content deltas joined",
         Shape::openai,
         {event_stream(openai_stream_chunks(pieces))},
         answer,
         ""},
        {"OpenAI: cut off before any text",
         Shape::openai,
         {event_stream(openai_stream_chunks({}, "length"))},
         "",
         std::string("OpenAI API エラー: ") + qm::kTokenLimitExhausted},
        {"OpenAI: error chunk in the middle",
         Shape::openai,
         {event_stream(openai_error_midway)},
         "",
         "OpenAI API エラー: 応答の途中でサービスがエラーを返しました: server_error: The "
         "server had an error while processing your request."},
        {"OpenAI: finish_reason but no [DONE] (compatible servers)",
         Shape::openai,
         {event_stream(without_last(openai_stream_chunks(pieces), 2))},
         answer,
         ""},
        {"OpenAI: closed before finish_reason",
         Shape::openai,
         {event_stream(without_last(openai_stream_chunks(pieces), 3))},
         "",
         "OpenAI API エラー: " + interrupted},
        {"OpenAI: a server that does not stream answers whole",
         Shape::openai,
         {qm::test::openai_completion(answer)},
         answer,
         ""},
        {"OpenAI: rate limited before the stream, retried",
         Shape::openai,
         {qm::test::openai_error(429, "Rate limit reached", "requests", "rate_limit_exceeded"),
          event_stream(openai_stream_chunks(pieces))},
         answer,
         "",
         2},
    };
    for (const StreamCase& c : cases) {
        SCOPED_TRACE(c.name);
        FakeProviderServer server(c.script);
        const Outcome outcome = ask(c.shape, server);
        EXPECT_EQ(outcome.error, c.error);
        EXPECT_EQ(outcome.text, c.text);
        EXPECT_EQ(server.requests().size(), c.requests);
    }
}

TEST_F(StreamCases, RequestsAskForAStreamAndTheUsage) {
    FakeProviderServer server({qm::test::event_stream(qm::test::anthropic_stream_events({"a"})),
                               qm::test::event_stream(qm::test::openai_stream_chunks({"b"}))});
    const Outcome anthropic = ask(Shape::anthropic, server);
    const Outcome openai = ask(Shape::openai, server);
    ASSERT_EQ(anthropic.error, "");
    ASSERT_EQ(openai.error, "");
    EXPECT_EQ(anthropic.usage, (qm::TokenUsage{412, 187}));
    EXPECT_EQ(openai.usage, (qm::TokenUsage{412, 187}));

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].json(), ordered_json::parse(R"({"model":"claude-haiku-4-5-20251001",
        "max_tokens":600,"messages":[{"role":"user","content":"【医療文書】\n経過"}],
        "stream":true})"));
    EXPECT_EQ(requests[0].header("accept"), "text/event-stream");
    EXPECT_EQ(requests[1].json(), ordered_json::parse(R"({"model":"gpt-4.1",
        "messages":[{"role":"user","content":"【医療文書】\n経過"}],"max_completion_tokens":600,
        "stream":true,"stream_options":{"include_usage":true}})"));
}

TEST_F(StreamCases, UsageOfAWholeAnswer) {
    FakeProviderServer server({qm::test::anthropic_message("a"), qm::test::openai_completion("b")});
    EXPECT_EQ(ask(Shape::anthropic, server).usage, (qm::TokenUsage{412, 187}));
    EXPECT_EQ(ask(Shape::openai, server).usage, (qm::TokenUsage{412, 187}));
}

TEST_F(StreamCases, TextArrivesBeforeTheStreamEnds) {
    for (Shape shape : {Shape::anthropic, Shape::openai}) {
        SCOPED_TRACE(shape == Shape::anthropic ? "anthropic" : "openai");
        const std::vector<std::string> pieces{"一", "二", "三"};
        auto steps = shape == Shape::anthropic ? qm::test::anthropic_stream_events(pieces)
                                               : qm::test::openai_stream_chunks(pieces);
        // The last event comes two seconds after the others.
        steps.back().delay = 2s;
        FakeProviderServer server({qm::test::event_stream(steps)});
        std::atomic<bool> text_before_end{false};
        const auto started = std::chrono::steady_clock::now();
        const Outcome outcome =
            ask(shape, server, fast_retries(), nullptr, [&](const std::string& text) {
                if (text == "一" && std::chrono::steady_clock::now() - started < 1500ms)
                    text_before_end = true;
            });
        EXPECT_EQ(outcome.error, "");
        EXPECT_EQ(outcome.text, "一二三");
        EXPECT_TRUE(text_before_end);
        EXPECT_EQ(outcome.progress, (std::vector<std::string>{"一", "一二", "一二三"}));
    }
}

TEST_F(StreamCases, ASilentServerFailsAfterTheStallBoundWithoutRetry) {
    qm::HttpOptions options = fast_retries();
    options.stall_limit = 300ms;
    struct Silence {
        const char* name;
        ScriptedResponse response;
    };
    ScriptedResponse headers_then_nothing = qm::test::event_stream({});
    headers_then_nothing.hold_open = true;
    ScriptedResponse stops_midway =
        qm::test::event_stream(without_last(qm::test::anthropic_stream_events({"途中"}), 3));
    stops_midway.hold_open = true;
    ScriptedResponse nothing_at_all;
    nothing_at_all.delay = 20s;
    const std::vector<Silence> silences{{"headers, then nothing", headers_then_nothing},
                                        {"some events, then nothing", stops_midway},
                                        {"not even headers", nothing_at_all}};
    for (const Silence& silence : silences) {
        SCOPED_TRACE(silence.name);
        FakeProviderServer server({silence.response});
        const auto started = std::chrono::steady_clock::now();
        const Outcome outcome = ask(Shape::anthropic, server, options);
        EXPECT_EQ(outcome.error, "Claude API エラー: " + qm::stalled_message(300ms));
        EXPECT_NE(outcome.error.find("サービスが応答を返さなくなりました"), std::string::npos);
        // Far below the overall deadline of ten minutes.
        EXPECT_LT(std::chrono::steady_clock::now() - started, 60s);
        EXPECT_EQ(server.requests().size(), 1u);
    }
}

TEST_F(StreamCases, PingsKeepASlowStreamAlive) {
    qm::HttpOptions options = fast_retries();
    options.stall_limit = 400ms;
    std::vector<StreamStep> steps = qm::test::anthropic_stream_events({"考えた", "結果"});
    // A model that thinks for a while: pings every 150 ms, a whole second without text.
    std::vector<StreamStep> slow(steps.begin(), steps.begin() + 2);
    for (int i = 0; i < 7; ++i)
        slow.push_back({qm::test::sse_event("ping", {{"type", "ping"}}), 150ms});
    slow.insert(slow.end(), steps.begin() + 2, steps.end());
    FakeProviderServer server({qm::test::event_stream(slow)});
    const Outcome outcome = ask(Shape::anthropic, server, options);
    EXPECT_EQ(outcome.error, "");
    EXPECT_EQ(outcome.text, "考えた結果");
}

TEST_F(StreamCases, CancelStopsAStreamAtOnce) {
    for (Shape shape : {Shape::anthropic, Shape::openai}) {
        std::vector<std::string> pieces(50, "文");
        auto steps = shape == Shape::anthropic
                         ? qm::test::anthropic_stream_events(pieces, "end_turn", false, 200ms)
                         : qm::test::openai_stream_chunks(pieces, "stop", 200ms);
        FakeProviderServer server({qm::test::event_stream(steps)});
        qm::CancellationToken cancel;
        std::chrono::steady_clock::time_point cancelled_at;
        std::string thrown;
        try {
            const qm::MapEnvironment environment{{{"ANTHROPIC_BASE_URL", server.base_url()},
                                                  {"OPENAI_BASE_URL", server.base_url() + "/v1"}}};
            std::unique_ptr<qm::Provider> client;
            if (shape == Shape::anthropic)
                client = std::make_unique<qm::AnthropicClient>(kAnthropicKey, fast_retries(),
                                                               environment);
            else
                client =
                    std::make_unique<qm::OpenAIClient>(kOpenAIKey, fast_retries(), environment);
            client->respond("m", 600, "経過", &cancel, [&](const std::string&) {
                if (!cancel.cancelled()) {
                    cancelled_at = std::chrono::steady_clock::now();
                    cancel.cancel();
                }
            });
        } catch (const qm::Cancelled& e) {
            thrown = e.what();
        }
        EXPECT_EQ(thrown, qm::kGenerationCancelled);
        // The next piece is 200 ms away and the whole stream ten seconds long.
        EXPECT_LT(std::chrono::steady_clock::now() - cancelled_at, 1s);
        EXPECT_EQ(server.requests().size(), 1u);
    }
}

TEST_F(StreamCases, AKeyTheServerEchoesIsMaskedEverywhere) {
    const std::string key = kAnthropicKey;
    const std::string masked = qm::masked_key(key);
    EXPECT_EQ(masked, "sk-ant-****9Zq1");
    // The key split over two deltas, in the text and in a failure's body.
    const std::vector<std::string> pieces{"鍵は " + key.substr(0, 10), key.substr(10) + " です"};
    FakeProviderServer server(
        {qm::test::event_stream(qm::test::anthropic_stream_events(pieces)),
         qm::test::anthropic_error(401, "authentication_error", "invalid x-api-key: " + key)});
    const Outcome streamed = ask(Shape::anthropic, server);
    EXPECT_EQ(streamed.text, "鍵は " + masked + " です");
    for (const std::string& text : streamed.progress)
        EXPECT_EQ(text.find(key.substr(0, 10)), std::string::npos) << text;
    const Outcome failed = ask(Shape::anthropic, server);
    EXPECT_EQ(failed.error.find(key), std::string::npos);
    EXPECT_NE(failed.error.find("invalid x-api-key: " + masked), std::string::npos);
}

TEST(KeyMasking, MaskedFormsAndHeldBackStarts) {
    const std::optional<std::string> key = std::string("sk-proj-abcdefghijklmnop-WXYZ");
    EXPECT_EQ(qm::mask_key("a " + *key + " b " + *key, key), "a sk-proj****WXYZ b sk-proj****WXYZ");
    EXPECT_EQ(qm::mask_key("no key here", std::nullopt), "no key here");
    EXPECT_EQ(qm::masked_key("short-key"), "****");
    // A text that ends in the start of the key shows nothing of that start yet.
    EXPECT_EQ(qm::mask_key_in_prefix("回答 sk-proj-ab", key), "回答 ");
    EXPECT_EQ(qm::mask_key_in_prefix("回答 s", key), "回答 ");
    EXPECT_EQ(qm::mask_key_in_prefix("回答 sx", key), "回答 sx");
    EXPECT_EQ(qm::mask_key_in_prefix("回答 " + *key, key), "回答 sk-proj****WXYZ");
}

TEST_F(StreamCases, DeeplyNestedAnswersAreRefused) {
    // A usable answer with a thousand levels of nesting beside its text: refused before a
    // value is built for each level.
    const std::string deep = std::string(1000, '[') + std::string(1000, ']');
    ScriptedResponse anthropic = qm::test::anthropic_message("回答");
    anthropic.body.insert(anthropic.body.size() - 1, ",\"x\":" + deep);
    ScriptedResponse openai = qm::test::openai_completion("回答");
    openai.body.insert(openai.body.size() - 1, ",\"x\":" + deep);
    const ScriptedResponse event = qm::test::event_stream({StreamStep{
        "event: message_start\ndata: {\"type\":\"message_start\",\"x\":" + deep + "}\n\n"}});
    FakeProviderServer server({anthropic, openai, event});
    EXPECT_EQ(ask(Shape::anthropic, server).error,
              "Claude API エラー: 応答を JSON として読み取れませんでした。");
    EXPECT_EQ(ask(Shape::openai, server).error,
              "OpenAI API エラー: 応答を JSON として読み取れませんでした。");
    EXPECT_EQ(ask(Shape::anthropic, server).error,
              "Claude API エラー: ストリームのイベントを JSON として読み取れませんでした。");
}
