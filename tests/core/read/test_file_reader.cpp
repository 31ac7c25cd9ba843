// The document reader on real files: the decoding chain, PDF text, file kinds, the combined
// text and its failures. OCR has its own test file.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "base/errors.h"
#include "base/unicode.h"
#include "mask/pii_remover.h"
#include "read/file_reader.h"
#include "test_support.h"

using qm::FileReader;
using qm::test::CapturedDiagnostics;
using qm::test::error_message;
using qm::test::fixture;
using qm::test::TempDir;
namespace fs = std::filesystem;

namespace {

// Parentheses matter here: with braces the string would hold the two characters of codes 60 and
// '=' and not sixty equals signs.
const std::string kSeparator(60, '=');

// Keeps the piece after the last line feed even when it is empty, so trailing feeds show up in the
// comparisons: "a\n\n" gives "a", "" and "". Empty text gives one empty line.
std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::string::size_type start = 0;
    for (;;) {
        const auto end = text.find('\n', start);
        lines.push_back(text.substr(start, end == std::string::npos ? end : end - start));
        if (end == std::string::npos)
            return lines;
        // After a final line feed `start` equals the size of the text. `find` then reports nothing
        // and `substr` still accepts that position, which yields the last empty piece.
        start = end + 1;
    }
}

// Copies a fixture into the temporary directory under another name.
fs::path copy_as(const TempDir& dir, const std::string& fixture_name, const std::string& name) {
    // `u8path` reads the name as UTF-8 whatever the platform's narrow encoding is, which the
    // Japanese names need.
    const fs::path target = dir.path() / fs::u8path(name);
    // Throws when the target already exists, so each copy within one directory needs its own name.
    fs::copy_file(fixture(fixture_name), target);
    return target;
}

} // namespace

// --- Text files --------------------------------------------------------------------------------

struct TextCase {
    // Path below the fixture directory; its stem also names the test, so two cases may not share a
    // stem.
    const char* fixture;
    std::string expected;
};

// Test names from a fixture path or file name: its stem, letters and digits only.
std::string name_of(const std::string& file) {
    std::string name;
    // The cast keeps bytes above 0x7F from reaching `isalnum` as negative values, which is
    // undefined. Other characters become underscores: "archive.txt.gz" has the stem "archive.txt"
    // and gives "archive_txt".
    for (char c : fs::path(file).stem().string())
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    // GoogleTest does not accept an empty parameter name.
    return name.empty() ? "none" : name;
}

class ReadTextFile : public testing::TestWithParam<TextCase> {};

TEST_P(ReadTextFile, DecodesWithTheFirstEncodingThatTakesTheWholeFile) {
    EXPECT_EQ(FileReader::read_text_file(fixture(GetParam().fixture)), GetParam().expected);
}

// The chain tries UTF-8, Shift_JIS, CP932 and EUC-JP in this order, and the first that decodes
// every byte wins, even if the result is garbled. Changing the order changes the expected texts.
// CR LF and a lone CR both come out as a line feed. In the UTF-16 case the bytes 30 75 2D 4E,
// which are 田中 in little-endian order, appear as the ASCII characters "0u-N" after the two garbled
// bytes of the mark.
INSTANTIATE_TEST_SUITE_P(
    DecodingChain, ReadTextFile,
    testing::Values(
        TextCase{"reader/text/utf8.txt", "患者：田中太郎\n診断：高血圧症\n"},
        // The byte-order mark is kept.
        TextCase{"reader/text/utf8_bom.txt", "\uFEFF紹介状\n"},
        TextCase{"reader/text/crlf.txt", "一行目\n二行目\n"},
        TextCase{"reader/text/lone_cr.txt", "一行目\n二行目\n三行目"},
        // Valid Shift_JIS: the Shift_JIS table decides, 0x8160 is the wave dash U+301C.
        TextCase{"reader/text/shift_jis_wave_dash.txt", "受付 10時\u301C12時\n"},
        // ① is CP932 only: Shift_JIS fails, CP932 decodes.
        TextCase{"reader/text/cp932_circled.txt", "①頭痛 ②発熱\n"},
        // EUC-JP that is no valid Shift_JIS or CP932 reaches the EUC-JP decoder.
        TextCase{"reader/text/euc_jp.txt", "患者の年齢"},
        // EUC-JP whose bytes also form Shift_JIS is decoded, garbled, as Shift_JIS.
        TextCase{"reader/text/euc_jp_valid_sjis.txt",
                 "\uFF85\uFF84\uFF83\u8CAD\uFF80\uFF8F\uFF7A\uFF64\uFF87\uFF64\uFF79\uFF61\uFF63"},
        // ISO-2022-JP is 7-bit and taken by UTF-8, escape sequences included.
        TextCase{"reader/text/iso2022jp.txt", "\x1B$BEDCfB@O:$G$9!#\x1B(B"},
        // UTF-16 is not recognised: its mark fails UTF-8 and Shift_JIS, CP932 garbles it.
        TextCase{"reader/text/utf16_bom.txt", "\uF8F3\uF8F20u-N"}),
    [](const auto& info) { return name_of(info.param.fixture); });

