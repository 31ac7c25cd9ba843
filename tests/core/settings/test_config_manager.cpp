// The settings store against a real settings directory (a temporary one) and an in-memory
// credential store.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <csignal>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/errors.h"
#include "base/file_write.h"
#include "scoped_environment.h"
#include "settings/config_manager.h"
#include "test_support.h"

namespace fs = std::filesystem;
using qm::ConfigManager;
using qm::test::CapturedDiagnostics;
using qm::test::read_bytes;
#ifndef _WIN32
using qm::test::run_unprivileged;
#endif

namespace {

constexpr const char* kReadFailure = "設定の読み込みに失敗しました: ";
constexpr const char* kSaveFailure = "設定の保存に失敗しました: ";
constexpr const char* kDeleteFailure = "設定の削除に失敗しました: ";

bool starts_with(const std::string& text, const std::string& prefix) {
    return text.rfind(prefix, 0) == 0;
}

// The settings file's text as this platform writes it (CR LF line endings on Windows).
std::string platform_text(const std::string& text) {
    return qm::to_platform_line_endings(text);
}

// A golden file in the platform's line endings.
std::string golden(const std::string& name) {
    std::string text = read_bytes(qm::test::fixture("settings/" + name));
#if defined(_WIN32)
    std::string crlf;
    for (char c : text) {
        if (c == '\n')
            crlf += '\r';
        crlf += c;
    }
    text = crlf;
#endif
    return text;
}

#ifndef _WIN32
unsigned permission_bits(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(stat(path.c_str(), &info), 0);
    return info.st_mode & 07777;
}
#endif

// The directory's entries, without the lock file Windows keeps beside the settings (POSIX
// systems lock the directory itself).
std::vector<fs::path> directory_entries(const fs::path& directory) {
    std::vector<fs::path> entries;
    for (const auto& entry : fs::directory_iterator(directory))
        if (!(qm::kPlatformCrlf && entry.path().filename() == "config.json.lock"))
            entries.push_back(entry.path().filename());
    std::sort(entries.begin(), entries.end());
    return entries;
}

class ConfigManagerTest : public ::testing::Test {
protected:
    qm::test::TempDir dir;
    std::shared_ptr<qm::InMemoryCredentialStore> keys =
        std::make_shared<qm::InMemoryCredentialStore>();
    std::shared_ptr<qm::test::FixedClock> clock = std::make_shared<qm::test::FixedClock>();
    ConfigManager manager{keys, dir.path() / "Quillmere", clock};

    void write_file(std::string_view bytes) { dir.write("Quillmere/config.json", bytes); }
    std::string file_bytes() { return read_bytes(manager.config_file()); }
};

} // namespace

TEST_F(ConfigManagerTest, ConstructionCreatesTheDirectoryWithItsParents) {
    ConfigManager nested(keys, dir.path() / "a" / "b" / "Quillmere");
    EXPECT_TRUE(fs::is_directory(dir.path() / "a" / "b" / "Quillmere"));
    EXPECT_EQ(nested.config_file(), dir.path() / "a" / "b" / "Quillmere" / "config.json");
    // An existing directory is fine.
    EXPECT_NO_THROW(ConfigManager(keys, dir.path() / "a" / "b" / "Quillmere"));
}

TEST_F(ConfigManagerTest, ConstructionFailsWhenTheDirectoryCannotBeCreated) {
    dir.write("blocker", "a file where the directory should be");
    EXPECT_THROW(ConfigManager(keys, dir.path() / "blocker" / "Quillmere"), qm::Error);
}

TEST(ConfigManagerDirectory, LinuxUsesDotConfigUnderHomeAndNoOtherVariable) {
#if defined(__linux__)
    qm::test::TempDir home;
    const qm::MapEnvironment environment(
        {{"HOME", home.path().string()}, {"XDG_CONFIG_HOME", "/nonexistent/elsewhere"}});
    EXPECT_EQ(ConfigManager::default_config_dir(environment),
              home.path() / ".config" / "Quillmere");
    // Without a directory of its own the store takes that of the process environment.
    const qm::test::ScopedEnvironment scoped_home("HOME", home.path().string());
    ConfigManager manager(std::make_shared<qm::InMemoryCredentialStore>());
    EXPECT_EQ(manager.config_file(), home.path() / ".config" / "Quillmere" / "config.json");
    EXPECT_TRUE(fs::is_directory(home.path() / ".config" / "Quillmere"));
#else
    GTEST_SKIP() << "Linux only";
#endif
}

