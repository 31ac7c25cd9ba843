// The screenshots the AppStream metainfo names are pictures that `make screenshots` makes,
// of the size the metainfo gives.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "test_support.h"

namespace fs = std::filesystem;
using qm::test::read_bytes;
using qm::test::run_program;
using qm::test::TempDir;

namespace {

struct Named {
    std::string file;
    int width;
    int height;
};

std::vector<Named> screenshots_in(const std::string& metainfo) {
    std::vector<Named> named;
    const std::regex image(
        R"re(<image type="source" width="(\d+)" height="(\d+)">[^<]*screenshots/([^/<]+)</image>)re");
    for (std::sregex_iterator it(metainfo.begin(), metainfo.end(), image), end; it != end; ++it)
        named.push_back({(*it)[3], std::stoi((*it)[1]), std::stoi((*it)[2])});
    return named;
}

// Width and height from a PNG's header chunk (IHDR), or {0, 0} when it is no PNG.
std::pair<int, int> png_size(const std::string& bytes) {
    if (bytes.size() < 24 || bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0 ||
        bytes.compare(12, 4, "IHDR") != 0)
        return {0, 0};
    const auto big_endian = [&](std::size_t at) {
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < 4; ++i)
            value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
        return static_cast<int>(value);
    };
    return {big_endian(16), big_endian(20)};
}

} // namespace

TEST(MetainfoScreenshots, EachIsAPictureOfMakeScreenshotsOfTheGivenSize) {
    const std::string metainfo =
        read_bytes(fs::path(QM_SOURCE_DIR) / "packaging/org.quillmere.Quillmere.metainfo.xml");
    const std::vector<Named> named = screenshots_in(metainfo);
    ASSERT_FALSE(named.empty());
    EXPECT_NE(metainfo.find("<screenshot type=\"default\">"), std::string::npos);

    TempDir out;
    const auto made =
        run_program(QM_SCREENSHOTS_PATH, {out.path().string()}, {}, {"QT_QPA_PLATFORM=offscreen"});
    ASSERT_EQ(made.exit_code, 0) << made.err;
    for (const Named& shot : named) {
        const fs::path picture = out.path() / shot.file;
        ASSERT_TRUE(fs::exists(picture)) << shot.file << " is not among the screenshots made";
        EXPECT_EQ(png_size(read_bytes(picture)), std::make_pair(shot.width, shot.height))
            << shot.file;
    }
}
