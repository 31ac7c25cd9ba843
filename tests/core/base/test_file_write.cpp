// The one file-writing unit: atomic replacement, exclusive creation, platform line endings.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "base/file_write.h"
#include "test_support.h"

namespace fs = std::filesystem;
using qm::test::read_bytes;
using qm::test::TempDir;
using testing::ElementsAre;
using testing::HasSubstr;

namespace {

std::vector<std::string> names_in(const fs::path& directory) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

unsigned permission_bits(const fs::path& path) {
    return static_cast<unsigned>(fs::status(path).permissions() & fs::perms::mask);
}

TEST(ReplaceFileAtomically, WritesTheBytesAndLeavesNoTemporaryFile) {
    TempDir dir;
    const fs::path target = dir.path() / "config.json";
    qm::replace_file_atomically(target, "{\n  \"a\": 1\n}");
    qm::replace_file_atomically(target, "{}");
    EXPECT_EQ(read_bytes(target), "{}");
    EXPECT_THAT(names_in(dir.path()), ElementsAre("config.json"));
}

TEST(ReplaceFileAtomically, TheFileEndsOwnerOnlyWhateverItWasBefore) {
    TempDir dir;
    const fs::path target = dir.write("config.json", "{}");
    fs::permissions(target, fs::perms(0644));
    qm::replace_file_atomically(target, "{\"b\": 2}");
    EXPECT_EQ(permission_bits(target), 0600u);
}

// A directory in the way cannot be replaced: the failure names the target, what was there
// stays, and the temporary file is gone.
TEST(ReplaceFileAtomically, AFailureNamesTheTargetAndLeavesNoTemporaryFile) {
    TempDir dir;
    const fs::path target = dir.path() / "config.json";
    dir.write("config.json/keep", "old");

    EXPECT_THAT(qm::test::error_message([&] { qm::replace_file_atomically(target, "new"); }),
                testing::StartsWith(target.string() + ": "));
    EXPECT_EQ(read_bytes(target / "keep"), "old");
    EXPECT_THAT(names_in(dir.path()), ElementsAre("config.json"));
}

TEST(ReplaceFileAtomically, AMissingDirectoryIsAFailureWithItsPath) {
    TempDir dir;
    const fs::path target = dir.path() / "missing" / "config.json";
    EXPECT_THAT(qm::test::error_message([&] { qm::replace_file_atomically(target, "{}"); }),
                testing::StartsWith((dir.path() / "missing").string() + ": "));
}

TEST(CreateNewFile, NeverReplacesAnExistingFile) {
    TempDir dir;
    const fs::path path = dir.path() / "結果.txt";
    EXPECT_TRUE(qm::create_new_file(path, "一回目"));
    EXPECT_FALSE(qm::create_new_file(path, "二回目"));
    EXPECT_EQ(read_bytes(path), "一回目");
}

TEST(CreateNewFile, AMissingDirectoryIsAFailureWithThePath) {
    TempDir dir;
    const fs::path path = dir.path() / "missing" / "結果.txt";
    EXPECT_THAT(qm::test::error_message([&] { qm::create_new_file(path, "x"); }),
                HasSubstr(path.string() + ": "));
    EXPECT_FALSE(fs::exists(dir.path() / "missing"));
}

TEST(LineEndings, FollowThePlatform) {
    const struct {
        const char* text;
        const char* lf;
        const char* crlf;
    } cases[] = {
        {"一\n二\n", "一\n二\n", "一\r\n二\r\n"},
        {"末尾なし", "末尾なし", "末尾なし"},
        {"\n\n", "\n\n", "\r\n\r\n"},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(qm::to_platform_line_endings(c.text, false), c.lf);
        EXPECT_EQ(qm::to_platform_line_endings(c.text, true), c.crlf);
        EXPECT_EQ(qm::to_platform_line_endings(c.text), qm::kPlatformCrlf ? c.crlf : c.lf);
    }
}

} // namespace
