// What the API settings screens save: the chosen provider's key is required, keys are trimmed
// (an empty field keeps the stored key), and a saved entry becomes the effective configuration.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "run/app_context.h"
#include "settings/api_settings_entry.h"
#include "settings/model_catalogue.h"
#include "settings/providers.h"
#include "test_support.h"

namespace {

using qm::ApiSettingsEntry;
using qm::ApiSettingsSave;
using qm::ConfigManager;

struct MissingKeyCase {
    const char* name;
    ApiSettingsEntry entry;
    std::optional<std::string> message;
};

class MissingKey : public testing::TestWithParam<MissingKeyCase> {};

TEST_P(MissingKey, OnlyTheChosenProvidersKeyCounts) {
    EXPECT_EQ(qm::missing_key_message(GetParam().entry), GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MissingKey,
    testing::Values(
        MissingKeyCase{"AnthropicEmpty",
                       {"anthropic", "", "sk-FAKE", {}},
                       "Anthropic APIキーを入力してください"},
        MissingKeyCase{"AnthropicWhiteSpace",
                       {"anthropic", " \t\u3000", "", {}},
                       "Anthropic APIキーを入力してください"},
        MissingKeyCase{
            "OpenaiEmpty", {"openai", "sk-ant-FAKE", "", {}}, "OpenAI APIキーを入力してください"},
        MissingKeyCase{"AnthropicGiven", {"anthropic", "sk-ant-FAKE", "", {}}, std::nullopt},
        MissingKeyCase{"OpenaiGivenAnthropicBlank", {"openai", "  ", "sk-FAKE", {}}, std::nullopt},
        // Another provider needs neither key here; the configuration's check reports it.
        MissingKeyCase{"UnknownProvider", {"other", "", "", {}}, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(KeyToSave, EmptyKeepsTheStoredKeyAndWhiteSpaceOnlyRemovesIt) {
    EXPECT_EQ(qm::key_to_save(""), std::nullopt);
    EXPECT_EQ(qm::key_to_save("   "), std::string());
    EXPECT_EQ(qm::key_to_save("\u3000 sk-ant-FAKE \n"), std::string("sk-ant-FAKE"));
    EXPECT_EQ(qm::key_to_save("sk-ant-FAKE"), std::string("sk-ant-FAKE"));
}

TEST(ProviderChoices, TheTwoProvidersInOrder) {
    ASSERT_EQ(std::size(qm::kProviderChoices), 2u);
    EXPECT_EQ(qm::kProviderChoices[0].key, "anthropic");
    EXPECT_EQ(qm::kProviderChoices[0].label, "Anthropic (Claude)");
    EXPECT_EQ(qm::kProviderChoices[1].key, "openai");
    EXPECT_EQ(qm::kProviderChoices[1].label, "OpenAI (GPT)");
}

class ApiSettingsSaving : public testing::Test {
protected:
    qm::ApiSettingsSaveResult save(const ApiSettingsEntry& entry) {
        return qm::save_api_settings_entry(context_.config_manager(), context_.config(), entry);
    }
    std::map<std::string, std::string>& keys() { return parts_.credentials->entries; }

    qm::test::TempDir dir_;
    qm::test::Isolated parts_ = qm::test::isolated(dir_.path());
    qm::AppContext context_{parts_.options};
};

TEST_F(ApiSettingsSaving, SavedEntryIsTheEffectiveConfiguration) {
    const auto result = save({"openai", " sk-ant-FAKE-a ", "\tsk-FAKE-o\n", std::nullopt});
    EXPECT_EQ(result.outcome, ApiSettingsSave::saved);
    EXPECT_EQ(result.message, "設定を保存しました");
    EXPECT_EQ(keys()[ConfigManager::kAnthropicKeyEntry], "sk-ant-FAKE-a");
    EXPECT_EQ(keys()[ConfigManager::kOpenaiKeyEntry], "sk-FAKE-o");
    const qm::ConfigSnapshot snapshot = context_.config().snapshot();
    EXPECT_EQ(snapshot.ai_provider, std::optional<std::string>("openai"));
    EXPECT_EQ(snapshot.openai_api_key, std::optional<std::string>("sk-FAKE-o"));
    // No model given: the store records the provider's default.
    EXPECT_EQ(context_.config_manager().get_ai_model(), qm::default_model("openai"));

    // An empty field keeps the stored key; white space only removes it.
    ASSERT_EQ(save({"openai", "", " ", std::string("gpt-4o")}).outcome,
              ApiSettingsSave::key_missing);
    ASSERT_EQ(save({"anthropic", "", " ", std::string("x")}).outcome, ApiSettingsSave::key_missing);
    ASSERT_EQ(save({"anthropic", "sk-ant-FAKE-b", " ", std::nullopt}).outcome,
              ApiSettingsSave::saved);
    EXPECT_EQ(keys()[ConfigManager::kAnthropicKeyEntry], "sk-ant-FAKE-b");
    EXPECT_EQ(keys().count(ConfigManager::kOpenaiKeyEntry), 0u);
}

TEST_F(ApiSettingsSaving, MissingKeyAndStoreFailureChangeNothing) {
    ASSERT_EQ(save({"anthropic", "sk-ant-FAKE-a", "", std::nullopt}).outcome,
              ApiSettingsSave::saved);
    const std::string before = qm::test::read_bytes(context_.config_manager().config_file());

    const auto missing = save({"openai", "sk-ant-FAKE-b", " ", std::nullopt});
    EXPECT_EQ(missing.outcome, ApiSettingsSave::key_missing);
    EXPECT_EQ(missing.message, "OpenAI APIキーを入力してください");

    parts_.credentials->fail_writes = true;
    qm::test::CapturedDiagnostics diagnostics;
    const auto failed = save({"openai", "", "sk-FAKE-o", std::nullopt});
    EXPECT_EQ(failed.outcome, ApiSettingsSave::write_failed);
    EXPECT_EQ(failed.message, "設定の保存に失敗しました: " + parts_.credentials->failure_text);
    EXPECT_FALSE(diagnostics.lines().empty());

    EXPECT_EQ(qm::test::read_bytes(context_.config_manager().config_file()), before);
    EXPECT_EQ(keys()[ConfigManager::kAnthropicKeyEntry], "sk-ant-FAKE-a");
    EXPECT_EQ(context_.config().snapshot().ai_provider, std::optional<std::string>("anthropic"));
}

} // namespace

namespace {

// With the institution's server the OpenAI key may stay empty; its address must be one that
// may be used, and the connection settings are saved trimmed beside provider and model.
TEST_F(ApiSettingsSaving, TheInstitutionsServerNeedsNoKeyButAUsableAddress) {
    ApiSettingsEntry entry{"openai", "", "", std::string("elyza-jp-8b")};
    entry.connection =
        qm::ConnectionSettings{" http://192.168.1.20:8000/v1/ ", " /etc/ca.pem ", ""};
    EXPECT_EQ(qm::missing_key_message(entry), std::nullopt);
    const auto saved = save(entry);
    ASSERT_EQ(saved.outcome, ApiSettingsSave::saved) << saved.message;
    EXPECT_EQ(context_.config_manager().get_connection_settings(),
              (qm::ConnectionSettings{"http://192.168.1.20:8000/v1", "/etc/ca.pem", ""}));
    const qm::ConfigSnapshot snapshot = context_.config().snapshot();
    EXPECT_EQ(snapshot.ai_model, std::optional<std::string>("elyza-jp-8b"));
    EXPECT_TRUE(snapshot.validate_config().empty());

    const std::string before = qm::test::read_bytes(context_.config_manager().config_file());
    entry.connection->openai_base_url = "http://203.0.113.7/v1";
    const auto refused = save(entry);
    EXPECT_EQ(refused.outcome, ApiSettingsSave::url_refused);
    EXPECT_NE(refused.message.find("http://203.0.113.7/v1"), std::string::npos);
    EXPECT_EQ(qm::test::read_bytes(context_.config_manager().config_file()), before);

    // Without an address the key is required again.
    entry.connection->openai_base_url = "  ";
    EXPECT_EQ(qm::missing_key_message(entry), "OpenAI APIキーを入力してください");
}

} // namespace

namespace {

// A save that the store refuses, or cannot write, says why and leaves keys and document as
// they were: a locked connection member is refused before any key changes, and a settings file
// that cannot be written is found before any key changes too.
TEST(ApiSettingsSavingWithConnection, ARefusedSaveSaysWhyAndChangesNothing) {
    const std::string proxy = "http://proxy.hospital.example.jp:8080";
    const struct {
        const char* name;
        std::string proxy_typed;
        bool settings_file_a_folder;
        std::string reason_start; // the reason after "設定の保存に失敗しました: "
    } cases[] = {
        {"locked member changed", "http://elsewhere.example.jp:3128", false,
         "管理者が設定している項目は変更できません: proxy"},
        {"settings file cannot be written", proxy, true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        qm::test::TempDir dir;
        dir.write("system-defaults.json", R"({"proxy": ")" + proxy + R"(", "locked": ["proxy"]})");
        qm::test::Isolated parts = qm::test::isolated(dir.path());
        qm::AppContext context(parts.options);
        ConfigManager& store = context.config_manager();
        ApiSettingsEntry entry{"openai", "", "sk-FAKE-old", std::string("elyza-jp-8b")};
        entry.connection = qm::ConnectionSettings{"http://192.168.1.20:8000/v1", "", proxy};
        ASSERT_EQ(qm::save_api_settings_entry(store, context.config(), entry).outcome,
                  ApiSettingsSave::saved);
        if (c.settings_file_a_folder) {
            std::filesystem::remove(store.config_file());
            std::filesystem::create_directory(store.config_file());
        }
        const std::string before =
            c.settings_file_a_folder ? std::string() : qm::test::read_bytes(store.config_file());

        entry.openai_key = "sk-FAKE-new";
        entry.model = "qwen2.5:14b";
        entry.connection->openai_base_url = "http://192.168.1.30:8000/v1";
        entry.connection->proxy = c.proxy_typed;
        qm::test::CapturedDiagnostics diagnostics;
        const auto failed = qm::save_api_settings_entry(store, context.config(), entry);
        EXPECT_EQ(failed.outcome, ApiSettingsSave::write_failed);
        const std::string prefix = "設定の保存に失敗しました: ";
        ASSERT_EQ(failed.message.rfind(prefix + c.reason_start, 0), 0u) << failed.message;
        if (c.settings_file_a_folder) {
            EXPECT_NE(failed.message.find(store.config_file().string()), std::string::npos);
        } else {
            EXPECT_EQ(failed.message, prefix + c.reason_start);
            EXPECT_EQ(qm::test::read_bytes(store.config_file()), before);
        }
        EXPECT_EQ(parts.credentials->entries[ConfigManager::kOpenaiKeyEntry], "sk-FAKE-old");
        const qm::ConfigSnapshot snapshot = context.config().snapshot();
        EXPECT_EQ(snapshot.openai_api_key, std::optional<std::string>("sk-FAKE-old"));
        EXPECT_EQ(snapshot.connection.openai_base_url, "http://192.168.1.20:8000/v1");
        EXPECT_EQ(snapshot.ai_model, std::optional<std::string>("elyza-jp-8b"));
    }
}

} // namespace