// Every decoder refuses this file, so the error comes from the end of the chain. The whole path
// appears in it, not just the file name.
TEST(ReadTextFileFailure, NoEncodingFitsGivesTheEncodingMessageWithThePathAsPassed) {
    const fs::path path = fixture("reader/text/cafe_latin1.txt");
    EXPECT_EQ(error_message([&] { FileReader::read_text_file(path); }),
              "ファイル " + path.string() +
                  " を読み込めませんでした。エンコーディングを確認してください。");
}

// A file that cannot be opened is no decoding problem, so the user must not be told to check the
// encoding.
TEST(ReadTextFileFailure, MissingFileEndsTheChainWithTheSystemsDescriptionInJapanese) {
    TempDir dir;
    const std::string message =
        error_message([&] { FileReader::read_text_file(dir.path() / "missing.txt"); });
    EXPECT_EQ(message,
              "ファイルまたはフォルダが見つかりません: " + (dir.path() / "missing.txt").string());
    EXPECT_EQ(message.find("エンコーディング"), std::string::npos) << message;
}

TEST(ReadTextFileFailure, DirectoryIsNoTextFile) {
    TempDir dir;
    // The directory carries a .txt name, so the choice by extension sends it to the text reader
    // and the failure arises only there.
    fs::create_directory(dir.path() / "notes.txt");
    const std::string message =
        error_message([&] { FileReader::read_file(dir.path() / "notes.txt"); });
    // `rfind` with position 0 can match only at the start, so this tests for a prefix. The reason
    // after it comes from the system and is not compared.
    EXPECT_EQ(message.rfind("ファイル読み込みエラー (notes.txt): ", 0), 0u) << message;
    EXPECT_EQ(message.find("エンコーディング"), std::string::npos) << message;
}

// --- File kinds ----------------------------------------------------------------------------------

TEST(ReadFile, KindFollowsTheExtensionWithoutCase) {
    TempDir dir;
    // The result pairs the text with its kind. The kind is a fixed word, so .PDF and .pdf both
    // give "pdf".
    EXPECT_EQ(FileReader::read_file(fixture("reader/pdf/report.PDF")),
              std::make_pair(std::string("--- Page 1 ---\n検査報告書"), std::string("pdf")));
    // The line ending shows that `read_file` hands over text with CR LF already turned into a line
    // feed.
    const fs::path upper_txt = dir.write("NOTE.TXT", "メモ\r\n");
    EXPECT_EQ(FileReader::read_file(upper_txt),
              std::make_pair(std::string("メモ\n"), std::string("text")));
}

struct UnsupportedCase {
    const char* name;
    // The extension as the message shows it: lower case, and the last one only, so archive.txt.gz
    // gives ".gz". It is empty for README and also for .profile, because `std::filesystem` does
    // not treat a leading dot as the start of an extension.
    const char* extension;
};

class ReadFileUnsupported : public testing::TestWithParam<UnsupportedCase> {};

TEST_P(ReadFileUnsupported, NamesTheLowerCasedExtension) {
    TempDir dir;
    // The file exists and is readable, so its extension is the only reason left for the failure.
    const fs::path path = dir.write(GetParam().name, "content");
    EXPECT_EQ(error_message([&] { FileReader::read_file(path); }),
              std::string("ファイル読み込みエラー (") + GetParam().name +
                  "): サポートされていないファイル形式: " + GetParam().extension +
                  "\n対応形式: .txt, .pdf, .jpg, .jpeg, .png");
}

