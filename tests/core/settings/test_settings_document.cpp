// Loading the settings file: linear parsing in member order, a nesting limit, and files that are
// not regular or too large, all treated as broken files (defaults, then a backup before the
// next write).
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "base/errors.h"
#include "settings/config_manager.h"
#include "settings/settings_document.h"
#include "test_support.h"

namespace fs = std::filesystem;
using qm::ConfigManager;
using qm::test::CapturedDiagnostics;
using qm::test::error_message;
using qm::test::kAnthropicKey;
using qm::test::kOpenAIKey;
using qm::test::read_bytes;
using qm::test::TempDir;

namespace {

// The start of the diagnostic line for a failed load; the tests append the specific reason to it.
constexpr const char* kReadFailure = "設定の読み込みに失敗しました: ";

struct ParseCase {
    const char* name;
    std::string text;
    std::string compact; // the parsed document, dumped without indentation
};

class ParseSettings : public ::testing::TestWithParam<ParseCase> {};

// Gives exactly depth arrays inside one another, the innermost empty: a depth of 2 gives [[]].
// This lets a test land exactly on the nesting limit or one past it.
std::string nested_arrays(std::size_t depth) {
    return std::string(depth, '[') + std::string(depth, ']');
}

// rfind with position 0 can match only at the start of the name, so this is a prefix test. The
// order of the result is that of the directory iteration, which is unspecified.
std::vector<fs::path> broken_backups(const fs::path& dir) {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.path().filename().string().rfind("config.json.broken-", 0) == 0)
            found.push_back(entry.path());
    return found;
}

} // namespace

// The value of u is the largest unsigned 64-bit integer. It would not fit a signed integer and
// would lose digits as a double, so it comes back intact only if unsigned numbers keep a kind of
// their own.
INSTANTIATE_TEST_SUITE_P(
    Documents, ParseSettings,
    ::testing::Values(
        ParseCase{"members_in_file_order", R"({"b":1,"a":{"z":true,"y":null},"c":[1,"二"]})",
                  R"({"b":1,"a":{"z":true,"y":null},"c":[1,"二"]})"},
        // A repeated name keeps its first place and takes its last value.
        ParseCase{"repeated_name", R"({"a":1,"b":2,"a":{"x":3}})", R"({"a":{"x":3},"b":2})"},
        ParseCase{"repeated_name_inside_a_record",
                  R"({"custom_presets":{"k":{"name":"一","name":"二"}}})",
                  R"({"custom_presets":{"k":{"name":"二"}}})"},
        ParseCase{"not_an_object_at_the_top", "[1,2]", "[1,2]"},
        ParseCase{"numbers_keep_their_kind", R"({"i":-1,"u":18446744073709551615,"f":0.5})",
                  R"({"i":-1,"u":18446744073709551615,"f":0.5})"},
        ParseCase{"nesting_at_the_limit", nested_arrays(qm::kMaxSettingsDepth),
                  nested_arrays(qm::kMaxSettingsDepth)}),
    [](const auto& info) { return std::string(info.param.name); });

// Comparing dumped text instead of documents makes the order of members part of the check.
TEST_P(ParseSettings, GivesTheDocumentInFileOrder) {
    EXPECT_EQ(qm::parse_settings_document(GetParam().text).dump(), GetParam().compact);
}

TEST(ParseSettingsFailure, TooDeepOrNotJsonIsAnError) {
    // One level more than the nesting_at_the_limit case, which must parse, so the two together fix
    // the boundary exactly.
    EXPECT_EQ(error_message(
                  [] { qm::parse_settings_document(nested_arrays(qm::kMaxSettingsDepth + 1)); }),
              "入れ子が深すぎます（上限 64 段）");
    // A truncated object and an empty text must both fail. Only a non-empty message is required,
    // so the wording is left open.
    EXPECT_NE(error_message([] { qm::parse_settings_document(R"({"a":)"); }), "");
    EXPECT_NE(error_message([] { qm::parse_settings_document(""); }), "");
}

