// The reader against special files and oversized documents: each is one unreadable file with a
// clear message, and the other files are still read.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "read/file_reader.h"
#include "read/pdf_text.h"
#include "test_support.h"

namespace fs = std::filesystem;
using qm::FileReader;
using qm::test::CapturedDiagnostics;
using qm::test::TempDir;

namespace {

class SpecialFile : public ::testing::TestWithParam<const char*> {};

} // namespace

// A named pipe with each document extension: reading it would wait for a writer for ever.
INSTANTIATE_TEST_SUITE_P(Extensions, SpecialFile,
                         ::testing::Values("notes.txt", "report.pdf", "scan.png", "photo.jpg"),
                         [](const auto& info) {
                             std::string name = info.param;
                             name[name.find('.')] = '_';
                             return name;
                         });

TEST_P(SpecialFile, NamedPipeIsAnUnreadableFile) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows has no named pipes in the file system (mkfifo)";
#else
    TempDir dir;
    const fs::path pipe = dir.path() / GetParam();
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const fs::path letter = dir.write("letter.txt", "紹介状\n");
    CapturedDiagnostics captured;
    const std::string combined = FileReader::read_multiple_files({pipe, letter});
    EXPECT_NE(combined.find("紹介状"), std::string::npos);
    std::string printed;
    for (const auto& line : captured.lines())
        printed += line + "\n";
    EXPECT_NE(printed.find("ファイル読み込みエラー (" + std::string(GetParam()) + "): "),
              std::string::npos)
        << printed;
    EXPECT_NE(printed.find("通常のファイルではありません"), std::string::npos) << printed;
#endif
}

TEST(ReaderLimits, TextFileBeyondTheCombinedLimitIsRefusedUnread) {
    TempDir dir;
    const fs::path huge = dir.path() / "huge.txt";
    std::ofstream(huge).close();
    fs::resize_file(huge, qm::kMaxCombinedTextBytes + 1);
    const std::string message = qm::test::error_message([&] { FileReader::read_text_file(huge); });
    EXPECT_EQ(message, "ファイルが大きすぎます（上限 64 MiB）: " + huge.string());
}

// The limit is on the documents' texts: the reader's own header and separators do not count
// against it, so a text file of exactly the limit is read whole. A file that fits on disk but
// whose text grows beyond the limit when decoded says that it is this file alone.
TEST(ReaderLimits, ATextFileOfExactlyTheLimitIsRead) {
    TempDir dir;
    const fs::path full = dir.write("full.txt", std::string(qm::kMaxCombinedTextBytes, 'a'));
    const std::string combined = FileReader::read_multiple_files({full});
    const std::string header =
        std::string(60, '=') + "\nファイル: full.txt (種別: text)\n" + std::string(60, '=') + "\n";
    ASSERT_EQ(combined.size(), header.size() + qm::kMaxCombinedTextBytes + 1);
    EXPECT_EQ(combined.compare(0, header.size(), header), 0);
}

TEST(ReaderLimits, AFileWhoseTextAloneGrowsBeyondTheLimitSaysSo) {
    TempDir dir;
    // Half-width katakana in Shift_JIS: one byte in the file, three in UTF-8.
    const fs::path grows =
        dir.write("grows.txt", std::string(qm::kMaxCombinedTextBytes / 3 + 1, '\xB1'));
    const std::string message =
        qm::test::error_message([&] { FileReader::read_multiple_files({grows}); });
    EXPECT_EQ(message, "すべてのファイルの読み込みに失敗しました:\n❌ grows.txt: "
                       "ファイル読み込みエラー (grows.txt): "
                       "このファイルのテキストだけで上限（64 MiB）を超えます（UTF-8で " +
                           std::to_string((qm::kMaxCombinedTextBytes / 3 + 1) * 3) + " バイト）");
}

TEST(ReaderLimits, FileThatWouldTakeTheCombinedTextBeyondItsLimitIsSkipped) {
    TempDir dir;
    const std::string half(qm::kMaxCombinedTextBytes / 2 + 1024, 'a');
    const fs::path first = dir.write("first.txt", half);
    const fs::path second = dir.write("second.txt", half);
    CapturedDiagnostics captured;
    const std::string combined = FileReader::read_multiple_files({first, second});
    EXPECT_LE(combined.size(), qm::kMaxCombinedTextBytes);
    EXPECT_NE(combined.find("first.txt"), std::string::npos);
    EXPECT_EQ(combined.find("second.txt"), std::string::npos);
    std::string printed;
    for (const auto& line : captured.lines())
        printed += line + "\n";
    EXPECT_NE(printed.find("ファイル読み込みエラー (second.txt): "
                           "読み込んだテキストの合計が上限（64 MiB）を超えます"),
              std::string::npos)
        << printed;
}

