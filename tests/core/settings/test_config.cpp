// The effective configuration: the snapshot rule, validation, reload and the output directory.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <unistd.h>
#endif

#include <cctype>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "read/file_reader.h"
#include "run/app_context.h"
#include "run/run.h"
#include "settings/config.h"
#include "test_support.h"

namespace fs = std::filesystem;
using qm::Config;
using qm::test::CapturedDiagnostics;

namespace {

const std::string kNoKey = "APIキーが設定されていません。";

std::string bad_provider(const std::string& shown) {
    return "AI_PROVIDERの値が不正です: " + shown + "（anthropic または openai を指定してください）";
}

// Each test has an environment of its own, empty at the start, that only its contexts see.
class ConfigTest : public ::testing::Test {
protected:
    qm::AppContextOptions options() {
        qm::AppContextOptions result;
        result.credentials = keys;
        result.environment = environment;
        result.config_dir = dir.path() / "settings";
        result.base_dir = dir.path() / "app";
        result.load_dotenv = false;
        result.system_defaults_file = dir.path() / "system-defaults.json";
        fs::create_directories(dir.path() / "app");
        return result;
    }
    void write_settings(std::string_view bytes) { dir.write("settings/config.json", bytes); }
    void set_variable(const std::string& name, const std::string& value) {
        environment->set(name, value);
    }

