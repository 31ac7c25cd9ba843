// The libraries each command loads: the commands that work on text alone (mask, decode, reflow,
// read of text files) start without the OCR engine, the PDF extractor, MeCab, libcurl or Qt;
// a command that needs one of them opens its module, and only that one. Watched through the
// dynamic loader's own account of the files it loads (LD_DEBUG=files, glibc).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

using qm::test::fixture;
using qm::test::run_cli;

// The modules and what they bring, as the loader names the files (without their versions).
const std::vector<std::string> kHeavy = {"libquillmere_ocr",
                                         "libquillmere_pdf",
                                         "libquillmere_morphology",
                                         "libquillmere_http",
                                         "libquillmere_keychain",
                                         "libtesseract",
                                         "liblept",
                                         "libpoppler",
                                         "libcurl",
                                         "libmecab",
                                         "libQt6Core",
                                         "libqt6keychain"};

struct LoadCase {
    std::string name;
    std::vector<std::string> args;
    std::vector<std::string> loaded; // of kHeavy; all the others must stay unloaded
};

void PrintTo(const LoadCase& c, std::ostream* os) {
    *os << c.name;
}

// A library is named by its soname where it is needed by another, by its full path where the
// program opens it (a module).
bool loads(const std::string& loader_log, const std::string& file) {
    return loader_log.find("file=" + file) != std::string::npos ||
           loader_log.find("/" + file + ".so") != std::string::npos;
}

class CliModules : public testing::TestWithParam<LoadCase> {};

TEST_P(CliModules, CommandLoadsOnlyTheLibrariesItNeeds) {
#if !QM_LOAD_MODULES || !defined(__GLIBC__)
    GTEST_SKIP() << "the heavy parts are linked into the program in this build";
#endif
    const LoadCase& c = GetParam();
    const auto result = run_cli(c.args, "", {"LD_DEBUG=files"});
    ASSERT_EQ(result.exit_code, 0) << result.err.substr(result.err.size() - 2000);
    for (const std::string& file : c.loaded) {
        EXPECT_TRUE(loads(result.err, file)) << file << " not loaded";
    }
    for (const std::string& heavy : kHeavy) {
        if (std::find(c.loaded.begin(), c.loaded.end(), heavy) == c.loaded.end()) {
            EXPECT_FALSE(loads(result.err, heavy)) << heavy << " loaded";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Commands, CliModules,
    testing::Values(
        LoadCase{"version", {"--version"}, {}},
        LoadCase{"mask", {"mask", fixture("reader/text/utf8.txt").string()}, {}},
        LoadCase{"decode", {"decode", fixture("reader/text/shift_jis_wave_dash.txt").string()}, {}},
        LoadCase{"reflow", {"reflow", fixture("reader/text/utf8.txt").string()}, {}},
        LoadCase{"read_text", {"read", fixture("reader/text/utf8.txt").string()}, {}},
        LoadCase{"history", {"history"}, {}},
        LoadCase{"read_pdf",
                 {"read", fixture("reader/pdf/report.PDF").string()},
                 {"libquillmere_pdf", "libpoppler"}},
        // Tesseract itself links libcurl (for images given by address).
        LoadCase{"read_image",
                 {"read", fixture("reader/image/scan.png").string()},
                 {"libquillmere_ocr", "libtesseract", "liblept", "libcurl"}},
        LoadCase{"mask_json",
                 {"mask", "--json", fixture("reader/text/utf8.txt").string()},
                 {"libquillmere_morphology", "libmecab"}},
        LoadCase{"suspects",
                 {"suspects", fixture("reader/text/utf8.txt").string()},
                 {"libquillmere_morphology", "libmecab"}}),
    [](const auto& info) { return info.param.name; });

} // namespace
