// quillmere-cli suspects: one suspect a line or a JSON array; mask --json carries the same list.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "test_support.h"

namespace {

using qm::test::run_cli;

// Holds the final newline because the usage test compares the whole of standard error with it.
constexpr std::string_view kUsageLine = "usage: quillmere-cli suspects [--json] [FILE]\n";

// Runs the real mask command, so the positions expected below depend on the masker's output.
// EXPECT is used because ASSERT can't return from a function with a result.
std::string masked_sample() {
    const auto masked = run_cli(
        {"mask",
         (std::filesystem::path(QM_SOURCE_DIR) / "samples" / "referral_letter.txt").string()});
    EXPECT_EQ(masked.exit_code, 0) << masked.err;
    return masked.out;
}

TEST(CliSuspects, ListsTheShippedSamplesSuspects) {
    const std::string masked = masked_sample();
    const qm::test::TempDir dir;
    const auto path = dir.write("masked.txt", masked);
    // From the file and from standard input alike.
    for (const auto& result :
         {run_cli({"suspects", path.string()}), run_cli({"suspects"}, masked)}) {
        EXPECT_EQ(result.exit_code, 0) << result.err;
        EXPECT_TRUE(result.err.empty()) << result.err;
        // The fields are start, length, kind and text, separated by tabs. Lengths count
        // characters, not bytes: みなと総合病院 is 7, though it takes 21 bytes in UTF-8.
        EXPECT_EQ(result.out, "17\t7\torganization\tみなと総合病院\n"
                              "44\t13\torganization\tさくら台メンタルクリニック\n"
                              "150\t5\tnumber\t-6789\n"
                              "485\t5\tname\t山本 美咲\n");
    }
}

TEST(CliSuspects, TextIsEscapedOnItsLine) {
    const auto result = run_cli({"suspects"}, "山本\t美咲\n");
    EXPECT_EQ(result.exit_code, 0) << result.err;
    // A raw tab would read as one more field separator, so it is printed as a backslash and 't'.
    // The length stays 5, since it describes the input, where the tab is one character.
    EXPECT_EQ(result.out, "0\t5\tname\t山本\\t美咲\n");
}

// Compact JSON on one line; the tab within the name is escaped, nothing else is.
TEST(CliSuspects, JsonTextIsEscaped) {
    const auto result = run_cli({"suspects", "--json"}, "山本\t美咲\n");
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.out,
              "[{\"start\":0,\"length\":5,\"kind\":\"name\",\"text\":\"山本\\t美咲\"}]\n");
}

TEST(CliSuspects, NothingFoundPrintsNothing) {
    for (const auto& args :
         {std::vector<std::string>{"suspects"}, std::vector<std::string>{"suspects", "--json"}}) {
        const auto result = run_cli(args, "[氏名]様、所見なし。\n");
        EXPECT_EQ(result.exit_code, 0) << result.err;
        // One argument means the plain form, which prints nothing; with --json an empty array
        // keeps the output parseable.
        EXPECT_EQ(result.out, args.size() == 1 ? "" : "[]\n");
    }
}

TEST(CliSuspects, JsonIsAnArrayOfObjects) {
    // Positions count code points: the emoji is 0, 連絡先： takes 1 to 4, so the name starts at 5. In
    // UTF-16 units it would be 6. The placeholder fills 11 to 16, which puts "-6789" at 17.
    const auto result = run_cli({"suspects", "--json"}, "😀連絡先：山本 美咲 [郵便番号]-6789\n");
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(nlohmann::ordered_json::parse(result.out),
              nlohmann::ordered_json::parse(
                  R"([{"start":5,"length":5,"kind":"name","text":"山本 美咲"},)"
                  R"({"start":17,"length":5,"kind":"number","text":"-6789"}])"));
    // Non-ASCII characters stand as themselves.
    EXPECT_NE(result.out.find("山本 美咲"), std::string::npos);
}

TEST(CliSuspects, MaskJsonCarriesTheSuspectsOfItsText) {
    const auto path = std::filesystem::path(QM_SOURCE_DIR) / "samples" / "referral_letter.txt";
    const auto mask = run_cli({"mask", "--json", path.string()});
    // Stops before the parse, which would throw on output that is not JSON.
    ASSERT_EQ(mask.exit_code, 0) << mask.err;
    const auto json = nlohmann::ordered_json::parse(mask.out);
    // The text that mask returned goes back in through standard input, so both lists describe the
    // same string and their positions must agree.
    const auto suspects = run_cli({"suspects", "--json"}, json["text"].get<std::string>());
    ASSERT_EQ(suspects.exit_code, 0) << suspects.err;
    EXPECT_EQ(json["suspects"], nlohmann::ordered_json::parse(suspects.out));
    // Two empty lists would also be equal; 4 is the number listed for this sample above.
    EXPECT_EQ(json["suspects"].size(), 4u);
}

TEST(CliSuspects, BadArgumentsAreAUsageError) {
    const qm::test::TempDir dir;
    // Both files exist, so the first case can fail only for having two of them.
    const auto a = dir.write("a.txt", "a"), b = dir.write("b.txt", "b");
    for (const auto& args : {std::vector<std::string>{"suspects", a.string(), b.string()},
                             std::vector<std::string>{"suspects", "--plain"},
                             std::vector<std::string>{"suspects", "--json", "--json"}}) {
        const auto result = run_cli(args);
        EXPECT_EQ(result.exit_code, 2) << args.back();
        EXPECT_EQ(result.err, kUsageLine) << args.back();
        EXPECT_TRUE(result.out.empty());
    }
}

TEST(CliSuspects, UnreadableOrInvalidInputIsAnError) {
    const qm::test::TempDir dir;
    const auto missing = run_cli({"suspects", (dir.path() / "missing.txt").string()});
    EXPECT_EQ(missing.exit_code, 1);
    EXPECT_NE(missing.err.find("ファイルを読み込めません"), std::string::npos) << missing.err;
    // 0xFF and 0xFE occur nowhere in valid UTF-8. The message names standard input where a path
    // would otherwise stand.
    const auto invalid = run_cli({"suspects"}, "\xFF\xFE");
    EXPECT_EQ(invalid.exit_code, 1);
    EXPECT_TRUE(invalid.out.empty());
    EXPECT_NE(invalid.err.find("標準入力 は正しいUTF-8ではありません"), std::string::npos)
        << invalid.err;
}

} // namespace
