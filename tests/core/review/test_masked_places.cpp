// The places of the masking's replacements in the masked text, the over-masking marks, and
// where a removed text may go back after the reviewer's edits.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "mask/pii_remover.h"
#include "review/masked_places.h"
#include "tools/synthetic_document.h"

namespace {

using qm::MaskedPlace;
using qm::MaskedPlaces;
using qm::PIIRemover;
using qm::ReplacementLog;
using qm::RestoreTracker;
using qm::to_utf16;
using State = RestoreTracker::State;

struct Masking {
    std::string masked;
    ReplacementLog log;
    MaskedPlaces places;
};

Masking mask(std::string_view original) {
    PIIRemover masker;
    auto [masked, log] = masker.clean_text(original);
    MaskedPlaces places = qm::locate_masked_places(original, masked, log);
    return {std::move(masked), std::move(log), std::move(places)};
}

// The masked text with the given places put back, from the last to the first.
std::u16string put_back(const std::string& masked, const std::vector<MaskedPlace>& places) {
    std::u16string text = to_utf16(masked);
    for (auto place = places.rbegin(); place != places.rend(); ++place)
        text.replace(place->start, place->length, to_utf16(place->removed));
    return text;
}

TEST(MaskedPlaces, EachReplacementIsFoundAtItsToken) {
    const std::string original = "患者氏名：田中 太郎\n住所：東京都渋谷区神南1-2-3\n"
                                 "電話 03-1234-5678、生年月日：1975年3月9日\n経過良好。";
    const Masking m = mask(original);
    ASSERT_EQ(m.masked, "患者氏名：[氏名]\n住所：[住所]\n電話 [電話番号]、生年月日：[生年月日]\n"
                        "経過良好。");
    ASSERT_EQ(m.places.places.size(), 4u);
    EXPECT_EQ(m.places.unplaced, 0u);
    const std::vector<std::vector<std::string>> expected = {
        {"氏名", "[氏名]", "田中 太郎"},
        {"住所", "住所：[住所]", "住所：東京都渋谷区神南1-2-3"},
        {"電話番号", "[電話番号]", "03-1234-5678"},
        {"生年月日", "生年月日：[生年月日]", "生年月日：1975年3月9日"},
    };
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const MaskedPlace& place = m.places.places[i];
        EXPECT_EQ(place.category, expected[i][0]);
        EXPECT_EQ(place.token, expected[i][1]);
        EXPECT_EQ(place.removed, expected[i][2]);
        EXPECT_EQ(m.log[place.entry].text, place.removed);
        // The token stands at its offsets.
        EXPECT_EQ(to_utf16(m.masked).substr(place.start, place.length), to_utf16(place.token));
    }
    EXPECT_EQ(m.places.places[0].line, 1u);
    EXPECT_EQ(m.places.places[1].line, 2u);
    EXPECT_EQ(m.places.places[1].code_point_start, 10u);
    EXPECT_EQ(put_back(m.masked, m.places.places), to_utf16(original));
}

// Texts where the rules rewrite more than one stretch, reuse earlier tokens or leave text that
// looks like a token: every placed removal goes back to exactly where it stood.
TEST(MaskedPlaces, PuttingEveryPlaceBackGivesTheOriginal) {
    struct Case {
        std::string original;
        std::size_t places;
        std::size_t unplaced;
    };
    const std::vector<Case> cases = {
        {"123456_田中太郎_紹介状.pdf", 2, 0},             // [患者番号][氏名] side by side
        {"20240401_紹介状_田中太郎.pdf", 2, 0},           // a postal code inside a date
        {"住所：〒150-0041 東京都渋谷区神南1-2-3", 2, 0}, // bare [住所] after a kept label
        {"現住所：大阪府大阪市北区梅田1-1", 1, 0},        // the label's 現 stays outside
        {"生年月日：1975年3月9日(49歳)", 1, 0},
        {"住所：東京都新宿区西新宿2-8-1 TEL 03-1234-5678", 1, 1}, // the phone is inside
        {"5田中 太郎\n6田中 太郎", 2, 0},                         // the same removal twice
        {"𠮷野家の件。氏名：山田 花子", 1, 0}, // a character outside the BMP before
        {"８５歳　男性\n３日目　腸動良好", 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.original);
        const Masking m = mask(c.original);
        EXPECT_EQ(m.places.places.size(), c.places);
        EXPECT_EQ(m.places.unplaced, c.unplaced);
        std::u16string text = put_back(m.masked, m.places.places);
        if (c.unplaced == 0) {
            EXPECT_EQ(text, to_utf16(c.original));
        }
    }
}

