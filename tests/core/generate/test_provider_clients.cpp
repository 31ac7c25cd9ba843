// The provider clients and their HTTP layer against a local server speaking the providers'
// wire format.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include <nlohmann/json.hpp>

#include "base/errors.h"
#include "fake_provider_server.h"
#include "generate/anthropic_client.h"
#include "generate/http_client.h"
#include "generate/openai_client.h"
#include "generate/provider.h"
#include "scoped_environment.h"
#include "settings/config.h"
#include "test_support.h"

using namespace std::chrono_literals;
using qm::test::FakeProviderServer;
using qm::test::kAnthropicKey;
using qm::test::kOpenAIKey;
using qm::test::ScopedEnvironment;
using qm::test::ScriptedResponse;
using json = nlohmann::ordered_json;

namespace {

// Retries without waiting, so retry tests take no time; the defaults stay untouched.
qm::HttpOptions fast_retries() {
    qm::HttpOptions options;
    options.initial_retry_delay = 1ms;
    options.max_retry_delay = 2ms;
    options.max_server_retry_delay = 0ms;
    return options;
}

class AnthropicClientTest : public ::testing::Test {
protected:
    FakeProviderServer server;
    ScopedEnvironment base_url{"ANTHROPIC_BASE_URL", server.base_url()};
    ScopedEnvironment no_proxy{"no_proxy", "127.0.0.1"};

    std::string ask(const qm::HttpOptions& options = fast_retries(),
                    std::optional<std::string> key = kAnthropicKey) {
        qm::AnthropicClient client(std::move(key), options);
        return client.create_message("claude-haiku-4-5-20251001", 600, "【医療文書】\n経過");
    }
};

class OpenAIClientTest : public ::testing::Test {
protected:
    FakeProviderServer server;
    ScopedEnvironment base_url{"OPENAI_BASE_URL", server.base_url() + "/v1"};
    ScopedEnvironment no_proxy{"no_proxy", "127.0.0.1"};

    std::string ask(const qm::HttpOptions& options = fast_retries(),
                    std::optional<std::string> key = kOpenAIKey) {
        qm::OpenAIClient client(std::move(key), options);
        return client.create_chat_completion("gpt-4.1", 600, "【医療文書】\n経過");
    }
};

} // namespace

TEST(ProviderDefaults, PublicAddressesUnlessTheEnvironmentNamesAnother) {
    {
        ScopedEnvironment anthropic("ANTHROPIC_BASE_URL", std::nullopt);
        ScopedEnvironment openai("OPENAI_BASE_URL", std::nullopt);
        EXPECT_EQ(qm::AnthropicClient(kAnthropicKey).base_url(), "https://api.anthropic.com");
        EXPECT_EQ(qm::OpenAIClient(kOpenAIKey).base_url(), "https://api.openai.com/v1");
    }
    {
        ScopedEnvironment openai("OPENAI_BASE_URL", "http://127.0.0.1:8080/v1/");
        EXPECT_EQ(qm::OpenAIClient(kOpenAIKey).base_url(), "http://127.0.0.1:8080/v1");
    }
    qm::HttpOptions defaults;
    EXPECT_EQ(defaults.timeout, 600s);
    EXPECT_EQ(defaults.max_retries, 2);
    EXPECT_EQ(defaults.initial_retry_delay, 500ms);
    EXPECT_EQ(defaults.max_retry_delay, 8s);
}

TEST_F(AnthropicClientTest, SendsExactlyModelMaxTokensAndOneUserMessage) {
    server.add(qm::test::anthropic_message("うつ病。2023年春頃より抑うつ気分が出現した。"));

    EXPECT_EQ(ask(), "うつ病。2023年春頃より抑うつ気分が出現した。");

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto& request = requests[0];
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/v1/messages");
    EXPECT_EQ(request.header("x-api-key"), kAnthropicKey);
    EXPECT_EQ(request.header("anthropic-version"), "2023-06-01");
    EXPECT_EQ(request.header("content-type"), "application/json");
    EXPECT_FALSE(request.header("authorization"));
    EXPECT_EQ(request.json(), json::parse(R"({"model":"claude-haiku-4-5-20251001",
        "max_tokens":600,"messages":[{"role":"user","content":"【医療文書】\n経過"}]})"));
}