// The index is appended to the stem so that two files with the same stem could not collide as test
// names.
INSTANTIATE_TEST_SUITE_P(
    Extensions, ReadFileUnsupported,
    testing::Values(UnsupportedCase{"report.docx", ".docx"},
                    UnsupportedCase{"REPORT.DOCX", ".docx"}, UnsupportedCase{"README", ""},
                    UnsupportedCase{".profile", ""}, UnsupportedCase{"archive.txt.gz", ".gz"}),
    [](const auto& info) { return name_of(info.param.name) + "_" + std::to_string(info.index); });

// --- PDF -----------------------------------------------------------------------------------------

TEST(ReadPdfFile, SkipsEmptyPagesButCountsThem) {
    // The second page has no text and gets no heading, yet the next heading says 3, so the numbers
    // match the pages of the document. An empty line parts the pages and nothing follows the last
    // one.
    EXPECT_EQ(FileReader::read_pdf_file(fixture("reader/pdf/123456_田中太郎_紹介状.pdf")),
              "--- Page 1 ---\n紹介状：高血圧症の経過について\n\n"
              "--- Page 3 ---\n以上、よろしくお願いいたします。");
}

// A PDF without text is a valid result and no error, so a caller can tell a scan from a broken
// file.
TEST(ReadPdfFile, ScanWithoutTextLayerGivesEmptyText) {
    EXPECT_EQ(FileReader::read_pdf_file(fixture("reader/pdf/scan_only.pdf")), "");
}

TEST(ReadPdfFile, KangxiRadicalsFromTheFontBecomeIdeographs) {
    // Qt's PDF writer with Noto Sans CJK maps 氏 and 田 to U+2F52 and U+2F65.
    const std::string text = FileReader::read_pdf_file(fixture("reader/pdf/radicals_qt.pdf"));
    // The radicals look like 氏 and 田 but are other code points, so this literal matches only if
    // the reader has replaced them.
    EXPECT_EQ(text, "--- Page 1 ---\n氏名 田中 太郎\n住所 東京都");
}

TEST(ReadPdfFile, NamesWrittenWithRadicalGlyphsAreMaskedLikeOthers) {
    const std::string combined =
        FileReader::read_multiple_files({fixture("reader/pdf/radicals_qt.pdf")});
    qm::PIIRemover masker;
    const std::string masked = masker.clean_text(combined).first;
    EXPECT_EQ(masked.find("田中"), std::string::npos) << masked;
    // The check above would also pass if 田 had stayed a radical and the name were still there.
    // This one demands that the name was recognised after its label and replaced.
    EXPECT_NE(masked.find("氏名 [氏名]"), std::string::npos) << masked;
}

// A missing file is reported on its own terms, with the path, and not as a PDF that failed to
// open.
TEST(ReadPdfFile, MissingFileHasNoPdfPrefix) {
    TempDir dir;
    const fs::path path = dir.path() / "missing.pdf";
    EXPECT_EQ(error_message([&] { FileReader::read_pdf_file(path); }),
              "ファイルが見つかりません: " + path.string());
}

struct BrokenPdfCase {
    // Either a full path that starts with the fixture directory or a bare file name, which the
    // test then creates. Only the stem enters the test name.
    const char* name;
    // A part of the message that tells the causes apart; the rest is not compared.
    std::string detail;
};

class ReadPdfFileBroken : public testing::TestWithParam<BrokenPdfCase> {};

TEST_P(ReadPdfFileBroken, FailsWithThePdfPrefix) {
    TempDir dir;
    // A committed fixture by its full name, else a file of that name that holds no PDF.
    const std::string_view name = GetParam().name;
    const fs::path path = name.starts_with(QM_FIXTURES_DIR)
                              ? fs::path(name)
                              : dir.write(GetParam().name, "this is not a PDF\n");
    const std::string message = error_message([&] { FileReader::read_pdf_file(path); });
    EXPECT_EQ(message.rfind("PDF読み込みエラー: ", 0), 0u) << message;
    EXPECT_NE(message.find(GetParam().detail), std::string::npos) << message;
}

INSTANTIATE_TEST_SUITE_P(
    Pdfs, ReadPdfFileBroken,
    testing::Values(BrokenPdfCase{QM_FIXTURES_DIR "/reader/pdf/corrupt.pdf",
                                  "PDFを開けませんでした"},
                    // A password-protected PDF loads locked; its pages must not be touched.
                    BrokenPdfCase{QM_FIXTURES_DIR "/reader/pdf/encrypted.pdf", "パスワード"},
                    BrokenPdfCase{"text.pdf", "PDFを開けませんでした"}),
    [](const auto& info) { return name_of(info.param.name); });

