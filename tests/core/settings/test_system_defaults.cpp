// The IT department's system-wide defaults: merged under the user's settings, locked members
// kept and refused, keys never read, and a broken file ignored with one line.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "run/app_context.h"
#include "settings/system_defaults.h"
#include "test_support.h"

using testing::ElementsAre;
using testing::HasSubstr;
using json = nlohmann::ordered_json;

namespace {

// The locked list names two members this document sets, one name that is no member, and a key.
// ai_provider, ai_model and proxy are not in it, so a user's own values for them win.
constexpr const char* kDefaults = R"({
  "ai_provider": "openai",
  "ai_model": "elyza-jp-8b",
  "openai_base_url": "https://llm.hospital.example.jp/v1",
  "ca_bundle": "/etc/hospital/ca.pem",
  "proxy": "http://proxy.hospital.example.jp:8080",
  "openai_api_key": "sk-fake-never-read-from-here",
  "custom_presets": {"discharge": {"name": "退院時要約", "prompt": "{text}"}},
  "locked": ["openai_base_url", "ca_bundle", "not-a-member", "anthropic_api_key"]
})";

// Tests write their files and change the environment first and call start() last, because the
// context is built there.
class SystemDefaultsTest : public testing::Test {
protected:
    qm::test::TempDir dir;
    // Must stay below dir: members are initialised in declaration order, and this one needs
    // dir.path().
    qm::test::Isolated parts = qm::test::isolated(dir.path());
    void write_defaults(std::string_view text) { dir.write("system-defaults.json", text); }
    void write_settings(const json& settings) {
        dir.write("settings/config.json", settings.dump());
    }
    std::unique_ptr<qm::AppContext> start() {
        return std::make_unique<qm::AppContext>(parts.options);
    }
};

TEST_F(SystemDefaultsTest, StandWhereTheUserHasNoSettings) {
    write_defaults(kDefaults);
    // With the variable gone, a key in the snapshot could only have come from the defaults file,
    // which gives the check for no key its meaning.
    parts.environment->set("OPENAI_API_KEY", std::nullopt);
    auto context = start();

    const qm::ConfigSnapshot settings = context->config().snapshot();
    EXPECT_EQ(settings.ai_provider, "openai");
    EXPECT_EQ(settings.ai_model, "elyza-jp-8b");
    EXPECT_EQ(settings.connection,
              (qm::ConnectionSettings{"https://llm.hospital.example.jp/v1", "/etc/hospital/ca.pem",
                                      "http://proxy.hospital.example.jp:8080"}));
    // The key in the file is never taken; with the institution's server none is needed.
    EXPECT_FALSE(settings.openai_api_key);
    EXPECT_TRUE(settings.validate_config().empty());
    EXPECT_EQ(context->config_manager().get_ai_provider(), "openai");
    EXPECT_EQ(context->config_manager().get_ai_model(), "elyza-jp-8b");
    const qm::PresetMap presets = context->presets().get_all_presets();
    // Asserted, as the next line dereferences the result. The file's "discharge" is found under
    // the prefix custom_.
    ASSERT_TRUE(presets.find("custom_discharge"));
    EXPECT_EQ(presets.find("custom_discharge")->name, "退院時要約");
}

TEST_F(SystemDefaultsTest, TheUsersSettingsOverrideAllButTheLockedMembers) {
    write_defaults(kDefaults);
    // Base URL and proxy both differ from the defaults, but only the base URL is locked, so one is
    // overruled and the other kept. ca_bundle is absent here and comes from the defaults.
    write_settings({{"ai_provider", "anthropic"},
                    {"ai_model", "claude-haiku-5-5"},
                    {"openai_base_url", "http://127.0.0.1:9999/v1"},
                    {"proxy", "http://other-proxy:3128"},
                    {"custom_presets", {{"mine", {{"name", "自分用"}}}}}});
    auto context = start();

    const qm::ConfigSnapshot settings = context->config().snapshot();
    EXPECT_EQ(settings.ai_provider, "anthropic");
    EXPECT_EQ(settings.ai_model, "claude-haiku-5-5");
    EXPECT_EQ(settings.connection.openai_base_url, "https://llm.hospital.example.jp/v1"); // locked
    EXPECT_EQ(settings.connection.ca_bundle, "/etc/hospital/ca.pem");                     // locked
    EXPECT_EQ(settings.connection.proxy, "http://other-proxy:3128");
    // Presets are merged entry by entry, not replaced as a whole: "discharge" from the defaults
    // comes first, then the user's "mine". ElementsAre checks that order too.
    std::vector<std::string> keys;
    for (const auto& [key, preset] : context->presets().get_all_presets())
        if (preset.is_custom)
            keys.push_back(key);
    EXPECT_THAT(keys, ElementsAre("custom_discharge", "custom_mine"));
}