// --- PDF: what one document may cost -------------------------------------------------------------

// A content stream of 129 MiB compressed into 130 KB: refused after decoding the limit, with the
// reader's prefix; the other files are kept.
TEST(PdfLimits, ADocumentThatDecodesBeyondTheLimitIsRefused) {
    CapturedDiagnostics captured;
    const fs::path pdf = qm::test::fixture("reader/pdf/inflates_far.pdf");
    const std::string combined =
        FileReader::read_multiple_files({pdf, qm::test::fixture("reader/text/one_line.txt")});
    EXPECT_NE(combined.find("one_line.txt"), std::string::npos);
    EXPECT_EQ(combined.find("inflates_far.pdf"), std::string::npos);
    const auto lines = captured.lines();
    EXPECT_NE(
        std::find(lines.begin(), lines.end(),
                  "❌ inflates_far.pdf: ファイル読み込みエラー (inflates_far.pdf): "
                  "PDF読み込みエラー: 展開後のデータが上限（128 MiB）を超えるため読み込みません"),
        lines.end())
        << testing::PrintToString(lines);
}

// The text layer never decodes the scan under it: a 129 MiB image does not count.
TEST(PdfLimits, AnImageBeyondTheLimitDoesNotCount) {
    EXPECT_EQ(FileReader::read_pdf_file(qm::test::fixture("reader/pdf/large_image_with_text.pdf")),
              "--- Page 1 ---\nscanned text layer");
}

// 2 KB of forms that draw each other ten times over, eight levels deep: a hundred million
// characters. The limits stop it in the middle of the page.
struct PdfLimitCase {
    const char* name;
    qm::PdfLimits limits;
    std::string message;
};

class PdfLimit : public ::testing::TestWithParam<PdfLimitCase> {};

TEST_P(PdfLimit, StopsTheExtractionMidPage) {
    const auto& c = GetParam();
    EXPECT_EQ(qm::test::error_message([&] {
                  qm::pdf_page_texts(qm::test::fixture("reader/pdf/nested_forms.pdf"), nullptr,
                                     c.limits);
              }),
              c.message);
}

INSTANTIATE_TEST_SUITE_P(Limits, PdfLimit,
                         ::testing::Values(
                             PdfLimitCase{
                                 "characters_per_page",
                                 [] {
                                     qm::PdfLimits limits;
                                     limits.max_page_characters = 1000;
                                     return limits;
                                 }(),
                                 "1ページ目の文字数が上限（1000 文字）を超えるため読み込みません"},
                             PdfLimitCase{"font_changes_per_page",
                                          [] {
                                              qm::PdfLimits limits;
                                              limits.max_page_font_changes = 500;
                                              return limits;
                                          }(),
                                          "1ページ目のフォントの切り替えが上限（500 回）を"
                                          "超えるため読み込みません"},
                             PdfLimitCase{"time",
                                          [] {
                                              qm::PdfLimits limits;
                                              limits.time_limit = std::chrono::milliseconds(200);
                                              // Only the clock may stop it, however fast the
                                              // machine reaches the page limits.
                                              limits.max_page_characters = UINT64_MAX;
                                              limits.max_page_font_changes = UINT64_MAX;
                                              return limits;
                                          }(),
                                          "処理時間が上限（200 ミリ秒）を超えたため中止しました"},
                             PdfLimitCase{"time_in_seconds",
                                          [] {
                                              qm::PdfLimits limits;
                                              limits.time_limit = std::chrono::seconds(1);
                                              // Only the clock may stop it, however fast the
                                              // machine reaches the page limits.
                                              limits.max_page_characters = UINT64_MAX;
                                              limits.max_page_font_changes = UINT64_MAX;
                                              return limits;
                                          }(),
                                          "処理時間が上限（1 秒）を超えたため中止しました"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The front end's stop reaches the middle of a page.
TEST(PdfLimits, CancellationStopsTheExtractionMidPage) {
    qm::CancellationToken cancel;
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        cancel.cancel();
    });
    std::string outcome = "no failure";
    try {
        qm::pdf_page_texts(qm::test::fixture("reader/pdf/nested_forms.pdf"), &cancel);
    } catch (const qm::Cancelled& e) {
        outcome = e.what();
    } catch (const std::exception& e) {
        outcome = std::string("another failure: ") + e.what();
    }
    stopper.join();
    EXPECT_EQ(outcome, "読み込みを中止しました");
}