TEST(ParseSettings, ManyMembersLoadInOrder) {
    // As with the .env names, the count exposes quadratic loading: a scan of the earlier members
    // for each new one would take about 1.25 billion comparisons.
    constexpr int kCount = 50'000;
    std::string text = R"({"custom_presets":{)";
    for (int i = 0; i < kCount; ++i)
        text += (i ? "," : "") + ("\"k" + std::to_string(i) + "\":{\"name\":\"n\"}");
    text += "}}";
    const qm::Document document = qm::parse_settings_document(text);
    const auto& presets = document.at("custom_presets");
    ASSERT_EQ(presets.size(), static_cast<std::size_t>(kCount));
    int i = 0;
    // The counter advances with each member, so the first key out of file order stops the test.
    for (const auto& [key, record] : presets.items())
        ASSERT_EQ(key, "k" + std::to_string(i++));
}

class BrokenSettingsFile : public ::testing::Test {
protected:
    TempDir dir;
    std::shared_ptr<qm::InMemoryCredentialStore> credentials =
        std::make_shared<qm::InMemoryCredentialStore>();
    // Members are initialised in the order they are declared, and this one uses both credentials
    // and dir, so it must stay below them.
    ConfigManager store{credentials, dir.path()};
};

// A hundred thousand nested arrays inside a custom preset: every copy of the record would
// recurse that deep.
TEST_F(BrokenSettingsFile, TooDeepFileGivesDefaultsAndIsKeptBeforeTheNextWrite) {
    // These are 200,000 brackets, far below the 16 MiB file limit, so it is the depth that gets
    // the file refused and not its size.
    const std::string deep = R"({"custom_presets":{"k":{"name":)" + nested_arrays(100'000) + "}}}";
    { std::ofstream(store.config_file(), std::ios::binary) << deep; }
    {
        CapturedDiagnostics captured;
        // The failed load returns no value, yet the getters that follow still answer with
        // defaults.
        EXPECT_FALSE(store.load_config().has_value());
        EXPECT_TRUE(store.get_custom_presets().empty());
        EXPECT_EQ(store.get_current_preset(), "medical_history");
        ASSERT_FALSE(captured.lines().empty());
        // Only the first line is compared, so further diagnostics from the calls above do not
        // matter.
        EXPECT_EQ(captured.lines()[0],
                  std::string(kReadFailure) + "入れ子が深すぎます（上限 64 段）");
    }
    CapturedDiagnostics quiet;
    // Saving has to replace the unreadable file, so its content must be moved or copied aside
    // first.
    ASSERT_TRUE(store.save_current_preset("summary"));
    const auto backups = broken_backups(dir.path());
    ASSERT_EQ(backups.size(), 1u);
    // The backup must match byte for byte, as it is the only remaining copy of what the user had.
    EXPECT_EQ(read_bytes(backups[0]), deep);
    EXPECT_EQ(store.get_current_preset(), "summary");
}

TEST_F(BrokenSettingsFile, NamedPipeIsNotWaitedFor) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows has no named pipes in the file system (mkfifo)";
#else
    // The pipe stands where the settings file belongs and has no writer, so a plain blocking open
    // would never return.
    ASSERT_EQ(::mkfifo(store.config_file().c_str(), 0600), 0);
    CapturedDiagnostics captured;
    EXPECT_FALSE(store.load_config().has_value());
    EXPECT_EQ(store.get_ai_provider(), "anthropic");
    ASSERT_FALSE(captured.lines().empty());
    EXPECT_EQ(captured.lines()[0],
              std::string(kReadFailure) +
                  "通常のファイルではありません（名前付きパイプやデバイスは読み込めません）: " +
                  store.config_file().string());
#endif
}

TEST_F(BrokenSettingsFile, OversizedFileIsNotRead) {
    { std::ofstream(store.config_file(), std::ios::binary) << "{}"; }
    // One byte over the limit. The zero padding after {} would be refused by a JSON parser as
    // well, so the message checked below is what shows that the size was the reason.
    fs::resize_file(store.config_file(), qm::kMaxSettingsFileBytes + 1);
    CapturedDiagnostics captured;
    EXPECT_FALSE(store.load_config().has_value());
    ASSERT_FALSE(captured.lines().empty());
    EXPECT_EQ(captured.lines()[0],
              std::string(kReadFailure) +
                  "ファイルが大きすぎます（上限 16 MiB）: " + store.config_file().string());
}

namespace {

// Each case carries a function and not ready paths, because the directory it builds links in
// exists only once the test runs.
struct TargetCase {
    const char* name;
    // Makes links below dir; returns the path to write and the expected target.
    std::function<std::pair<fs::path, fs::path>(const fs::path& dir)> make;
};

class WriteTarget : public ::testing::TestWithParam<TargetCase> {};

} // namespace

