// The suspect detector on the real MeCab dictionary: short masked texts and the suspects they
// must give, the exclusions, long and concurrent use, and where the dictionary is found.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "base/errors.h"
#include "base/unicode.h"
#include "mask/pii_remover.h"
#include "review/morphology.h"
#include "review/suspect_detector.h"
#include "test_support.h"

namespace qm {
void PrintTo(const Suspect& s, std::ostream* os) {
    *os << "{" << s.start << ", " << s.length << ", " << suspect_kind_id(s.kind) << ", \"" << s.text
        << "\"}";
}
} // namespace qm

namespace {

namespace fs = std::filesystem;
using qm::Suspect;
using qm::SuspectDetector;
using qm::SuspectKind;

constexpr SuspectKind kName = SuspectKind::Name;
constexpr SuspectKind kOrganization = SuspectKind::Organization;
constexpr SuspectKind kPlace = SuspectKind::Place;
constexpr SuspectKind kNumber = SuspectKind::Number;
constexpr SuspectKind kContact = SuspectKind::Contact;
constexpr SuspectKind kDate = SuspectKind::Date;
constexpr SuspectKind kAge = SuspectKind::Age;

// The system's UTF-8 IPA dictionary (installed with the build dependencies).
const fs::path kSystemDictionary = "/var/lib/mecab/dic/ipadic-utf8";

const SuspectDetector& detector() {
    static const SuspectDetector instance;
    return instance;
}

struct SuspectCase {
    std::string text;
    std::vector<Suspect> suspects;
};

void PrintTo(const SuspectCase& c, std::ostream* os) {
    *os << '"' << c.text << '"';
}

class SuspectTable : public testing::TestWithParam<SuspectCase> {};

TEST_P(SuspectTable, FindsTheSuspectsInTextOrder) {
    EXPECT_EQ(detector().find_suspects(GetParam().text), GetParam().suspects);
}

const SuspectCase kNames[] = {
    // Family and given name joined across a blank or an ideographic space; the shipped
    // sample's emergency contact.
    {"緊急連絡先（妻）：山本 美咲　電話 [電話番号]", {{9, 5, kName, "山本 美咲"}}},
    {"担当看護師 西村　美穂、病棟にて対応。", {{6, 5, kName, "西村　美穂"}}},
    {"担当看護師 松本陽子", {{6, 4, kName, "松本陽子"}}},
    // The honorific makes the name but is not part of it.
    {"主治医の佐藤先生より紹介。", {{4, 2, kName, "佐藤"}}},
    {"付き添いの高橋さん", {{5, 2, kName, "高橋"}}},
    // A word for a person after a name leaves it a name.
    {"青木医師に御礼申し上げます。", {{0, 2, kName, "青木"}}},
    {"キーパーソンは長女のさくらさんである。", {{10, 3, kName, "さくら"}}},
    // A reading after its label.
    {"フリガナ ヤマダ タロウ", {{5, 7, kName, "ヤマダ タロウ"}}},
    // A name of two kanji the analyser split into a name kanji and a common one, standing
    // apart from other kanji; 様 after a name before a kana is an honorific.
    {"穆左は嫡子の規久に任せた。", {{0, 2, kName, "穆左"}, {6, 2, kName, "規久"}}},
    {"テリー伊藤・壇蜜・階猛が出演。",
     {{0, 5, kName, "テリー伊藤"}, {6, 2, kName, "壇蜜"}, {9, 2, kName, "階猛"}}},
    {"ミナミ様は来院。", {{0, 3, kName, "ミナミ"}}},
    // A name split by a tab stays one suspect.
    {"山本\t美咲", {{0, 5, kName, "山本\t美咲"}}},
};
INSTANTIATE_TEST_SUITE_P(Names, SuspectTable, testing::ValuesIn(kNames));

const SuspectCase kNotNames[] = {
    // Words of the masker's medical-terms list, the drug names among them, and eponyms.
    {"パーキンソン病とうつ病で通院中。", {}},
    {"リスペリドン\nオランザピン\nミルタザピン 15mg 1日1回 就寝前", {}},
    {"橋本病の既往がある。", {}},
    {"鑑別としてレビー小体型認知症やウィルソン病が挙げられる。", {}},
    {"ハミルトンうつ病評価尺度、長谷川式スケール、クレペリン検査", {}},
    // Names inside longer katakana words (a hypnotic's brand name), a ministry.
    {"マイスリー 5mg 就寝前。厚生労働省の通知。", {}},
    {"患者の母と父が同席した。医師と看護師と薬剤師。", {}},
    // Words for family and helpers before an honorific.
    {"だんなさんとおばあちゃん、ケアマネさんとヘルパーさん、あかちゃん、看護師さん", {}},
    // Drug names the analyser does not know are no organisations either.
    {"ドネペジル\nブレクスピプラゾール", {}},
    // The masking's tokens are never suspects.
    {"[氏名]様の[住所]、[生年月日]、[ID]、[患者番号][氏名]_紹介状", {}},
    {"", {}},
};
INSTANTIATE_TEST_SUITE_P(Exclusions, SuspectTable, testing::ValuesIn(kNotNames));

// Published clinical prose: pieces of compounds the analyser cuts out, abbreviations and values
// with their units are no suspects; the names and facilities around them still are.
const SuspectCase kClinicalProse[] = {
    // One kanji of a compound taken for a name: 著明 -> 明, 陳旧性 -> 陳, 汎発性 -> 汎, 伸側 -> 伸.
    {"著明な黄疸を認めた。肺尖部には陳旧性炎症性変化。汎発性強皮症。上肢伸側に皮疹。", {}},
    // One kanji glued to kanji on both sides, or standing with none beside it: びまん性汎細気管支炎
    // -> 汎, まったく整で -> 整. 様 before a noun means "-like"; 当科 after 為 is no place.
    {"びまん性汎細気管支炎の急性増悪。小葉構造はまったく整で実質部に異常なし。", {}},
    {"ヘリナトロープ様紅斑（＋）。紅斑が多発してきた為当科紹介受診。", {}},
    // Anatomical fragments taken for places: 肝門部 -> 門部, 左舌区 -> 舌区, 左肺上区 -> 上区.
    {"肝門部に腫大リンパ節。左舌区に結節。左肺上区S3に病変。肺野条件のみの撮像。", {}},
    // Values with full-width units, decimals and thousands, laboratory values, cited years.
    {"ＡＬＰ　１３４１Ｕ／Ｌ，ＩｇＧ　１６４５．６ｍｇ／ｄｌ，総量１５００㎎。", {}},
    {"ＷＢＣ　４９００／μＬ。ＷＢＣ５，５００。ＬＤＨ１８０３，ＣＰＫ９４００，など。", {}},
    {"報告（２０１２）では、Hepatol. 2019)。", {}},
    // Abbreviations in Latin letters taken for organisations, a katakana fragment, this hospital.
    {"ＡＮＡ４０倍、ＡＭＡ陰性。術前出血によりプレショック状態。現在当病院内科で加療。", {}},
    // What stands next to them is still found.
    {"陳旧性変化あり。山本病院に紹介、山本 美咲様と来院。ID MR2024-78234",
     {{8, 4, kOrganization, "山本病院"},
      {16, 5, kName, "山本 美咲"},
      {29, 12, kNumber, "MR2024-78234"}}},
};
INSTANTIATE_TEST_SUITE_P(ClinicalProse, SuspectTable, testing::ValuesIn(kClinicalProse));

// Names the annotated reports hold beyond a label: a reading in brackets after the name, a
// family name alone after a role, a doctor's title.
const SuspectCase kNamesInReports[] = {
    {"氏名：山田太郎（ヤマダタロウ）", {{3, 4, kName, "山田太郎"}, {8, 6, kName, "ヤマダタロウ"}}},
    {"氏名：佐藤明子（さとうあきこ）", {{3, 4, kName, "佐藤明子"}, {8, 6, kName, "さとうあきこ"}}},
    {"氏名：高橋美咲（TAKAHASHI Misaki）",
     {{3, 4, kName, "高橋美咲"}, {8, 16, kName, "TAKAHASHI Misaki"}}},
    {"依頼医：森\n連絡先：石川（長男）", {{4, 1, kName, "森"}, {10, 2, kName, "石川"}}},
    {"救急外来のDr.石川から依頼。主治医 Dr. Sato",
     {{5, 5, kName, "Dr.石川"}, {19, 8, kName, "Dr. Sato"}}},
    // A name a line break cut, before its honorific; a name at a line's end stays whole.
    {"紹介患者：佐藤明\n子様、45歳", {{5, 5, kName, "佐藤明\n子"}}},
    {"氏名 佐藤明\n診断：肺炎", {{3, 3, kName, "佐藤明"}}},
    // Names in Latin letters without a title; headings and terms in capitals are none.
    {"担当 TAKAHASHI Misaki 看護師、Misaki Takahashi さん",
     {{3, 16, kName, "TAKAHASHI Misaki"}, {24, 16, kName, "Misaki Takahashi"}}},
    {"Referred by James Smith, MD.", {{12, 11, kName, "James Smith"}}},
    {"MRI Findings: Kaposi Sarcoma. CASE REPORT", {}},
    // A word in brackets after a name that is no reading, and a colon before a common noun.
    {"山本 美咲様（胃癌術後）。所見：肺炎", {{0, 5, kName, "山本 美咲"}}},
    // A family name the dictionary takes for a common noun, after a relative or a doctor; a
    // household after a relative is none.
    {"長男植木が来院。担当医浅見より説明。長男夫婦が来院。長女宅へ。妻の介護。",
     {{2, 2, kName, "植木"}, {11, 2, kName, "浅見"}}},
    // After a "・", and at a line's end; another relative after the "・" is none.
    {"夫・植木が来院。妻・長男が来院。キーパーソンは長男植木\n連絡済み",
     {{2, 2, kName, "植木"}, {25, 2, kName, "植木"}}},
};
INSTANTIATE_TEST_SUITE_P(NamesInReports, SuspectTable, testing::ValuesIn(kNamesInReports));

const SuspectCase kOrganizations[] = {
    // Half-width katakana read as their full-width forms, positions in the original; voiced
    // marks join their kana (ﾃﾞｲｻｰﾋﾞｽ is デイサービス, no name).
    {"前医：ﾖｺﾊﾏ総合病院にて加療。ﾃﾞｲｻｰﾋﾞｽ利用中、ｻﾄｳ ﾀﾛｳ様と来院。",
     {{3, 8, kOrganization, "ﾖｺﾊﾏ総合病院"}, {28, 7, kName, "ｻﾄｳ ﾀﾛｳ"}}},
    // A name of kanji joined by の, also before a quote; a kind of facility after の is none.
    {"「虎の門病院\" にて手術。大学の付属病院に転院。", {{1, 5, kOrganization, "虎の門病院"}}},
    {"前医：みなと総合病院にて加療された。", {{3, 7, kOrganization, "みなと総合病院"}}},
    {"紹介元：さくら台メンタルクリニック", {{4, 13, kOrganization, "さくら台メンタルクリニック"}}},
    {"前医：あおぞら薬局", {{3, 6, kOrganization, "あおぞら薬局"}}},
    {"勤務先：株式会社タナカ", {{4, 7, kOrganization, "株式会社タナカ"}}},
    {"田中内科医院に通院中", {{0, 6, kOrganization, "田中内科医院"}}},
    // After a facility label, and in 「」 after a word for a facility or ending like one.
    {"施設：国立がん研究センター東病院\n施設：虎の門病院（東京）",
     {{3, 13, kOrganization, "国立がん研究センター東病院"}, {20, 5, kOrganization, "虎の門病院"}}},
    {"介護施設「ひまわりの家」に入所。以前「みなと整形外科」を受診。",
     {{5, 6, kOrganization, "ひまわりの家"}, {19, 7, kOrganization, "みなと整形外科"}}},
    {"「外科」を受診。「ひまわり」と言った。紹介先医療機関：市立総合病院　精神科", {}},
    // Words for a kind of facility alone name none.
    {"総合病院の専門外来に紹介した。近くのクリニックと訪問看護ステーション。市立総合病院。", {}},
};
INSTANTIATE_TEST_SUITE_P(Organizations, SuspectTable, testing::ValuesIn(kOrganizations));

const SuspectCase kPlaces[] = {
    {"自宅は日吉本町4-5-6。", {{3, 9, kPlace, "日吉本町4-5-6"}}},
    {"神南一丁目2番3号に在住。", {{0, 9, kPlace, "神南一丁目2番3号"}}},
    {"横浜市港北区に転居", {{0, 6, kPlace, "横浜市港北区"}}},
    {"恵比寿在住。市内在住。", {{0, 3, kPlace, "恵比寿"}}},
    // A prefecture or a region is no finer place.
    {"東京都内の病院。関東地方。", {}},
    // The building and room the masking left after an address, but no word after it.
    {"住所：[住所] 学生寮205号\n[住所]　グランドハイツ３０２号室\n[住所]に居住",
     {{8, 7, kPlace, "学生寮205号"}, {21, 12, kPlace, "グランドハイツ３０２号室"}}},
};
INSTANTIATE_TEST_SUITE_P(Places, SuspectTable, testing::ValuesIn(kPlaces));

const SuspectCase kNumbers[] = {
    // What the postal-code rule left of a mobile number, with or without a hyphen.
    {"連絡先 [郵便番号]-6789", {{10, 5, kNumber, "-6789"}}},
    {"電話[郵便番号]5678", {{8, 4, kNumber, "5678"}}},
    {"内線 4521 まで。", {{3, 4, kNumber, "4521"}}},
    {"直通 0466-12-3456", {{3, 12, kNumber, "0466-12-3456"}}},
    {"保険証 ０３－１２３４－５６７８", {{4, 12, kNumber, "０３－１２３４－５６７８"}}},
    // Quantities, decimals, thousands and a year alone are no identifiers.
    {"WBC 8500/μL、飲水 1,000mL、2015年頃、体重 45.2kg、1日2000kcal", {}},
};
INSTANTIATE_TEST_SUITE_P(Numbers, SuspectTable, testing::ValuesIn(kNumbers));

const SuspectCase kContacts[] = {
    {"taro.yamada@example.com または https://www.example.org/access まで。",
     {{0, 23, kContact, "taro.yamada@example.com"},
      {28, 30, kContact, "https://www.example.org/access"}}},
    {"メール：info@clinic.example。", {{4, 19, kContact, "info@clinic.example"}}},
};
INSTANTIATE_TEST_SUITE_P(Contacts, SuspectTable, testing::ValuesIn(kContacts));

const SuspectCase kDatesAndAges[] = {
    {"平成5年3月9日生まれ、S53年生、昭和五十三年、R5.4.1",
     {{0, 8, kDate, "平成5年3月9日"},
      {12, 4, kDate, "S53年"},
      {18, 6, kDate, "昭和五十三年"},
      {25, 6, kDate, "R5.4.1"}}},
    // Full dates the masking leaves; a year and month is no suspect.
    {"１９７５年３月９日、1975年 3月 9日、2022年4月頃",
     {{0, 9, kDate, "１９７５年３月９日"}, {10, 11, kDate, "1975年 3月 9日"}}},
    {"92歳女性、89歳男性、90代", {{0, 3, kAge, "92歳"}, {12, 3, kAge, "90代"}}},
};
INSTANTIATE_TEST_SUITE_P(DatesAndAges, SuspectTable, testing::ValuesIn(kDatesAndAges));

// Positions count code points: characters outside the Basic Multilingual Plane are one each.
const SuspectCase kCodePoints[] = {
    {"😀連絡先：山本 美咲", {{5, 5, kName, "山本 美咲"}}},
    {"𠮷𠮷 [郵便番号]-6789 😀 92歳", {{9, 5, kNumber, "-6789"}, {17, 3, kAge, "92歳"}}},
};
INSTANTIATE_TEST_SUITE_P(CodePoints, SuspectTable, testing::ValuesIn(kCodePoints));

TEST(SuspectDetector, ShippedSampleAfterMasking) {
    const std::string letter =
        qm::test::read_bytes(fs::path(QM_SOURCE_DIR) / "samples" / "referral_letter.txt");
    qm::PIIRemover remover;
    const std::string masked = remover.clean_text(letter).first;
    std::vector<std::pair<SuspectKind, std::string>> found;
    for (const Suspect& s : detector().find_suspects(masked))
        found.emplace_back(s.kind, s.text);
    const std::vector<std::pair<SuspectKind, std::string>> expected = {
        {kOrganization, "みなと総合病院"},
        {kOrganization, "さくら台メンタルクリニック"},
        {kNumber, "-6789"},
        {kName, "山本 美咲"}};
    EXPECT_EQ(found, expected);
}

TEST(SuspectDetector, IllFormedInputIsRepairedFirst) {
    EXPECT_EQ(detector().find_suspects("\xff\xfe山本 美咲様"),
              (std::vector<Suspect>{{2, 5, kName, "山本 美咲"}}));
}

// A text long enough to be analysed in parts gives what one pass gives, at every place.
TEST(SuspectDetector, LongTextInPartsGivesTheSameSuspects) {
    const std::string line = "緊急連絡先（妻）：山本 美咲　電話 [郵便番号]-6789\n"
                             "前医：みなと総合病院にて加療。抑うつ気分と不眠が出現した。\n";
    std::string text;
    while (text.size() < 400000)
        text += line;
    const SuspectDetector one_thread({}, 1);
    const SuspectDetector four_threads({}, 4);
    const auto expected = one_thread.find_suspects(text);
    EXPECT_EQ(four_threads.find_suspects(text), expected);
    const std::size_t lines = text.size() / line.size();
    ASSERT_EQ(expected.size(), 3 * lines);
    const std::size_t line_length = qm::count_code_points(line);
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(expected[i].start, expected[i % 3].start + (i / 3) * line_length) << i;
}

// A text longer than one piece is cut after a line break of any kind; the suspects on both
// sides of the cut, right next to it, are those of the two parts analysed alone.
TEST(SuspectDetector, CutAfterEachKindOfLineBreakKeepsTheSuspects) {
    const std::string tail = "付き添いの山本 美咲様\r\n"
                             "連絡先 [郵便番号]-6789\r"
                             "平成5年3月9日\u2028"
                             "taro@example.com\u2029"
                             "前医：みなと総合病院\n"
                             "92歳";
    const std::vector<Suspect> tail_suspects = detector().find_suspects(tail);
    ASSERT_EQ(tail_suspects.size(), 6u);
    const std::string filler_line = "前医：みなと総合病院にて加療。\n";
    // The last byte of each line break of the tail.
    std::vector<std::size_t> breaks;
    for (std::size_t i = 0; i < tail.size(); ++i)
        if (tail[i] == '\n' || tail[i] == '\r' ||
            (i >= 2 && tail.compare(i - 2, 3, "\u2028") == 0) ||
            (i >= 2 && tail.compare(i - 2, 3, "\u2029") == 0))
            breaks.push_back(i);
    ASSERT_EQ(breaks.size(), 6u); // CR LF counts twice: a cut may fall between the two
    // One piece's length from the start falls on the break, or three bytes before it (within
    // the line, at the middle of a character for the LF after a CR); the cut is made after
    // the first break from there on (a break of three bytes is found at its first byte).
    for (const std::size_t at : breaks)
        for (const std::size_t before : {0, 3}) {
            SCOPED_TRACE("after byte " + std::to_string(at) + " of the tail, looked for " +
                         std::to_string(before) + " bytes before it");
            const std::size_t first_byte = tail[at] == '\n' || tail[at] == '\r' ? at : at - 2;
            const std::size_t head_size = SuspectDetector::kPieceBytes - (first_byte - before);
            std::string head;
            while (head.size() + filler_line.size() < head_size)
                head += filler_line;
            head += std::string(head_size - head.size() - 1, ' ') + "\n";
            ASSERT_EQ(head.size(), head_size);
            std::vector<Suspect> expected = detector().find_suspects(head);
            ASSERT_FALSE(expected.empty());
            const std::size_t shift = qm::count_code_points(head);
            for (Suspect s : tail_suspects) {
                s.start += shift;
                expected.push_back(s);
            }
            EXPECT_EQ(detector().find_suspects(head + tail), expected);
        }
}

// One detector serves several threads at once.
TEST(SuspectDetector, ConcurrentCallsGiveWhatSingleCallsGive) {
    const std::vector<std::string> texts = {"担当看護師 西村　美穂、病棟にて対応。",
                                            "前医：みなと総合病院にて加療された。",
                                            "連絡先 [郵便番号]-6789 taro@example.com"};
    std::vector<std::vector<Suspect>> expected;
    for (const auto& text : texts)
        expected.push_back(detector().find_suspects(text));
    std::vector<std::thread> threads;
    std::vector<int> mismatches(texts.size(), 0);
    for (std::size_t t = 0; t < texts.size(); ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i)
                mismatches[t] += detector().find_suspects(texts[t]) != expected[t];
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(mismatches, std::vector<int>(texts.size(), 0));
}

// One tagger kept for many lines in a row gives what a tagger borrowed for each line gives.
TEST(MorphologicalAnalyzer, SessionGivesWhatSingleCallsGive) {
    const qm::MorphologicalAnalyzer analyzer;
    const std::vector<std::string> lines = {"担当看護師 西村　美穂、病棟にて対応。", "",
                                            "前医：みなと総合病院にて加療された。", "　山本 美咲様",
                                            "平成5年3月9日生"};
    const auto same = [](const qm::Morpheme& x, const qm::Morpheme& y) {
        return x.begin == y.begin && x.end == y.end && x.word_class == y.word_class &&
               x.unknown == y.unknown && x.space_before == y.space_before;
    };
    std::vector<qm::Morpheme> one_by_one, in_session;
    std::size_t offset = 0;
    for (const std::string& line : lines) {
        analyzer.analyze(line, offset, one_by_one);
        offset += line.size();
    }
    {
        qm::MorphologicalAnalyzer::Session session = analyzer.session();
        offset = 0;
        for (const std::string& line : lines) {
            session.analyze(line, offset, in_session);
            offset += line.size();
        }
    }
    ASSERT_GT(one_by_one.size(), 20u);
    ASSERT_EQ(in_session.size(), one_by_one.size());
    for (std::size_t i = 0; i < one_by_one.size(); ++i)
        EXPECT_TRUE(same(in_session[i], one_by_one[i])) << i;
}

TEST(SuspectDetector, LoadsADictionaryDirectory) {
    if (!fs::is_directory(kSystemDictionary))
        GTEST_SKIP() << kSystemDictionary << " is not installed";
    const SuspectDetector from_dir(kSystemDictionary);
    EXPECT_EQ(from_dir.find_suspects("付き添いの高橋さん"),
              (std::vector<Suspect>{{5, 2, kName, "高橋"}}));
}

TEST(SuspectDetector, MissingDictionaryIsAnError) {
    qm::test::TempDir dir;
    const std::string message =
        qm::test::error_message([&] { SuspectDetector detector(dir.path() / "none"); });
    EXPECT_EQ(message.rfind("形態素解析の辞書を読み込めません: ", 0), 0u) << message;
}

// The EUC-JP build of the same dictionary would give wrong offsets and garbled words.
TEST(SuspectDetector, DictionaryInAnotherEncodingIsAnError) {
    const fs::path euc = "/var/lib/mecab/dic/ipadic";
    if (!fs::is_regular_file(euc / "sys.dic"))
        GTEST_SKIP() << euc << " is not installed";
    const std::string message = qm::test::error_message([&] { SuspectDetector detector(euc); });
    EXPECT_NE(message.find("UTF-8ではありません"), std::string::npos) << message;
}

// --- Where a packaged build finds its dictionary ---------------------------------------------

struct PackagedCase {
    std::string name;
    std::string executable; // below the temporary directory
    bool marker;            // "quillmere.packaged" beside the executable
    std::string dictionary; // where sys.dic is put, below the temporary directory ("" none)
    std::string expected;   // the directory found, below the temporary directory ("" none)
};

void PrintTo(const PackagedCase& c, std::ostream* os) {
    *os << c.name;
}

class PackagedDictionary : public testing::TestWithParam<PackagedCase> {};

TEST_P(PackagedDictionary, IsFoundBesideTheProgram) {
    const PackagedCase& c = GetParam();
    qm::test::TempDir dir;
    const fs::path executable = dir.path() / c.executable;
    dir.write(c.executable, "");
    if (c.marker)
        dir.write((fs::path(c.executable).parent_path() / "quillmere.packaged").string(), "");
    if (!c.dictionary.empty())
        dir.write(c.dictionary + "/sys.dic", "");
    const fs::path found = qm::packaged_dictionary_dir(executable);
    EXPECT_EQ(found, c.expected.empty() ? fs::path() : dir.path() / c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, PackagedDictionary,
    testing::Values(
        PackagedCase{"Beside", "app/quillmere", true, "app/mecab/dic/ipadic",
                     "app/mecab/dic/ipadic"},
        PackagedCase{"Bundle", "Q.app/Contents/MacOS/quillmere", true,
                     "Q.app/Contents/Resources/mecab/dic/ipadic",
                     "Q.app/Contents/Resources/mecab/dic/ipadic"},
        PackagedCase{"DevelopmentBuild", "app/quillmere", false, "app/mecab/dic/ipadic", ""},
        PackagedCase{"PackagedWithoutDictionary", "app/quillmere", true, "", ""},
        PackagedCase{"BundleDictionaryBesideTheExecutable", "Q.app/Contents/MacOS/quillmere", true,
                     "Q.app/Contents/MacOS/mecab/dic/ipadic", ""}),
    [](const testing::TestParamInfo<PackagedCase>& info) { return info.param.name; });

// The packaged layout loads without any MeCab configuration file.
TEST(PackagedDictionary, LoadsFromThePackagedLayout) {
    if (!fs::is_directory(kSystemDictionary))
        GTEST_SKIP() << kSystemDictionary << " is not installed";
    qm::test::TempDir dir;
    const fs::path executable = dir.write("app/quillmere", "");
    dir.write("app/quillmere.packaged", "");
    const fs::path target = dir.path() / "app" / "mecab" / "dic" / "ipadic";
    fs::create_directories(target);
    for (const auto& entry : fs::directory_iterator(kSystemDictionary))
        qm::test::link_or_copy_file(fs::canonical(entry.path()), target / entry.path().filename());
    const fs::path found = qm::packaged_dictionary_dir(executable);
    ASSERT_EQ(found, target);
    const SuspectDetector packaged(found);
    EXPECT_EQ(packaged.find_suspects("付き添いの高橋さん"),
              (std::vector<Suspect>{{5, 2, kName, "高橋"}}));
}

} // namespace
