// quillmere-cli with an institution's own OpenAI-compatible server in the settings document:
// its models listed, and a summary made with the server's own model and without a key, through
// a proxy and the hospital's certificate authority. A settings
// document means the system credential store is asked, so these run only against the private secret
// service of scripts/with-secret-service.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "fake_provider_server.h"
#include "scoped_environment.h"
#include "test_ca.h"
#include "test_support.h"

using qm::test::FakeProviderServer;
using qm::test::run_cli;
using qm::test::ScopedEnvironment;
using testing::HasSubstr;

namespace {

// A plain answer with a status and a body.
qm::test::ScriptedResponse plain_answer(int status, std::string body) {
    qm::test::ScriptedResponse response;
    response.status = status;
    response.body = std::move(body);
    return response;
}

class CliInstitutionServer : public testing::Test {
protected:
    // A skip or a fatal failure raised in SetUp keeps the test body from running, so no command
    // reaches the user's own credential store. Under CI=true the absent service is a failure,
    // because a skip there could go unnoticed.
    void SetUp() override {
#ifndef _WIN32 // Windows' credential store is always there
        const char* flag = std::getenv("QM_PRIVATE_SECRET_SERVICE");
        if (!flag || std::string(flag) != "1") {
            const char* ci = std::getenv("CI");
            if (ci && std::string(ci) == "true")
                FAIL() << "CI=true but no private secret service: run the tests through "
                          "scripts/with-secret-service";
            GTEST_SKIP() << "no private secret service on the bus; run the tests through "
                            "scripts/with-secret-service";
        }
#endif
    }

    // Writes the document below the directory that HOME names for the child process. A test may
    // call it again between two runs to change what the next run reads.
    void write_settings(const nlohmann::ordered_json& settings) {
        home.write(".config/Quillmere/config.json", settings.dump());
    }

    // Members are initialized in declaration order, so home must stay above home_variable, which
    // takes its path.
    qm::test::TempDir home;
    FakeProviderServer server;
    ScopedEnvironment home_variable{"HOME", home.path().string()};
    // The child process inherits this environment, so an address, key or proxy set on the tester's
    // machine could otherwise change where requests go or what they carry.
    ScopedEnvironment openai_url{"OPENAI_BASE_URL", std::nullopt};
    ScopedEnvironment openai_key{"OPENAI_API_KEY", std::nullopt};
    ScopedEnvironment vars[4] = {{"https_proxy", std::nullopt},
                                 {"HTTPS_PROXY", std::nullopt},
                                 {"no_proxy", std::nullopt},
                                 {"NO_PROXY", std::nullopt}};
};

} // namespace

TEST_F(CliInstitutionServer, ModelsListsTheServersOwn) {
    write_settings(
        {{"ai_provider", "openai"},
         {"ai_model", "elyza-jp-8b"},
         {"openai_base_url", "http://127.0.0.1:" + std::to_string(server.port()) + "/v1"}});
    // The answer has to be queued before run_cli, since the command makes its request while that
    // call is still waiting for it.
    server.add(qm::test::openai_model_listing({"elyza-jp-8b", "qwen2.5:14b"}));

    const auto result = run_cli({"models", "openai"});

    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.out, "openai\telyza-jp-8b\telyza-jp-8b\nopenai\tqwen2.5:14b\tqwen2.5:14b\n");
    ASSERT_EQ(server.requests().size(), 1u);
    // Neither the settings nor the environment holds a key, so the request must carry no
    // Authorization header at all. The size assertion before it makes at(0) valid.
    EXPECT_FALSE(server.requests().at(0).header("authorization"));
}

TEST_F(CliInstitutionServer, AFailedListingExitsWithItsReason) {
    write_settings(
        {{"ai_provider", "openai"},
         {"openai_base_url", "http://127.0.0.1:" + std::to_string(server.port()) + "/v1"}});
    server.add(plain_answer(404, R"({"detail":"Not Found"})"));

    const auto result = run_cli({"models", "openai"});

    EXPECT_EQ(result.exit_code, 1);
    // The reason belongs on standard error alone, so a script reading the model list receives
    // nothing rather than an error line.
    EXPECT_TRUE(result.out.empty()) << result.out;
    EXPECT_THAT(result.err, HasSubstr("モデル一覧を取得できませんでした: Error code: 404"));
}