TEST_F(AnthropicClientTest, LargeDocumentArrivesWhole) {
    std::string prompt;
    while (prompt.size() < 3'000'000)
        prompt += "２０２３年４月頃より不眠と抑うつ気分を自覚し、近医を受診した。\n";
    server.add(qm::test::anthropic_message("要約"));

    qm::AnthropicClient client(kAnthropicKey, fast_retries());
    EXPECT_EQ(client.create_message("claude-haiku-4-5-20251001", 600, prompt), "要約");

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].json()["messages"][0]["content"], prompt);
}

TEST_F(AnthropicClientTest, AuthenticationFailureReportsStatusAndBodyWithoutRetry) {
    auto response = qm::test::anthropic_error(401, "authentication_error", "invalid x-api-key");
    const std::string body = response.body;
    server.add(response);

    const std::string message = qm::test::error_message([&] { ask(); });

    EXPECT_EQ(message, "Error code: 401 - " + body);
    EXPECT_EQ(message.find(kAnthropicKey), std::string::npos);
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(AnthropicClientTest, RateLimitedTwiceThenAnswered) {
    auto limited = qm::test::anthropic_error(429, "rate_limit_error",
                                             "Number of request tokens has exceeded your "
                                             "per-minute rate limit");
    limited.headers.emplace_back("retry-after", "30");
    server.add(limited);
    server.add(limited);
    server.add(qm::test::anthropic_message("回答"));

    EXPECT_EQ(ask(), "回答");
    EXPECT_EQ(server.requests().size(), 3u);
}

TEST_F(AnthropicClientTest, ServerErrorsExhaustTheRetries) {
    struct Case {
        int status;
        const char* type;
        const char* message;
    };
    for (const Case& c : {Case{500, "api_error", "Internal server error"},
                          Case{529, "overloaded_error", "Overloaded"}}) {
        SCOPED_TRACE(c.status);
        FakeProviderServer local;
        ScopedEnvironment url("ANTHROPIC_BASE_URL", local.base_url());
        const auto response = qm::test::anthropic_error(c.status, c.type, c.message);
        for (int i = 0; i < 4; ++i)
            local.add(response);

        const std::string message = qm::test::error_message([&] { ask(); });

        EXPECT_EQ(message, "Error code: " + std::to_string(c.status) + " - " + response.body);
        EXPECT_EQ(local.requests().size(), 3u); // the first attempt and two retries
    }
}

TEST_F(AnthropicClientTest, RequestTimesOut) {
    ScriptedResponse slow = qm::test::anthropic_message("遅すぎる回答");
    slow.delay = 5s;
    server.add(slow);
    qm::HttpOptions options = fast_retries();
    options.timeout = 200ms;
    options.max_retries = 0;

    EXPECT_EQ(qm::test::error_message([&] { ask(options); }), "Request timed out.");
}

TEST_F(AnthropicClientTest, ClosedConnectionIsAConnectionErrorAfterRetries) {
    ScriptedResponse dropped;
    dropped.drop_connection = true;
    for (int i = 0; i < 3; ++i)
        server.add(dropped);

    EXPECT_EQ(qm::test::error_message([&] { ask(); }), "Connection error.");
    EXPECT_EQ(server.requests().size(), 3u);
}

TEST_F(AnthropicClientTest, UnanswerableResponsesFail) {
    struct Case {
        const char* name;
        ScriptedResponse response;
        std::string message;
    };
    ScriptedResponse malformed;
    malformed.headers = {{"content-type", "application/json"}};
    malformed.body = R"({"id":"msg_01","type":"message","content":[{"type":"text","text":"途中)";
    const Case cases[] = {
        {"malformed JSON", malformed, "応答を JSON として読み取れませんでした。"},
        {"no content block", qm::test::anthropic_message_with_content(json::array()),
         "応答にコンテンツブロックがありません。"},
        {"first block without text",
         qm::test::anthropic_message_with_content(json::array(
             {{{"type", "tool_use"}, {"id", "toolu_01"}, {"name", "x"}, {"input", json::object()}},
              {{"type", "text"}, {"text", "後のブロック"}}})),
         "応答の最初のコンテンツブロックにテキストがありません。"},
        {"token limit before any text",
         qm::test::anthropic_message_with_content(json::array(), "max_tokens"),
         qm::kTokenLimitExhausted},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.add(c.response);
        EXPECT_EQ(qm::test::error_message([&] { ask(); }), c.message);
    }
    EXPECT_NE(std::string(qm::kTokenLimitExhausted).find("最大トークン数"), std::string::npos);
}

