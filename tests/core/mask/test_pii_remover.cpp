// The masker's rules, table by table: input, masked text and log of clean_text.
#include <gtest/gtest.h>

#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "base/parallel.h"
#include "base/unicode.h"
#include "mask/pii_remover.h"
#include "mask/regex_engine.h"
#include "mask/rule_patterns.h"
#include "tools/adversarial_masker_inputs.h"

namespace {

using qm::LogEntry;
using qm::PIIRemover;
using qm::ReplacementLog;

struct MaskCase {
    std::string input;
    std::string masked;
    ReplacementLog log;
};

// Rows whose text no rule touches.
MaskCase unchanged(std::string input) {
    std::string masked = input;
    return {std::move(input), std::move(masked), {}};
}

// The input as the tables write it: ↵ for a line feed, other control characters in hex.
void PrintTo(const MaskCase& c, std::ostream* os) {
    *os << '"';
    for (char ch : c.input) {
        if (ch == '\n')
            *os << "↵";
        else if (static_cast<unsigned char>(ch) < 0x20)
            *os << "\\x" << std::hex << static_cast<int>(ch) << std::dec;
        else
            *os << ch;
    }
    *os << '"';
}

} // namespace

namespace qm {
void PrintTo(const LogEntry& e, std::ostream* os) {
    *os << "(" << e.category << ") \"" << e.text << '"';
}
void PrintTo(const LogEntryView& e, std::ostream* os) {
    *os << "(" << e.category << ") \"" << e.text << '"';
}
} // namespace qm

