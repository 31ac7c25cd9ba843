// quillmere-cli decode and read as separate processes: results on standard output, diagnostics
// and failures on standard error, exit statuses 0, 1 and 2.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "test_support.h"

using qm::test::fixture;
using qm::test::run_cli;

using testing::HasSubstr;
using testing::Not;

namespace {

// Parentheses matter here: with braces, std::string would take 60 and '=' as a list of two
// characters.
const std::string kSeparator(60, '=');

} // namespace

TEST(CliDecode, PrintsTheDecodedTextAsUtf8) {
    auto result = run_cli({"decode", fixture("reader/text/shift_jis_wave_dash.txt").string()});
    EXPECT_EQ(result.exit_code, 0);
    // The wave dash must arrive as U+301C. Windows' mapping of Shift_JIS gives the similar-looking
    // U+FF5E instead, so the expected character is written as an escape.
    EXPECT_EQ(result.out, "受付 10時\u301C12時\n");
    EXPECT_EQ(result.err, "");
}

TEST(CliDecode, UndecodableFileExitsOneWithTheMessage) {
    const std::string path = fixture("reader/text/cafe_latin1.txt").string();
    auto result = run_cli({"decode", path});
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.out, "");
    // The path is shown just as it was passed, directory included, unlike the headers of read,
    // which show the file name alone.
    EXPECT_EQ(result.err, "ファイル " + path +
                              " を読み込めませんでした。エンコーディングを確認してください。\n");
}

// A long file is written out piece by piece as it is decoded (on several threads); its text is
// still the whole text, and a file that fails only at its last byte writes nothing at all.
TEST(CliDecode, LongFileIsWrittenWholeOrNotAtAll) {
    const qm::test::TempDir dir;
    std::string shift_jis;
    std::string expected;
    // Each line is 6 bytes in Shift_JIS and 7 in the expected UTF-8, since CRLF becomes a single
    // line feed: 6,000,000 bytes in, 7,000,000 out.
    for (int n = 0; n < 1000000; ++n) {
        shift_jis += "\x93\x63\x92\x86\r\n"; // 田中 in Shift_JIS
        expected += "田中\n";
    }
    auto result = run_cli({"decode", dir.write("long.txt", shift_jis).string()});
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_TRUE(result.out == expected) << result.out.size() << " of " << expected.size();
    EXPECT_EQ(result.err, "");

    // 0x93 opens a two-byte character whose second byte never comes. The error sits after
    // 6,000,000 good bytes, so empty output shows that writing waits until the whole file is known
    // to decode.
    const std::string path = dir.write("cut.txt", shift_jis + "\x93").string();
    result = run_cli({"decode", path});
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.out.size(), 0u);
    EXPECT_EQ(result.err, "ファイル " + path +
                              " を読み込めませんでした。エンコーディングを確認してください。\n");
}

TEST(CliDecode, NeedsExactlyOneFile) {
    // A wrong number of files is a usage error with status 2, distinct from status 1 for a file
    // that cannot be decoded.
    for (const auto& args : {std::vector<std::string>{"decode"},
                             std::vector<std::string>{"decode", "a.txt", "b.txt"}}) {
        auto result = run_cli(args);
        EXPECT_EQ(result.exit_code, 2);
        EXPECT_THAT(result.err, HasSubstr("usage: quillmere-cli decode FILE")) << result.err;
    }
}

TEST(CliRead, PrintsTheCombinedText) {
    // The upper-case extension must still be recognised as a PDF, while the header keeps the
    // name's own case. Files appear in argument order.
    auto result = run_cli({"read", fixture("reader/pdf/report.PDF").string(),
                           fixture("reader/text/one_line.txt").string()});
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.out, kSeparator + "\nファイル: report.PDF (種別: pdf)\n" + kSeparator +
                              "\n--- Page 1 ---\n検査報告書\n\n\n" + kSeparator +
                              "\nファイル: one_line.txt (種別: text)\n" + kSeparator +
                              "\n紹介状の本文です。\n\n");
    EXPECT_EQ(result.err, "");
}

TEST(CliRead, PartialFailureGoesToStandardError) {
    // One readable file is enough for status 0. The failure list and the OCR engine's DEBUG line
    // must stay out of standard output, which may be piped onward as the combined text.
    auto result = run_cli({"read", fixture("reader/image/scan.png").string(), "missing.pdf"});
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_THAT(result.out, HasSubstr("ファイル: scan.png (種別: image)")) << result.out;
    EXPECT_THAT(result.out, Not(HasSubstr("DEBUG: "))) << result.out;
    EXPECT_THAT(result.out, Not(HasSubstr("❌"))) << result.out;
    EXPECT_THAT(result.err, HasSubstr("DEBUG: システムのTesseractを使用\n")) << result.err;
    EXPECT_THAT(
        result.err,
        HasSubstr(
            "⚠️  一部のファイルの読み込みに失敗しました:\n❌ missing.pdf: "
            "ファイル読み込みエラー (missing.pdf): ファイルが見つかりません: "
            "missing.pdf\n"))
        << result.err;
}

TEST(CliRead, TotalFailureExitsOneWithTheMessage) {
    // With no file read the status is 1, and each file keeps its own reason, in argument order:
    // one is not found, the other has an unsupported extension.
    auto result = run_cli({"read", "missing.pdf", "notes.docx"});
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "すべてのファイルの読み込みに失敗しました:\n"
                          "❌ missing.pdf: ファイル読み込みエラー (missing.pdf): "
                          "ファイルが見つかりません: missing.pdf\n"
                          "❌ notes.docx: ファイル読み込みエラー (notes.docx): "
                          "サポートされていないファイル形式: .docx\n"
                          "対応形式: .txt, .pdf, .jpg, .jpeg, .png\n");
}

TEST(CliRead, NeedsAtLeastOneFile) {
    // An empty list is a usage error, not a total failure, so the status is 2 rather than 1.
    auto result = run_cli({"read"});
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_THAT(result.err, HasSubstr("usage: quillmere-cli read FILE...")) << result.err;
}