    qm::test::TempDir dir;
    std::shared_ptr<qm::InMemoryCredentialStore> keys =
        std::make_shared<qm::InMemoryCredentialStore>();
    std::shared_ptr<qm::MapEnvironment> environment = std::make_shared<qm::MapEnvironment>();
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
        set_variable(name, value);
    qm::AppContext context_config(options());
    Config& config = context_config.config();
    EXPECT_EQ(config.snapshot().ai_provider, c.provider);
    EXPECT_EQ(config.snapshot().ai_model, c.model);
    EXPECT_EQ(config.snapshot().anthropic_api_key, c.anthropic_key);
    EXPECT_EQ(config.snapshot().openai_api_key, c.openai_key);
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
    set_variable("AI_PROVIDER", "openai");
    set_variable("OPENAI_API_KEY", "sk-FAKE-env");
    const struct {
        const char* bytes;
        std::size_t read_failures;
    } cases[] = {{"{}", 0}, {"not json", 1}, {"[1, 2]", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        write_settings(c.bytes);
        CapturedDiagnostics diagnostics;
        qm::AppContext context_config(options());
        Config& config = context_config.config();
        EXPECT_EQ(config.snapshot().ai_provider, "openai");
        EXPECT_EQ(config.snapshot().openai_api_key, "sk-FAKE-env");
        EXPECT_TRUE(config.validate_config().empty());
        EXPECT_EQ(diagnostics.lines().size(), c.read_failures);
    }
}

TEST_F(ConfigTest, ADocumentWithOnlyTheCurrentPresetIgnoresTheEnvironment) {
    set_variable("AI_PROVIDER", "openai");
    set_variable("OPENAI_API_KEY", "sk-FAKE-env");
    set_variable("ANTHROPIC_API_KEY", "sk-ant-FAKE-env");
    set_variable("AI_MODEL", "env-model");
    write_settings(R"({"current_preset": "medical_history"})");
    qm::AppContext context_config(options());
    Config& config = context_config.config();
    EXPECT_EQ(config.snapshot().ai_provider, std::nullopt);
    EXPECT_EQ(config.snapshot().ai_model, std::nullopt);
    EXPECT_EQ(config.snapshot().anthropic_api_key, std::nullopt);
    EXPECT_EQ(config.snapshot().openai_api_key, std::nullopt);
    EXPECT_FALSE(config.is_api_key_configured());
    EXPECT_EQ(config.get_api_key(), std::nullopt);
    EXPECT_EQ(config.validate_config(),
              (std::vector<std::string>{kNoKey, bad_provider("(未設定)")}));
}

TEST_F(ConfigTest, ASettingsDocumentDecidesEveryValueWithoutDefaults) {
    set_variable("AI_MODEL", "env-model");
    write_settings(R"({"ai_provider": "anthropic"})");
    keys->entries[qm::ConfigManager::kAnthropicKeyEntry] = "sk-ant-FAKE-stored";
    qm::AppContext context_config(options());
    Config& config = context_config.config();
    EXPECT_EQ(config.snapshot().ai_provider, "anthropic");
    EXPECT_EQ(config.snapshot().ai_model, std::nullopt); // unlike the store's get_ai_model
    EXPECT_EQ(config.get_config_manager().get_ai_model(), "claude-sonnet-5-5");
    EXPECT_EQ(config.snapshot().anthropic_api_key, "sk-ant-FAKE-stored");
    EXPECT_EQ(config.get_api_key(), "sk-ant-FAKE-stored");
    EXPECT_TRUE(config.validate_config().empty());
}

// A retired model gives way to its replacement when the configuration is derived, by the
// context's clock, with one diagnostic line; the settings file is not rewritten.
TEST_F(ConfigTest, RetiredModelsAreReplacedWhenTheConfigurationIsDerived) {
    const auto date = [](int year, int month, int day) {
        std::tm local{};
        local.tm_year = year - 1900;
        local.tm_mon = month - 1;
        local.tm_mday = day;
        return local;
    };
    const auto on = [&](const std::tm& today) {
        auto with_clock = options();
        with_clock.clock = std::make_shared<qm::test::FixedClock>(today);
        return with_clock;
    };
    const std::string document =
        R"({"ai_provider": "anthropic", "ai_model": "claude-sonnet-4-5-20250929"})";
    write_settings(document);
    {
        CapturedDiagnostics diagnostics;
        qm::AppContext context(on(date(2026, 12, 21)));
        EXPECT_EQ(context.config().snapshot().ai_model, "claude-sonnet-5-5");
        EXPECT_EQ(diagnostics.lines(), (std::vector<std::string>{
                                           "モデル claude-sonnet-4-5-20250929 は提供が終了したため "
                                           "claude-sonnet-5-5 を使用します"}));
    }
    EXPECT_EQ(qm::test::read_bytes(dir.path() / "settings/config.json"), document);

    // The environment's model likewise, from its shutdown date on; unknown models pass.
    write_settings("{}");
    set_variable("AI_PROVIDER", "openai");
    const struct {
        const char* model;
        std::tm today;
        const char* effective;
    } cases[] = {
        {"gpt-4o", date(2027, 1, 13), "gpt-4o"},
        {"gpt-4o", date(2027, 1, 14), "gpt-6-luna"},
        {"gpt-4.1-my-tune", date(2030, 1, 1), "gpt-4.1-my-tune"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.model) + " " + std::to_string(c.today.tm_year + 1900));
        set_variable("AI_MODEL", c.model);
        qm::AppContext context(on(c.today));
        EXPECT_EQ(context.config().snapshot().ai_model, c.effective);
    }
}

TEST_F(ConfigTest, DotenvVariablesAndASettingsDocument) {
    dir.write("app/.env", "AI_PROVIDER=openai\nOPENAI_API_KEY=sk-FAKE-dotenv\n");
    auto with_dotenv = options();
    with_dotenv.load_dotenv = true;
    {
        // Without settings the .env variables take part in the fallback.
        qm::AppContext context_config(with_dotenv);
        Config& config = context_config.config();
        EXPECT_EQ(config.snapshot().ai_provider, "openai");
        EXPECT_EQ(config.snapshot().openai_api_key, "sk-FAKE-dotenv");
    }
    // With a non-empty document the document decides.
    write_settings(R"({"ai_provider": "anthropic", "ai_model": "m"})");
    qm::AppContext context_config(with_dotenv);
    Config& config = context_config.config();
    EXPECT_EQ(config.snapshot().ai_provider, "anthropic");
    EXPECT_EQ(config.snapshot().openai_api_key, std::nullopt);
}

TEST_F(ConfigTest, TheSnapshotChangesOnlyOnReload) {
    qm::AppContext context_config(options());
    Config& config = context_config.config();
    EXPECT_FALSE(config.is_api_key_configured());
    ASSERT_TRUE(config.get_config_manager().save_api_settings("sk-ant-FAKE-new", std::nullopt,
                                                              "anthropic"));
    EXPECT_FALSE(config.is_api_key_configured());
    config.reload_config();
    EXPECT_TRUE(config.is_api_key_configured());
    EXPECT_EQ(config.snapshot().ai_model, "claude-sonnet-5-5");
    EXPECT_TRUE(config.validate_config().empty());
}

TEST_F(ConfigTest, ReloadDoesNotReadDotenvAgain) {
    dir.write("app/.env", "ANTHROPIC_API_KEY=sk-ant-FAKE-first\n");
    auto with_dotenv = options();
    with_dotenv.load_dotenv = true;
    qm::AppContext context_config(with_dotenv);
    Config& config = context_config.config();
    EXPECT_EQ(config.snapshot().anthropic_api_key, "sk-ant-FAKE-first");
    dir.write("app/.env", "OPENAI_API_KEY=sk-FAKE-later\n");
    config.reload_config();
    EXPECT_EQ(config.snapshot().openai_api_key, std::nullopt);
}

// One command's start-up and every query it makes (configuration, keys, presets, templates,
// current preset) parse the settings file once; a file changed meanwhile, even in place and to
// the same size, is read and parsed again and seen at once.
TEST_F(ConfigTest, OneCommandParsesTheSettingsFileOnce) {
    write_settings(R"({
  "ai_provider": "openai",
  "ai_model": "gpt-6.2-sol",
  "openai_api_key": "sk-FAKE-plain",
  "current_preset": "summary",
  "custom_presets": {"p": {"name": "自作", "description": "", "prompt": "{text}",
                           "max_tokens": 100, "target_chars": ""}},
  "custom_prompts": {"q": {"name": "自作テンプレート", "history_prompt": "",
                           "symptoms_prompt": "", "summary_prompt": ""}}
})");
    qm::AppContext context(options());
    const qm::ConfigSnapshot snapshot = context.config().snapshot();
    EXPECT_EQ(snapshot.ai_provider, "openai");
    EXPECT_EQ(snapshot.ai_model, "gpt-6.2-sol");
    EXPECT_EQ(snapshot.openai_api_key, "sk-FAKE-plain");
    EXPECT_EQ(snapshot.anthropic_api_key, std::nullopt);
    const auto presets = context.presets().get_all_presets();
    ASSERT_NE(presets.find("custom_p"), nullptr);
    EXPECT_EQ(presets.find("custom_p")->name, "自作");
    const auto templates = context.prompts().get_all_templates();
    ASSERT_NE(templates.find("custom_q"), nullptr);
    EXPECT_EQ(templates.find("custom_q")->name, "自作テンプレート");
    qm::ConfigManager& store = context.config_manager();
    EXPECT_EQ(store.get_current_preset(), "summary");
    EXPECT_EQ(store.get_ai_model(), "gpt-6.2-sol");
    EXPECT_EQ(store.parse_count(), 1u);