TEST(MaskedPlaces, ALongGeneratedRecordGoesBackWhole) {
    // Letters and notes of every kind the rules mask: thousands of replacements, the same
    // address both labelled and bare among them.
    const std::string original = qm::tools::synthetic_clinical_document(1'000'000);
    const Masking m = mask(original);
    ASSERT_GT(m.log.size(), 5000u);
    const std::u16string masked = to_utf16(m.masked);
    for (const MaskedPlace& place : m.places.places)
        ASSERT_EQ(masked.substr(place.start, place.length), to_utf16(place.token));
    EXPECT_EQ(m.places.unplaced, 0u);
    EXPECT_EQ(put_back(m.masked, m.places.places), to_utf16(original));
}

TEST(MaskedPlaces, ARemovalHoldingAnEarlierTokenGoesBackAsLogged) {
    // The address line took the telephone token with it: what goes back keeps the number
    // masked, as the report shows it.
    const Masking m = mask("住所：東京都新宿区西新宿2-8-1 TEL 03-1234-5678\n以上");
    ASSERT_EQ(m.masked, "住所：[住所]\n以上");
    ASSERT_EQ(m.places.places.size(), 1u);
    EXPECT_EQ(m.places.places[0].removed, "住所：東京都新宿区西新宿2-8-1 TEL [電話番号]");
    EXPECT_EQ(m.places.unplaced, 1u); // the telephone number's own entry
}

TEST(MaskedPlaces, TokenTextThatWasInTheOriginalIsNotOffered) {
    // The first [氏名] was already in the text; only the second one stands for a removal.
    const Masking m = mask("前回[氏名]として提出。氏名：田中 太郎");
    ASSERT_EQ(m.masked, "前回[氏名]として提出。氏名：[氏名]");
    ASSERT_EQ(m.places.places.size(), 1u);
    EXPECT_EQ(m.places.places[0].removed, "田中 太郎");
    EXPECT_EQ(m.places.places[0].code_point_start, 15u);
}

TEST(MaskedPlaces, AnAmbiguousReadingPlacesNothingThere) {
    // Two removals side by side that can be read either way round: neither is placed.
    const ReplacementLog log = {{"氏名", "山田"}, {"氏名", "山田山田"}};
    const MaskedPlaces places = qm::locate_masked_places("山田山田山田", "[氏名][氏名]", log);
    EXPECT_TRUE(places.places.empty());
    EXPECT_EQ(places.unplaced, 2u);
    // A masked text that the log cannot explain gives no places at all.
    const MaskedPlaces wrong =
        qm::locate_masked_places("佐藤 一郎", "[氏名]", ReplacementLog{{"氏名", "田中"}});
    EXPECT_TRUE(wrong.places.empty());
    EXPECT_EQ(wrong.unplaced, 1u);
}

TEST(MaskedPlaces, OverMaskingMarks) {
    struct Case {
        std::string category;
        std::string removed;
        bool suspected;
    };
    const std::vector<Case> cases = {
        {"氏名", "田中 太郎", false},
        {"氏名", "歳　男性", true},       // 「８５歳　男性」
        {"氏名", "日目　腸動良好", true}, // 「３日目　腸動良好」
        {"氏名", "台　洞徐脈", true},     // 「ＨＲ５０台　洞徐脈」
        {"住所", "住所：東京都渋谷区神南1-2-3", false},
        {"住所", "神奈川県横浜市港北区新横浜2-1-1", false},
        {"住所", "さいたま市浦和区高砂3-15-1", false},
        {"住所", "静脈から発達した肝外シャントが", true},
        {"住所", "本人ができることと", true},
        {"住所", "北海道札幌市中央区北一条西二丁目3番地", false},
        {"住所", "東京都港区虎ノ門二丁目先の交差点付近で転倒", true}, // 14 letters
        {"電話番号", "03-1234-5678", false},
        {"ID", "診察券を忘れたため再発行", false}, // only 住所 and 氏名 are judged
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.removed);
        EXPECT_EQ(qm::looks_over_masked(c.category, c.removed), c.suspected);
    }
    const Masking m = mask("８５歳　男性\n既往なし");
    ASSERT_EQ(m.places.places.size(), 1u);
    EXPECT_TRUE(m.places.places[0].possibly_over_masked);
}

