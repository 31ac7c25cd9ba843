// OCR through the real Tesseract library with the system's jpn and eng trained data, the engine
// lookup, and parallel recognition of several images.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/app_paths.h"
#include "base/errors.h"
#include "read/cjk_radicals.h"
#include "read/file_reader.h"
#include "read/ocr.h"
#include "read/ocr_setup.h"
#include "scoped_environment.h"
#include "test_support.h"

using qm::FileReader;
using qm::test::CapturedDiagnostics;
using qm::test::error_message;
using qm::test::fixture;
using qm::test::TempDir;
namespace fs = std::filesystem;

namespace {

// Directory the trained data of the tests is linked from. The path is absolute, so the tests that
// call link_trained_data depend on the files being installed there.
const fs::path kSystemTessdata = "/usr/share/tesseract-ocr/5/tessdata";

#if defined(_WIN32)
constexpr const char* kPlatformLine = "DEBUG: platform = Windows";
constexpr const char* kEngineName = "tesseract.exe";
#else
constexpr const char* kPlatformLine = "DEBUG: platform = Linux";
constexpr const char* kEngineName = "tesseract";
#endif

// The diagnostic lines of the engine lookup for this test program (not a packaged build).
std::vector<std::string> system_setup_lines() {
    // The callers compare this list whole and in order, so an extra, missing or moved diagnostic
    // fails them. The executable's path is asked for at run time because it depends on where the
    // test program was built.
    return {"DEBUG: packaged build = false", "DEBUG: packaged resources = false",
            "DEBUG: executable = " + qm::executable_path().string(), kPlatformLine,
            "DEBUG: システムのTesseractを使用"};
}

// Puts just the named languages into dir, creating it if needed. A language left out of the list
// stays missing there, which is how a test gets an incomplete data directory.
void link_trained_data(const fs::path& dir, const std::vector<std::string>& languages) {
    fs::create_directories(dir);
    for (const auto& language : languages)
        qm::test::link_or_copy_file(kSystemTessdata / (language + ".traineddata"),
                                    dir / (language + ".traineddata"));
}

} // namespace

TEST(ReadImageFile, RecognisesJapaneseAndEnglishOfAScan) {
    CapturedDiagnostics diagnostics;
    const std::string text = FileReader::read_image_file(fixture("reader/image/scan.png"));
    // Looks for single terms instead of comparing the whole text, so a difference in spacing or in
    // another word of the recognised page does not fail the test.
    for (const char* expected : {"診療情報提供書", "高血圧症", "糖尿病", "通院中", "mmHg"})
        EXPECT_NE(text.find(expected), std::string::npos) << expected << " not in:\n" << text;
    // Trimmed at both ends.
    ASSERT_FALSE(text.empty());
    // front() and back() are undefined on an empty string, which is why the check before them is
    // an ASSERT that ends the test.
    EXPECT_NE(text.front(), '\n');
    EXPECT_NE(text.back(), '\n');
    // Equality with the lookup lines also shows that a successful read prints nothing of its own.
    EXPECT_EQ(diagnostics.lines(), system_setup_lines());
}

TEST(ReadImageFile, JpegWithUpperCaseExtensionIsAnImage) {
    const auto [text, kind] = FileReader::read_file(fixture("reader/image/scan.JPEG"));
    EXPECT_EQ(kind, "image");
    EXPECT_NE(text.find("診療情報提供書"), std::string::npos) << text;
}

TEST(ReadImageFile, MissingImagePrintsTheLookupFirstAndHasNoOcrPrefix) {
    TempDir dir;
    const fs::path path = dir.path() / "missing.png";
    CapturedDiagnostics diagnostics;
    // The whole message is compared, so a prefix in front of it would fail here.
    EXPECT_EQ(error_message([&] { FileReader::read_image_file(path); }),
              "ファイルが見つかりません: " + path.string());
    // The lookup lines are there although the file does not exist: the engine is looked up before
    // the path is checked.
    EXPECT_EQ(diagnostics.lines(), system_setup_lines());
}

// One image that cannot be read: its path below the fixture directory and a part of the message
// that tells the cause.
struct BadImageCase {
    const char* fixture;
    const char* detail;
};

class ReadImageFileBad : public testing::TestWithParam<BadImageCase> {};