namespace {

class CleanTextTable : public testing::TestWithParam<MaskCase> {};

TEST_P(CleanTextTable, MasksAndLogs) {
    const MaskCase& c = GetParam();
    PIIRemover remover;
    const auto [masked, log] = remover.clean_text(c.input);
    EXPECT_EQ(masked, c.masked);
    EXPECT_EQ(log, c.log);
    EXPECT_EQ(remover.replacement_log, c.log);
}

const std::vector<MaskCase> kNames = {
    {"患者氏名：田中 太郎", "患者氏名：[氏名]", {{"氏名", "田中 太郎"}}},
    {"氏名：田中太郎\n男性 45歳", "氏名：[氏名] 45歳", {{"氏名", "田中太郎\n男性"}}},
    {"氏名：田中太郎\n診断名：うつ病", "氏名：[氏名]\n診断名：うつ病", {{"氏名", "田中太郎"}}},
    {"氏名 田中太郎 様", "氏名 [氏名]", {{"氏名", "田中太郎 様"}}},
    {"氏名：田中太郎様", "氏名：[氏名]", {{"氏名", "田中太郎様"}}},
    {"氏名：田中太郎/男性", "氏名：[氏名]/男性", {{"氏名", "田中太郎"}}},
    unchanged("氏名：田中太郎（45歳）"),
    unchanged("患者氏名：山田花子さん"),
    unchanged("氏名：佐々木太郎"),
    unchanged("患者氏名：母袋 一郎"),
    unchanged("氏名：統合失調症"),
    {"医師氏名：鈴木一郎", "医師氏名：[氏名]", {{"氏名", "鈴木一郎"}}},
    {"5田中 太郎", "5[氏名]", {{"氏名", "田中 太郎"}}},
    {"氏名：氏名\n", "[氏名]：[氏名]\n", {{"氏名", "氏名"}}},
};
INSTANTIATE_TEST_SUITE_P(Names, CleanTextTable, testing::ValuesIn(kNames));

const std::vector<MaskCase> kDates = {
    {"生年月日：1975年3月9日", "生年月日：[生年月日]", {{"生年月日", "生年月日：1975年3月9日"}}},
    {"生年月日\n1975年3月9日\n",
     "生年月日：[生年月日]\n",
     {{"生年月日", "生年月日\n1975年3月9日"}}},
    {"生年月日：1975年3月9日(49歳)",
     "生年月日：[生年月日]歳)",
     {{"生年月日", "生年月日：1975年3月9日(49"}}},
    {"生年月日：１９７５年３月９日",
     "生年月日：[生年月日]",
     {{"生年月日", "生年月日：１９７５年３月９日"}}},
    unchanged("生年月日：1975年 3月 9日"),
    unchanged("生年月日：平成5年3月9日"),
    {"1975年3月9日", "[生年月日]", {{"生年月日", "1975年3月9日"}}},
    {"2020年4月1日初診、2021/3/15再診",
     "[生年月日]初診、[生年月日]再診",
     {{"生年月日", "2020年4月1日"}, {"生年月日", "2021/3/15"}}},
    unchanged("2020年4月頃より幻聴"),
    unchanged("2035/1/1"),
    unchanged("1899/1/1"),
    {"2029.12.31", "[生年月日]", {{"生年月日", "2029.12.31"}}},
    unchanged("１９７５年３月９日"),
    {"2020-04-01", "[生年月日]", {{"生年月日", "2020-04-01"}}},
    {"1975(S50)/3/9", "[生年月日]", {{"生年月日", "1975(S50)/3/9"}}},
    {"S50.3.9", "[生年月日]", {{"生年月日", "S50.3.9"}}},
    {"R2/4/1", "[生年月日]", {{"生年月日", "R2/4/1"}}},
    {"昭和50年3月9日", "[生年月日]", {{"生年月日", "昭和50年3月9日"}}},
    {"令和2年4月1日", "[生年月日]", {{"生年月日", "令和2年4月1日"}}},
    {"平5年3月9日", "[生年月日]", {{"生年月日", "平5年3月9日"}}},
    unchanged("平成5年3月9日"),
    unchanged("大正10年1月1日"),
    {"T1.5/2.5", "[生年月日].5", {{"生年月日", "T1.5/2"}}},
};
INSTANTIATE_TEST_SUITE_P(BirthdatesAndDates, CleanTextTable, testing::ValuesIn(kDates));

const std::vector<MaskCase> kPhones = {
    {"03-1234-5678", "[電話番号]", {{"電話番号", "03-1234-5678"}}},
    {"045-123-4567", "[電話番号]", {{"電話番号", "045-123-4567"}}},
    {"(03)1234-5678", "[電話番号]", {{"電話番号", "(03)1234-5678"}}},
    {"(045) 123-4567", "[電話番号]", {{"電話番号", "(045) 123-4567"}}},
    {"090-1234-5678", "[郵便番号]-5678", {{"郵便番号", "090-1234"}}},
    {"電話 09012345678", "電話 [電話番号]", {{"電話番号", "09012345678"}}},
    {"Tel:0312345678", "Tel:[電話番号]", {{"電話番号", "0312345678"}}},
    {"電話09012345678", "電話[郵便番号]5678", {{"郵便番号", "0901234"}}},
    unchanged("0466-12-3456"),
    unchanged("0120-123-456"),
    unchanged("０３－１２３４－５６７８"), // full-width digits and hyphens
};
INSTANTIATE_TEST_SUITE_P(TelephoneNumbers, CleanTextTable, testing::ValuesIn(kPhones));

const std::vector<MaskCase> kAddresses = {
    {"〒123-4567", "[郵便番号]", {{"郵便番号", "〒123-4567"}}},
    {"1234567", "[郵便番号]", {{"郵便番号", "1234567"}}},
    {"１２３４５６７", "[郵便番号]", {{"郵便番号", "１２３４５６７"}}},
    {"12345678", "[郵便番号]8", {{"郵便番号", "1234567"}}},
    unchanged("〒１２３－４５６７"),
    {"住所：東京都渋谷区神南1-2-3", "住所：[住所]", {{"住所", "住所：東京都渋谷区神南1-2-3"}}},
    {"住所\n東京都渋谷区神南1-2-3\n", "住所：[住所]\n", {{"住所", "住所\n東京都渋谷区神南1-2-3"}}},
    {"現住所：大阪府大阪市北区梅田1-1",
     "現住所：[住所]",
     {{"住所", "住所：大阪府大阪市北区梅田1-1"}}},
    {"住所：〒150-0041 東京都渋谷区神南1-2-3",
     "住所：[郵便番号] [住所]",
     {{"郵便番号", "〒150-0041"}, {"住所", "東京都渋谷区神南1-2-3"}}},
    {"住所：", "住所：[住所]", {{"住所", "住所："}}},
    {"住所不定のため入院", "住所：[住所]", {{"住所", "住所不定のため入院"}}},
    {"東京都新宿区西新宿2-8-1", "[住所]", {{"住所", "東京都新宿区西新宿2-8-1"}}},
    {"京都市左京区", "[住所]", {{"住所", "京都市左京区"}}},
    {"川口市本町4-1-1", "[住所]", {{"住所", "川口市本町4-1-1"}}},
    unchanged("大阪府大阪市"),
    unchanged("北区赤羽1-1"),
    {"高血圧症の治療を市内の病院で継続", "[住所]", {{"住所", "高血圧症の治療を市内の病院で継続"}}},
    {"本人は市役所に勤務している。", "[住所]。", {{"住所", "本人は市役所に勤務している"}}},
    {"[住所]", "[住所：[住所]", {{"住所", "住所]"}}}, // a token of an earlier masking
};
INSTANTIATE_TEST_SUITE_P(PostalCodesAndAddresses, CleanTextTable, testing::ValuesIn(kAddresses));

const std::vector<MaskCase> kIds = {
    {"患者ID: 12345", "[ID]", {{"ID", "患者ID: 12345"}}},
    {"カルテ番号：A-123 外来", "[ID] 外来", {{"ID", "カルテ番号：A-123"}}},
    {"ID: AB-123", "[ID]", {{"ID", "ID: AB-123"}}},
    {"診察券番号：123456", "[ID]：123456", {{"ID", "診察券番号"}}},
    {"患者番号：12345678", "患者番号：[郵便番号]8", {{"郵便番号", "1234567"}}},
    {"患者番号 1234", "[ID]", {{"ID", "患者番号 1234"}}},
    {"診察券を忘れたため再発行", "[ID]", {{"ID", "診察券を忘れたため再発行"}}},
    {"IDDM の既往", "[ID] の既往", {{"ID", "IDDM"}}},
    {"AIDS", "A[ID]", {{"ID", "IDS"}}},
    {"COVID-19", "COV[ID]", {{"ID", "ID-19"}}},
};
INSTANTIATE_TEST_SUITE_P(PatientAndChartNumbers, CleanTextTable, testing::ValuesIn(kIds));

const std::vector<MaskCase> kFileNames = {
    {"123456_田中太郎_紹介状.pdf",
     "[患者番号][氏名]_紹介状.pdf",
     {{"患者番号", "123456_"}, {"氏名", "田中太郎"}}},
    {"1234567_田中太郎_紹介状.pdf",
     "[郵便番号]_[氏名]_紹介状.pdf",
     {{"郵便番号", "1234567"}, {"氏名", "田中太郎"}}},
    {"12345678_田中太郎_紹介状.pdf",
     "[郵便番号]8_[氏名]_紹介状.pdf",
     {{"郵便番号", "1234567"}, {"氏名", "田中太郎"}}},
    {"20240401_紹介状_田中太郎.pdf",
     "[郵便番号]1_[氏名]_田中太郎.pdf",
     {{"郵便番号", "2024040"}, {"氏名", "紹介状"}}},
    unchanged("田中太郎_紹介状.pdf"),
    unchanged("紹介状_田中太郎.pdf"),
    {"_ヤマダ タロウ_", "_[氏名]_", {{"氏名", "ヤマダ タロウ"}}},
    unchanged("_不安障害_"),
};
INSTANTIATE_TEST_SUITE_P(FileNames, CleanTextTable, testing::ValuesIn(kFileNames));

const std::vector<MaskCase> kOtherTexts = {
    unchanged(""),
    unchanged("リスペリドン3mg/日"),
    unchanged("BP 120/80mmHg"),
};
INSTANTIATE_TEST_SUITE_P(OtherTexts, CleanTextTable, testing::ValuesIn(kOtherTexts));

// The character classes where PCRE2's own would differ from the rules' (white space), and the
// exact ranges and word characters the rules rely on.
const std::vector<MaskCase> kCharacterClasses = {
    // U+001C..U+001F and U+0085 are white space, U+180E is not.
    {"氏名\x1C田中太郎", "氏名\x1C[氏名]", {{"氏名", "田中太郎"}}},
    {"氏名\x1F田中 太郎", "氏名\x1F[氏名]", {{"氏名", "田中 太郎"}}},
    {"氏名\u0085田中太郎", "氏名\u0085[氏名]", {{"氏名", "田中太郎"}}},
    {"氏名：田中太郎\u3000様", "氏名：[氏名]", {{"氏名", "田中太郎\u3000様"}}},
    unchanged("氏名\u180E田中太郎"),
    // Circled numbers are word characters; the full-width colon is not.
    {"ID①②", "[ID]", {{"ID", "ID①②"}}},
    {"ID：Ａ１", "[ID]", {{"ID", "ID：Ａ１"}}},
    // Combining marks and connector punctuation other than "_" are not word characters.
    {"IDa\u0301", "[ID]\u0301", {{"ID", "IDa"}}},
    unchanged("ID\uFF3F1"),
    unchanged("ID\u203F1"),
    // \b sits between a word character and anything else.
    {"電話\u0301"
     "0312345678",
     "電話\u0301[電話番号]",
     {{"電話番号", "0312345678"}}},
    {"_0312345678", "_[郵便番号]678", {{"郵便番号", "0312345"}}},
    // ヵ and 〇 lie outside the name class; ヴ and ー inside.
    unchanged("氏名：ヵタ"),
    unchanged("氏名：〇〇"),
    {"氏名：ヴォー", "氏名：[氏名]", {{"氏名", "ヴォー"}}},
    // 0-9 in the tail of an address is ASCII only.
    {"東京都港区芝５", "[住所]５", {{"住所", "東京都港区芝"}}},
    // \d takes other scripts' decimal digits too.
    {"٠١٢٣٤٥٦", "[郵便番号]", {{"郵便番号", "٠١٢٣٤٥٦"}}},
    // One digit beyond ASCII anywhere in the text: the ASCII forms are still found beside it.
    {"１２３４５６７ 1975年3月9日",
     "[郵便番号] [生年月日]",
     {{"生年月日", "1975年3月9日"}, {"郵便番号", "１２３４５６７"}}},
    {"1975年3月9日\n٣", "[生年月日]\n٣", {{"生年月日", "1975年3月9日"}}},
};
INSTANTIATE_TEST_SUITE_P(CharacterClasses, CleanTextTable, testing::ValuesIn(kCharacterClasses));

// ---------------------------------------------------------------------------------------------
// Log and report

TEST(PIIRemover, StartsWithAnEmptyLogAndTheNoFindingsReport) {
    PIIRemover remover;
    EXPECT_TRUE(remover.replacement_log.empty());
    EXPECT_EQ(remover.get_summary_report(), "個人情報は検出されませんでした。");
}

TEST(PIIRemover, EarlierLogIsNotChangedByALaterCall) {
    PIIRemover remover;
    const ReplacementLog first = remover.clean_text("電話 03-1234-5678").second;
    const auto [masked, second] = remover.clean_text("氏名：田中太郎");
    EXPECT_EQ(first, (ReplacementLog{{"電話番号", "03-1234-5678"}}));
    EXPECT_EQ(second, (ReplacementLog{{"氏名", "田中太郎"}}));
    EXPECT_EQ(remover.replacement_log, second);
    EXPECT_EQ(remover.get_summary_report(), "=== 削除した個人情報 ===\n\n氏名: 1件\n  1. 田中太郎");

    remover.clean_text("所見なし");
    EXPECT_EQ(first.size(), 1u);
    EXPECT_EQ(second.size(), 1u);
    EXPECT_EQ(remover.get_summary_report(), "個人情報は検出されませんでした。");
}

TEST(ReplacementLog, MergedTakesTheRunsInOrderWithTheirOwnCategories) {
    // Categories in a different order in each log; one log is shared with a copy, one is empty.
    const ReplacementLog a{{"電話番号", "03-1111-1111"}, {"氏名", "田中"}, {"氏名", "山田"}};
    const ReplacementLog b{{"氏名", "佐藤"}, {"住所", "東京都港区"}, {"電話番号", "090"}};
    const ReplacementLog a_copy = a;
    ReplacementLog merged = ReplacementLog::merged(
        {a_copy, b, ReplacementLog()}, {{0, 0, 1}, {2, 0, 0}, {1, 2, 3}, {0, 1, 3}, {1, 0, 2}});
    EXPECT_EQ(merged, (ReplacementLog{{"電話番号", "03-1111-1111"},
                                      {"電話番号", "090"},
                                      {"氏名", "田中"},
                                      {"氏名", "山田"},
                                      {"氏名", "佐藤"},
                                      {"住所", "東京都港区"}}));
    EXPECT_EQ(a_copy, a); // the shared log is left as it was
    // The merged log goes on growing like any other.
    merged.add("ID", "A-1");
    EXPECT_EQ(merged.back(), (LogEntry{"ID", "A-1"}));
    EXPECT_EQ(merged.size(), 7u);
    EXPECT_TRUE(ReplacementLog::merged({ReplacementLog()}, {{0, 0, 0}}).empty());
}

TEST(ReplacementLog, TallyCountsEachCategoryInTheOrderOfItsFirstEntry) {
    // A merged log numbers its categories apart from the logs it was made of.
    const ReplacementLog a{{"住所", "東京都港区"}, {"氏名", "田中"}};
    const ReplacementLog b{{"氏名", "佐藤"}, {"電話番号", "090"}, {"氏名", "山田"}};
    const ReplacementLog merged = ReplacementLog::merged({a, b}, {{1, 0, 2}, {0, 0, 2}, {1, 2, 3}});
    // 佐藤 090 東京都港区 田中 山田
    const std::vector<ReplacementLog::Tally> tallies = merged.tally(2);
    ASSERT_EQ(tallies.size(), 3u);
    EXPECT_EQ(tallies[0].category, "氏名");
    EXPECT_EQ(tallies[0].count, 3u);
    EXPECT_EQ(tallies[0].first, (std::vector<std::size_t>{0, 3}));
    EXPECT_EQ(tallies[1].category, "電話番号");
    EXPECT_EQ(tallies[1].count, 1u);
    EXPECT_EQ(tallies[1].first, (std::vector<std::size_t>{1}));
    EXPECT_EQ(tallies[2].category, "住所");
    EXPECT_EQ(tallies[2].first, (std::vector<std::size_t>{2}));
    EXPECT_TRUE(merged.tally(0)[0].first.empty());
    EXPECT_TRUE(ReplacementLog().tally(3).empty());
}

TEST(PIIRemover, PassesAppendToTheLogWithoutStartingANewOne) {
    PIIRemover remover;
    EXPECT_EQ(remover.remove_phone_numbers("03-1234-5678"), "[電話番号]");
    EXPECT_EQ(remover.remove_names("氏名：田中太郎"), "氏名：[氏名]");
    EXPECT_EQ(remover.replacement_log,
              (ReplacementLog{{"電話番号", "03-1234-5678"}, {"氏名", "田中太郎"}}));
}

TEST(PIIRemover, ReportOfThirteenLines) {
    PIIRemover remover;
    remover.replacement_log = {{"生年月日", "A"}, {"生年月日", "B"}, {"生年月日", "C"},
                               {"生年月日", "D"}, {"生年月日", "E"}, {"電話番号", "F"},
                               {"氏名", "G"}};
    EXPECT_EQ(remover.get_summary_report(), "=== 削除した個人情報 ===\n"
                                            "\n"
                                            "生年月日: 5件\n"
                                            "  1. A\n"
                                            "  2. B\n"
                                            "  3. C\n"
                                            "  ... 他 2件\n"
                                            "\n"
                                            "電話番号: 1件\n"
                                            "  1. F\n"
                                            "\n"
                                            "氏名: 1件\n"
                                            "  1. G");
}

TEST(PIIRemover, ReportGroupsByFirstAppearanceAndCountsTheRest) {
    PIIRemover remover;
    remover.replacement_log = {{"住所", "a"}, {"ID", "x"},   {"住所", "b"}, {"住所", "c"},
                               {"ID", "x"},   {"住所", "a"}, {"ID", "y"}};
    EXPECT_EQ(remover.get_summary_report(), "=== 削除した個人情報 ===\n"
                                            "\n"
                                            "住所: 4件\n"
                                            "  1. a\n"
                                            "  2. b\n"
                                            "  3. c\n"
                                            "  ... 他 1件\n"
                                            "\n"
                                            "ID: 3件\n"
                                            "  1. x\n"
                                            "  2. x\n"
                                            "  3. y");
}

TEST(PIIRemover, ReportKeepsLineFeedsOfLoggedTexts) {
    PIIRemover remover;
    remover.clean_text("氏名：田中太郎\n男性 45歳");
    EXPECT_EQ(remover.get_summary_report(),
              "=== 削除した個人情報 ===\n\n氏名: 1件\n  1. 田中太郎\n男性");
}

// ---------------------------------------------------------------------------------------------
// Input the callers should not send, and the engine's limits

TEST(PIIRemover, RepairsIllFormedUtf8AndStillMasks) {
    PIIRemover remover;
    const auto [masked, log] = remover.clean_text("\xFF氏名：田中太郎 \xE7\x94 03-1234-5678\x80");
    EXPECT_EQ(masked, "\uFFFD氏名：[氏名] \uFFFD\uFFFD [電話番号]\uFFFD");
    EXPECT_EQ(log, (ReplacementLog{{"電話番号", "03-1234-5678"}, {"氏名", "田中太郎"}}));
}

TEST(PIIRemover, SearchOverItsLimitMasksTheRestOfTheText) {
    // A limit of one unit cannot finish any search that has to try more than one position.
    PIIRemover remover(1);
    const std::string input = "紹介状\n氏名：田中太郎\n電話 03-1234-5678\n";
    const auto [masked, log] = remover.clean_text(input);
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.front(), (LogEntry{"生年月日", input}));
    EXPECT_EQ(masked.find("田中"), std::string::npos);
    EXPECT_EQ(masked.find("1234"), std::string::npos);
    EXPECT_EQ(masked.find("紹介状"), std::string::npos);
}