// Replays an edit on a text and reports it to the tracker.
void edit(std::u16string& text, RestoreTracker& tracker, std::size_t at, std::size_t removed,
          std::u16string_view added) {
    text.replace(at, removed, added);
    tracker.on_change(at, removed, added.size(), text);
}

TEST(RestoreTracker, FollowsEditsBeforeAndAfterThePlace) {
    const Masking m = mask("紹介。\n氏名：田中 太郎\n経過良好。");
    ASSERT_EQ(m.places.places.size(), 1u);
    RestoreTracker tracker(m.places.places);
    std::u16string text = to_utf16(m.masked);
    EXPECT_FALSE(tracker.touches(0, 3));
    EXPECT_TRUE(tracker.touches(tracker.start(0) + 1, 0));
    edit(text, tracker, 0, 3, u"ご紹介いたします。");   // before: the place moves by six
    edit(text, tracker, text.size() - 1, 1, u"です。"); // after: it stays
    edit(text, tracker, tracker.start(0), 0, u"様");    // right at its start: it moves on
    EXPECT_EQ(tracker.start(0), m.places.places[0].start + 7);
    const auto decision = tracker.restore(0, text);
    ASSERT_TRUE(decision.allowed) << decision.message;
    EXPECT_EQ(text.substr(decision.restore.start, decision.restore.length), u"[氏名]");
    EXPECT_EQ(decision.restore.text, u"田中 太郎");
}

TEST(RestoreTracker, RefusesWhenTheTokenWasEdited) {
    const Masking m = mask("氏名：田中 太郎\n経過良好。");
    RestoreTracker tracker(m.places.places);
    std::u16string text = to_utf16(m.masked);
    const std::size_t start = tracker.start(0);
    edit(text, tracker, start + 1, 2, u""); // 「[]」 is left
    EXPECT_EQ(tracker.state(0), State::gone);
    // Typing the token again elsewhere does not bring the place back.
    edit(text, tracker, 0, 0, u"[氏名]");
    const auto decision = tracker.restore(0, text);
    EXPECT_FALSE(decision.allowed);
    EXPECT_EQ(decision.message,
              "「[氏名]」が編集で変わったため、元の位置が分からず元に戻せません。");
}

TEST(RestoreTracker, ARestoreAndItsUndo) {
    const Masking m = mask("氏名：田中 太郎\n住所：東京都渋谷区神南1-2-3");
    ASSERT_EQ(m.places.places.size(), 2u);
    RestoreTracker tracker(m.places.places);
    std::u16string text = to_utf16(m.masked);
    const auto first = tracker.restore(0, text);
    ASSERT_TRUE(first.allowed);
    edit(text, tracker, first.restore.start, first.restore.length, first.restore.text);
    EXPECT_EQ(tracker.state(0), State::restored);
    EXPECT_EQ(tracker.restore(0, text).message, "この箇所はすでに元に戻されています。");
    // The later place moved by the difference and can still be put back.
    const auto second = tracker.restore(1, text);
    ASSERT_TRUE(second.allowed);
    EXPECT_EQ(text.substr(second.restore.start, second.restore.length), u"住所：[住所]");
    // Undoing the restore puts the token back, and with it the way to restore.
    edit(text, tracker, first.restore.start, first.restore.text.size(), u"[氏名]");
    EXPECT_EQ(tracker.state(0), State::masked);
    EXPECT_TRUE(tracker.restore(0, text).allowed);
    // A change that reports the same characters again (a format change) keeps the place.
    tracker.on_change(0, text.size(), text.size(), text);
    EXPECT_EQ(tracker.state(0), State::masked);
    EXPECT_EQ(tracker.state(1), State::masked);
}

} // namespace
