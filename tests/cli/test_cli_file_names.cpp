// File names on the terminal: a name may hold escape sequences (a title change, a screen clear)
// or a line feed. Wherever quillmere-cli prints one (the header of read's combined text, the
// error lines and failure messages of read, decode, mask and summarize) its control characters
// are shown as escapes; in a header line feed and tab too, so a name cannot forge a header line.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "scoped_environment.h"
#include "test_support.h"

namespace fs = std::filesystem;
using qm::test::run_cli;
using qm::test::ScopedEnvironment;
using qm::test::TempDir;
using testing::HasSubstr;

namespace {

// Sets the window title, rings the bell, clears the screen.
const std::string kHostile = "\x1b]0;owned\x07\x1b[2J";
const std::string kShown = "\\x1b]0;owned\\x07\\x1b[2J";

bool has_raw_controls(const std::string& text) {
    for (const char c : text)
        if ((static_cast<unsigned char>(c) < 0x20 && c != '\n' && c != '\t') || c == 0x7f)
            return true;
    return false;
}

struct NameCase {
    const char* name;
    // The command's arguments, given the directory that holds the hostile files.
    std::vector<std::string> (*args)(const fs::path& dir);
    int exit_code;
    bool on_standard_output; // the shown name is in the output rather than in the diagnostics
};

class HostileFileName : public ::testing::TestWithParam<NameCase> {
protected:
    TempDir dir;
    ScopedEnvironment home{"HOME", dir.path().string()};
    ScopedEnvironment no_key{"ANTHROPIC_API_KEY", std::nullopt};

    void SetUp() override {
        dir.write("x" + kHostile + ".txt", "経過：安定。\n");
        dir.write("bad" + kHostile + ".txt", "caf\xe9");
        dir.write("doc" + kHostile + ".docx", "not a supported kind");
    }
};

} // namespace

TEST_P(HostileFileName, IsShownNotExecuted) {
    const auto& c = GetParam();
    const auto result = run_cli(c.args(dir.path()));
    EXPECT_EQ(result.exit_code, c.exit_code) << result.err;
    EXPECT_FALSE(has_raw_controls(result.out)) << result.out;
    EXPECT_FALSE(has_raw_controls(result.err)) << result.err;
    EXPECT_THAT(c.on_standard_output ? result.out : result.err, HasSubstr(kShown))
        << result.out << result.err;
}

INSTANTIATE_TEST_SUITE_P(
    Commands, HostileFileName,
    ::testing::Values(
        NameCase{"read_header",
                 [](const fs::path& d) {
                     return std::vector<std::string>{"read", (d / ("x" + kHostile + ".txt"))};
                 },
                 0, true},
        NameCase{"read_partial_failure",
                 [](const fs::path& d) {
                     return std::vector<std::string>{"read", (d / ("doc" + kHostile + ".docx")),
                                                     (d / ("x" + kHostile + ".txt"))};
                 },
                 0, false},
        NameCase{"read_total_failure",
                 [](const fs::path& d) {
                     return std::vector<std::string>{"read", (d / ("bad" + kHostile + ".txt"))};
                 },
                 1, false},
        NameCase{"decode_undecodable",
                 [](const fs::path& d) {
                     return std::vector<std::string>{"decode", (d / ("bad" + kHostile + ".txt"))};
                 },
                 1, false},
        NameCase{"decode_missing",
                 [](const fs::path& d) {
                     return std::vector<std::string>{"decode", (d / ("gone" + kHostile + ".txt"))};
                 },
                 1, false},
        NameCase{"mask_missing",
                 [](const fs::path& d) {
                     return std::vector<std::string>{"mask", (d / ("gone" + kHostile + ".txt"))};
                 },
                 1, false},
        NameCase{"mask_not_utf8",
                 [](const fs::path& d) {
                     return std::vector<std::string>{"mask", (d / ("bad" + kHostile + ".txt"))};
                 },
                 1, false},
        NameCase{"summarize_unreadable",
                 [](const fs::path& d) {
                     return std::vector<std::string>{"summarize", "--preset", "medical_history",
                                                     (d / ("bad" + kHostile + ".txt"))};
                 },
                 1, false}),
    [](const auto& info) { return std::string(info.param.name); });

// A line feed in a name stays inside its header: the combined text keeps one header per file.
TEST(HostileFileNameHeader, ALineFeedCannotForgeAHeader) {
    TempDir dir;
    const fs::path file =
        dir.write("a\n" + std::string(60, '=') + "\nファイル: forged.txt", "本文\n");
    const auto result = run_cli({"read", file.string()});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    const std::string separator(60, '=');
    EXPECT_EQ(result.out, separator + "\nファイル: a\\x0a" + separator +
                              "\\x0aファイル: forged.txt (種別: text)\n" + separator +
                              "\n本文\n\n");
}