TEST(PIIRemover, DefaultLimitsCoverLongLines) {
    // One line of 3 MB behind a label: the address rule takes it whole.
    std::string line;
    for (int i = 0; i < 100'000; ++i)
        line += "とてもながいぎょう";
    PIIRemover remover;
    const auto [masked, log] = remover.clean_text("住所：" + line + "\n次の行");
    EXPECT_EQ(masked, "住所：[住所]\n次の行");
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].text, "住所：" + line);
}

// ---------------------------------------------------------------------------------------------
// Inputs built to make the rules backtrack: each must finish with the rules' own result.

std::string repeat(std::string_view unit, std::size_t bytes) {
    std::string text;
    while (text.size() < bytes)
        text += unit;
    return text;
}

constexpr std::size_t kMegabyte = 1u << 20;

std::string adversarial(std::string_view name) {
    return qm::tools::adversarial_input(name).build(kMegabyte);
}

// Runs the rules backtrack over without finding anything: the text stays as it is.
class AdversarialUnchanged : public testing::TestWithParam<const char*> {};

TEST_P(AdversarialUnchanged, Stays) {
    const std::string input = adversarial(GetParam());
    PIIRemover remover;
    const auto [masked, log] = remover.clean_text(input);
    EXPECT_EQ(masked, input);
    EXPECT_TRUE(log.empty());
}