    // Another program rewrites the file in place: same size, another preset.
    std::string text = qm::test::read_bytes(store.config_file());
    text.replace(text.find("\"summary\""), 9, "\"abcdefg\"");
    write_settings(text);
    EXPECT_EQ(store.get_current_preset(), "abcdefg");
    EXPECT_EQ(store.get_current_preset(), "abcdefg");
    EXPECT_EQ(store.parse_count(), 2u);
}

TEST_F(ConfigTest, OutputDirectoryIsCreatedInTheBaseDirectory) {
    CapturedDiagnostics diagnostics;
    qm::AppContext context_config(options());
    Config& config = context_config.config();
    EXPECT_EQ(config.output_dir(), dir.path() / "app" / "output");
    EXPECT_TRUE(fs::is_directory(config.output_dir()));
#ifndef _WIN32 // Windows folders have access lists, not POSIX permission bits
    // Result files hold patients' summaries: the folder made for them is the owner's alone.
    EXPECT_EQ(fs::status(config.output_dir()).permissions(), fs::perms::owner_all);
#endif
    EXPECT_TRUE(diagnostics.lines().empty());
    // An existing one is fine.
    qm::AppContext context_again(options());
    Config& again = context_again.config();
    EXPECT_EQ(again.output_dir(), dir.path() / "app" / "output");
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
        qm::AppContext context_config(opts);
        Config& config = context_config.config();
        EXPECT_EQ(config.output_dir(), dir.path() / "settings" / "output");
        EXPECT_TRUE(fs::is_directory(config.output_dir()));
        ASSERT_EQ(diagnostics.lines().size(), 1u);
        EXPECT_NE(diagnostics.lines()[0].find(config.output_dir().string()), std::string::npos);
    }
    EXPECT_FALSE(fs::exists(dir.path() / "app" / "output") &&
                 fs::is_directory(dir.path() / "app" / "output"));
}