// Documents that hold no settings answer every query with its default.
struct NoSettingsCase {
    const char* name;
    std::optional<std::string> bytes; // nothing: no file
    bool read_failure;                // each query prints one read failure line
};

class NoSettings : public ConfigManagerTest,
                   public ::testing::WithParamInterface<NoSettingsCase> {};

TEST_P(NoSettings, QueriesGiveTheirDefaults) {
    const auto& c = GetParam();
    if (c.bytes)
        write_file(*c.bytes);
    // Entries left behind from an earlier document count only together with settings.
    keys->entries[ConfigManager::kAnthropicKeyEntry] = "sk-ant-FAKE-stale";
    CapturedDiagnostics diagnostics;
    EXPECT_EQ(manager.config_exists(), c.bytes.has_value());
    EXPECT_EQ(manager.get_ai_provider(), "anthropic");
    EXPECT_EQ(manager.get_ai_model(), "claude-sonnet-5-5");
    EXPECT_EQ(manager.get_current_preset(), "medical_history");
    EXPECT_EQ(manager.get_anthropic_api_key(), std::nullopt);
    EXPECT_EQ(manager.get_openai_api_key(), std::nullopt);
    EXPECT_EQ(manager.get_api_key(), std::nullopt);
    EXPECT_EQ(manager.get_custom_presets(), qm::Document::object());
    EXPECT_EQ(manager.get_custom_prompts(), qm::Document::object());
    const auto lines = diagnostics.lines();
    if (c.read_failure) {
        ASSERT_EQ(lines.size(), 8u);
        for (const auto& line : lines)
            EXPECT_TRUE(starts_with(line, kReadFailure)) << line;
    } else {
        EXPECT_TRUE(lines.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Documents, NoSettings,
    ::testing::Values(NoSettingsCase{"missing", std::nullopt, false},
                      NoSettingsCase{"empty_object", "{}", false},
                      NoSettingsCase{"empty_object_spaced", " {\n}\n", false},
                      NoSettingsCase{"garbage", "this is not JSON {", true},
                      NoSettingsCase{"truncated", "{\"ai_provider\": \"openai\"", true},
                      NoSettingsCase{"empty_file", "", true},
                      NoSettingsCase{"invalid_utf8", "{\"ai_provider\": \"\xff\xfe\"}", true},
                      NoSettingsCase{"array", "[{\"ai_provider\": \"openai\"}]", false},
                      NoSettingsCase{"string", "\"openai\"", false},
                      NoSettingsCase{"null", "null", false}, NoSettingsCase{"number", "42", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ConfigManagerTest, MembersOfOtherTypesCountAsMissing) {
    write_file(R"({"ai_provider": 5, "ai_model": ["m"], "current_preset": {"k": 1},
                   "custom_presets": ["x"], "custom_prompts": "x",
                   "anthropic_api_key": 7, "openai_api_key": null})");
    CapturedDiagnostics diagnostics;
    EXPECT_EQ(manager.get_ai_provider(), "anthropic");
    EXPECT_EQ(manager.get_ai_model(), "claude-sonnet-5-5");
    EXPECT_EQ(manager.get_current_preset(), "medical_history");
    EXPECT_EQ(manager.get_anthropic_api_key(), std::nullopt);
    EXPECT_EQ(manager.get_openai_api_key(), std::nullopt);
    EXPECT_EQ(manager.get_custom_presets(), qm::Document::object());
    EXPECT_EQ(manager.get_custom_prompts(), qm::Document::object());
    EXPECT_TRUE(diagnostics.lines().empty());
}

TEST_F(ConfigManagerTest, RecordsThatAreNotObjectsAreLeftOut) {
    write_file(R"({"custom_presets": {"a": "text", "b": {"name": "B"}, "c": [1]}})");
    EXPECT_EQ(manager.get_custom_presets(), qm::Document::parse(R"({"b": {"name": "B"}})"));
}

TEST_F(ConfigManagerTest, ModelDefaultFollowsTheProviderExactly) {
    const struct {
        const char* document;
        const char* model;
    } cases[] = {
        {R"({"ai_provider": "openai"})", "gpt-6.2-sol"},
        {R"({"ai_provider": "OpenAI"})", "claude-sonnet-5-5"},
        {R"({"ai_provider": "anthropic"})", "claude-sonnet-5-5"},
        {R"({"current_preset": "x"})", "claude-sonnet-5-5"},
        // A present member is returned as stored, whatever its value.
        {R"({"ai_provider": "openai", "ai_model": ""})", ""},
        {R"({"ai_provider": "x", "ai_model": "my-model"})", "my-model"},
    };
    for (const auto& c : cases) {
        write_file(c.document);
        EXPECT_EQ(manager.get_ai_model(), c.model) << c.document;
    }
}

TEST_F(ConfigManagerTest, EveryKindOfChangeWritesTheExactFileForm) {
    ASSERT_TRUE(manager.save_current_preset("medical_history"));
    EXPECT_EQ(file_bytes(), golden("current_preset_only.json"));

    ASSERT_TRUE(manager.save_custom_preset("20250101_090000", "紹介状の要約", "外来用",
                                           "次の文書を要約してください。\n\"{text}\"\t\\終わり\x01",
                                           800, "300文字程度"));
    ASSERT_TRUE(manager.save_custom_preset("20250102_100000", "簡易", "", "{text}"));
    ASSERT_TRUE(
        manager.save_custom_prompt("p1", "旧形式", "経過: {text}", "症状: {text}", "要約: {text}"));
    ASSERT_TRUE(manager.save_api_settings(std::nullopt, std::nullopt, "openai", ""));
    EXPECT_EQ(file_bytes(), golden("after_changes.json"));

    ASSERT_TRUE(
        manager.save_custom_preset("20250101_090000", "改訂", "d", "p {text}", 1000, "200字"));
    ASSERT_TRUE(manager.save_current_preset("custom_20250102_100000"));
    ASSERT_TRUE(manager.delete_custom_prompt("p1"));
    ASSERT_TRUE(manager.save_api_settings(std::nullopt, std::nullopt, "anthropic",
                                          "claude-haiku-4-5-20251001"));
    EXPECT_EQ(file_bytes(), golden("after_replace_and_delete.json"));

    // The queries read back what was written.
    EXPECT_EQ(manager.get_current_preset(), "custom_20250102_100000");
    EXPECT_EQ(manager.get_ai_model(), "claude-haiku-4-5-20251001");
    auto presets = manager.get_custom_presets();
    ASSERT_EQ(presets.size(), 2u);
    EXPECT_EQ(presets.begin().key(), "20250101_090000");
    EXPECT_EQ(presets["20250101_090000"]["max_tokens"], 1000);
    EXPECT_EQ(manager.get_custom_prompts(), qm::Document::object());
}

TEST_F(ConfigManagerTest, UnknownMembersKeepTheirPlaceAndPlainKeysMoveOut) {
    write_file(read_bytes(qm::test::fixture("settings/unknown_members_in.json")));
    ASSERT_TRUE(manager.save_custom_preset("b", "B2", "", "{text}"));
    ASSERT_TRUE(manager.save_api_settings(std::nullopt, std::nullopt, "anthropic", "m2"));
    EXPECT_EQ(file_bytes(), golden("unknown_members_out.json"));
    EXPECT_EQ(keys->entries[ConfigManager::kAnthropicKeyEntry], "sk-ant-FAKE-plain");
}

TEST_F(ConfigManagerTest, PlainKeysAreReadThenMigratedAndTheFileHoldsNoKey) {
    write_file(R"({"ai_provider": "openai", "anthropic_api_key": "sk-ant-FAKE-plain",
                   "openai_api_key": "sk-FAKE-plain-old", "current_preset": "x"})");
    EXPECT_EQ(manager.get_anthropic_api_key(), "sk-ant-FAKE-plain");
    EXPECT_EQ(manager.get_openai_api_key(), "sk-FAKE-plain-old");
    EXPECT_EQ(manager.get_api_key(), "sk-ant-FAKE-plain"); // the Anthropic key, whatever provider

    // The call brings an OpenAI key: it wins over the plain one; the Anthropic one moves over.
    ASSERT_TRUE(manager.save_api_settings(std::nullopt, "sk-FAKE-new", "openai", ""));
    const std::string bytes = file_bytes();
    EXPECT_EQ(bytes.find("api_key"), std::string::npos);
    EXPECT_EQ(bytes.find("FAKE"), std::string::npos);
    EXPECT_EQ(bytes,
              platform_text("{\n  \"ai_provider\": \"openai\",\n  \"current_preset\": \"x\",\n"
                            "  \"ai_model\": \"gpt-6.2-sol\"\n}"));
    EXPECT_EQ(keys->entries[ConfigManager::kAnthropicKeyEntry], "sk-ant-FAKE-plain");
    EXPECT_EQ(keys->entries[ConfigManager::kOpenaiKeyEntry], "sk-FAKE-new");
    EXPECT_EQ(manager.get_anthropic_api_key(), "sk-ant-FAKE-plain");
    EXPECT_EQ(manager.get_openai_api_key(), "sk-FAKE-new");
}

TEST_F(ConfigManagerTest, CredentialEntryWinsOverAPlainMember) {
    write_file(R"({"anthropic_api_key": "sk-ant-FAKE-plain"})");
    keys->entries[ConfigManager::kAnthropicKeyEntry] = "sk-ant-FAKE-entry";
    EXPECT_EQ(manager.get_anthropic_api_key(), "sk-ant-FAKE-entry");
}

TEST_F(ConfigManagerTest, SaveApiSettingsKeyArguments) {
    ASSERT_TRUE(manager.save_api_settings("sk-ant-FAKE-1", "sk-FAKE-2", "anthropic"));
    EXPECT_EQ(file_bytes(), platform_text("{\n  \"ai_provider\": \"anthropic\",\n"
                                          "  \"ai_model\": \"claude-sonnet-5-5\"\n}"));
    EXPECT_EQ(manager.get_anthropic_api_key(), "sk-ant-FAKE-1");
    EXPECT_EQ(manager.get_openai_api_key(), "sk-FAKE-2");

    // Both keys absent: stored keys stay, provider and model are replaced.
    ASSERT_TRUE(manager.save_api_settings(std::nullopt, std::nullopt, "openai", "gpt-x"));
    EXPECT_EQ(manager.get_anthropic_api_key(), "sk-ant-FAKE-1");
    EXPECT_EQ(manager.get_openai_api_key(), "sk-FAKE-2");
    EXPECT_EQ(manager.get_ai_provider(), "openai");
    EXPECT_EQ(manager.get_ai_model(), "gpt-x");

    // An empty key removes that entry.
    ASSERT_TRUE(manager.save_api_settings("", std::nullopt, "openai"));
    EXPECT_EQ(manager.get_anthropic_api_key(), std::nullopt);
    EXPECT_EQ(manager.get_openai_api_key(), "sk-FAKE-2");
    EXPECT_EQ(manager.get_ai_model(), "gpt-6.2-sol");
}

TEST_F(ConfigManagerTest, ANewDocumentDropsTheKeysOfTheOldOne) {
    keys->entries[ConfigManager::kAnthropicKeyEntry] = "sk-ant-FAKE-stale";
    keys->entries[ConfigManager::kOpenaiKeyEntry] = "sk-FAKE-stale";
    ASSERT_TRUE(manager.save_current_preset("medical_history"));
    EXPECT_TRUE(keys->entries.empty());

    keys->entries[ConfigManager::kOpenaiKeyEntry] = "sk-FAKE-stale";
    write_file("{}");
    ASSERT_TRUE(manager.save_api_settings("sk-ant-FAKE-new", std::nullopt, "anthropic"));
    EXPECT_EQ(keys->entries.count(ConfigManager::kOpenaiKeyEntry), 0u);
    EXPECT_EQ(keys->entries[ConfigManager::kAnthropicKeyEntry], "sk-ant-FAKE-new");
}

TEST_F(ConfigManagerTest, CredentialStoreFailures) {
    ASSERT_TRUE(manager.save_api_settings("sk-ant-FAKE-1", std::nullopt, "anthropic"));
    const std::string before = file_bytes();

    keys->fail_writes = true;
    {
        CapturedDiagnostics diagnostics;
        EXPECT_FALSE(manager.save_api_settings("sk-ant-FAKE-2", std::nullopt, "openai"));
        EXPECT_EQ(diagnostics.lines(), std::vector<std::string>{kSaveFailure + keys->failure_text});
        EXPECT_EQ(file_bytes(), before); // the file is not written
    }
    keys->fail_writes = false;

    keys->fail_reads = true;
    {
        CapturedDiagnostics diagnostics;
        EXPECT_EQ(manager.get_anthropic_api_key(), std::nullopt); // counts as no entry
        EXPECT_EQ(diagnostics.lines(), std::vector<std::string>{kReadFailure + keys->failure_text});
    }
    keys->fail_reads = false;

    keys->fail_writes = true;
    {
        CapturedDiagnostics diagnostics;
        EXPECT_FALSE(manager.delete_config());
        EXPECT_FALSE(manager.config_exists()); // the file goes even so
        ASSERT_FALSE(diagnostics.lines().empty());
        for (const auto& line : diagnostics.lines())
            EXPECT_EQ(line, kDeleteFailure + keys->failure_text);
    }
}

TEST_F(ConfigManagerTest, DeleteConfigRemovesFileAndKeysAndKeepsTheDirectory) {
    ASSERT_TRUE(manager.save_api_settings("sk-ant-FAKE-1", "sk-FAKE-2", "openai"));
    ASSERT_TRUE(manager.delete_config());
    EXPECT_FALSE(manager.config_exists());
    EXPECT_TRUE(fs::is_directory(manager.config_dir()));
    EXPECT_TRUE(keys->entries.empty());
    // Nothing there to delete is no failure.
    EXPECT_TRUE(manager.delete_config());
}

TEST_F(ConfigManagerTest, DeletingARecordThatIsNotThereWritesNothing) {
    EXPECT_FALSE(manager.delete_custom_preset("nope")); // no file at all
    EXPECT_FALSE(manager.config_exists());

    ASSERT_TRUE(manager.save_custom_preset("a", "A", "", "{text}"));
    const std::string before = file_bytes();
    const auto written = fs::last_write_time(manager.config_file());
    CapturedDiagnostics diagnostics;
    EXPECT_FALSE(manager.delete_custom_preset("nope"));
    EXPECT_FALSE(manager.delete_custom_prompt("a"));
    EXPECT_TRUE(diagnostics.lines().empty());
    EXPECT_EQ(file_bytes(), before);
    EXPECT_EQ(fs::last_write_time(manager.config_file()), written);

    // Emptied by deletion, the map stays as an empty object.
    ASSERT_TRUE(manager.delete_custom_preset("a"));
    EXPECT_EQ(file_bytes(), platform_text("{\n  \"custom_presets\": {}\n}"));
}

TEST_F(ConfigManagerTest, AMemberOfAnotherTypeIsReplacedInPlaceByTheRecordMap) {
    write_file(R"({"custom_presets": "junk", "current_preset": "x"})");
    ASSERT_TRUE(manager.save_custom_preset("k", "N", "D", "{text}", 10, "t"));
    EXPECT_EQ(
        file_bytes(),
        platform_text("{\n  \"custom_presets\": {\n    \"k\": {\n      \"name\": \"N\",\n"
                      "      \"description\": \"D\",\n      \"prompt\": \"{text}\",\n"
                      "      \"max_tokens\": 10,\n      \"target_chars\": \"t\"\n    }\n  },\n"
                      "  \"current_preset\": \"x\"\n}"));
}

TEST_F(ConfigManagerTest, InvalidUtf8InAStoredStringIsReplacedNotThrown) {
    qm::Document document = qm::Document::object();
    document["current_preset"] = "bad\xff";
    ASSERT_TRUE(manager.save_config(document));
    EXPECT_EQ(file_bytes(), platform_text("{\n  \"current_preset\": \"bad\xEF\xBF\xBD\"\n}"));
}

TEST_F(ConfigManagerTest, EveryWriteLeavesPermission600) {
#ifdef _WIN32
    GTEST_SKIP()
        << "Windows files have no POSIX permission bits (the settings folder's ACL applies)";
#else
    write_file("{\"current_preset\": \"x\"}");
    fs::permissions(manager.config_file(), fs::perms(0644));
    ASSERT_TRUE(manager.save_current_preset("y"));
    EXPECT_EQ(permission_bits(manager.config_file()), 0600u);
    ASSERT_TRUE(manager.save_custom_preset("a", "A", "", "{text}"));
    EXPECT_EQ(permission_bits(manager.config_file()), 0600u);
    ASSERT_TRUE(manager.save_api_settings("sk-ant-FAKE", std::nullopt, "anthropic"));
    EXPECT_EQ(permission_bits(manager.config_file()), 0600u);
    // No temporary file stays behind.
    EXPECT_EQ(directory_entries(manager.config_dir()), std::vector<fs::path>{"config.json"});
#endif
}

TEST_F(ConfigManagerTest, AWriteIntoAnUnwritableDirectoryFailsAndKeepsTheOldFile) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows folders have no POSIX permission bits, and no user to drop to";
#else
    ASSERT_TRUE(manager.save_current_preset("before"));
    const std::string before = file_bytes();
    // Readable for the unprivileged writer, as a user's own file would be.
    fs::permissions(manager.config_file(), fs::perms(0644));
    fs::permissions(manager.config_dir(), fs::perms(0555));
    fs::permissions(dir.path(), fs::perms(0755));

    const fs::path config_dir = manager.config_dir();
    const bool saved = run_unprivileged([&] {
        ConfigManager other(std::make_shared<qm::InMemoryCredentialStore>(), config_dir);
        CapturedDiagnostics diagnostics;
        bool ok = other.save_current_preset("after");
        auto lines = diagnostics.lines();
        return ok || lines.size() != 1 || !starts_with(lines[0], kSaveFailure);
    });
    EXPECT_FALSE(saved) << "the write succeeded or printed other lines than one save failure";
    fs::permissions(manager.config_dir(), fs::perms(0755));
    EXPECT_EQ(file_bytes(), before);
    EXPECT_EQ(directory_entries(manager.config_dir()), std::vector<fs::path>{"config.json"});
#endif
}

TEST_F(ConfigManagerTest, AWriteThatFailsHalfwayKeepsTheOldFile) {
#ifdef _WIN32
    GTEST_SKIP() << "needs a file-size limit (setrlimit), which Windows lacks";
#else
    ASSERT_TRUE(manager.save_custom_preset("a", "A", "", "{text}"));
    const std::string before = file_bytes();

    // A file-size limit makes the write of the larger new document fail part of the way.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit old_limit{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    rlimit small = old_limit;
    small.rlim_cur = 64;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    bool saved = true;
    std::vector<std::string> lines;
    {
        CapturedDiagnostics diagnostics;
        saved = manager.save_custom_preset("b", "B", "a much longer description than fits",
                                           std::string(500, 'x'));
        lines = diagnostics.lines();
    }
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &old_limit), 0);

    EXPECT_FALSE(saved);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(starts_with(lines[0], kSaveFailure)) << lines[0];
    EXPECT_EQ(file_bytes(), before);
    EXPECT_EQ(directory_entries(manager.config_dir()), std::vector<fs::path>{"config.json"});
