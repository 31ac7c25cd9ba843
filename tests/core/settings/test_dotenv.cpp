// The .env loader: the line forms it understands and how it merges into the environment.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <string>
#include <utility>
#include <vector>

#include "base/environment.h"
#include "scoped_environment.h"
#include "settings/dotenv.h"
#include "test_support.h"

namespace fs = std::filesystem;
using Pairs = std::vector<std::pair<std::string, std::string>>;

// Each text goes through parse_dotenv and is compared with the whole ordered list of pairs, so a
// lost, extra or reordered variable fails its row. Quoting decides how escapes are read: backslash
// and n stay two characters in the SINGLE row but become a real newline in the DOUBLE row. A #
// opens a comment after a space or a closing quote, but in HASH=a#b it belongs to the value.
TEST(Dotenv, LineForms) {
    const struct {
        // The BOM row splits its literal in two because a hex escape takes in all the hex digits
        // that follow it: joined up, \xBF and the B of BOM would be read as one escape.
        const char* text;
        Pairs expected;
    } cases[] = {
        {"NAME=value", {{"NAME", "value"}}},
        {"NAME=value\r\nOTHER=2\r\n", {{"NAME", "value"}, {"OTHER", "2"}}},
        {"\n   \n# a comment\n  # indented comment\nA=1\n", {{"A", "1"}}},
        {"export AI_PROVIDER=openai", {{"AI_PROVIDER", "openai"}}},
        {"  SPACED  =  padded value  ", {{"SPACED", "padded value"}}},
        {"EMPTY=", {{"EMPTY", ""}}},
        {"EMPTY_QUOTED=\"\"", {{"EMPTY_QUOTED", ""}}},
        {"URL=https://example.invalid/a=b", {{"URL", "https://example.invalid/a=b"}}},
        {"SINGLE='a # not a comment \\n $HOME'", {{"SINGLE", "a # not a comment \\n $HOME"}}},
        {"DOUBLE=\"line\\none \\\"q\\\" \\\\ end\"", {{"DOUBLE", "line\none \"q\" \\ end"}}},
        {"QUOTED=\"value\" # comment", {{"QUOTED", "value"}}},
        {"UNQUOTED=value # comment", {{"UNQUOTED", "value"}}},
        {"HASH=a#b", {{"HASH", "a#b"}}},
        {"JP=日本語の値", {{"JP", "日本語の値"}}},
        {"\xEF\xBB\xBF"
         "BOM=1",
         {{"BOM", "1"}}},
        {"UNTERMINATED=\"abc", {{"UNTERMINATED", "\"abc"}}},
        // Later lines for the same name win within one file.
        {"A=1\nA=2", {{"A", "2"}}},
        // Lines that are not assignments are skipped.
        {"no equals sign\n=value\n1BAD=x\nBAD-NAME=x\nGOOD_1=ok", {{"GOOD_1", "ok"}}},
    };
    // The text is streamed as the failure message, since the rows have no names of their own.
    for (const auto& c : cases)
        EXPECT_EQ(qm::parse_dotenv(c.text), c.expected) << c.text;
}

// GoogleTest builds a new fixture for each test, so variables loaded by one test never reach the
// next.
class DotenvLoad : public ::testing::Test {
protected:
    qm::test::TempDir dir;
    qm::MapEnvironment environment;
};

TEST_F(DotenvLoad, VariablesAlreadySetWin) {
    environment.set("QM_DOTENV_SET", "from-environment");
    // An empty value still counts as set: the file offers x for this name, and the variable must
    // stay empty.
    environment.set("QM_DOTENV_EMPTY", "");
    auto file = dir.write("one/.env",
                          "QM_DOTENV_A=from-file\nQM_DOTENV_SET=from-file\nQM_DOTENV_EMPTY=x\n");
    EXPECT_EQ(qm::load_dotenv({file}, environment), file);
    EXPECT_EQ(environment.get("QM_DOTENV_A"), "from-file");
    EXPECT_EQ(environment.get("QM_DOTENV_SET"), "from-environment");
    EXPECT_EQ(environment.get("QM_DOTENV_EMPTY"), "");
}

