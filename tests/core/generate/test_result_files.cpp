// Result files hold patients' medical summaries: only their owner may read them.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "generate/summarizer.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

unsigned permission_bits(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0);
    return info.st_mode & 07777;
}

} // namespace

TEST(ResultFiles, FileIsTheOwnersAloneAndSoIsAFolderMadeForIt) {
    qm::test::TempDir temp;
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
}
