// The effective configuration: the snapshot rule, validation, reload and the output directory.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "settings/config.h"
#include "test_support.h"

namespace fs = std::filesystem;
using qm::Config;
using qm::test::CapturedDiagnostics;

namespace {

const char* const kVariables[] = {"ANTHROPIC_API_KEY", "OPENAI_API_KEY", "AI_PROVIDER", "AI_MODEL"};
const std::string kNoKey = "APIキーが設定されていません。";

std::string bad_provider(const std::string& shown) {
    return "AI_PROVIDERの値が不正です: " + shown + "（anthropic または openai を指定してください）";
}

// Clears the four variables for the test and puts the old values back afterwards.
class ConfigTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : kVariables) {
            if (const char* value = std::getenv(name))
                saved_[name] = value;
            unsetenv(name);
        }
    }
    void TearDown() override {
        for (const char* name : kVariables) {
            unsetenv(name);
            if (auto it = saved_.find(name); it != saved_.end())
                setenv(name, it->second.c_str(), 1);
        }
    }

    qm::StartupOptions options() {
        qm::StartupOptions result;
        result.credentials = keys;
        result.config_dir = dir.path() / "settings";
        result.base_dir = dir.path() / "app";
        result.load_dotenv = false;
        fs::create_directories(dir.path() / "app");
        return result;
    }
    void write_settings(std::string_view bytes) { dir.write("settings/config.json", bytes); }

    qm::test::TempDir dir;
    std::shared_ptr<qm::InMemoryCredentialStore> keys =
        std::make_shared<qm::InMemoryCredentialStore>();

private:
    std::map<std::string, std::string> saved_;
};

struct EnvironmentCase {
    const char* name;
    std::map<std::string, std::string> variables;
    std::optional<std::string> provider, model, anthropic_key, openai_key;
    std::vector<std::string> messages;
};

class EnvironmentFallback : public ConfigTest,
                            public ::testing::WithParamInterface<EnvironmentCase> {};

} // namespace

