// An institution's OpenAI-compatible server: its address (https, or http on a private network
// only), its own models listing, requests without a key, its certificate authority and the
// proxy in between, all with the production HTTP client against local servers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "base/environment.h"
#include "fake_provider_server.h"
#include "generate/openai_client.h"
#include "scoped_environment.h"
#include "settings/connection_settings.h"
#include "test_ca.h"
#include "test_support.h"

using namespace std::chrono_literals;
using qm::test::FakeProviderServer;
using qm::test::ScopedEnvironment;
using testing::HasSubstr;
using json = nlohmann::ordered_json;

namespace {

// A plain answer with a status and a body.
qm::test::ScriptedResponse plain_answer(int status, std::string body) {
    qm::test::ScriptedResponse response;
    response.status = status;
    response.body = std::move(body);
    return response;
}

qm::HttpOptions fast() {
    qm::HttpOptions options;
    options.max_retries = 0;
    options.timeout = 10s;
    options.deadline = 10s;
    return options;
}

// --- Which addresses are accepted --------------------------------------------------------------

TEST(ServerUrl, HttpsAnywhereHttpOnlyOnPrivateNetworks) {
    const struct {
        const char* url;
        bool accepted;
        bool unencrypted;
    } cases[] = {
        {"https://llm.hospital.example.jp/v1", true, false},
        {"https://203.0.113.7:8443/v1", true, false},
        {"http://localhost:11434/v1", true, true},
        {"http://127.0.0.1:8000/v1", true, true},
        {"http://10.1.2.3/v1", true, true},
        {"http://172.16.0.1/v1", true, true},
        {"http://172.31.255.254/v1", true, true},
        {"http://192.168.10.20:1234/v1", true, true},
        {"http://[::1]:8080/v1", true, true},
        {"http://[fd12:3456::1]/v1", true, true},
        {"http://user@192.168.1.5/v1", true, true},
        {"http://172.32.0.1/v1", false, false},
        {"http://203.0.113.7/v1", false, false},
        {"http://llm.hospital.example.jp/v1", false, false}, // a name is not resolved
        {"http://192.168.1.5.example.com/v1", false, false},
        {"ftp://192.168.1.5/v1", false, false},
        {"llm.hospital.example.jp/v1", false, false},
        {"https://", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        const qm::ServerUrlCheck check = qm::check_server_url(c.url);
        EXPECT_EQ(check.accepted, c.accepted) << check.message;
        EXPECT_EQ(check.unencrypted, c.unencrypted);
        if (c.unencrypted) {
            EXPECT_EQ(check.message, qm::kUnencryptedWarning);
        }
        if (!c.accepted) {
            EXPECT_THAT(check.message, HasSubstr(c.url));
        }
    }
}

TEST(ServerUrl, APublicPlainHttpAddressIsNeverContacted) {
    FakeProviderServer server;
    qm::ConnectionSettings connection;
    connection.openai_base_url = "http://203.0.113.7:" + std::to_string(server.port()) + "/v1";
    const qm::OpenAIClient client(std::nullopt, fast(), qm::MapEnvironment(), connection);
    const std::string message = qm::test::error_message([&] { client.list_models(); });
    EXPECT_THAT(message, HasSubstr("https://")) << message;
    EXPECT_TRUE(server.requests().empty());
}

// --- The server of one's own, without a key ----------------------------------------------------

class LocalServer : public testing::Test {
protected:
    FakeProviderServer server;
    ScopedEnvironment no_proxy{"no_proxy", "127.0.0.1"};
    qm::ConnectionSettings connection() const {
        qm::ConnectionSettings settings;
        settings.openai_base_url = server.base_url() + "/v1/"; // a trailing slash is dropped
        return settings;
    }
};

TEST_F(LocalServer, ListsTheServersModelsWithoutAKey) {
    server.add(qm::test::openai_model_listing({"llama-3.1-swallow-8b", "qwen2.5:14b"}));
    const qm::OpenAIClient client(std::nullopt, fast(), qm::MapEnvironment(), connection());

    EXPECT_EQ(client.list_models(),
              (std::vector<std::string>{"llama-3.1-swallow-8b", "qwen2.5:14b"}));
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].path, "/v1/models");
    EXPECT_FALSE(requests[0].header("authorization"));
}