// An output folder beside the program that exists but cannot take files (read and search only,
// for its owner) is passed over at start-up like one that cannot be made, before anything is
// generated: the result is saved in the settings folder. When the fallback cannot take files
// either, the save fails with the system's reason in Japanese and the path. Run unprivileged,
// since root may write anyway.
TEST_F(ConfigTest, AnOutputFolderThatCannotBeWrittenIsPassedOver) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows folders have no POSIX permission bits, and no user to drop to";
#else
    const fs::path beside = dir.path() / "app" / "output";
    const fs::path fallback = dir.path() / "settings" / "output";
    const struct {
        const char* name;
        bool fallback_writable;
        std::string diagnostic;
    } cases[] = {
        {"fallback writable", true,
         "出力フォルダに書き込めないため、結果は次の場所に保存します: " + fallback.string()},
        {"fallback read-only too", false, "出力フォルダに書き込めません: " + fallback.string()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto opts = options();
        fs::remove_all(fallback);
        fs::create_directories(beside);
        fs::create_directories(fallback);
        if (c.fallback_writable)
            fs::remove(fallback);
        for (const fs::path& path :
             {dir.path(), dir.path() / "app", dir.path() / "settings", beside, fallback}) {
            if (fs::exists(path)) {
                ASSERT_EQ(
                    ::chown(path.c_str(), qm::test::unprivileged_id(), qm::test::unprivileged_id()),
                    0);
            }
        }
        fs::permissions(beside, fs::perms(0500));
        if (!c.fallback_writable)
            fs::permissions(fallback, fs::perms(0500));

        const bool as_expected = qm::test::run_unprivileged([&] {
            CapturedDiagnostics diagnostics;
            qm::AppContext context(opts);
            const auto lines = diagnostics.lines();
            if (context.config().output_dir() != fallback || lines.size() != 1 ||
                lines[0] != c.diagnostic) {
                std::cerr << "output folder " << context.config().output_dir() << ", "
                          << lines.size() << " lines: " << (lines.empty() ? "" : lines[0]) << '\n';
                return false;
            }
            qm::SummaryResult result;
            result.preset_name = "病歴欄用";
            result.content = "本文";
            qm::Run run(context);
            if (!c.fallback_writable) {
                const std::string message = qm::test::error_message([&] { run.save(result); });
                const std::string expected = "結果ファイルを保存できませんでした: "
                                             "アクセスが拒否されました: " +
                                             fallback.string();
                if (message.rfind(expected, 0) != 0) {
                    std::cerr << "save failure: " << message << '\n';
                    return false;
                }
                return true;
            }
            const auto saved = run.save(result);
            const fs::path file = fs::u8path(saved.at("summary"));
            return file.parent_path() == fallback && qm::test::read_bytes(file) == "本文";
        });
        EXPECT_TRUE(as_expected);
        EXPECT_TRUE(fs::is_empty(beside));
        fs::permissions(beside, fs::perms(0700));
    }
#endif
}