TEST_P(EnvironmentFallback, WithoutSettingsTheEnvironmentDecides) {
    const auto& c = GetParam();
    for (const auto& [name, value] : c.variables)
        setenv(name.c_str(), value.c_str(), 1);
    Config config(options());
    EXPECT_EQ(config.AI_PROVIDER, c.provider);
    EXPECT_EQ(config.AI_MODEL, c.model);
    EXPECT_EQ(config.ANTHROPIC_API_KEY, c.anthropic_key);
    EXPECT_EQ(config.OPENAI_API_KEY, c.openai_key);
    EXPECT_EQ(config.validate_config(), c.messages);
    EXPECT_EQ(config.is_api_key_configured(), c.messages.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Variables, EnvironmentFallback,
    ::testing::Values(
        EnvironmentCase{"nothing_set",
                        {},
                        "anthropic",
                        "claude-haiku-5-5",
                        std::nullopt,
                        std::nullopt,
                        {kNoKey}},
        EnvironmentCase{"anthropic_key",
                        {{"ANTHROPIC_API_KEY", "sk-ant-FAKE"}},
                        "anthropic",
                        "claude-haiku-5-5",
                        "sk-ant-FAKE",
                        std::nullopt,
                        {}},
        EnvironmentCase{"openai_without_model",
                        {{"AI_PROVIDER", "openai"}, {"OPENAI_API_KEY", "sk-FAKE"}},
                        "openai",
                        "gpt-6.2-sol",
                        std::nullopt,
                        "sk-FAKE",
                        {}},
        EnvironmentCase{"openai_with_only_anthropic_key",
                        {{"AI_PROVIDER", "openai"}, {"ANTHROPIC_API_KEY", "sk-ant-FAKE"}},
                        "openai",
                        "gpt-6.2-sol",
                        "sk-ant-FAKE",
                        std::nullopt,
                        {kNoKey}},
        EnvironmentCase{"model_given",
                        {{"AI_MODEL", "my-model"}, {"ANTHROPIC_API_KEY", "sk-ant-FAKE"}},
                        "anthropic",
                        "my-model",
                        "sk-ant-FAKE",
                        std::nullopt,
                        {}},
        // A variable that is set counts even when empty.
        EnvironmentCase{"empty_provider",
                        {{"AI_PROVIDER", ""}, {"ANTHROPIC_API_KEY", "sk-ant-FAKE"}},
                        "",
                        "claude-haiku-5-5",
                        "sk-ant-FAKE",
                        std::nullopt,
                        {kNoKey, bad_provider("")}},
        EnvironmentCase{"empty_model",
                        {{"AI_MODEL", ""}, {"ANTHROPIC_API_KEY", "sk-ant-FAKE"}},
                        "anthropic",
                        "",
                        "sk-ant-FAKE",
                        std::nullopt,
                        {}},
        EnvironmentCase{"empty_key",
                        {{"ANTHROPIC_API_KEY", ""}},
                        "anthropic",
                        "claude-haiku-5-5",
                        "",
                        std::nullopt,
                        {kNoKey}},
        // Provider names are compared exactly.
        EnvironmentCase{"capitalised_provider",
                        {{"AI_PROVIDER", "Anthropic"}, {"ANTHROPIC_API_KEY", "sk-ant-FAKE"}},
                        "Anthropic",
                        "claude-haiku-5-5",
                        "sk-ant-FAKE",
                        std::nullopt,
                        {kNoKey, bad_provider("Anthropic")}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ConfigTest, UnusableSettingsFilesFallBackToTheEnvironment) {
    setenv("AI_PROVIDER", "openai", 1);
    setenv("OPENAI_API_KEY", "sk-FAKE-env", 1);
    const struct {
        const char* bytes;
        std::size_t read_failures;
    } cases[] = {{"{}", 0}, {"not json", 1}, {"[1, 2]", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        write_settings(c.bytes);
        CapturedDiagnostics diagnostics;
        Config config(options());
        EXPECT_EQ(config.AI_PROVIDER, "openai");
        EXPECT_EQ(config.OPENAI_API_KEY, "sk-FAKE-env");
        EXPECT_TRUE(config.validate_config().empty());
        EXPECT_EQ(diagnostics.lines().size(), c.read_failures);
    }
}

TEST_F(ConfigTest, ADocumentWithOnlyTheCurrentPresetIgnoresTheEnvironment) {
    setenv("AI_PROVIDER", "openai", 1);
    setenv("OPENAI_API_KEY", "sk-FAKE-env", 1);
    setenv("ANTHROPIC_API_KEY", "sk-ant-FAKE-env", 1);
    setenv("AI_MODEL", "env-model", 1);
    write_settings(R"({"current_preset": "medical_history"})");
    Config config(options());
    EXPECT_EQ(config.AI_PROVIDER, std::nullopt);
    EXPECT_EQ(config.AI_MODEL, std::nullopt);
    EXPECT_EQ(config.ANTHROPIC_API_KEY, std::nullopt);
    EXPECT_EQ(config.OPENAI_API_KEY, std::nullopt);
    EXPECT_FALSE(config.is_api_key_configured());
    EXPECT_EQ(config.get_api_key(), std::nullopt);
    EXPECT_EQ(config.validate_config(),
              (std::vector<std::string>{kNoKey, bad_provider("(未設定)")}));
}

TEST_F(ConfigTest, ASettingsDocumentDecidesEveryValueWithoutDefaults) {
    setenv("AI_MODEL", "env-model", 1);
    write_settings(R"({"ai_provider": "anthropic"})");
    keys->entries[qm::ConfigManager::kAnthropicKeyEntry] = "sk-ant-FAKE-stored";
    Config config(options());
    EXPECT_EQ(config.AI_PROVIDER, "anthropic");
    EXPECT_EQ(config.AI_MODEL, std::nullopt); // unlike the store's get_ai_model
    EXPECT_EQ(config.get_config_manager().get_ai_model(), "claude-sonnet-5-5");
    EXPECT_EQ(config.ANTHROPIC_API_KEY, "sk-ant-FAKE-stored");
    EXPECT_EQ(config.get_api_key(), "sk-ant-FAKE-stored");
    EXPECT_TRUE(config.validate_config().empty());
}

// A retired model gives way to its replacement when the configuration is derived, with one
// diagnostic line; the settings file is not rewritten.
TEST_F(ConfigTest, RetiredModelsAreReplacedWhenTheConfigurationIsDerived) {
    const std::string document =
        R"({"ai_provider": "anthropic", "ai_model": "claude-sonnet-4-5-20250929"})";
    write_settings(document);
    {
        CapturedDiagnostics diagnostics;
        Config config(options());
        EXPECT_EQ(config.AI_MODEL, "claude-sonnet-5-5");
        EXPECT_EQ(diagnostics.lines(), (std::vector<std::string>{
                                           "モデル claude-sonnet-4-5-20250929 は提供が終了したため "
                                           "claude-sonnet-5-5 を使用します"}));
    }
    EXPECT_EQ(qm::test::read_bytes(dir.path() / "settings/config.json"), document);

    // The environment's model likewise; an unknown model passes through.
    write_settings("{}");
    setenv("AI_PROVIDER", "openai", 1);
    setenv("AI_MODEL", "gpt-5-mini", 1);
    Config from_environment(options());
    EXPECT_EQ(from_environment.AI_MODEL, "gpt-6-luna");
    setenv("AI_MODEL", "gpt-4.1-my-tune", 1);
    from_environment.reload_config();
    EXPECT_EQ(from_environment.AI_MODEL, "gpt-4.1-my-tune");
}

TEST_F(ConfigTest, DotenvVariablesAndASettingsDocument) {
    dir.write("app/.env", "AI_PROVIDER=openai\nOPENAI_API_KEY=sk-FAKE-dotenv\n");
    auto with_dotenv = options();
    with_dotenv.load_dotenv = true;
    {
        // Without settings the .env variables take part in the fallback.
        Config config(with_dotenv);
        EXPECT_EQ(config.AI_PROVIDER, "openai");
        EXPECT_EQ(config.OPENAI_API_KEY, "sk-FAKE-dotenv");
    }
    // With a non-empty document the document decides.
    write_settings(R"({"ai_provider": "anthropic", "ai_model": "m"})");
    Config config(with_dotenv);
    EXPECT_EQ(config.AI_PROVIDER, "anthropic");
    EXPECT_EQ(config.OPENAI_API_KEY, std::nullopt);
}

TEST_F(ConfigTest, TheSnapshotChangesOnlyOnReload) {
    Config config(options());
    EXPECT_FALSE(config.is_api_key_configured());
    ASSERT_TRUE(config.get_config_manager().save_api_settings("sk-ant-FAKE-new", std::nullopt,
                                                              "anthropic"));
    EXPECT_FALSE(config.is_api_key_configured());
    config.reload_config();
    EXPECT_TRUE(config.is_api_key_configured());
    EXPECT_EQ(config.AI_MODEL, "claude-sonnet-5-5");
    EXPECT_TRUE(config.validate_config().empty());
}

TEST_F(ConfigTest, ReloadDoesNotReadDotenvAgain) {
    dir.write("app/.env", "ANTHROPIC_API_KEY=sk-ant-FAKE-first\n");
    auto with_dotenv = options();
    with_dotenv.load_dotenv = true;
    Config config(with_dotenv);
    EXPECT_EQ(config.ANTHROPIC_API_KEY, "sk-ant-FAKE-first");
    dir.write("app/.env", "OPENAI_API_KEY=sk-FAKE-later\n");
    config.reload_config();
    EXPECT_EQ(config.OPENAI_API_KEY, std::nullopt);
}

TEST_F(ConfigTest, OutputDirectoryIsCreatedInTheBaseDirectory) {
    CapturedDiagnostics diagnostics;
    Config config(options());
    EXPECT_EQ(config.OUTPUT_DIR, dir.path() / "app" / "output");
    EXPECT_TRUE(fs::is_directory(config.OUTPUT_DIR));
    EXPECT_TRUE(diagnostics.lines().empty());
    // An existing one is fine.
    Config again(options());
    EXPECT_EQ(again.OUTPUT_DIR, dir.path() / "app" / "output");
}

TEST_F(ConfigTest, OutputFallsBackToTheSettingsDirectoryWhenItCannotBeCreated) {
    const struct {
        const char* name;
        std::function<void(const fs::path& base)> prepare;
    } cases[] = {
        // The base directory itself is not created.
        {"missing base directory", [](const fs::path& base) { fs::remove_all(base); }},
        {"a file in the way",
         [](const fs::path& base) { std::ofstream(base / "output") << "not a directory"; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto opts = options();
        fs::remove_all(dir.path() / "app" / "output");
        fs::remove_all(dir.path() / "settings" / "output");
        c.prepare(*opts.base_dir);
        CapturedDiagnostics diagnostics;
        Config config(opts);
        EXPECT_EQ(config.OUTPUT_DIR, dir.path() / "settings" / "output");
        EXPECT_TRUE(fs::is_directory(config.OUTPUT_DIR));
        ASSERT_EQ(diagnostics.lines().size(), 1u);
        EXPECT_NE(diagnostics.lines()[0].find(config.OUTPUT_DIR.string()), std::string::npos);
    }
    EXPECT_FALSE(fs::exists(dir.path() / "app" / "output") &&
                 fs::is_directory(dir.path() / "app" / "output"));
}

TEST_F(ConfigTest, InitializeMakesTheProcessWideInstance) {
    setenv("ANTHROPIC_API_KEY", "sk-ant-FAKE", 1);
    Config& config = Config::initialize(options());
    EXPECT_EQ(&Config::instance(), &config);
    EXPECT_EQ(&Config::instance().get_config_manager(), &config.get_config_manager());
    EXPECT_TRUE(Config::instance().is_api_key_configured());
}

TEST(ConfigFormats, AllSupportedFormatsInOrder) {
    EXPECT_EQ(Config::get_all_supported_formats(),
              (std::vector<std::string>{".txt", ".pdf", ".jpg", ".jpeg", ".png"}));
}