INSTANTIATE_TEST_SUITE_P(Inputs, AdversarialUnchanged,
                         testing::Values("PrefectureCharacters", "PrefectureRunEndingInCity",
                                         "KanjiWithoutMunicipality", "WhiteSpaceAfterLabels"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param);
                         });

TEST(PIIRemoverAdversarial, LongRunWithACityIsOneAddress) {
    const std::string input = adversarial("PrefectureRunWithACity");
    PIIRemover remover;
    const auto [masked, log] = remover.clean_text(input);
    EXPECT_EQ(masked, "[住所]");
    EXPECT_EQ(log, (ReplacementLog{{"住所", input}}));
}

TEST(PIIRemoverAdversarial, RunOfDigitsLosesEverySevenDigits) {
    const std::string input = adversarial("Digits");
    PIIRemover remover;
    const auto [masked, log] = remover.clean_text(input);
    const std::size_t codes = input.size() / 7;
    EXPECT_EQ(masked, repeat("[郵便番号]", codes * std::string("[郵便番号]").size()) +
                          input.substr(codes * 7));
    ASSERT_EQ(log.size(), codes);
    EXPECT_EQ(log.front(), (LogEntry{"郵便番号", "0123456"}));
    EXPECT_EQ(log.back(), (LogEntry{"郵便番号", input.substr((codes - 1) * 7, 7)}));
}