// --- Combined text -------------------------------------------------------------------------------

TEST(ReadMultipleFiles, EmptyListGivesEmptyTextAndPrintsNothing) {
    // Has to exist before the call, since it can only collect what is printed during its lifetime.
    CapturedDiagnostics diagnostics;
    EXPECT_EQ(FileReader::read_multiple_files({}), "");
    EXPECT_TRUE(diagnostics.lines().empty());
}

TEST(ReadMultipleFiles, CombinedTextLayoutLineByLine) {
    TempDir dir;
    // Copied under a plain name, so that masking does not touch the header and this test covers
    // the layout alone.
    const fs::path pdf = copy_as(dir, "reader/pdf/123456_田中太郎_紹介状.pdf", "letter.pdf");
    const fs::path text = copy_as(dir, "reader/text/one_line.txt", "note.txt");
    CapturedDiagnostics diagnostics;
    const std::string combined = FileReader::read_multiple_files({pdf, text});
    // The PDF text has no line feed of its own. One from the entry and two between entries follow
    // it, which makes the two empty lines before the next separator.
    const std::vector<std::string> expected{
        kSeparator,
        "ファイル: letter.pdf (種別: pdf)",
        kSeparator,
        "--- Page 1 ---",
        "紹介状：高血圧症の経過について",
        "",
        "--- Page 3 ---",
        "以上、よろしくお願いいたします。",
        "",
        "",
        kSeparator,
        "ファイル: note.txt (種別: text)",
        kSeparator,
        "紹介状の本文です。",
        "",
        "", // the text ends with two line feeds: the content's own and the entry's
    };
    EXPECT_EQ(split_lines(combined), expected);
    EXPECT_TRUE(diagnostics.lines().empty());
}

// With no content, the feed after the separator and the one that closes the entry directly follow
// each other. The entry stays, so the reader of the text can see that the file was there.
TEST(ReadMultipleFiles, ScanPdfStillGetsItsEntry) {
    const std::string combined =
        FileReader::read_multiple_files({fixture("reader/pdf/scan_only.pdf")});
    EXPECT_EQ(combined,
              kSeparator + "\nファイル: scan_only.pdf (種別: pdf)\n" + kSeparator + "\n\n");
}

TEST(ReadMultipleFiles, FileNamesAreMaskedInTheHeaders) {
    TempDir dir;
    // Eight digits at the start: the first seven are taken for a postal code and the 8 stays
    // behind. The six digits of the other name form a patient number, and its underscore goes with
    // them.
    const fs::path postal = copy_as(dir, "reader/pdf/report.PDF", "12345678_田中太郎_紹介状.pdf");
    const fs::path patient = copy_as(dir, "reader/pdf/report.PDF", "123456_田中太郎_紹介状.pdf");
    const std::string combined = FileReader::read_multiple_files({postal, patient});
    const auto lines = split_lines(combined);
    // Stops the test before `operator[]`, which checks no bounds, could read past the end.
    ASSERT_GT(lines.size(), 10u);
    EXPECT_EQ(lines[1], "ファイル: [郵便番号]8_[氏名]_紹介状.pdf (種別: pdf)");
    EXPECT_EQ(lines[8], "ファイル: [患者番号][氏名]_紹介状.pdf (種別: pdf)");
    EXPECT_EQ(combined.find("田中"), std::string::npos);

    // The combined text is masked again as a whole later; the headers stay as they are.
    qm::PIIRemover masker;
    const auto again = split_lines(masker.clean_text(combined).first);
    ASSERT_GT(again.size(), 10u);
    // The placeholders, and the 8 left after the first, must survive a second pass without being
    // masked further.
    EXPECT_EQ(again[1], lines[1]);
    EXPECT_EQ(again[8], lines[8]);
}

TEST(ReadMultipleFiles, PartialFailurePrintsTheWarningAndKeepsTheReadableFiles) {
    TempDir dir;
    const fs::path missing = dir.path() / fs::u8path("123456_田中太郎_紹介状.txt");
    const fs::path good = copy_as(dir, "reader/text/one_line.txt", "note.txt");
    CapturedDiagnostics diagnostics;
    // The unreadable file comes first, which shows that a failure does not end the loop. It leaves
    // no entry or gap in the combined text.
    const std::string combined = FileReader::read_multiple_files({missing, good});
    EXPECT_EQ(combined, kSeparator + "\nファイル: note.txt (種別: text)\n" + kSeparator +
                            "\n紹介状の本文です。\n\n");
    const auto lines = diagnostics.lines();
    // One heading and one line for the single failure.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "⚠️  一部のファイルの読み込みに失敗しました:");
    // Masked name first, then the reader's reason with the name unmasked.
    EXPECT_EQ(lines[1].rfind("❌ [患者番号][氏名]_紹介状.txt: ファイル読み込みエラー "
                             "(123456_田中太郎_紹介状.txt): ",
                             0),
              0u)
        << lines[1];
}

