// quillmere-cli mask: masked text on standard output, the report on standard error, --json.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "mask/pii_remover.h"
#include "test_support.h"

namespace {

using qm::test::run_cli;

// Bad-argument runs are compared with this whole string, not searched for it, so an extra line on
// standard error beside the usage text fails them.
constexpr std::string_view kUsageLine = "usage: quillmere-cli mask [--json] [FILE]\n";

// The report repeats the personal values it found, which is why it travels on standard error:
// redirecting standard output alone yields only masked text. Labels such as 氏名： stay, and only the
// value after them is replaced.
TEST(CliMask, MasksStandardInputAndReportsOnStandardError) {
    const auto result = run_cli({"mask"}, "電話 03-1234-5678\n氏名：田中太郎\n");
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.out, "電話 [電話番号]\n氏名：[氏名]\n");
    EXPECT_EQ(result.err, "=== 削除した個人情報 ===\n"
                          "\n"
                          "電話番号: 1件\n"
                          "  1. 03-1234-5678\n"
                          "\n"
                          "氏名: 1件\n"
                          "  1. 田中太郎\n");
}

TEST(CliMask, PrintsTheMaskedFileExactly) {
    const auto path = qm::test::fixture("masker/letter.txt");
    const std::string input = qm::test::read_bytes(path);
    // The expected text and report come from the same masking class run in this process. The
    // report belongs to the remover's own run, so clean_text has to come before
    // get_summary_report.
    qm::PIIRemover remover;
    const auto [masked, log] = remover.clean_text(input);

    const auto result = run_cli({"mask", path.string()});
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.out, masked);
    EXPECT_EQ(result.err, remover.get_summary_report() + "\n");
    // Comparing with the library alone would pass if both sides left a value unmasked, so the
    // letter's personal values are also looked for by their literal text.
    for (const char* personal : {"山田", "1980年1月2日", "100-0001", "千代田区", "03-0000-0000",
                                 "Z-00001", "2023年4月1日"})
        EXPECT_EQ(result.out.find(personal), std::string::npos) << personal;
    // Guards the other direction: a drug name with its dose is clinical content and must survive
    // the masking.
    EXPECT_NE(result.out.find("セルトラリン25mg/日"), std::string::npos);
}

// A long file is read and checked in parts on every core and masked in pieces: the text and the
// report are those of masking it whole, and a bad byte in a late part is named where it lies.
TEST(CliMask, LongFileMasksAsAWholeTextAndNamesABadByteWhereItLies) {
    const std::string letter = qm::test::read_bytes(qm::test::fixture("masker/letter.txt"));
    std::string input;
    // Whole letters are appended until the text reaches 5 MiB (5,242,880 bytes), so it always ends
    // with a complete letter.
    while (input.size() < (5u << 20))
        input += letter;
    const qm::test::TempDir dir;
    qm::PIIRemover remover;
    const auto [masked, log] = remover.clean_text(input);

    const auto result = run_cli({"mask", dir.write("long.txt", input).string()});
    EXPECT_EQ(result.exit_code, 0);
    // A plain comparison inside EXPECT_TRUE keeps a failure from printing megabytes of text, as
    // EXPECT_EQ would.
    EXPECT_TRUE(result.out == masked) << "the masked text differs";
    EXPECT_EQ(result.err, remover.get_summary_report() + "\n");

    std::string broken = input;
    // Searches backwards from the middle of the last letter for a line feed and steps one past it.
    // The bad byte then lands at the start of a line, never inside a multibyte character, and its
    // offset equals the count of valid bytes before it.
    const std::size_t bad = broken.rfind('\n', broken.size() - letter.size() / 2) + 1;
    broken.insert(bad, "\xFF");
    const auto refused = run_cli({"mask", dir.write("broken.txt", broken).string()});
    EXPECT_EQ(refused.exit_code, 1);
    // Although masking works in pieces, no piece may be written before the whole input has been
    // checked, or this late error would leave partial output.
    EXPECT_TRUE(refused.out.empty());
    EXPECT_NE(refused.err.find("（先頭から" + std::to_string(bad) + "バイト目に不正なバイト）"),
              std::string::npos)
        << refused.err;
}

TEST(CliMask, TextWithoutFindingsComesBackUnchanged) {
    const auto result = run_cli({"mask"}, "所見なし\n");
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.out, "所見なし\n");
    EXPECT_EQ(result.err, "個人情報は検出されませんでした。\n");
}

TEST(CliMask, JsonHoldsTextLogAndReport) {
    const auto path = qm::test::fixture("masker/letter.txt");
    qm::PIIRemover remover;
    const auto [masked, log] = remover.clean_text(qm::test::read_bytes(path));

    // The option is accepted on either side of the file name, with the same result.
    for (const auto& args : {std::vector<std::string>{"mask", "--json", path.string()},
                             std::vector<std::string>{"mask", path.string(), "--json"}}) {
        const auto result = run_cli(args);
        EXPECT_EQ(result.exit_code, 0);
        EXPECT_TRUE(result.err.empty()) << result.err;
        // Non-ASCII characters stand as themselves, not as \u escapes.
        EXPECT_NE(result.out.find("[氏名]"), std::string::npos);
        const auto json = nlohmann::ordered_json::parse(result.out);
        ASSERT_TRUE(json.is_object());
        std::vector<std::string> keys;
        for (const auto& item : json.items())
            keys.push_back(item.key());
        // Key order is part of the format. It can be checked only because ordered_json keeps the
        // document's order, where plain nlohmann::json would sort the keys.
        EXPECT_EQ(keys, (std::vector<std::string>{"text", "log", "report", "suspects"}));
        EXPECT_EQ(json["text"], masked);
        EXPECT_EQ(json["report"], remover.get_summary_report());
        // An assertion, since the loop below indexes the JSON array by the size of the library's
        // log.
        ASSERT_EQ(json["log"].size(), log.size());
        for (std::size_t i = 0; i < log.size(); ++i) {
            EXPECT_EQ(json["log"][i],
                      nlohmann::ordered_json::array({log[i].category, log[i].text}));
        }
    }
}

