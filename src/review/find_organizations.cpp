// Organisations and facilities: the dictionary's organisations, companies, and compound nouns
// that end like a facility's name.
#include "review/suspect_scan.h"

namespace qm::suspects {

namespace {

// Endings of the names of facilities and organisations.
constexpr std::array<std::u32string_view, 15> kFacilityEndings = {
    U"病院", U"医院",     U"クリニック", U"診療所", U"薬局", U"施設",         U"園",  U"学校",
    U"会社", U"センター", U"ホーム",     U"事業所", U"大学", U"ステーション", U"法人"};

// The last characters of the facility endings: a word that ends in none of them ends none.
constexpr std::u32string_view kFacilityEndingLasts = U"院クー所局設園校社ム学ン人";
static_assert([] {
    for (std::u32string_view ending : kFacilityEndings)
        if (kFacilityEndingLasts.find(ending.back()) == std::u32string_view::npos)
            return false;
    return true;
}());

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
            // Abbreviations in Latin letters ("ＷＢＣ", "ＡＮＡ") are far more often tests and
            // terms than organisations.
            const bool abbreviation = w.end - w.begin <= 5 && latin_only(w.begin, w.end);
            if (w.word_class == WordClass::Organization && !w.unknown && !public_body &&
                !abbreviation && !glued_to_katakana(i) && !inside_medical_term(w.begin, w.end))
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
                if (kFacilityEndingLasts.find(text_[end - 1]) == std::u32string_view::npos)
                    continue;
                std::size_t ending_size = 0;
                for (std::u32string_view ending : kFacilityEndings)
                    if (text_.ends_with(end, ending) && end - ending.size() >= words_[a].begin)
                        ending_size = std::max(ending_size, ending.size());
                if (!ending_size)
                    continue;
                const std::size_t name_end = end - ending_size;
                // "当病院", "同院", "他病院": the writer's own or another facility, unnamed.
                if (unnamed_facility(a, k, name_end))
                    continue;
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
                        after_particle) {
                        // A name of kanji joined by の ("虎の門病院").
                        const std::size_t joined = joined_by_no(words_[a].begin, name_end);
                        if (joined != words_[a].begin)
                            add(joined, end, SuspectKind::Organization);
                        continue;
                    }
                }
                add(begin, end, SuspectKind::Organization);
            }
            a = z + 1;
        }
        find_labelled_facilities();
    }