TEST(PIIRemoverAdversarial, RunOfUnderscoresAndDigitsLosesOnlyTheLeadingNumber) {
    // Only the first number begins at a word boundary: the underscore before the others is a
    // word character.
    const std::string input = adversarial("UnderscoresAndDigits");
    PIIRemover remover;
    const auto [masked, log] = remover.clean_text(input);
    EXPECT_EQ(masked, "[患者番号]" + input.substr(5));
    EXPECT_EQ(log, (ReplacementLog{{"患者番号", "1234_"}}));
}

// ---------------------------------------------------------------------------------------------
// What the faster searches rely on

// The digit-led rules let the engine skip U+3000..U+9FFF without trying a match there.
TEST(PIIRemoverEngine, NoDecimalDigitBetweenU3000AndU9FFF) {
    std::string block;
    for (char32_t c = 0x3000; c <= 0x9FFF; ++c)
        qm::append_utf8(block, c);
    const qm::Regex digit(R"(\d)");
    qm::RegexMatch match;
    EXPECT_EQ(digit.search(block, 0, match, qm::MatchLimits()), qm::SearchStatus::not_found);
    // The same class does find the full-width and other-script digits.
    EXPECT_EQ(digit.search("１", 0, match, qm::MatchLimits()), qm::SearchStatus::found);
    EXPECT_EQ(digit.search("٣", 0, match, qm::MatchLimits()), qm::SearchStatus::found);
}