// Empty input still yields a full document: the lists are empty arrays, not null or absent. A
// missing key would read as null here and fail the comparison.
TEST(CliMask, JsonOfEmptyInput) {
    const auto result = run_cli({"mask", "--json"});
    EXPECT_EQ(result.exit_code, 0);
    const auto json = nlohmann::json::parse(result.out);
    EXPECT_EQ(json["text"], "");
    EXPECT_EQ(json["log"], nlohmann::json::array());
    EXPECT_EQ(json["report"], "個人情報は検出されませんでした。");
    EXPECT_EQ(json["suspects"], nlohmann::json::array());
}

// The JSON is written as it goes; byte for byte it is the compact dump of the same document
// (text, log, report, suspects):
// every control character, quote and backslash escaped as such a dump escapes it, DEL and
// non-ASCII as themselves. The long input arrives on standard input in many blocks.
TEST(CliMask, JsonIsTheCompactDumpOfTheDocument) {
    std::string controls;
    for (char c = 1; c < 0x20; ++c)
        controls += c;
    const std::string letter = qm::test::read_bytes(qm::test::fixture("masker/letter.txt"));
    std::string long_text;
    while (long_text.size() < (3u << 20))
        long_text += letter;
    for (const std::string& input :
         {"氏名：田中\"太郎\\\n" + controls + "\x7f 電話 03-1234-5678\t\"\n", long_text}) {
        qm::PIIRemover remover;
        const auto [masked, log] = remover.clean_text(input);
        // Keys are dumped in the order they are first assigned, so the assignments below must
        // follow the program's order, with suspects last.
        nlohmann::ordered_json expected;
        expected["text"] = masked;
        // Set explicitly so that a text without findings dumps as [] rather than null.
        expected["log"] = nlohmann::ordered_json::array();
        for (const auto& entry : log)
            expected["log"].push_back({entry.category, entry.text});
        expected["report"] = remover.get_summary_report();

        const auto result = run_cli({"mask", "--json"}, input);
        EXPECT_EQ(result.exit_code, 0);
        // The suspects are the detector's, checked elsewhere; here only where they stand.
        expected["suspects"] = nlohmann::ordered_json::parse(result.out)["suspects"];
        // Compares bytes rather than parsed values, because parsing would hide differences in
        // escaping or spacing. One line feed follows the dump.
        EXPECT_TRUE(result.out == expected.dump() + "\n") << input.substr(0, 80);
    }
}

TEST(CliMask, BadArgumentsAreAUsageError) {
    const qm::test::TempDir dir;
    const auto a = dir.write("a.txt", "a"), b = dir.write("b.txt", "b");
    // In turn: two files, an unknown option, a repeated option, and "-", which is not accepted as
    // a name for standard input. Both files exist, so the first refusal is about their number, not
    // about reading them.
    for (const auto& args : {std::vector<std::string>{"mask", a.string(), b.string()},
                             std::vector<std::string>{"mask", "--yaml"},
                             std::vector<std::string>{"mask", "--json", "--json"},
                             std::vector<std::string>{"mask", "-"}}) {
        const auto result = run_cli(args);
        EXPECT_EQ(result.exit_code, 2) << args.back();
        EXPECT_EQ(result.err, kUsageLine) << args.back();
        EXPECT_TRUE(result.out.empty());
    }
}

TEST(CliMask, InvalidUtf8IsAnError) {
    const qm::test::TempDir dir;
    // The reported offset counts from zero: 氏名： takes 9 bytes and "caf" 3, so the bad byte is at
    // 12. 0xE9 opens a three-byte sequence, but a line feed follows it.
    const auto path = dir.write("latin1.txt", "氏名：caf\xE9\n");
    const auto from_file = run_cli({"mask", path.string()});
    EXPECT_EQ(from_file.exit_code, 1);
    EXPECT_TRUE(from_file.out.empty());
    EXPECT_NE(from_file.err.find("は正しいUTF-8ではありません（先頭から12バイト目に不正なバイト）"),
              std::string::npos)
        << from_file.err;

    // Without a path the message names 標準入力 instead, and even with --json no opening part of the
    // document may appear.
    const auto from_stdin = run_cli({"mask", "--json"}, "\xFF\xFE");
    EXPECT_EQ(from_stdin.exit_code, 1);
    EXPECT_TRUE(from_stdin.out.empty());
    EXPECT_NE(from_stdin.err.find("標準入力 は正しいUTF-8ではありません"), std::string::npos)
        << from_stdin.err;
}

TEST(CliMask, UnreadableFileIsAnError) {
    const qm::test::TempDir dir;
    // The directory covers a path that exists but cannot be read as a file; it must give the same
    // message as a missing one.
    for (const auto& path : {dir.path() / "missing.txt", dir.path()}) {
        const auto result = run_cli({"mask", path.string()});
        EXPECT_EQ(result.exit_code, 1) << path;
        EXPECT_TRUE(result.out.empty());
        EXPECT_NE(result.err.find("ファイルを読み込めません"), std::string::npos) << result.err;
    }
}

} // namespace