private:
    // Where a facility's name of one to three kanji, の and one or two kanji before its ending
    // begins ("虎の門" of 虎の門病院), standing apart from other words; `begin` when there is
    // none. The kanji after の are no word that every facility's name may hold ("大学の付属").
    std::size_t joined_by_no(std::size_t begin, std::size_t name_end) const {
        const std::size_t after = name_end - begin;
        if (after < 1 || after > 2 || text_.script(begin, name_end) != Script::Kanji ||
            contains(kFacilityWords, text_.view(begin, name_end)) || begin < 2 ||
            text_[begin - 1] != U'の')
            return begin;
        std::size_t first = begin - 1;
        while (first > 0 && begin - 1 - first < 3 && is_kanji(text_[first - 1]))
            --first;
        const bool bounded =
            first == 0 || !(is_kanji(text_[first - 1]) || is_hiragana(text_[first - 1]) ||
                            is_katakana(text_[first - 1]) || is_ascii_letter(text_[first - 1]) ||
                            is_digit(text_[first - 1]));
        if (first == begin - 1 || !bounded || inside_medical_term(first, name_end))
            return begin;
        return first;
    }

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

    // The word of the compound a..k that ends at `name_end` is one of 当, 同, 前, 他, 別, 某,
    // 本, 貴 standing alone.
    bool unnamed_facility(std::size_t a, std::size_t k, std::size_t name_end) const {
        for (std::size_t w = a; w <= k; ++w)
            if (words_[w].end == name_end)
                return words_[w].end - words_[w].begin == 1 &&
                       std::u32string_view(U"当同前他別某本貴").find(text_[words_[w].begin]) !=
                           std::u32string_view::npos;
        return false;
    }

    bool latin_only(std::size_t begin, std::size_t end) const {
        for (std::size_t k = begin; k < end; ++k) {
            const char32_t c = text_[k];
            if (!is_ascii_letter(c) && !(c >= U'Ａ' && c <= U'Ｚ') && !(c >= U'ａ' && c <= U'ｚ'))
                return false;
        }
        return begin < end;
    }

    // A word in katakana that is part of a longer katakana word ("プレ" "ショック").
    bool glued_to_katakana(std::size_t i) const {
        const Word& w = words_[i];
        if (text_.script(w.begin, w.end) != Script::Katakana)
            return false;
        const auto glue = [](char32_t c) { return is_katakana(c) && c != U'・'; };
        return (w.begin > 0 && glue(text_[w.begin - 1])) || glue(text_[w.end]);
    }

    // The rest of the line after a facility label ("施設：国立がん研究センター東病院"), and a name
    // in 「」 after a word for a facility or ending like one ("介護施設「ひまわりの家」",
    // "「みなと整形外科」").
    void find_labelled_facilities() {
        static constexpr std::array<std::u32string_view, 6> kLabels = {
            U"施設：", U"施設名：", U"病院名：", U"医療機関：", U"施設:", U"医療機関名："};
        static constexpr std::array<std::u32string_view, 9> kDepartments = {
            U"病院", U"医院", U"クリニック", U"診療所", U"整形外科",
            U"内科", U"外科", U"歯科",       U"薬局"};
        // The labels' first characters: no label starts at any other.
        static constexpr auto may_start_label = [](char32_t c) {
            return c == U'施' || c == U'病' || c == U'医';
        };
        static_assert([] {
            for (std::u32string_view label : kLabels)
                if (!may_start_label(label.front()))
                    return false;
            return true;
        }());
        const std::size_t n = text_.size();
        for (std::size_t i = 0; i < n; ++i) {
            const char32_t c = text_[i];
            for (std::u32string_view label : kLabels) {
                if (!may_start_label(c))
                    break;
                if (!text_.starts_with(i, label))
                    continue;
                const std::size_t begin = i + label.size();
                std::size_t end = begin;
                while (end < n && end - begin < 40 && !in_token_[end] && text_[end] != U'\n' &&
                       text_[end] != U'\r' && text_[end] != U'（' && text_[end] != U'(' &&
                       text_[end] != U'\\' && !is_inline_space(text_[end]))
                    ++end;
                if (end > begin + 1 && !generic_facility(begin, end))
                    add(begin, end, SuspectKind::Organization);
            }
            if (c != U'「')
                continue;
            std::size_t end = i + 1;
            while (end < n && end - i <= 30 && text_[end] != U'」' && text_[end] != U'\n' &&
                   !in_token_[end])
                ++end;
            if (text_[end] != U'」' || end < i + 3)
                continue;
            const bool after_facility =
                text_.ends_with(i, U"施設") || text_.ends_with(i, U"ホーム");
            bool department = false;
            for (std::u32string_view ending : kDepartments)
                department =
                    department || (text_.ends_with(end, ending) && end - ending.size() > i + 1);
            if ((after_facility || department) && !inside_medical_term(i + 1, end) &&
                !generic_facility(i + 1, end))
                add(i + 1, end, SuspectKind::Organization);
        }
    }

    // [begin, end) is only words that every facility's name may hold ("市立総合病院").
    bool generic_facility(std::size_t begin, std::size_t end) const {
        std::size_t at = begin;
        while (at < end) {
            std::size_t longest = 0;
            for (std::u32string_view word : kFacilityWords)
                if (word.size() <= end - at && text_.starts_with(at, word))
                    longest = std::max(longest, word.size());
            for (std::u32string_view word : kFacilityEndings)
                if (word.size() <= end - at && text_.starts_with(at, word))
                    longest = std::max(longest, word.size());
            if (!longest)
                return false;
            at += longest;
        }
        return true;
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