TEST_P(ReadImageFileBad, FailsWithTheOcrPrefix) {
    const std::string message =
        error_message([&] { FileReader::read_image_file(fixture(GetParam().fixture)); });
    // rfind with position 0 can match only at the start of the message, so this is a starts-with
    // test: it gives 0 for the prefix and npos for anything else.
    EXPECT_EQ(message.rfind("OCR処理エラー: ", 0), 0u) << message;
    EXPECT_NE(message.find(GetParam().detail), std::string::npos) << message;
}

INSTANTIATE_TEST_SUITE_P(
    Images, ReadImageFileBad,
    testing::Values(BadImageCase{"reader/image/corrupt.png", "画像を読み込めませんでした"},
                    BadImageCase{"reader/image/truncated.png", "画像を読み込めませんでした"},
                    BadImageCase{"reader/image/truncated.jpg", "画像を読み込めませんでした"},
                    BadImageCase{"reader/image/not_an_image.png", "画像の形式を認識できません"},
                    // 60000 x 60000 pixels promised by a 4 KB file: refused from its header.
                    BadImageCase{"reader/image/bomb.png", "画像が大きすぎます (60000×60000"}),
    [](const auto& info) {
        // Test names must be unique and may hold only letters, digits and underscores. The stem
        // alone would give "truncated" twice; with the extension, less its dot, the names become
        // truncated_png and truncated_jpg.
        const fs::path file(info.param.fixture);
        return file.stem().string() + "_" + file.extension().string().substr(1);
    });

TEST(ReadImageFile, MissingJapaneseTrainedDataIsAnErrorNotEnglishGuesswork) {
    TempDir dir;
    link_trained_data(dir.path(), {"eng"});
    // Points the lookup of trained data at the temporary directory, which holds eng but not jpn.
    // It has to be in place before the read starts.
    qm::test::ScopedEnvironment prefix("TESSDATA_PREFIX", dir.path().string());
    const std::string message =
        error_message([&] { FileReader::read_image_file(fixture("reader/image/scan.png")); });
    EXPECT_EQ(message.rfind("OCR処理エラー: 学習データが見つかりません: jpn.traineddata", 0), 0u)
        << message;
}

TEST(ReadImageFile, NoTrainedDataAtAllIsAnError) {
    TempDir dir;
    // The directory is empty, so neither language can be found. Which one the message names is
    // left open below; only the prefix is checked.
    qm::test::ScopedEnvironment prefix("TESSDATA_PREFIX", dir.path().string());
    const std::string message =
        error_message([&] { FileReader::read_image_file(fixture("reader/image/scan.png")); });
    EXPECT_EQ(message.rfind("OCR処理エラー: ", 0), 0u) << message;
}

// --- Parallel recognition ------------------------------------------------------------------------

TEST(ReadMultipleFilesOcr, ParallelGivesTheSameTextAndDiagnosticsAsOneByOne) {
    TempDir dir;
    const fs::path bench = fs::path(QM_SOURCE_DIR) / "bench" / "fixtures" / "ocr";
    // Good images, a text file and two failing images are interleaved, so a result or diagnostic
    // that came back in order of completion instead of list order would show up in the comparison.
    const std::vector<fs::path> paths{
        bench / "page1.png",
        fixture("reader/image/corrupt.png"),
        fixture("reader/text/one_line.txt"),
        bench / "page2.png",
        dir.path() / "missing.jpg",
        fixture("reader/image/scan.JPEG"),
        bench / "page3.png",
        fixture("reader/image/scan.png"),
    };

    CapturedDiagnostics together;
    const std::string combined = FileReader::read_multiple_files(paths);
    // A copy taken before the loop below, which creates further captures while this one is still
    // in scope.
    const auto together_lines = together.lines();

    // The same list read one file at a time, each through the sequential path.
    std::string one_by_one;
    std::vector<std::string> one_by_one_lines;
    std::vector<std::string> errors;
    for (const auto& path : paths) {
        // Declared outside the try block so that the lines printed before a failure are still
        // available after the catch.
        CapturedDiagnostics single;
        try {
            const std::string entry = FileReader::read_multiple_files({path});
            // The separator goes between entries only: "A", a failed file and "B" give "A\n\nB",
            // as the failed file adds nothing.
            one_by_one += (one_by_one.empty() ? "" : "\n\n") + entry;
        } catch (const qm::Error& e) {
            // "すべてのファイルの読み込みに失敗しました:\n❌ ..."
            const std::string message = e.what();
            // A list of one failing file fails as a whole, so its error arrives as an exception
            // with a heading line. Cutting through the first line break leaves the ❌ line that the
            // combined run prints. Without a line break, npos + 1 wraps to 0 and the whole message
            // is kept.
            errors.push_back(message.substr(message.find('\n') + 1));
        }
        for (const auto& line : single.lines())
            one_by_one_lines.push_back(line);
    }
    EXPECT_EQ(combined, one_by_one);

    // The combined run succeeds in part, so it prints this heading and the failed files after the
    // lines of all files. The single runs put their errors into exceptions, so the same ending is
    // built here by hand.
    one_by_one_lines.push_back(
        "⚠️  一部のファイルの読み込みに失敗しました:");
    for (const auto& line : errors)
        one_by_one_lines.push_back(line);
    EXPECT_EQ(together_lines, one_by_one_lines);
    // The comparison above would also hold for two empty texts; this makes sure that something was
    // recognised.
    EXPECT_NE(combined.find("診療情報提供書"), std::string::npos);
}