TEST_F(SystemDefaultsTest, ChangesToLockedMembersAreRefused) {
    write_defaults(R"({"ai_provider": "openai", "ai_model": "elyza-jp-8b",
                       "proxy": "http://proxy.hospital.example.jp:8080",
                       "custom_presets": {"discharge": {"name": "退院時要約"}},
                       "locked": ["ai_provider", "ai_model", "proxy", "custom_presets"]})");
    auto context = start();
    qm::ConfigManager& store = context->config_manager();
    // Created after start(), so the list below holds only the lines of the five refusals.
    qm::test::CapturedDiagnostics diagnostics;

    EXPECT_FALSE(store.save_api_settings(std::nullopt, std::nullopt, "anthropic"));
    // The provider equals the locked one and passes; only the model differs, so the line names
    // ai_model.
    EXPECT_FALSE(store.save_api_settings(std::nullopt, std::nullopt, "openai", "gpt-6.2-sol"));
    EXPECT_FALSE(store.save_connection_settings({"", "", "http://elsewhere:3128"}));
    EXPECT_FALSE(store.save_custom_preset("mine", "自分用", "", "{text}"));
    // The preset comes from the defaults, and deleting it counts as a change to custom_presets, so
    // that name ends the expected list twice.
    EXPECT_FALSE(store.delete_custom_preset("discharge"));
    // A refused save writes nothing: the user's file has not even been created.
    EXPECT_FALSE(store.config_exists());
    EXPECT_THAT(diagnostics.lines(),
                ElementsAre("管理者が設定している項目は変更できません: ai_provider",
                            "管理者が設定している項目は変更できません: ai_model",
                            "管理者が設定している項目は変更できません: proxy",
                            "管理者が設定している項目は変更できません: custom_presets",
                            "管理者が設定している項目は変更できません: custom_presets"));

    // Saving what the administrator set (as the screens do, showing it read-only) works, and
    // the locked values never enter the user's file.
    EXPECT_TRUE(store.save_api_settings(std::nullopt, std::nullopt, "openai", "elyza-jp-8b"));
    // The proxy repeats the locked value, so the save is accepted; the base URL is not locked in
    // this document and is stored.
    EXPECT_TRUE(store.save_connection_settings(
        {"http://127.0.0.1:8000/v1", "", "http://proxy.hospital.example.jp:8080"}));
    // Read from disk, not through the store: the file lacks proxy, while get_connection_settings()
    // still returns the administrator's value.
    const json saved = json::parse(qm::test::read_bytes(store.config_file()));
    EXPECT_EQ(saved.at("openai_base_url"), "http://127.0.0.1:8000/v1");
    EXPECT_FALSE(saved.contains("proxy"));
    EXPECT_EQ(store.get_connection_settings().proxy, "http://proxy.hospital.example.jp:8080");
}

TEST_F(SystemDefaultsTest, AnUnusableFileIsIgnoredWithOneLine) {
    // The first text breaks off and cannot be parsed; the second is valid JSON, but an array.
    const struct {
        const char* text;
        const char* says;
    } cases[] = {
        {"{\"ai_provider\": ", "管理者の既定設定を読み込めません: "},
        {"[\"openai\"]", "JSONオブジェクトではありません"},
    };
    for (const auto& c : cases) {
        write_defaults(c.text);
        // A new capture in each pass, so the count of one covers this case alone.
        qm::test::CapturedDiagnostics diagnostics;
        const qm::SystemDefaults defaults =
            qm::SystemDefaults::load(dir.path() / "system-defaults.json");
        EXPECT_TRUE(defaults.empty());
        ASSERT_EQ(diagnostics.lines().size(), 1u);
        EXPECT_THAT(diagnostics.lines()[0], HasSubstr(c.says));
    }
    qm::test::CapturedDiagnostics diagnostics;
    EXPECT_TRUE(qm::SystemDefaults::load(dir.path() / "none.json").empty());
    EXPECT_TRUE(diagnostics.lines().empty());
}

TEST(SystemDefaultsFile, LivesInTheSystemsConfigurationFolder) {
#if defined(_WIN32)
    // Without ProgramData the path falls back to C:\ProgramData; the next check sets it to D:\Data
    // and expects the file below that folder.
    EXPECT_EQ(qm::SystemDefaults::default_file(qm::MapEnvironment()),
              std::filesystem::path("C:\\ProgramData\\Quillmere\\defaults.json"));
    EXPECT_EQ(qm::SystemDefaults::default_file(qm::MapEnvironment(
                  std::map<std::string, std::string>{{"ProgramData", "D:\\Data"}})),
              std::filesystem::path("D:\\Data\\Quillmere\\defaults.json"));
#else
    EXPECT_EQ(qm::SystemDefaults::default_file(qm::MapEnvironment()),
              "/etc/xdg/Quillmere/defaults.json");
#endif
}

TEST(ConnectionSettingsInTheSettingsDocument, AreTheirOwnMembersAndEmptyOnesAreRemoved) {
    qm::test::TempDir dir;
    qm::AppContext context(qm::test::isolated_startup(dir.path()));
    qm::ConfigManager& store = context.config_manager();
    ASSERT_TRUE(store.save_api_settings(std::nullopt, std::nullopt, "openai", "elyza-jp-8b"));
    ASSERT_TRUE(store.save_connection_settings({"http://192.168.1.20:8000/v1", "/ca.pem", ""}));
    json saved = json::parse(qm::test::read_bytes(store.config_file()));
    // ordered_json compares members in sequence, so this also fixes the order they are written in.
    // The empty proxy has no member at all.
    EXPECT_EQ(saved, json::parse(R"({"ai_provider":"openai","ai_model":"elyza-jp-8b",
        "openai_base_url":"http://192.168.1.20:8000/v1","ca_bundle":"/ca.pem"})"));
    // All three values are empty, so both stored connection members go, while the provider and
    // model stay.
    ASSERT_TRUE(store.save_connection_settings({}));
    saved = json::parse(qm::test::read_bytes(store.config_file()));
    EXPECT_EQ(saved, json::parse(R"({"ai_provider":"openai","ai_model":"elyza-jp-8b"})"));
}

} // namespace