#endif
}

TEST_F(ConfigManagerTest, ABrokenFileIsKeptBesideTheNewOneBeforeItIsReplaced) {
    const std::string broken = "{\"custom_presets\": {\"mine\": {\"name\": \"大事な\"";
    write_file(broken);
    std::vector<std::string> lines;
    {
        CapturedDiagnostics diagnostics;
        ASSERT_TRUE(manager.save_current_preset("medical_history"));
        lines = diagnostics.lines();
    }
    EXPECT_EQ(file_bytes(), golden("current_preset_only.json"));

    auto entries = directory_entries(manager.config_dir());
    ASSERT_EQ(entries.size(), 2u);
    // The name carries the store's clock: 2025-01-31 14:25:01.
    const std::string backup = entries[1].string();
    EXPECT_EQ(backup, "config.json.broken-20250131_142501");
    EXPECT_EQ(read_bytes(manager.config_dir() / backup), broken);

    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(starts_with(lines[0], kReadFailure)) << lines[0];
    EXPECT_NE(lines[1].find(backup), std::string::npos) << lines[1];
    EXPECT_FALSE(starts_with(lines[1], kSaveFailure));

    // A readable document is not backed up again; a second broken one gets its own name.
    ASSERT_TRUE(manager.save_current_preset("x"));
    EXPECT_EQ(directory_entries(manager.config_dir()).size(), 2u);
    write_file("[\"not an object\"]");
    ASSERT_TRUE(manager.save_custom_preset("k", "N", "", "{text}"));
    EXPECT_EQ(directory_entries(manager.config_dir()),
              (std::vector<fs::path>{"config.json", "config.json.broken-20250131_142501",
                                     "config.json.broken-20250131_142501-2"}));
}