TEST_F(AnthropicClientTest, EmptyAnswerThatEndedNormallyIsASuccess) {
    server.add(qm::test::anthropic_message(""));
    EXPECT_EQ(ask(), "");
}

TEST_F(AnthropicClientTest, MissingOrEmptyKeySendsNothing) {
    for (const std::optional<std::string>& key : {std::optional<std::string>{}, {""}}) {
        const std::string message = qm::test::error_message([&] { ask(fast_retries(), key); });
        EXPECT_NE(message.find("APIキーが設定されていません"), std::string::npos) << message;
    }
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(OpenAIClientTest, SendsModelMessagesAndMaxCompletionTokens) {
    server.add(qm::test::openai_completion("統合失調症。2019年頃より幻聴が出現した。"));

    EXPECT_EQ(ask(), "統合失調症。2019年頃より幻聴が出現した。");

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto& request = requests[0];
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/v1/chat/completions");
    EXPECT_EQ(request.header("authorization"), std::string("Bearer ") + kOpenAIKey);
    EXPECT_EQ(request.header("content-type"), "application/json");
    EXPECT_FALSE(request.header("x-api-key"));
    // Current models refuse "max_tokens"; the limit travels as max_completion_tokens.
    EXPECT_EQ(request.json(), json::parse(R"({"model":"gpt-4.1",
        "messages":[{"role":"user","content":"【医療文書】\n経過"}],
        "max_completion_tokens":600})"));
}

TEST_F(OpenAIClientTest, InvalidKeyReportsStatusAndBody) {
    const auto response = qm::test::openai_error(
        401,
        "Incorrect API key provided: sk-fake-***********only. You can find your API key at "
        "https://platform.openai.com/account/api-keys.",
        "invalid_request_error", "invalid_api_key");
    server.add(response);

    const std::string message = qm::test::error_message([&] { ask(); });

    EXPECT_EQ(message, "Error code: 401 - " + response.body);
    EXPECT_EQ(message.find(kOpenAIKey), std::string::npos);
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(OpenAIClientTest, AnswersWithoutContentFail) {
    struct Case {
        const char* name;
        ScriptedResponse response;
        std::string message;
    };
    ScriptedResponse no_choices = qm::test::openai_completion("x");
    auto body = json::parse(no_choices.body);
    body["choices"] = json::array();
    no_choices.body = body.dump();
    const Case cases[] = {
        {"null content", qm::test::openai_completion(nullptr),
         "応答のメッセージに内容（content）がありません。"},
        {"no choices", no_choices, "応答に選択肢（choices）がありません。"},
        {"reasoning used up the limit", qm::test::openai_completion("", "length"),
         qm::kTokenLimitExhausted},
        {"null content at the limit", qm::test::openai_completion(nullptr, "length"),
         qm::kTokenLimitExhausted},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.add(c.response);
        EXPECT_EQ(qm::test::error_message([&] { ask(); }), c.message);
    }
}

TEST_F(OpenAIClientTest, EmptyAnswerThatEndedNormallyIsASuccess) {
    server.add(qm::test::openai_completion(""));
    EXPECT_EQ(ask(), "");
}

TEST_F(OpenAIClientTest, MissingKeySendsNothing) {
    const std::string message = qm::test::error_message([&] { ask(fast_retries(), std::nullopt); });
    EXPECT_NE(message.find("APIキーが設定されていません"), std::string::npos) << message;
    EXPECT_TRUE(server.requests().empty());
}

// Which failed responses are tried again: the status decides unless x-should-retry says.
TEST_F(OpenAIClientTest, RetryDecisions) {
    struct Case {
        int status;
        const char* should_retry_header;
        std::size_t expected_requests;
    };
    const Case cases[] = {
        {400, nullptr, 1}, {401, nullptr, 1}, {404, nullptr, 1},
        {408, nullptr, 3}, {409, nullptr, 3}, {429, nullptr, 3},
        {503, nullptr, 3}, {503, "false", 1}, {400, "true", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + " " +
                     (c.should_retry_header ? c.should_retry_header : "-"));
        FakeProviderServer local;
        ScopedEnvironment url("OPENAI_BASE_URL", local.base_url() + "/v1");
        auto response = qm::test::openai_error(c.status, "failure", "server_error", nullptr);
        if (c.should_retry_header)
            response.headers.emplace_back("x-should-retry", c.should_retry_header);
        for (int i = 0; i < 3; ++i)
            local.add(response);

        EXPECT_EQ(qm::test::error_message([&] { ask(); }),
                  "Error code: " + std::to_string(c.status) + " - " + response.body);
        EXPECT_EQ(local.requests().size(), c.expected_requests);
    }
}

TEST(RetryDelay, BacksOffExponentiallyWithJitterAndFollowsTheServer) {
    const qm::HttpOptions defaults;
    const auto with_header = [](const char* name, const char* value) {
        qm::HttpResponse response;
        response.status = 429;
        response.headers.emplace_back(name, value);
        return response;
    };
    // Computed: 0.5 s doubling, at most 8 s, shortened by up to a quarter.
    EXPECT_EQ(qm::retry_delay(defaults, 0, nullptr, 0.0), 500ms);
    EXPECT_EQ(qm::retry_delay(defaults, 1, nullptr, 0.0), 1000ms);
    EXPECT_EQ(qm::retry_delay(defaults, 1, nullptr, 1.0), 750ms);
    EXPECT_EQ(qm::retry_delay(defaults, 5, nullptr, 0.0), 8000ms);
    // The server's wish, when it is sensible.
    const auto ms = with_header("retry-after-ms", "250");
    EXPECT_EQ(qm::retry_delay(defaults, 0, &ms, 0.5), 250ms);
    const auto seconds = with_header("retry-after", "3");
    EXPECT_EQ(qm::retry_delay(defaults, 0, &seconds, 0.5), 3000ms);
    const auto too_long = with_header("retry-after", "3600");
    EXPECT_EQ(qm::retry_delay(defaults, 0, &too_long, 0.0), 500ms);
    const auto past_date = with_header("retry-after", "Wed, 21 Oct 2015 07:28:00 GMT");
    EXPECT_EQ(qm::retry_delay(defaults, 1, &past_date, 0.0), 1000ms);
    const auto garbage = with_header("retry-after", "soon");
    EXPECT_EQ(qm::retry_delay(defaults, 0, &garbage, 0.0), 500ms);
}

TEST_F(AnthropicClientTest, CancellingStopsAWaitingRequestAndABackoff) {
    ScriptedResponse slow = qm::test::anthropic_message("遅い回答");
    slow.delay = 30s;
    auto overloaded = qm::test::anthropic_error(529, "overloaded_error", "Overloaded");
    overloaded.headers.emplace_back("retry-after", "30");
    for (const ScriptedResponse& response : {slow, overloaded}) {
        server.add(response);
        qm::CancellationToken cancel;
        std::thread stopper([&] {
            std::this_thread::sleep_for(100ms);
            cancel.cancel();
        });
        qm::AnthropicClient client(kAnthropicKey); // default time limit and retry policy
        EXPECT_EQ(qm::test::error_message([&] {
                      client.create_message("claude-haiku-4-5-20251001", 600, "経過", &cancel);
                  }),
                  "生成を中止しました");
        stopper.join();
    }
}

TEST_F(AnthropicClientTest, TheAnswerIsTheFirstTextBlockAfterThinking) {
    struct Case {
        const char* name;
        json content;
        const char* stop_reason;
        std::string outcome; // the answer, or the failure's message
    };
    const json thinking = {{"type", "thinking"},
                           {"thinking", "経過を時系列に整理する。"},
                           {"signature", "EqQBCgIYAhIM1gbcDa9GJwZA2b3h"}};
    const json redacted = {{"type", "redacted_thinking"}, {"data", "EmwKAhgBEgy3va3pzix"}};
    const json text = {{"type", "text"}, {"text", "うつ病。2023年春頃に発症した。"}};
    const json later_text = {{"type", "text"}, {"text", "追記"}};
    const Case cases[] = {
        {"thinking then text", json::array({thinking, text}), "end_turn",
         "うつ病。2023年春頃に発症した。"},
        {"both kinds of thinking", json::array({redacted, thinking, text, later_text}), "end_turn",
         "うつ病。2023年春頃に発症した。"},
        {"thinking used up the limit", json::array({thinking}), "max_tokens",
         qm::kTokenLimitExhausted},
        {"thinking without text", json::array({thinking}), "end_turn",
         "応答にテキストのコンテンツブロックがありません。"},
        {"another block before the text", json::array({thinking, {{"type", "tool_use"}}, text}),
         "end_turn", "応答の最初のコンテンツブロックにテキストがありません。"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.add(qm::test::anthropic_message_with_content(c.content, c.stop_reason));
        std::string outcome;
        try {
            outcome = ask();
        } catch (const qm::Error& e) {
            outcome = e.what();
        }
        EXPECT_EQ(outcome, c.outcome);
    }
}

// A 404 that names the model tells the user to choose another one; other failures keep the
// plain status detail.
TEST(UnavailableModel, BothProvidersShapesGiveTheJapaneseNote) {
    const std::string note = "は利用できません。設定画面で別のモデルを選択してください。";
    struct Case {
        const char* name;
        const char* provider;
        ScriptedResponse response;
        bool names_the_model;
    };
    const Case cases[] = {
        {"anthropic model", "anthropic",
         qm::test::anthropic_error(404, "not_found_error", "model: claude-3-5-sonnet-20241022"),
         true},
        {"openai model", "openai",
         qm::test::openai_error(404,
                                "The model `claude-3-5-sonnet-20241022` does not exist or you do "
                                "not have access to it.",
                                "invalid_request_error", "model_not_found"),
         true},
        {"anthropic other 404", "anthropic",
         qm::test::anthropic_error(404, "not_found_error", "Not found"), false},
        {"openai other 404", "openai",
         qm::test::openai_error(404, "Unknown request URL", "invalid_request_error", "unknown_url"),
         false},
        {"anthropic model refused otherwise", "anthropic",
         qm::test::anthropic_error(400, "invalid_request_error", "model: is required"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeProviderServer server({c.response});
        ScopedEnvironment anthropic_url("ANTHROPIC_BASE_URL", server.base_url());
        ScopedEnvironment openai_url("OPENAI_BASE_URL", server.base_url() + "/v1");
        ScopedEnvironment no_proxy("no_proxy", "127.0.0.1");
        const std::string model = "claude-3-5-sonnet-20241022";
        const std::string message = qm::test::error_message([&] {
            if (std::string(c.provider) == "anthropic")
                qm::AnthropicClient(kAnthropicKey, fast_retries()).create_message(model, 600, "x");
            else
                qm::OpenAIClient(kOpenAIKey, fast_retries())
                    .create_chat_completion(model, 600, "x");
        });
        const std::string status =
            "Error code: " + std::to_string(c.response.status) + " - " + c.response.body;
        if (c.names_the_model)
            EXPECT_EQ(message, "モデル " + model + " " + note + "（" + status + "）");
        else
            EXPECT_EQ(message, status);
        EXPECT_EQ(server.requests().size(), 1u);
    }
}

// Models that reason or think by default get their allowance on top of the caller's limit,
// and OpenAI's reasoning models the effort "low"; every other model exactly model, limit and
// the one message.
TEST(RequestBodies, OnlyReasoningModelsGetTheAllowanceAndTheEffort) {
    struct Case {
        const char* provider;
        const char* model;
        const char* expected;
    };
    const Case cases[] = {
        {"anthropic", "claude-haiku-4-5-20251001",
         R"({"model":"claude-haiku-4-5-20251001","max_tokens":600,
             "messages":[{"role":"user","content":"経過"}]})"},
        {"anthropic", "claude-sonnet-5-5",
         R"({"model":"claude-sonnet-5-5","max_tokens":4696,
             "messages":[{"role":"user","content":"経過"}]})"},
        {"anthropic", "claude-unknown", R"({"model":"claude-unknown","max_tokens":600,
             "messages":[{"role":"user","content":"経過"}]})"},
        {"openai", "gpt-4.1", R"({"model":"gpt-4.1",
             "messages":[{"role":"user","content":"経過"}],"max_completion_tokens":600})"},
        {"openai", "gpt-6.2-sol", R"({"model":"gpt-6.2-sol",
             "messages":[{"role":"user","content":"経過"}],"max_completion_tokens":4696,
             "reasoning_effort":"low"})"},
        {"openai", "o3-mini", R"({"model":"o3-mini",
             "messages":[{"role":"user","content":"経過"}],"max_completion_tokens":4696,
             "reasoning_effort":"low"})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        FakeProviderServer server({std::string(c.provider) == "anthropic"
                                       ? qm::test::anthropic_message("回答")
                                       : qm::test::openai_completion("回答")});
        ScopedEnvironment anthropic_url("ANTHROPIC_BASE_URL", server.base_url());
        ScopedEnvironment openai_url("OPENAI_BASE_URL", server.base_url() + "/v1");
        ScopedEnvironment no_proxy("no_proxy", "127.0.0.1");
        const std::string answer = std::string(c.provider) == "anthropic"
                                       ? qm::AnthropicClient(kAnthropicKey, fast_retries())
                                             .create_message(c.model, 600, "経過")
                                       : qm::OpenAIClient(kOpenAIKey, fast_retries())
                                             .create_chat_completion(c.model, 600, "経過");
        EXPECT_EQ(answer, "回答");
        const auto requests = server.requests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].json(), json::parse(c.expected));
    }
}