TEST_F(DotenvLoad, TheProcessEnvironmentTakesTheVariables) {
    const qm::test::ScopedEnvironment set("QM_DOTENV_SET", "from-environment");
    // The name has to start out unset, because a variable already in the process would win over
    // the file and hide whether the load worked.
    const qm::test::ScopedEnvironment unset("QM_DOTENV_A", std::nullopt);
    auto file = dir.write(".env", "QM_DOTENV_A=from-file\nQM_DOTENV_SET=from-file\n");
    qm::ProcessEnvironment process;
    EXPECT_EQ(qm::load_dotenv({file}, process), file);
    EXPECT_EQ(process.get("QM_DOTENV_A"), "from-file");
    EXPECT_EQ(process.get("QM_DOTENV_SET"), "from-environment");
}

TEST_F(DotenvLoad, TheFirstExistingFileIsRead) {
    auto first = dir.write("first/.env", "QM_DOTENV_A=first\n");
    auto second = dir.write("second/.env", "QM_DOTENV_A=second\nQM_DOTENV_B=second\n");
    // The missing path is passed over without an error, and the search ends at the first file
    // found.
    EXPECT_EQ(qm::load_dotenv({dir.path() / "missing/.env", first, second}, environment), first);
    EXPECT_EQ(environment.get("QM_DOTENV_A"), "first");
    // QM_DOTENV_B stands only in the second file, so its absence shows that the files are not
    // merged.
    EXPECT_EQ(environment.get("QM_DOTENV_B"), std::nullopt);
}

TEST_F(DotenvLoad, NoFileIsNoError) {
    EXPECT_EQ(qm::load_dotenv({dir.path() / ".env"}, environment), std::nullopt);
    // A directory named .env is not a file.
    fs::create_directory(dir.path() / "d");
    fs::create_directory(dir.path() / "d" / ".env");
    EXPECT_EQ(qm::load_dotenv({dir.path() / "d" / ".env"}, environment), std::nullopt);
}

TEST_F(DotenvLoad, DefaultPlacesAreTheWorkingDirectoryThenTheBaseDirectory) {
    auto candidates = qm::default_dotenv_candidates(dir.path());
    // An assertion that ends the test, because the next lines index into the list.
    ASSERT_EQ(candidates.size(), 2u);
    EXPECT_EQ(candidates[0], fs::current_path() / ".env");
    EXPECT_EQ(candidates[1], dir.path() / ".env");
    // The same directory is looked at once.
    EXPECT_EQ(qm::default_dotenv_candidates(fs::current_path()).size(), 1u);
}

TEST(Dotenv, ManyNamesKeepTheirFirstPlaceAndTakeTheirLastValue) {
    // The size makes quadratic work visible: searching all earlier names for each new line would
    // take about 5 billion comparisons.
    constexpr int kCount = 100'000;
    std::string text;
    for (int i = 0; i < kCount; ++i)
        text += "N" + std::to_string(i) + "=first\n";
    // This makes 100,001 lines for 100,000 names. N7 must stay at index 7 and change only its
    // value.
    text += "N7=last\n";
    const auto variables = qm::parse_dotenv(text);
    ASSERT_EQ(variables.size(), static_cast<std::size_t>(kCount));
    EXPECT_EQ(variables[7], std::make_pair(std::string("N7"), std::string("last")));
    EXPECT_EQ(variables.back().first, "N" + std::to_string(kCount - 1));
}

TEST_F(DotenvLoad, NamedPipeAndOversizedFileAreNotRead) {
#ifndef _WIN32 // Windows has no named pipes in the file system
    const fs::path pipe = dir.path() / "pipe" / ".env";
    fs::create_directories(pipe.parent_path());
    // Opening a pipe for reading normally blocks until a writer appears, and there is none here,
    // so a loader that simply opened the path would hang the test.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    EXPECT_EQ(qm::load_dotenv({pipe}, environment), std::nullopt);
#endif
    const fs::path big = dir.write("big/.env", "QM_DOTENV_A=big\n");
    // Growing the file pads it with zero bytes, so it still begins with a valid assignment. The
    // check on QM_DOTENV_A below shows that not even this first line was taken.
    fs::resize_file(big, 2 * 1024 * 1024);
    EXPECT_EQ(qm::load_dotenv({big}, environment), std::nullopt);
    EXPECT_EQ(environment.get("QM_DOTENV_A"), std::nullopt);
}
