// The one file-writing unit: atomic replacement, exclusive creation, platform line endings.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#ifndef _WIN32
#include <unistd.h>
#endif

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

namespace {

// Covers atomic replacement, exclusive creation, the question whether a folder takes new files,
// and line-ending conversion. The tests that touch the disk work in a TempDir of their own and
// judge the outcome from outside: by the bytes read back, the permission bits, and a full listing
// of the folder, which would show a temporary file left behind. The line-ending test is a plain
// table of strings.
std::vector<std::string> names_in(const fs::path& directory) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory))
        names.push_back(entry.path().filename().string());
    // directory_iterator gives no fixed order, and ElementsAre compares position by position.
    std::sort(names.begin(), names.end());
    return names;
}

// The mask keeps the set-id and sticky bits as well as the nine access bits, so comparing with
// 0600 also requires those to be clear.
unsigned permission_bits(const fs::path& path) {
    return static_cast<unsigned>(fs::status(path).permissions() & fs::perms::mask);
}

TEST(ReplaceFileAtomically, WritesTheBytesAndLeavesNoTemporaryFile) {
    TempDir dir;
    const fs::path target = dir.path() / "config.json";
    // The first call finds no target and creates it; the second replaces it with a shorter text,
    // so a remainder of the longer one would show in the comparison.
    qm::replace_file_atomically(target, "{\n  \"a\": 1\n}");
    qm::replace_file_atomically(target, "{}");
    EXPECT_EQ(read_bytes(target), "{}");
    EXPECT_THAT(names_in(dir.path()), ElementsAre("config.json"));
}

TEST(ReplaceFileAtomically, TheFileEndsOwnerOnlyWhateverItWasBefore) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows files have no POSIX permission bits (the folder's access list holds)";
#endif
    TempDir dir;
    const fs::path target = dir.write("config.json", "{}");
    // Starts from a mode that differs from the expected 0600, so the result cannot simply be the
    // old file's bits carried over.
    fs::permissions(target, fs::perms(0644));
    qm::replace_file_atomically(target, "{\"b\": 2}");
    EXPECT_EQ(permission_bits(target), 0600u);
}

// A directory in the way cannot be replaced: the failure gives the system's reason in Japanese
// and names the target, what was there stays, and the temporary file is gone.
TEST(ReplaceFileAtomically, AFailureNamesTheTargetAndLeavesNoTemporaryFile) {
    TempDir dir;
    const fs::path target = dir.path() / "config.json";
    // Writing a file below config.json makes the target itself a folder with something in it.
    dir.write("config.json/keep", "old");

    EXPECT_EQ(qm::test::error_message([&] { qm::replace_file_atomically(target, "new"); }),
              "フォルダです（ファイルではありません）: " + target.string());
    EXPECT_EQ(read_bytes(target / "keep"), "old");
    EXPECT_THAT(names_in(dir.path()), ElementsAre("config.json"));
}

TEST(ReplaceFileAtomically, AMissingDirectoryIsAFailureWithItsPath) {
    TempDir dir;
    const fs::path target = dir.path() / "missing" / "config.json";
    // The message names the missing folder, not the target inside it; create_new_file, tested
    // below, names the file's full path in the same situation.
    EXPECT_EQ(qm::test::error_message([&] { qm::replace_file_atomically(target, "{}"); }),
              "ファイルまたはフォルダが見つかりません: " + (dir.path() / "missing").string());
}

TEST(CreateNewFile, NeverReplacesAnExistingFile) {
    TempDir dir;
    const fs::path path = dir.path() / "結果.txt";
    EXPECT_TRUE(qm::create_new_file(path, "一回目"));
    // An existing file is an ordinary answer, given as false, whereas a missing folder is an error
    // that throws.
    EXPECT_FALSE(qm::create_new_file(path, "二回目"));
    EXPECT_EQ(read_bytes(path), "一回目");
}

TEST(CreateNewFile, AMissingDirectoryIsAFailureWithThePath) {
    TempDir dir;
    const fs::path path = dir.path() / "missing" / "結果.txt";
    EXPECT_EQ(qm::test::error_message([&] { qm::create_new_file(path, "x"); }),
              "ファイルまたはフォルダが見つかりません: " + path.string());
    // The failed call must not have created the parent folder on the way.
    EXPECT_FALSE(fs::exists(dir.path() / "missing"));
}

// Whether files can be made in a folder, asked without making one; read and search permission
// alone is not enough (checked unprivileged, since root may write anyway).
TEST(DirectoryIsWritable, OnlyAFolderThatTakesNewFiles) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows folders have no POSIX permission bits, and no user to drop to";
#else
    TempDir dir;
    const fs::path file = dir.write("file.txt", "x");
    fs::create_directories(dir.path() / "open");
    fs::create_directories(dir.path() / "read-only");
    // The empty name stands for the temporary folder itself, which changes owner too, so that the
    // unprivileged user can reach the entries inside it.
    for (const char* name : {"", "open", "read-only"})
        ASSERT_EQ(::chown((dir.path() / name).c_str(), qm::test::unprivileged_id(),
                          qm::test::unprivileged_id()),
                  0);
    fs::permissions(dir.path() / "read-only", fs::perms(0500));
    const struct {
        fs::path path;
        bool writable;
    } cases[] = {
        {dir.path() / "open", true},
        {dir.path() / "read-only", false},
        {file, false},
        {dir.path() / "missing", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.string());
        // The comparison happens inside the callback, so true means "answered as expected" for the
        // negative rows as well: for the missing folder, false == false gives true.
        EXPECT_TRUE(qm::test::run_unprivileged(
            [&] { return qm::directory_is_writable(c.path) == c.writable; }));
    }
    // Nothing was made while asking.
    EXPECT_TRUE(fs::is_empty(dir.path() / "open"));
#endif
}

TEST(LineEndings, FollowThePlatform) {
    // Each line feed is converted by itself, so "\n\n" becomes "\r\n\r\n", and a text without a
    // final line feed does not gain one.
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
        // Without the flag the platform's constant decides, so this line expects a different
        // column depending on the build.
        EXPECT_EQ(qm::to_platform_line_endings(c.text), qm::kPlatformCrlf ? c.crlf : c.lf);
    }
}

} // namespace