// Queries reuse the parse of an unchanged file, failures included: a broken file gives its read
// failure line on every query from one parse, and is still kept before a save replaces it.
TEST_F(ConfigManagerTest, AnUnchangedFileIsParsedOnceBrokenOrNot) {
    write_file(R"({"current_preset": "summary", "ai_provider": "openai")");
    std::vector<std::string> lines;
    {
        CapturedDiagnostics diagnostics;
        EXPECT_EQ(manager.get_current_preset(), "medical_history");
        EXPECT_EQ(manager.get_ai_provider(), "anthropic");
        EXPECT_TRUE(manager.get_custom_presets().empty());
        lines = diagnostics.lines();
    }
    ASSERT_EQ(lines.size(), 3u);
    for (const auto& line : lines)
        EXPECT_EQ(line, lines[0]);
    EXPECT_TRUE(starts_with(lines[0], kReadFailure)) << lines[0];
    EXPECT_EQ(manager.parse_count(), 1u);

    {
        CapturedDiagnostics quiet;
        ASSERT_TRUE(manager.save_current_preset("care_insurance"));
    }
    EXPECT_EQ(directory_entries(manager.config_dir()),
              (std::vector<fs::path>{"config.json", "config.json.broken-20250131_142501"}));
    EXPECT_EQ(manager.get_current_preset(), "care_insurance");
    EXPECT_EQ(manager.get_ai_provider(), "anthropic");
    EXPECT_EQ(manager.parse_count(), 2u);
}