TEST_F(LocalServer, AFailedListingSaysWhy) {
    const struct {
        qm::test::ScriptedResponse response;
        const char* detail;
    } cases[] = {
        {plain_answer(404, R"({"detail":"Not Found"})"),
         "Error code: 404 - {\"detail\":\"Not Found\"}"},
        {plain_answer(200, R"({"models":[]})"), "モデル一覧の形式が正しくありません"},
        {plain_answer(200, "<html>proxy login</html>"), "モデル一覧の形式が正しくありません"},
    };
    const qm::OpenAIClient client(std::nullopt, fast(), qm::MapEnvironment(), connection());
    for (const auto& c : cases) {
        server.add(c.response);
        const std::string message = qm::test::error_message([&] { client.list_models(); });
        EXPECT_EQ(message.rfind("モデル一覧を取得できませんでした: ", 0), 0u) << message;
        EXPECT_THAT(message, HasSubstr(c.detail));
    }
}

TEST_F(LocalServer, AnswersWithoutAKeyInTheFormTheServersTake) {
    server.add(qm::test::openai_completion("病歴の要約"));
    server.add(qm::test::openai_completion("病歴の要約"));
    const qm::OpenAIClient keyless(std::nullopt, fast(), qm::MapEnvironment(), connection());
    const qm::OpenAIClient empty_key(std::string(), fast(), qm::MapEnvironment(), connection());

    EXPECT_EQ(keyless.generate("llama-3.1-swallow-8b", 600, "経過"), "病歴の要約");
    EXPECT_EQ(empty_key.generate("qwen2.5:14b", 600, "経過"), "病歴の要約");
    for (const auto& request : server.requests()) {
        EXPECT_EQ(request.path, "/v1/chat/completions");
        EXPECT_FALSE(request.header("authorization"));
        EXPECT_EQ(request.json().at("max_tokens"), 600);
        EXPECT_FALSE(request.json().contains("max_completion_tokens"));
        EXPECT_FALSE(request.json().contains("reasoning_effort"));
    }
}

TEST_F(LocalServer, AKeyIsSentWhenThereIsOne) {
    server.add(qm::test::openai_model_listing({"gpt-oss-120b"}));
    const qm::OpenAIClient client(std::string("sk-fake-hospital-0000"), fast(),
                                  qm::MapEnvironment(), connection());
    client.list_models();
    EXPECT_EQ(server.requests().at(0).header("authorization"), "Bearer sk-fake-hospital-0000");
}

TEST_F(LocalServer, TheEnvironmentsAddressStillWins) {
    FakeProviderServer other({qm::test::openai_model_listing({"from-the-environment"})});
    const qm::MapEnvironment environment({{"OPENAI_BASE_URL", other.base_url() + "/v1"}});
    const qm::OpenAIClient client(std::nullopt, fast(), environment, connection());
    EXPECT_EQ(client.list_models(), std::vector<std::string>{"from-the-environment"});
    EXPECT_TRUE(server.requests().empty());
}

// --- The hospital's certificate authority and proxy --------------------------------------------

// The server behind TLS signed by the test authority, a CONNECT proxy, and the CA bundle file.
class HospitalNetwork : public testing::Test {
protected:
    qm::test::TempDir dir;
    qm::test::TestCertificateAuthority authority;
    FakeProviderServer server;
    qm::test::TlsFrontend tls{authority, server.port()};
    qm::test::ConnectProxy proxy;
    std::string ca_file = qm::test::write_pem(dir.path(), authority.certificate_pem()).string();
    // The process environment's proxy variables are the test's own in each case.
    ScopedEnvironment vars[6] = {{"https_proxy", std::nullopt}, {"HTTPS_PROXY", std::nullopt},
                                 {"http_proxy", std::nullopt},  {"all_proxy", std::nullopt},
                                 {"no_proxy", std::nullopt},    {"NO_PROXY", std::nullopt}};
};