// No case creates the final file, so a target has to be worked out even when nothing exists there
// yet.
INSTANTIATE_TEST_SUITE_P(
    Links, WriteTarget,
    ::testing::Values(
        TargetCase{"plain_file",
                   [](const fs::path& dir) {
                       return std::make_pair(dir / "config.json", dir / "config.json");
                   }},
        TargetCase{"absolute_link",
                   [](const fs::path& dir) {
                       fs::create_directory(dir / "dotfiles");
                       fs::create_symlink(dir / "dotfiles" / "config.json", dir / "config.json");
                       return std::make_pair(dir / "config.json", dir / "dotfiles" / "config.json");
                   }},
        TargetCase{"chain_of_relative_links",
                   [](const fs::path& dir) {
                       fs::create_directory(dir / "a");
                       // A relative link is resolved from the directory that holds it. This one
                       // leads from dir to a/middle.json, and the next, lying in a, leads to
                       // a/real.json and not to real.json in dir.
                       fs::create_symlink("a/middle.json", dir / "config.json");
                       fs::create_symlink("real.json", dir / "a" / "middle.json");
                       return std::make_pair(dir / "config.json", dir / "a" / "real.json");
                   }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_P(WriteTarget, FollowsLinksToTheFileTheyNameExistingOrNot) {
    // The skip depends on the case name: a new case that makes links needs "link" in its name, or
    // it will run and fail on systems that cannot make them.
    if (std::string_view(GetParam().name).find("link") != std::string_view::npos &&
        !qm::test::can_make_symlinks())
        GTEST_SKIP() << "this system makes no symbolic links for the test";
    TempDir dir;
    const auto [path, expected] = GetParam().make(dir.path());
    EXPECT_EQ(qm::write_target(path), expected);
}

TEST(WriteTargetFailure, LoopIsAnError) {
    if (!qm::test::can_make_symlinks())
        GTEST_SKIP() << "this system makes no symbolic links for the test";
    TempDir dir;
    // Neither name ever reaches a file: a.json leads to b.json and back, so following links
    // without a bound would never end.
    fs::create_symlink("b.json", dir.path() / "a.json");
    fs::create_symlink("a.json", dir.path() / "b.json");
    // The message names the path the caller passed in, not the link at which the search gave up.
    EXPECT_EQ(error_message([&] { qm::write_target(dir.path() / "a.json"); }),
              "シンボリックリンクの階層が深すぎるか、循環しています: " +
                  (dir.path() / "a.json").string());
}

TEST(StaleTemporaries, OnlyOldFilesWithThePrefixGo) {
    TempDir dir;
    const auto old_temporary = dir.write("config.json.tmp-abc123", "{");
    const auto fresh_temporary = dir.write("config.json.tmp-def456", "{");
    const auto old_other = dir.write("config.json.broken-20250101_000000", "{");
    // Twice the one-hour limit used below. Age and prefix are both needed for removal: def456 has
    // the prefix but is new, the broken- file is old but lacks the prefix, so only abc123 goes and
    // the count is 1.
    const auto two_hours_ago = fs::file_time_type::clock::now() - std::chrono::hours(2);
    fs::last_write_time(old_temporary, two_hours_ago);
    fs::last_write_time(old_other, two_hours_ago);
    EXPECT_EQ(qm::remove_stale_temporaries(dir.path(), "config.json.tmp-", std::chrono::hours(1)),
              1u);
    EXPECT_FALSE(fs::exists(old_temporary));
    EXPECT_TRUE(fs::exists(fresh_temporary));
    EXPECT_TRUE(fs::exists(old_other));
}

// The keys were never in the file: a broken file must not cost them.
TEST_F(BrokenSettingsFile, BrokenFileKeepsTheStoredKeys) {
    // The keys are put straight into the credential store, so no settings file is written before
    // the broken one.
    credentials->entries[ConfigManager::kAnthropicKeyEntry] = kAnthropicKey;
    credentials->entries[ConfigManager::kOpenaiKeyEntry] = kOpenAIKey;
    { std::ofstream(store.config_file(), std::ios::binary) << R"({"ai_provider": "anthro)"; }
    CapturedDiagnostics quiet;
    // This save meets the truncated file, falls back to defaults and writes a new file. Treating
    // those defaults as "no keys" would erase both entries.
    ASSERT_TRUE(store.save_current_preset("summary"));
    EXPECT_EQ(credentials->entries.size(), 2u);
    EXPECT_EQ(store.get_anthropic_api_key(), kAnthropicKey);
    EXPECT_EQ(store.get_openai_api_key(), kOpenAIKey);
    EXPECT_EQ(broken_backups(dir.path()).size(), 1u);
}

// Two programs saving custom presets at the same time: every record survives.
TEST_F(BrokenSettingsFile, ConcurrentSavesFromTwoProcessesLoseNothing) {
    // Each save reads the file, adds a record and replaces the file. If two savers could overlap
    // between reading and replacing, one would overwrite the other's record and the total would
    // fall below 80.
    constexpr int kEach = 40;
#ifdef _WIN32
    // No fork(): two threads, each with a settings store of its own, take the same lock file and
    // replace the same file as two programs would.
    const qm::DiagnosticSink previous = qm::set_diagnostic_sink([](std::string_view) {});
    // Each thread writes only its own element, and both are read after the joins, so no lock is
    // needed.
    bool ok[2] = {true, true};
    std::thread savers[2];
    for (int c = 0; c < 2; ++c)
        savers[c] = std::thread([&, c] {
            ConfigManager own(std::make_shared<qm::InMemoryCredentialStore>(), dir.path());
            for (int i = 0; i < kEach; ++i)
                ok[c] = own.save_custom_preset("p" + std::to_string(c) + "_" + std::to_string(i),
                                               "名前", "", "{text}") &&
                        ok[c];
        });
    for (auto& saver : savers)
        saver.join();
    // Restored only after both threads have ended, so the silent sink covers all their saves.
    qm::set_diagnostic_sink(previous);
    EXPECT_TRUE(ok[0] && ok[1]);
#else
    pid_t children[2];
    for (int c = 0; c < 2; ++c) {
        // Both children are started before either is waited for; otherwise the saves would run one
        // after the other and never compete.
        children[c] = ::fork();
        ASSERT_GE(children[c], 0);
        // The child must leave through _exit. Returning from here would let it carry on with the
        // test run as a second copy of the parent, including the fixture's teardown.
        if (children[c] == 0) {
            qm::set_diagnostic_sink([](std::string_view) {});
            ConfigManager own(std::make_shared<qm::InMemoryCredentialStore>(), dir.path());
            // The save stands on the left of &&, so it still runs after an earlier failure, while
            // ok stays false once any save has failed.
            bool ok = true;
            for (int i = 0; i < kEach; ++i)
                ok = own.save_custom_preset("p" + std::to_string(c) + "_" + std::to_string(i),
                                            "名前", "", "{text}") &&
                     ok;
            ::_exit(ok ? 0 : 1);
        }
    }
    for (const pid_t child : children) {
        int status = 0;
        // Waits for the child to end, so all its records are written before the count below. A
        // child killed by a signal fails the WIFEXITED check.
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
#endif
    EXPECT_EQ(store.get_custom_presets().size(), static_cast<std::size_t>(2 * kEach));
}

TEST_F(BrokenSettingsFile, SaveThroughALinkUpdatesItsTargetAndRemovesLeftovers) {
    if (!qm::test::can_make_symlinks())
        GTEST_SKIP() << "this system makes no symbolic links for the test";
    // The target is named differently from the link and lies in another directory. The leftover
    // sits beside it and bears its name, so cleaning up around the link's own path would miss it.
    const fs::path real = dir.write("dotfiles/quillmere.json", "{}");
    fs::create_symlink(real, store.config_file());
    const fs::path leftover = dir.write("dotfiles/quillmere.json.tmp-AbC123", "{");
    // The file is backdated because a fresh temporary could belong to a save still in progress and
    // would be left alone.
    fs::last_write_time(leftover, fs::file_time_type::clock::now() - std::chrono::hours(1));
    CapturedDiagnostics quiet;
    ASSERT_TRUE(store.save_current_preset("summary"));
    // Renaming a new file onto the link's path would replace the link itself and leave the target
    // unchanged. These two checks rule that out.
    EXPECT_TRUE(fs::is_symlink(store.config_file()));
    EXPECT_EQ(read_bytes(real), "{\n  \"current_preset\": \"summary\"\n}");
    EXPECT_FALSE(fs::exists(leftover));
    EXPECT_EQ(store.get_current_preset(), "summary");
}