// A change starts from the file as it is under the lock, never from an earlier query's view:
// what another program saved in between stays.
TEST_F(ConfigManagerTest, AChangeRereadsTheFileUnderTheLock) {
    ASSERT_TRUE(manager.save_custom_preset("mine", "自分の", "", "{text}"));
    EXPECT_EQ(manager.get_custom_presets().size(), 1u);

    ConfigManager other(std::make_shared<qm::InMemoryCredentialStore>(), manager.config_dir());
    ASSERT_TRUE(other.save_custom_preset("theirs", "他の", "", "{text}"));
    ASSERT_TRUE(manager.save_current_preset("summary"));

    const auto presets = manager.get_custom_presets();
    EXPECT_TRUE(presets.contains("mine"));
    EXPECT_TRUE(presets.contains("theirs"));
    EXPECT_EQ(manager.get_current_preset(), "summary");
    ASSERT_TRUE(manager.delete_custom_preset("mine"));
    EXPECT_EQ(other.get_custom_presets().size(), 1u);
    EXPECT_TRUE(other.get_custom_presets().contains("theirs"));
}

// config.json as a symbolic link that leads nowhere (into a synced folder that is not mounted
// yet, say): the document cannot be read, so no change may start a new one. Both stored keys
// stay, the link stays as it was, nothing is created where it points, and each change fails
// with a line naming the link and its target.
struct UnreachableLinkCase {
    const char* name;
    // Makes config.json a link below dir; returns the target the failure line names.
    std::function<fs::path(const fs::path& dir, const fs::path& config_file)> make;
    const char* reason; // in the failure line
};