// Cancelled as the first file starts: the workers stop recognising, so pages are left
// unrecognised (workers that ignored the token would recognise every page before the reader
// gives up).
TEST(ReadMultipleFilesOcr, CancellationStopsTheWorkers) {
    const fs::path bench = fs::path(QM_SOURCE_DIR) / "bench" / "fixtures" / "ocr";
    std::vector<fs::path> paths;
    for (int page = 1; page <= 8; ++page)
        paths.push_back(bench / ("page" + std::to_string(page) + ".png"));
    qm::CancellationToken cancel;
    // Atomic because the workers may report recognised pages from several threads at once.
    std::atomic<std::size_t> recognised{0};
    qm::ReadOptions options;
    // The options hold a pointer to the token, and the callbacks capture locals by reference, so
    // all of these must outlive the read.
    options.cancel = &cancel;
    options.progress = [&](const qm::ReadProgress&) { cancel.cancel(); };
    options.recognised = [&](const fs::path&) { ++recognised; };
    CapturedDiagnostics diagnostics;
    qm::PIIRemover masker;

    EXPECT_EQ(
        qm::test::error_message([&] { FileReader::read_multiple_files(paths, masker, options); }),
        "読み込みを中止しました");
    // Some pages may be finished before the stop is noticed, so the exact count depends on timing.
    // Of the 8 pages, up to 7 may be recognised.
    EXPECT_LT(recognised.load(), paths.size());
}

TEST(OcrWorkers, PoolIsBoundedByTheImages) {
    // No images still gives one worker, so a caller never gets a pool of zero.
    EXPECT_EQ(qm::ocr_worker_count(0), 1u);
    EXPECT_EQ(qm::ocr_worker_count(1), 1u);
    EXPECT_LE(qm::ocr_worker_count(100), 8u);
}

// --- Engine lookup -------------------------------------------------------------------------------

TEST(SetupTesseract, DevelopmentBuildUsesTheSystemsEngine) {
    CapturedDiagnostics diagnostics;
    EXPECT_FALSE(FileReader::_setup_tesseract());
    EXPECT_EQ(diagnostics.lines(), system_setup_lines());
}

TEST(SetupTesseract, PackagedBuildWithoutEngineFallsBackToTheSystem) {
    TempDir dir;
    const fs::path exe = dir.write("app/quillmere", "");
    // This empty file beside the executable, named after it with ".packaged" added, is what makes
    // the lookup report a packaged build.
    dir.write("app/quillmere.packaged", "");
    const auto setup = qm::locate_tesseract(exe);
    const fs::path base = dir.path() / "app";
    EXPECT_FALSE(setup.packaged_engine);
    EXPECT_TRUE(setup.engine.datapath.empty());
    // Both paths are printed even though nothing exists there, and the list ends with the same
    // line as in a development build.
    EXPECT_EQ(setup.lines,
              (std::vector<std::string>{
                  "DEBUG: packaged build = true", "DEBUG: packaged resources = false",
                  "DEBUG: executable = " + exe.string(), kPlatformLine,
                  "DEBUG: OCR base directory = " + base.string(),
                  "DEBUG: tesseract path = " + (base / "tesseract" / kEngineName).string(),
                  "DEBUG: tesseract exists = false",
                  "DEBUG: tessdata path = " + (base / "tesseract" / "tessdata").string(),
                  "DEBUG: tessdata exists = false", "DEBUG: Tesseractが見つかりません",
                  "DEBUG: システムのTesseractを使用"}));
}

