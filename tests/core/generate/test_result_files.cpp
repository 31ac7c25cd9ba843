// Result files hold patients' medical summaries: only their owner may read them.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <filesystem>

#include "generate/summarizer.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

#ifndef _WIN32
// Masking with 07777 drops the file type bits, so the result compares directly with an octal mode.
// A failed stat is recorded but not fatal, and the zeroed struct then gives 0.
unsigned permission_bits(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0);
    return info.st_mode & 07777;
}
#endif

} // namespace

TEST(ResultFiles, FileIsTheOwnersAloneAndSoIsAFolderMadeForIt) {
#ifdef _WIN32
    GTEST_SKIP()
        << "Windows files have no POSIX permission bits (the profile folder's ACL applies)";
#else
    qm::test::TempDir temp;
    // The usual 022 mask alone would leave others able to read, so the strict modes below must
    // come from the save itself.
    const mode_t previous = ::umask(022);
    qm::SummaryResult result;
    result.content = "診断名：肺炎";
    result.preset_name = "病歴欄用";
    const fs::path output = temp.path() / "output";
    const auto saved = qm::save_result_file(result, output, qm::test::FixedClock());
    ::umask(previous);
    ASSERT_EQ(saved.count("summary"), 1u);
    EXPECT_EQ(permission_bits(fs::u8path(saved.at("summary"))), 0600u);
    EXPECT_EQ(permission_bits(output), 0700u);
#endif
}