class UnreachableLink : public ConfigManagerTest,
                        public ::testing::WithParamInterface<UnreachableLinkCase> {};

TEST_P(UnreachableLink, KeepsBothKeysAndFailsEveryChangeNamingLinkAndTarget) {
    if (!qm::test::can_make_symlinks())
        GTEST_SKIP() << "this system makes no symbolic links for the test";
    const auto& c = GetParam();
    ASSERT_TRUE(manager.save_api_settings("sk-ant-FAKE-kept", "sk-FAKE-kept", "openai"));
    fs::remove(manager.config_file());
    const fs::path target = c.make(dir.path(), manager.config_file());
    const fs::path link_text = fs::read_symlink(manager.config_file());
    const std::string named = manager.config_file().string() + " -> " + target.string();

    CapturedDiagnostics diagnostics;
    EXPECT_TRUE(manager.config_exists());
    EXPECT_EQ(manager.get_current_preset(), "medical_history");
    EXPECT_FALSE(manager.save_current_preset("summary"));
    EXPECT_FALSE(manager.save_api_settings("sk-ant-FAKE-new", std::nullopt, "anthropic"));
    EXPECT_FALSE(manager.save_custom_preset("mine", "名前", "", "{text}"));
    EXPECT_FALSE(manager.save_config(qm::Document{{"ai_provider", "openai"}}));

    EXPECT_EQ(keys->entries[ConfigManager::kAnthropicKeyEntry], "sk-ant-FAKE-kept");
    EXPECT_EQ(keys->entries[ConfigManager::kOpenaiKeyEntry], "sk-FAKE-kept");
    EXPECT_EQ(fs::read_symlink(manager.config_file()), link_text);
    std::error_code error;
    EXPECT_FALSE(fs::exists(target, error)) << "nothing is made where the link points";
    for (const auto& entry : directory_entries(manager.config_dir()))
        EXPECT_EQ(entry.string().find("config.json."), std::string::npos)
            << "no backup or temporary file: " << entry;
    int saves = 0;
    for (const auto& line : diagnostics.lines()) {
        EXPECT_NE(line.find(named), std::string::npos) << line;
        EXPECT_NE(line.find(c.reason), std::string::npos) << line;
        saves += starts_with(line, kSaveFailure);
    }
    EXPECT_EQ(saves, 4) << "one failure line per change";
}