TEST(ProviderDefaults, BaseUrlsComeFromTheEnvironmentTheClientIsGiven) {
    const qm::MapEnvironment environment{
        {{"ANTHROPIC_BASE_URL", "http://127.0.0.1:9/"}, {"OPENAI_BASE_URL", ""}}};
    EXPECT_EQ(qm::AnthropicClient(kAnthropicKey, {}, environment).base_url(), "http://127.0.0.1:9");
    EXPECT_EQ(qm::OpenAIClient(kOpenAIKey, {}, environment).base_url(),
              "https://api.openai.com/v1");
}

// Both clients behind the one provider interface: failures carry the provider's prefix.
TEST(ProviderInterface, FailuresCarryTheProvidersPrefix) {
    FakeProviderServer server;
    ScopedEnvironment no_proxy{"no_proxy", "127.0.0.1"};
    const qm::MapEnvironment environment{{{"ANTHROPIC_BASE_URL", server.base_url()},
                                          {"OPENAI_BASE_URL", server.base_url() + "/v1"}}};
    server.add(qm::test::anthropic_error(401, "authentication_error", "invalid x-api-key"));
    server.add(qm::test::openai_completion(nullptr));
    qm::ConfigSnapshot settings;
    settings.anthropic_api_key = kAnthropicKey;
    settings.openai_api_key = kOpenAIKey;
    const struct {
        const char* provider;
        const char* message;
    } cases[] = {
        {"anthropic", "Claude API エラー: Error code: 401 - "},
        {"openai", "OpenAI API エラー: 応答のメッセージに内容（content）がありません。"},
    };
    for (const auto& c : cases) {
        const auto provider = qm::make_provider(c.provider, settings, environment, fast_retries());
        EXPECT_THAT(qm::test::error_message([&] { provider->generate("m", 600, "経過"); }),
                    testing::StartsWith(c.message));
    }
    EXPECT_EQ(qm::test::error_message([&] { qm::make_provider("gemini", settings, environment); }),
              "サポートされていないプロバイダー: gemini");
}