TEST_F(CliInstitutionServer, SummarizesThroughTheProxyWithTheHospitalsCaAndNoKey) {
    if (qm::test::running_under_wine())
        GTEST_SKIP() << "Wine's Schannel checks no server certificate the way Windows does";
    qm::test::TestCertificateAuthority authority;
    // The request's route is command, proxy, TLS front end, then the plain server. The front end's
    // certificate comes from the test authority, whose PEM file goes into the settings as
    // ca_bundle. These helpers are built first because the settings need their addresses.
    qm::test::TlsFrontend tls(authority, server.port());
    qm::test::ConnectProxy proxy;
    write_settings({{"ai_provider", "openai"},
                    {"ai_model", "elyza-jp-8b"},
                    {"openai_base_url", tls.base_url() + "/v1"},
                    {"ca_bundle", qm::test::write_pem(home.path(), authority.certificate_pem())},
                    {"proxy", proxy.url()}});
    server.add(qm::test::openai_completion("2023年春頃より抑うつ気分が出現した。"));
    // The first line holds a patient's name, which the check on the request body below looks for.
    const auto letter =
        home.write("letter.txt", "患者氏名：山田 太郎 様\n2023年春頃より抑うつ気分。\n");

    const auto result = run_cli({"summarize", "--preset", "medical_history", letter.string()});

    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.out, "2023年春頃より抑うつ気分が出現した。");
    // The saved file's path is the last line of standard error.
    std::string err = result.err;
    // With the final line feeds gone, the last line starts just after the last remaining one. If
    // there is none, rfind gives npos, and npos + 1 wraps to 0, so the whole text is taken.
    while (!err.empty() && err.back() == '\n')
        err.pop_back();
    const std::filesystem::path saved(err.substr(err.rfind('\n') + 1));
    EXPECT_TRUE(std::filesystem::is_regular_file(saved)) << result.err;
    std::filesystem::remove(saved);
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_FALSE(requests[0].header("authorization"));
    EXPECT_EQ(requests[0].json().at("model"), "elyza-jp-8b");
    EXPECT_EQ(requests[0].json().at("max_tokens"), 600);
    // The name is in the letter but must not be in what was sent to the server.
    EXPECT_EQ(requests[0].body.find("山田"), std::string::npos);
    // The one tunnel must lead to the TLS front end's port, which shows the request went through
    // the proxy and not straight to the server.
    EXPECT_EQ(proxy.targets(), std::vector<std::string>{"127.0.0.1:" + std::to_string(tls.port())});
}

// The server's list, asked for through the proxy and the hospital's authority as a summary is,
// names the model the next run uses.
TEST_F(CliInstitutionServer, ListsThroughTheProxyAndRunsWithAListedModel) {
    qm::test::TestCertificateAuthority authority;
    qm::test::TlsFrontend tls(authority, server.port());
    qm::test::ConnectProxy proxy;
    nlohmann::ordered_json settings = {
        {"ai_provider", "openai"},
        {"ai_model", "elyza-jp-8b"},
        {"openai_base_url", tls.base_url() + "/v1"},
        {"ca_bundle", qm::test::write_pem(home.path(), authority.certificate_pem())},
        {"proxy", proxy.url()}};
    write_settings(settings);
    // Answers are queued in the order the two runs ask for them: the listing first, then the
    // completion.
    server.add(qm::test::openai_model_listing({"elyza-jp-8b", "qwen2.5:14b"}));
    server.add(qm::test::openai_completion("要約。"));

    const auto listed = run_cli({"models", "openai"});
    ASSERT_EQ(listed.exit_code, 0) << listed.err;
    const std::string second = listed.out.substr(listed.out.find('\n') + 1);
    ASSERT_EQ(second, "openai\tqwen2.5:14b\tqwen2.5:14b\n");
    // "openai" and its tab fill positions 0 to 6, so the model id starts at 7. In this line the
    // next tab is at 18, and 18 - 7 = 11 characters give "qwen2.5:14b".
    settings["ai_model"] = second.substr(7, second.find('\t', 7) - 7);
    // The second run is a new process that reads the file afresh, so the chosen model must be
    // written before it starts.
    write_settings(settings);
    const auto letter = home.write("letter.txt", "患者氏名：山田 太郎 様\n抑うつ気分。\n");
    const auto result = run_cli({"summarize", "--preset", "medical_history", letter.string()});

    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.out, "要約。");
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    // The configured base address already ends in /v1, and the listing adds just /models to it.
    EXPECT_EQ(requests[0].path, "/v1/models");
    EXPECT_EQ(requests[1].json().at("model"), "qwen2.5:14b");
    for (const auto& request : requests)
        EXPECT_FALSE(request.header("authorization"));
    const std::string target = "127.0.0.1:" + std::to_string(tls.port());
    // One tunnel for each run, both to the same front end: the listing must not bypass the proxy
    // that the summary uses.
    EXPECT_EQ(proxy.targets(), (std::vector<std::string>{target, target}));
    std::string err = result.err;
    while (!err.empty() && err.back() == '\n')
        err.pop_back();
    // Deletes the summary file the command saved, whose path is the last line of standard error.
    std::filesystem::remove(err.substr(err.rfind('\n') + 1));
}