INSTANTIATE_TEST_SUITE_P(
    Links, UnreachableLink,
    ::testing::Values(UnreachableLinkCase{"into_a_folder_not_mounted",
                                          [](const fs::path& dir, const fs::path& config_file) {
                                              const fs::path target =
                                                  dir / "sync" / "Quillmere" / "config.json";
                                              fs::create_symlink(target, config_file);
                                              return target;
                                          },
                                          "ファイルまたはフォルダが見つかりません"},
                      UnreachableLinkCase{"to_a_missing_file_beside_it",
                                          [](const fs::path&, const fs::path& config_file) {
                                              fs::create_symlink("config.json.real", config_file);
                                              return config_file.parent_path() / "config.json.real";
                                          },
                                          "ファイルまたはフォルダが見つかりません"},
                      UnreachableLinkCase{"looping",
                                          [](const fs::path&, const fs::path& config_file) {
                                              const fs::path other =
                                                  config_file.parent_path() / "other.json";
                                              fs::create_symlink("config.json", other);
                                              fs::create_symlink("other.json", config_file);
                                              return fs::path("other.json");
                                          },
                                          "循環しています"},
                      UnreachableLinkCase{"to_itself",
                                          [](const fs::path&, const fs::path& config_file) {
                                              fs::create_symlink("config.json", config_file);
                                              return fs::path("config.json");
                                          },
                                          "循環しています"}),
    [](const auto& info) { return std::string(info.param.name); });