// Which set of patterns a text takes is decided by one search of the whole text in parts: a
// decimal digit outside ASCII is found wherever it lies, across a part's border too, and nothing
// else counts as one.
TEST(PIIRemoverEngine, OtherDigitsAreFoundAnywhereInALongText) {
    // ASCII after the first line, so that a digit can be put anywhere, across 1 MiB too.
    const std::string filler =
        "経過は良好である。\n" + repeat("ID 12345 ok\n", std::size_t{3} << 20);
    qm::WorkerPool pool(4);
    EXPECT_FALSE(qm::masking::holds_other_digits(filler + "①Ⅻ", pool)); // numbers, not digits
    for (const std::size_t at : {std::size_t{0}, (std::size_t{1} << 20) - 1, std::size_t{1} << 20,
                                 (std::size_t{2} << 20) + 5, filler.size()}) {
        for (const std::string_view digit : {"١", "３"}) {
            std::string text = filler;
            text.insert(at, digit);
            EXPECT_TRUE(qm::masking::holds_other_digits(text, pool)) << at << " " << digit;
        }
    }
}

// The prefecture-address rule is searched run by run; on random texts over the characters that
// matter it must give exactly what the plain pattern gives.
TEST(PIIRemoverEngine, PrefectureSearchEqualsThePlainPattern) {
    const qm::Regex plain(
        R"([東京大阪京都北海道青森岩手宮城秋田山形福島茨城栃木群馬埼玉千葉神奈川新潟富山石川福井山梨長野岐阜静岡愛知三重滋賀兵庫奈良和歌山鳥取島根岡山広島山口徳島香川愛媛高知福岡佐賀長崎熊本大分宮崎鹿児島沖縄][都道府県]{0,1}[一-龯ぁ-んァ-ヴー]+[市区町村郡]{1}[一-龯ぁ-んァ-ヴー0-9\-ー]+)");
    const std::vector<std::string> alphabet = {"東", "京", "都", "府", "大", "阪", "市", "区",
                                               "町", "村", "郡", "本", "赤", "あ", "ア", "ー",
                                               "々", "ヵ", "1",  "-",  " ",  "。", "x",  "〒"};
    std::mt19937 random(20240401);
    qm::MatchLimits limits;
    qm::RegexMatch match;
    int texts_with_addresses = 0;
    for (int round = 0; round < 20000; ++round) {
        std::string text;
        const int length = 1 + static_cast<int>(random() % 24);
        bool last_was_digit = false;
        for (int i = 0; i < length; ++i) {
            std::string c = alphabet[random() % alphabet.size()];
            if (c == "1" && last_was_digit)
                c = "-"; // never two digits in a row, so the postal-code rule stays out
            last_was_digit = c == "1";
            text += c;
        }
        std::string expected;
        ReplacementLog expected_log;
        std::size_t pos = 0;
        while (plain.search(text, pos, match, limits) == qm::SearchStatus::found) {
            const qm::ByteSpan span = match.span();
            expected += text.substr(pos, span.begin - pos) + "[住所]";
            expected_log.add("住所", text.substr(span.begin, span.size()));
            pos = span.end;
        }
        expected += text.substr(pos);
        texts_with_addresses += !expected_log.empty();

        PIIRemover remover;
        ASSERT_EQ(remover.remove_addresses(text), expected) << text;
        ASSERT_EQ(remover.replacement_log, expected_log) << text;
    }
    EXPECT_GT(texts_with_addresses, 2000); // the texts do exercise the rule
}

} // namespace