TEST(SetupTesseract, PackagedEngineIsUsedWithItsDataDirectory) {
    TempDir dir;
    const fs::path exe = dir.write("app/quillmere", "");
    dir.write("app/quillmere.packaged", "");
    const fs::path engine = dir.path() / "app" / "tesseract" / kEngineName;
    // An empty file is enough for the lookup, which checks that the engine exists. The trained
    // data must be real, because an image is recognised with it at the end.
    dir.write(std::string("app/tesseract/") + kEngineName, "");
    const fs::path data = dir.path() / "app" / "tesseract" / "tessdata";
    link_trained_data(data, {"jpn", "eng"});
    // Clears the variable first, so the value found further down can only have been set by the
    // lookup.
    qm::test::ScopedEnvironment prefix("TESSDATA_PREFIX", std::nullopt);

    const auto setup = qm::locate_tesseract(exe);
    EXPECT_TRUE(setup.packaged_engine);
    EXPECT_EQ(setup.engine.datapath, data);
    ASSERT_EQ(setup.lines.size(), 12u);
    EXPECT_EQ(setup.lines[6], "DEBUG: tesseract exists = true");
    EXPECT_EQ(setup.lines[8], "DEBUG: tessdata exists = true");
    EXPECT_EQ(setup.lines[9], "DEBUG: Tesseract設定完了");
    EXPECT_EQ(setup.lines[10], "DEBUG: tesseract in use = " + engine.string());
    EXPECT_EQ(setup.lines[11], "DEBUG: TESSDATA_PREFIX = " + data.string());
    // Building a std::string from a null pointer is undefined, so the test must end here if the
    // variable is not set.
    ASSERT_NE(std::getenv("TESSDATA_PREFIX"), nullptr);
    EXPECT_EQ(std::string(std::getenv("TESSDATA_PREFIX")), data.string());

    // The engine reads with the packaged data directory.
    const std::string text = qm::recognize_image(fixture("reader/image/scan.png"), setup.engine);
    EXPECT_NE(text.find("診療情報提供書"), std::string::npos) << text;
}

TEST(SetupTesseract, ApplicationBundleKeepsTheEngineInItsResources) {
    TempDir dir;
    const fs::path exe = dir.write("Quillmere.app/Contents/MacOS/quillmere", "");
    dir.write("Quillmere.app/Contents/MacOS/quillmere.packaged", "");
    // No engine is placed in the bundle, so just the choice of base directory is checked, not the
    // outcome of the lookup.
    const auto setup = qm::locate_tesseract(exe);
    ASSERT_GE(setup.lines.size(), 5u);
    // The marker file is the same as for a plain folder; the Contents/MacOS layout of the path is
    // what turns this line to true.
    EXPECT_EQ(setup.lines[1], "DEBUG: packaged resources = true");
    // The bundle's Contents/Resources, beside the folder of the executable.
    EXPECT_EQ(setup.lines[4], "DEBUG: OCR base directory = " +
                                  (exe.parent_path().parent_path() / "Resources").string());
}

// --- Radicals ------------------------------------------------------------------------------------

TEST(UnifyCjkRadicals, RadicalsWithAnIdeographEquivalentBecomeThatIdeograph) {
    // ⽒ U+2F52, ⽥ U+2F65, ⺟ U+2E9F and ⿕ U+2FD5 have one; ⺀ U+2E80 and ⻲ U+2EF2 have none.
    EXPECT_EQ(qm::unify_cjk_radicals("\u2F52名 \u2F65中 \u2E9F \u2FD5 \u2E80\u2EF2 abc 氏"),
              "氏名 田中 母 龠 \u2E80\u2EF2 abc 氏");
}