// A folder where config.json should be: the failure says so, and the keys stay.
TEST_F(ConfigManagerTest, AFolderInPlaceOfTheFileIsNamedAsOne) {
    ASSERT_TRUE(manager.save_api_settings("sk-ant-FAKE-kept", std::nullopt, "anthropic"));
    fs::remove(manager.config_file());
    fs::create_directory(manager.config_file());
    CapturedDiagnostics diagnostics;
    EXPECT_FALSE(manager.save_current_preset("summary"));
    EXPECT_FALSE(manager.save_api_settings("sk-ant-FAKE-new", std::nullopt, "anthropic"));
    const std::string folder =
        "フォルダです（ファイルではありません）: " + manager.config_file().string();
    EXPECT_EQ(diagnostics.lines(),
              (std::vector<std::string>{kReadFailure + folder, kSaveFailure + folder,
                                        kReadFailure + folder, kSaveFailure + folder}));
    EXPECT_EQ(keys->entries[ConfigManager::kAnthropicKeyEntry], "sk-ant-FAKE-kept");
    EXPECT_TRUE(fs::is_directory(manager.config_file()));
    EXPECT_EQ(directory_entries(manager.config_dir()), std::vector<fs::path>{"config.json"});
}

TEST_F(ConfigManagerTest, AnEmptyObjectIsReplacedWithoutBackup) {
    write_file("{}");
    ASSERT_TRUE(manager.save_current_preset("medical_history"));
    EXPECT_EQ(directory_entries(manager.config_dir()), std::vector<fs::path>{"config.json"});
}

TEST_F(ConfigManagerTest, SaveConfigAndLoadConfigRoundTrip) {
    auto document = qm::Document::parse(R"({"z": 1, "a": {"b": [true, null]}, "日本": "語"})");
    ASSERT_TRUE(manager.save_config(document));
    auto loaded = manager.load_config();
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->dump(), document.dump()); // order kept
    EXPECT_EQ(file_bytes(),
              platform_text("{\n  \"z\": 1,\n  \"a\": {\n    \"b\": [\n      true,\n      null\n"
                            "    ]\n  },\n  \"日本\": \"語\"\n}"));
}
