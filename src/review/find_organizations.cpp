// Organisations and facilities: the dictionary's organisations, companies, and compound nouns
// that end like a facility's name.
#include "review/suspect_scan.h"

namespace qm::suspects {

namespace {

// Endings of the names of facilities and organisations.
constexpr std::array<std::u32string_view, 15> kFacilityEndings = {
    U"病院", U"医院",     U"クリニック", U"診療所", U"薬局", U"施設",         U"園",  U"学校",
    U"会社", U"センター", U"ホーム",     U"事業所", U"大学", U"ステーション", U"法人"};

// Forms of a company that stand before its name.
constexpr std::array<std::u32string_view, 3> kCompanyForms = {U"株式会社", U"有限会社",
                                                              U"合同会社"};

// Words that every facility's name may hold ("総合", "内科" ...): they name no facility alone.
// clang-format off
constexpr std::array<std::u32string_view, 79> kFacilityWords = {
    U"市立", U"県立", U"都立", U"府立", U"道立", U"区立", U"町立", U"村立", U"国立", U"医療法人",
    U"社会福祉法人", U"独立行政法人", U"地方独立行政法人", U"総合", U"大学", U"精神", U"精神科",
    U"専門", U"療養", U"介護", U"老人", U"保健", U"入所", U"特別", U"養護", U"グループ", U"保育",
    U"小", U"中", U"高等", U"デイ", U"サービス", U"地域", U"包括", U"支援", U"訪問", U"看護",
    U"調剤", U"院外", U"救命", U"救急", U"がん", U"医療", U"内科", U"外科", U"整形", U"整形外科",
    U"小児科", U"心療", U"歯科", U"眼科", U"皮膚科", U"産婦人科", U"こども", U"メンタル",
    U"リハビリ", U"リハビリテーション", U"記念", U"附属", U"付属", U"公立", U"私立", U"民間",
    U"急性期", U"慢性期", U"回復期", U"一般", U"近く", U"近隣", U"地元", U"近所", U"別", U"他",
    U"前", U"当", U"同", U"某", U"大型", U"周辺"};
// clang-format on

// The prefectures (without 都, 道, 府, 県) and the regions larger than one: places no finer

class OrganizationFinder : public Finder {
public:
    using Finder::Finder;

    void run() {
        for (std::size_t i = 0; i < words_.size(); ++i) {
            const Word& w = words_[i];
            // Only the dictionary's organisations: the analyser guesses 組織 for many unknown
            // words in katakana or Latin letters (drug names, units).
            // Ministries and agencies ("労働省", "消防庁") are public bodies, no one's details.
            const bool public_body = text_.ends_with(w.end, U"省") || text_.ends_with(w.end, U"庁");
            if (w.word_class == WordClass::Organization && !w.unknown && !public_body &&
                !inside_medical_term(w.begin, w.end))
                add(company_start(i), w.end, SuspectKind::Organization);
            if (contains(kCompanyForms, word_text(i))) {
                std::size_t last = i;
                while (last + 1 < words_.size() && together(last + 1) &&
                       is_noun(words_[last + 1].word_class) && (last == i || touching(last + 1)))
                    ++last;
                if (last > i)
                    add(w.begin, words_[last].end, SuspectKind::Organization);
            }
        }
        // Compound nouns that end like a facility's name and hold a word that names it.
        for (std::size_t a = 0; a < words_.size();) {
            std::size_t z = a;
            if (!is_noun(words_[a].word_class) && words_[a].word_class != WordClass::Prefix) {
                ++a;
                continue;
            }
            while (z + 1 < words_.size() && touching(z + 1) &&
                   (is_noun(words_[z + 1].word_class) ||
                    words_[z + 1].word_class == WordClass::Prefix))
                ++z;
            for (std::size_t k = a; k <= z; ++k) {
                const std::size_t end = words_[k].end;
                std::size_t ending_size = 0;
                for (std::u32string_view ending : kFacilityEndings)
                    if (text_.ends_with(end, ending) && end - ending.size() >= words_[a].begin)
                        ending_size = std::max(ending_size, ending.size());
                if (!ending_size)
                    continue;
                const std::size_t name_end = end - ending_size;
                std::size_t d = a;
                while (d <= k && !distinctive(d, name_end))
                    ++d;
                std::size_t begin = 0;
                if (d <= k) {
                    // The name starts with the compound, after the words that only say what
                    // kind of place follows ("紹介先", "当").
                    std::size_t b = a;
                    while (b < d && !part_of_facility_name(b))
                        ++b;
                    begin = words_[b].begin;
                } else {
                    // A name in kana the analyser broke up ("あおぞら薬局"): the run of kana
                    // before the facility's words, standing after punctuation or white space
                    // and not ending in a particle ("すべての病院").
                    begin = words_[a].begin;
                    while (begin > 0 &&
                           (is_hiragana(text_[begin - 1]) || is_katakana(text_[begin - 1])))
                        --begin;
                    std::size_t kana_end = begin;
                    while (kana_end < name_end &&
                           (is_hiragana(text_[kana_end]) || is_katakana(text_[kana_end])))
                        ++kana_end;
                    const bool bounded = begin == 0 || (!is_kanji(text_[begin - 1]) &&
                                                        !is_ascii_letter(text_[begin - 1]) &&
                                                        !is_digit(text_[begin - 1]));
                    const bool after_particle =
                        a > 0 && touching(a) && words_[a - 1].word_class == WordClass::Particle;
                    if (begin == words_[a].begin || kana_end - begin < 2 || !bounded ||
                        after_particle)
                        continue;
                }
                add(begin, end, SuspectKind::Organization);
            }
            a = z + 1;
        }
    }

private:
    // A word that names one facility among others: a proper noun, or a noun that is not one
    // of the words every facility's name may hold ("総合", "内科" ...).
    bool distinctive(std::size_t i, std::size_t end) const {
        const Word& w = words_[i];
        const std::size_t stop = std::min(w.end, end);
        if (w.begin >= stop || inside_medical_term(w.begin, stop))
            return false;
        if (is_proper(w.word_class) && w.word_class != WordClass::Country)
            return true;
        if (w.word_class != WordClass::Noun && !(w.unknown && is_noun(w.word_class)))
            return false;
        const std::u32string_view text = text_.view(w.begin, stop);
        const Script script = text_.script(w.begin, stop);
        return text.size() >= 2 && script != Script::Other && !contains(kFacilityWords, text) &&
               !contains(kFacilityEndings, text);
    }

    bool part_of_facility_name(std::size_t i) const {
        switch (words_[i].word_class) {
        case WordClass::VerbalNoun:
        case WordClass::Prefix:
        case WordClass::Number:
        case WordClass::PersonSuffix:
        case WordClass::PlaceSuffix:
        case WordClass::CounterSuffix:
        case WordClass::OtherSuffix:
            return false;
        default:
            return true;
        }
    }

    // The start of an organisation's name, with a company form before it.
    std::size_t company_start(std::size_t i) const {
        if (i > 0 && together(i) && contains(kCompanyForms, word_text(i - 1)))
            return words_[i - 1].begin;
        return words_[i].begin;
    }
};

} // namespace

void find_organizations(const ScannedText& scan, std::vector<Candidate>& candidates) {
    OrganizationFinder(scan, candidates).run();
}

} // namespace qm::suspects
