// Reading whole files: only regular files (links followed), within a size limit, with Japanese
// messages that name the path.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/errors.h"
#include "base/file_bytes.h"
#include "base/os_errors.h"
#include "test_support.h"

namespace fs = std::filesystem;
using qm::test::error_message;
using qm::test::TempDir;

namespace {

// Checks which paths qm::read_file_bytes refuses, with which exact message, and which it reads.
// The refusals by kind of path form a table: a row's function builds the obstacle in a fresh
// TempDir, and one parameterised test compares the error text with the row's reason followed by
// the path. What does not fit that shape has tests of its own: permission bits, a followed link,
// the size limit and the wording of qm::os_error_text.
struct RefusedCase {
    const char* name;
    // Makes the thing to read below dir and returns its path.
    std::function<fs::path(const fs::path& dir)> make;
    const char* reason; // the message without ": {path}"
};

// Shared by the rows for a pipe, a link to a pipe and a link to a device, which must all read the
// same.
constexpr const char* kNotRegular =
    "通常のファイルではありません（名前付きパイプやデバイスは読み込めません）";

#ifndef _WIN32
// No process holds either end of the pipe. A failed mkfifo throws while the case is being set up,
// so it cannot pass for the refusal under test.
fs::path fifo(const fs::path& dir, const char* name) {
    const fs::path path = dir / name;
    if (::mkfifo(path.c_str(), 0600) != 0)
        throw std::runtime_error("mkfifo failed");
    return path;
}
#endif

class RefusedFile : public ::testing::TestWithParam<RefusedCase> {};

} // namespace

namespace {

// The cases as a list: a preprocessor condition cannot stand inside a macro's arguments.
std::vector<RefusedCase> refused_cases() {
    return {
#ifndef _WIN32 // named pipes and devices in the file system are POSIX's
        // A named pipe without a writer would block the reader for ever.
        RefusedCase{"fifo", [](const fs::path& dir) { return fifo(dir, "notes.txt"); },
                    kNotRegular},
        // A device never ends.
        RefusedCase{"link_to_device",
                    [](const fs::path& dir) {
                        fs::create_symlink("/dev/zero", dir / "zero.txt");
                        return dir / "zero.txt";
                    },
                    kNotRegular},
        RefusedCase{"link_to_fifo",
                    [](const fs::path& dir) {
                        // The pipe is made before the link that points to it. The expected message
                        // names scan.png, the path asked for, and not the pipe behind it.
                        fs::create_symlink(fifo(dir, "pipe"), dir / "scan.png");
                        return dir / "scan.png";
                    },
                    kNotRegular},
#endif
        RefusedCase{"directory",
                    [](const fs::path& dir) {
                        // The name ends like a document's, so the refusal has to come from the
                        // kind of entry and not from the extension.
                        fs::create_directory(dir / "report.pdf");
                        return dir / "report.pdf";
                    },
                    "フォルダです（ファイルではありません）"},
        RefusedCase{"missing", [](const fs::path& dir) { return dir / "missing.txt"; },
                    "ファイルまたはフォルダが見つかりません"},
        RefusedCase{"dangling_link",
                    [](const fs::path& dir) {
                        // Nothing creates "gone", so the link itself exists but resolves to
                        // nothing; the message still names link.txt.
                        fs::create_symlink(dir / "gone", dir / "link.txt");
                        return dir / "link.txt";
                    },
                    "ファイルまたはフォルダが見つかりません"},
    };
}

} // namespace

// The make functions run in the test body, not when the list is built. The row's name becomes the
// test's suffix, so it must be unique and hold just letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Kinds, RefusedFile, ::testing::ValuesIn(refused_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(RefusedFile, FailsAtOnceNamingThePath) {
    // The word "link" in a row's name is what marks it as needing symbolic links: link_to_device
    // and dangling_link match, fifo and directory do not. A new row that makes a link needs the
    // word too, or it fails instead of being skipped where links cannot be made.
    if (std::string_view(GetParam().name).find("link") != std::string_view::npos &&
        !qm::test::can_make_symlinks())
        GTEST_SKIP() << "this system makes no symbolic links for the test";
    TempDir dir;
    const fs::path path = GetParam().make(dir.path());
    EXPECT_EQ(error_message([&] { qm::read_file_bytes(path); }),
              std::string(GetParam().reason) + ": " + path.string());
}

TEST(ReadFileBytes, UnreadableFileSaysAccessIsDenied) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows files have no POSIX permission bits to take away";
#else
    if (::geteuid() == 0)
        GTEST_SKIP() << "permission bits do not bind root";
#endif
    TempDir dir;
    const fs::path path = dir.write("secret.txt", "x");
    fs::permissions(path, fs::perms::none);
    EXPECT_EQ(error_message([&] { qm::read_file_bytes(path); }),
              "アクセスが拒否されました: " + path.string());
}

TEST(ReadFileBytes, LinkToARegularFileIsFollowed) {
    if (!qm::test::can_make_symlinks())
        GTEST_SKIP() << "this system makes no symbolic links for the test";
    TempDir dir;
    const fs::path target = dir.write("letter.txt", "紹介状");
    fs::create_symlink(target, dir.path() / "link.txt");
    EXPECT_EQ(qm::read_file_bytes(dir.path() / "link.txt"), "紹介状");
}

TEST(ReadFileBytes, SizeLimitIsInclusive) {
    TempDir dir;
    const fs::path exact = dir.write("exact.txt", std::string(1000, 'a'));
    const fs::path over = dir.write("over.txt", std::string(1001, 'a'));
    EXPECT_EQ(qm::read_file_bytes(exact, 1000).size(), 1000u);
    // A limit of 1000 is quoted in bytes, while the default limit further down is quoted as 256
    // MiB.
    EXPECT_EQ(error_message([&] { qm::read_file_bytes(over, 1000); }),
              "ファイルが大きすぎます（上限 1000 バイト）: " + over.string());
}

TEST(ReadFileBytes, HugeSparseFileIsRefusedBeforeReading) {
    TempDir dir;
    const fs::path path = dir.path() / "huge.pdf";
    std::ofstream(path).close();
    // One byte above the default limit. The size is set without writing data, so a file system
    // with sparse files stores next to nothing.
    fs::resize_file(path, qm::kMaxFileBytes + 1);
    EXPECT_EQ(error_message([&] { qm::read_file_bytes(path); }),
              "ファイルが大きすぎます（上限 256 MiB）: " + path.string());
}

TEST(OsErrorText, CommonFailuresReadInJapaneseOthersKeepTheSystemsWords) {
    EXPECT_EQ(qm::os_error_text(ENOENT), "ファイルまたはフォルダが見つかりません");
    EXPECT_EQ(qm::os_error_text(EACCES), "アクセスが拒否されました");
    EXPECT_EQ(qm::os_error_text(ENOSPC), "ディスクの空き容量がありません");
    // EDOM stands for the codes without a Japanese text. Just the start is compared, up to the
    // opening parenthesis, because the words after it are the system's own and differ between
    // platforms.
    const std::string other = qm::os_error_text(EDOM);
    EXPECT_EQ(other.rfind("システムエラー " + std::to_string(EDOM) + " (", 0), 0u) << other;
}
