// `quillmere-cli config` as a separate process, with its own temporary home directory.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scoped_environment.h"
#include "test_support.h"

using qm::test::run_cli;
using qm::test::ScopedEnvironment;

using testing::HasSubstr;
using testing::Not;

namespace {

class CliConfig : public ::testing::Test {
protected:
    std::string settings_file() const {
        return (home.path() / ".config" / "Quillmere" / "config.json").string();
    }
    qm::test::TempDir home;
    // The child inherits this process's environment; the test decides these alone.
    ScopedEnvironment home_variable{"HOME", home.path().string()};
    ScopedEnvironment anthropic_key{"ANTHROPIC_API_KEY", std::nullopt};
    ScopedEnvironment openai_key{"OPENAI_API_KEY", std::nullopt};
    ScopedEnvironment provider{"AI_PROVIDER", std::nullopt};
    ScopedEnvironment model{"AI_MODEL", std::nullopt};
};

} // namespace

TEST_F(CliConfig, ShowsTheEnvironmentFallbackWithoutPrintingTheKey) {
    auto result =
        run_cli({"config"}, {},
                {"ANTHROPIC_API_KEY=fake-anthropic-key-do-not-print", "AI_PROVIDER=anthropic"});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.out.rfind("provider: anthropic\nmodel: claude-haiku-5-5\n"
                               "ANTHROPIC_API_KEY: set\nOPENAI_API_KEY: not set\n"
                               "settings file: " +
                                   settings_file() + "\n",
                               0),
              0u)
        << result.out;
    EXPECT_THAT(result.out, HasSubstr("validation: ok\n")) << result.out;
    EXPECT_THAT(result.out + result.err, Not(HasSubstr("do-not-print")));
}

TEST_F(CliConfig, ValidationMessagesAndExitStatusOne) {
    auto result = run_cli({"config"}, {}, {"AI_PROVIDER=Anthropic"});
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_THAT(result.out, HasSubstr("provider: Anthropic\n")) << result.out;
    EXPECT_THAT(result.out, HasSubstr("validation: APIキーが設定されていません。\n"));
    EXPECT_THAT(result.out, HasSubstr("validation: AI_PROVIDERの値が不正です: Anthropic"));
}

TEST_F(CliConfig, ArgumentsAreAUsageError) {
    auto result = run_cli({"config", "extra"});
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_THAT(result.err, HasSubstr("usage: quillmere-cli config"));
}

// With a settings document the keys come from the system credential store: only against the
// private secret service of scripts/with-secret-service, never the user's own.
TEST_F(CliConfig, ASettingsDocumentIsReadThroughTheCredentialStore) {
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
    home.write(".config/Quillmere/config.json",
               R"({"ai_provider": "openai", "ai_model": "gpt-5", "current_preset": "x"})");
    auto result = run_cli({"config"}, {}, {"OPENAI_API_KEY=sk-FAKE-ignored-by-the-document"});
    EXPECT_EQ(result.exit_code, 1) << result.err;
    // The document's retired model gives way to its replacement; the file keeps it.
    EXPECT_THAT(result.out, HasSubstr("provider: openai\nmodel: gpt-6.2-sol\n")) << result.out;
    EXPECT_THAT(result.out, HasSubstr("OPENAI_API_KEY: not set\n")) << result.out;
    EXPECT_THAT(result.out, HasSubstr("validation: APIキーが設定されていません。\n"));
    // The store answered without failure; the only line is the migration's.
    EXPECT_EQ(result.err, "モデル gpt-5 は提供が終了したため gpt-6.2-sol を使用します\n");
}