// The three files fail for different reasons: extension, encoding and absence. When nothing could
// be read the reasons travel in the exception alone, so they are not printed as well.
TEST(ReadMultipleFiles, TotalFailureListsEveryPathInOrderAndPrintsNothing) {
    TempDir dir;
    const fs::path docx = dir.write("report.docx", "x");
    const fs::path cafe = fixture("reader/text/cafe_latin1.txt");
    const fs::path pdf = dir.path() / "missing.pdf";
    CapturedDiagnostics diagnostics;
    EXPECT_EQ(
        error_message([&] {
            FileReader::read_multiple_files({docx, cafe, pdf});
        }),
        "すべてのファイルの読み込みに失敗しました:\n"
        "❌ report.docx: ファイル読み込みエラー (report.docx): サポートされていないファイル形式: "
        ".docx\n対応形式: .txt, .pdf, .jpg, .jpeg, .png\n"
        "❌ cafe_latin1.txt: ファイル読み込みエラー (cafe_latin1.txt): ファイル " +
            cafe.string() +
            " を読み込めませんでした。エンコーディングを確認してください。\n"
            "❌ missing.pdf: ファイル読み込みエラー (missing.pdf): ファイルが見つかりません: " +
            pdf.string());
    EXPECT_TRUE(diagnostics.lines().empty());
}

TEST(ReadMultipleFiles, ProgressIsReportedForEveryFile) {
    TempDir dir;
    const fs::path a = dir.write("a.txt", "a");
    const fs::path b = dir.write("b.txt", "b");
    std::vector<std::string> seen;
    qm::ReadOptions options;
    // The callback holds `seen` by reference; it runs inside the call below, while the vector is
    // alive. File numbers start at 1.
    options.progress = [&](const qm::ReadProgress& p) {
        seen.push_back(std::to_string(p.file_number) + "/" + std::to_string(p.file_count) + " " +
                       p.path.filename().string());
    };
    qm::PIIRemover masker;
    FileReader::read_multiple_files({a, b}, masker, options);
    // The outer parentheses keep the preprocessor from splitting the braced list at its comma.
    EXPECT_EQ(seen, (std::vector<std::string>{"1/2 a.txt", "2/2 b.txt"}));
}

TEST(ReadMultipleFiles, CancelledBeforeStartReadsNothing) {
    TempDir dir;
    const fs::path a = dir.write("a.txt", "a");
    qm::CancellationToken cancel;
    cancel.cancel();
    qm::ReadOptions options;
    // The options hold only a pointer, so the token has to outlive the read.
    options.cancel = &cancel;
    bool reported = false;
    options.progress = [&](const qm::ReadProgress&) { reported = true; };
    qm::PIIRemover masker;
    EXPECT_EQ(
        qm::test::error_message([&] { FileReader::read_multiple_files({a}, masker, options); }),
        "読み込みを中止しました");
    // Cancellation is checked before the first progress report, so a cancelled read never
    // announces a file.
    EXPECT_FALSE(reported);
}

TEST(ReadMultipleFiles, FileNameThatIsNotUtf8GivesAWellFormedHeader) {
    TempDir dir;
    // 田中.txt with its name in Shift_JIS bytes, as old archives unpack it.
    const fs::path path = dir.path() / std::string("\x93\x63\x92\x86.txt");
    // The temporary stream closes at the end of this statement, so the content is on disk before
    // the read starts.
    std::ofstream(path, std::ios::binary) << "本文";
    const std::string combined = FileReader::read_multiple_files({path});
    EXPECT_TRUE(qm::is_valid_utf8(combined));
    // Only the part after the name is compared; how the bad bytes are shown is left open.
    EXPECT_NE(combined.find("(種別: text)\n"), std::string::npos) << combined;
    EXPECT_NE(combined.find("本文"), std::string::npos) << combined;
}