TEST_F(HospitalNetwork, UrlCaAndProxyDecideTheOutcome) {
    if (qm::test::running_under_wine())
        GTEST_SKIP() << "Wine's Schannel checks no server certificate the way Windows does";
    struct Case {
        const char* name;
        bool with_ca;
        const char* proxy;            // "setting", "environment" or ""
        const char* no_proxy;         // the environment's no_proxy, or nullptr
        const char* expected_failure; // a part of the failure, or nullptr for success
        bool through_proxy;
    };
    const Case cases[] = {
        {"no CA: the certificate is refused", false, "", nullptr, "接続先: 127.0.0.1", false},
        {"the hospital's CA", true, "", nullptr, nullptr, false},
        {"CA and the proxy setting", true, "setting", nullptr, nullptr, true},
        {"CA and the environment's https_proxy", true, "environment", nullptr, nullptr, true},
        {"no_proxy passes the proxy by", true, "setting", "127.0.0.1", nullptr, false},
        {"the proxy without the CA", false, "setting", nullptr, "追加のCA証明書（PEM）", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto before = proxy.targets().size();
        if (!c.expected_failure)
            server.add(qm::test::openai_model_listing({"elyza-jp-8b"}));
        qm::ConnectionSettings connection;
        connection.openai_base_url = tls.base_url() + "/v1";
        if (c.with_ca)
            connection.ca_bundle = ca_file;
        if (std::string(c.proxy) == "setting")
            connection.proxy = proxy.url();
        ScopedEnvironment https_proxy("https_proxy", std::string(c.proxy) == "environment"
                                                         ? std::optional<std::string>(proxy.url())
                                                         : std::nullopt);
        ScopedEnvironment no_proxy("no_proxy", c.no_proxy ? std::optional<std::string>(c.no_proxy)
                                                          : std::nullopt);
        const qm::OpenAIClient client(std::nullopt, fast(), qm::MapEnvironment(), connection);
        if (c.expected_failure) {
            const std::string message = qm::test::error_message([&] { client.list_models(); });
            EXPECT_THAT(message, HasSubstr("サーバーの証明書を検証できなかったため")) << message;
            EXPECT_THAT(message, HasSubstr(c.expected_failure)) << message;
        } else {
            EXPECT_EQ(client.list_models(), std::vector<std::string>{"elyza-jp-8b"});
        }
        const auto targets = proxy.targets();
        if (c.through_proxy) {
            ASSERT_EQ(targets.size(), before + 1);
            EXPECT_EQ(targets.back(), "127.0.0.1:" + std::to_string(tls.port()));
        } else {
            EXPECT_EQ(targets.size(), before);
        }
    }
}

TEST_F(HospitalNetwork, ACaBundleThatCannotBeReadIsNamed) {
    const struct {
        std::string file;
        const char* says;
    } cases[] = {
        {(dir.path() / "missing.pem").string(), "missing.pem"},
        {dir.write("not-pem.txt", "not a certificate").string(), "PEM形式の証明書がありません"},
    };
    for (const auto& c : cases) {
        qm::ConnectionSettings connection;
        connection.openai_base_url = tls.base_url() + "/v1";
        connection.ca_bundle = c.file;
        const std::string message = qm::test::error_message(
            [&] { qm::OpenAIClient(std::nullopt, fast(), qm::MapEnvironment(), connection); });
        EXPECT_EQ(message.rfind("追加のCA証明書（PEM）", 0), 0u) << message;
        EXPECT_THAT(message, HasSubstr(c.says));
    }
}

TEST_F(HospitalNetwork, AGenerationRunsThroughProxyAndCaWithoutAKey) {
    if (qm::test::running_under_wine())
        GTEST_SKIP() << "Wine's Schannel checks no server certificate the way Windows does";
    server.add(qm::test::openai_completion("2019年頃より幻聴が出現した。"));
    qm::ConnectionSettings connection{tls.base_url() + "/v1", ca_file, proxy.url()};
    const qm::OpenAIClient client(std::nullopt, fast(), qm::MapEnvironment(), connection);
    std::string prompt;
    for (int i = 0; i < 400; ++i)
        prompt += "経過" + std::to_string(i) + "。";
    const qm::CancellationToken cancel;
    EXPECT_EQ(client.generate("elyza-jp-8b", 600, prompt, &cancel), "2019年頃より幻聴が出現した。");
    EXPECT_EQ(server.requests().at(0).json().at("messages").at(0).at("content"), prompt);
    EXPECT_EQ(tls.handshakes(), 1);
    EXPECT_EQ(proxy.targets().size(), 1u);
    EXPECT_FALSE(server.requests().at(0).header("authorization"));
    EXPECT_EQ(cancel.cancelled(), false);
}

} // namespace