// An installed program never writes beside itself: its results go to "Quillmere" in the user's
// documents folder (made, with the documents folder itself, when missing), and the start that
// makes that folder says so, once. A program run from its build or bundle folder keeps "output"
// beside it, and takes the documents folder only when that cannot be made.
TEST_F(ConfigTest, ResultsGoToTheDocumentsFolderUnlessTheProgramRunsFromItsOwnFolder) {
    const fs::path documents = dir.path() / "home" / "Documents";
    const fs::path in_documents = documents / "Quillmere";
    const fs::path beside = dir.path() / "app" / "output";
    const fs::path settings = dir.path() / "settings" / "output";
    const struct {
        const char* name;
        bool installed;
        bool base_missing;      // the application base directory does not exist
        bool documents_blocked; // a file where the documents folder's "Quillmere" would be
        fs::path expected;
        std::string first_notice; // the notice of the first start; the second says nothing
    } cases[] = {
        {"installed", true, false, false, in_documents,
         "結果は次のフォルダに保存します: " + in_documents.string()},
        {"run from its folder", false, false, false, beside, ""},
        {"its folder cannot be made", false, true, false, in_documents,
         "出力フォルダを作成できないため、結果は次の場所に保存します: " + in_documents.string()},
        {"installed, documents folder blocked", true, false, true, settings,
         "結果は次のフォルダに保存します: " + settings.string()},
    };
    // The documents folder given, or found on demand: then asked only when the choice reaches it.
    for (const auto& c : cases)
        for (const bool on_demand : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (on_demand ? ", found on demand" : ""));
            for (const fs::path& path : {beside, settings, dir.path() / "home"})
                fs::remove_all(path);
            auto opts = options();
            opts.installed = c.installed;
            int asked = 0;
            if (on_demand)
                opts.find_documents_dir = [&] {
                    ++asked;
                    return documents;
                };
            else
                opts.documents_dir = documents;
            if (c.base_missing)
                fs::remove_all(*opts.base_dir);
            if (c.documents_blocked)
                dir.write("home/Documents/Quillmere", "not a folder");

            for (const std::string& notice : {c.first_notice, std::string()}) {
                CapturedDiagnostics diagnostics;
                asked = 0;
                qm::AppContext context(opts);
                EXPECT_EQ(asked, on_demand && c.expected != beside ? 1 : 0);
                EXPECT_EQ(context.config().output_dir(), c.expected);
                EXPECT_TRUE(fs::is_directory(c.expected));
#ifndef _WIN32 // Windows folders have no POSIX permission bits (their access list holds)
                EXPECT_EQ(fs::status(c.expected).permissions(), fs::perms::owner_all);
#endif
                EXPECT_EQ(context.config().output_notice(), notice);
                EXPECT_EQ(diagnostics.lines(),
                          notice.empty() ? std::vector<std::string>{} : std::vector{notice});

                qm::SummaryResult result;
                result.preset_name = "病歴欄用";
                result.content = "本文";
                const auto saved = qm::Run(context).save(result);
                EXPECT_EQ(fs::u8path(saved.at("summary")).parent_path(), c.expected);
            }
            if (c.installed) {
                EXPECT_FALSE(fs::exists(beside));
            }
            if (c.expected == beside) {
                EXPECT_FALSE(fs::exists(documents));
            }
        }
}

TEST_F(ConfigTest, TwoContextsShareNothing) {
    set_variable("ANTHROPIC_API_KEY", "sk-ant-FAKE");
    qm::AppContext first(options());
    auto other = options();
    other.environment = std::make_shared<qm::MapEnvironment>();
    other.credentials = std::make_shared<qm::InMemoryCredentialStore>();
    other.config_dir = dir.path() / "other";
    qm::AppContext second(std::move(other));

    ASSERT_TRUE(first.config_manager().save_api_settings(std::nullopt, "sk-FAKE-new", "openai"));
    first.config().reload_config();

    EXPECT_EQ(first.config().snapshot().ai_provider, "openai");
    EXPECT_TRUE(first.config().validate_config().empty());
    EXPECT_EQ(second.config().snapshot().ai_provider, "anthropic");
    EXPECT_EQ(second.config().snapshot().anthropic_api_key, std::nullopt);
    EXPECT_EQ(second.config().validate_config(), std::vector<std::string>{kNoKey});
}

// The formats the settings list are exactly those the reader takes, in either letter case.
TEST(ConfigFormats, EveryListedFormatIsOneTheReaderTakes) {
    qm::test::TempDir dir;
    std::vector<std::string> listed = Config::get_all_supported_formats();
    ASSERT_EQ(listed.size(), 5u);
    const auto refusal = [&](const std::string& extension) {
        const fs::path missing = dir.path() / ("missing" + extension);
        return qm::test::error_message([&] { qm::FileReader::read_file(missing); });
    };
    for (const std::string& extension : listed) {
        EXPECT_EQ(refusal(extension).find("サポートされていないファイル形式"), std::string::npos)
            << extension;
        std::string upper = extension;
        for (char& c : upper)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        EXPECT_EQ(refusal(upper).find("サポートされていないファイル形式"), std::string::npos)
            << upper;
    }
    for (const char* extension : {".docx", ".gif", ".tif", ".text", ""})
        EXPECT_NE(refusal(extension).find("サポートされていないファイル形式"), std::string::npos)
            << extension;
}
