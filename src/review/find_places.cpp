// Places finer than a prefecture, towns and streets with their block numbers, and places of
// residence.
#include "review/suspect_scan.h"

namespace qm::suspects {

namespace {

// The prefectures (without 都, 道, 府, 県) and the regions larger than one: places no finer
// than a prefecture.
constexpr std::array<std::u32string_view, 60> kBroadPlaces = {
    U"北海道", U"青森", U"岩手",   U"宮城",   U"秋田",   U"山形", U"福島", U"茨城", U"栃木",
    U"群馬",   U"埼玉", U"千葉",   U"東京",   U"神奈川", U"新潟", U"富山", U"石川", U"福井",
    U"山梨",   U"長野", U"岐阜",   U"静岡",   U"愛知",   U"三重", U"滋賀", U"京都", U"大阪",
    U"兵庫",   U"奈良", U"和歌山", U"鳥取",   U"島根",   U"岡山", U"広島", U"山口", U"徳島",
    U"香川",   U"愛媛", U"高知",   U"福岡",   U"佐賀",   U"長崎", U"熊本", U"大分", U"宮崎",
    U"鹿児島", U"沖縄", U"関東",   U"関西",   U"東北",   U"北陸", U"東海", U"近畿", U"中国",
    U"四国",   U"九州", U"甲信越", U"首都圏", U"日本",   U"全国"};

class PlaceFinder : public Finder {
public:
    using Finder::Finder;

    void run() {
        for (std::size_t a = 0; a < words_.size(); ++a) {
            const WordClass c = words_[a].word_class;
            const bool by_suffix = c != WordClass::Place && place_by_suffix(a);
            if (c != WordClass::Place && !by_suffix)
                continue;
            std::size_t z = a;
            bool narrow = narrow_place(a) || by_suffix;
            while (z + 1 < words_.size() && touching(z + 1) &&
                   (words_[z + 1].word_class == WordClass::Place ||
                    words_[z + 1].word_class == WordClass::PlaceSuffix)) {
                ++z;
                narrow = narrow || narrow_place(z);
            }
            // A place the analyser cut out of a longer word ("肝" "門部", "左肺" "上区"): a kanji
            // word that is no place stands right before it.
            if (!narrow || inside_compound(a) ||
                (by_suffix && z == a + 1 && word_text(z) == U"産")) {
                a = z;
                continue;
            }
            std::size_t end = words_[z].end;
            bool strong = false;
            end = block_number_end(end, strong);
            // One kanji alone is more often part of a longer word the analyser split
            // ("心房" "細" "動") than a place.
            if (end - words_[a].begin >= 2)
                add(words_[a].begin, end, SuspectKind::Place);
            a = z;
        }
        find_rooms_after_address();
        // A town or street the dictionary does not know, with its block number.
        for (std::size_t i = 1; i < words_.size(); ++i) {
            if (!(is_numeral(text_[words_[i].begin]) && touching(i)))
                continue;
            const Word& town = words_[i - 1];
            const Script script = text_.script(town.begin, town.end);
            if (!is_noun(town.word_class) || town.word_class == WordClass::Number ||
                town.word_class == WordClass::CounterSuffix || script == Script::Other)
                continue;
            bool strong = false;
            const std::size_t end = block_number_end(words_[i].begin, strong);
            if (strong)
                add(town.begin, end, SuspectKind::Place);
        }
        find_residences();
    }

private:
    // The end of a block number ("4-5-6", "3丁目12番地", "一丁目2番3号") starting at `at`;
    // `at` itself when there is none. `strong` tells whether it carries 丁目, 番地 or 番...号.
    std::size_t block_number_end(std::size_t at, bool& strong) const {
        strong = false;
        std::size_t pos = at, end = at;
        bool ban = false;
        int groups = 0;
        while (pos < text_.size() && is_numeral(text_[pos]) && !in_token_[pos]) {
            while (pos < text_.size() && is_numeral(text_[pos]))
                ++pos;
            end = pos;
            strong = strong || ++groups >= 3;
            if (text_.starts_with(pos, U"丁目") || text_.starts_with(pos, U"番地")) {
                strong = true;
                pos += 2;
                end = pos;
            } else if (text_[pos] == U'番') {
                ban = true;
                end = ++pos;
            } else if (text_[pos] == U'号') {
                strong = strong || ban;
                end = ++pos;
            } else if ((is_hyphen(text_[pos]) || text_[pos] == U'の') &&
                       is_numeral(text_[pos + 1])) {
                ++pos;
            } else {
                break;
            }
        }
        return end;
    }

    bool narrow_place(std::size_t i) const {
        const Word& w = words_[i];
        if (w.word_class != WordClass::Place || inside_medical_term(w.begin, w.end) || eponym(i) ||
            takes_own_facility(i))
            return false;
        return !contains(kBroadPlaces, word_text(i));
    }

    bool inside_compound(std::size_t i) const {
        if (i == 0 || !touching(i))
            return false;
        const Word& before = words_[i - 1];
        switch (before.word_class) {
        case WordClass::Place:
        case WordClass::PlaceSuffix:
        case WordClass::CounterSuffix:
        case WordClass::Number:
            return false;
        default:
            return is_kanji(text_[before.end - 1]) && is_kanji(text_[words_[i].begin]);
        }
    }

    // A name the dictionary does not know as a place, made one by a suffix ("弥生" "町").
    bool place_by_suffix(std::size_t i) const {
        const Word& w = words_[i];
        const Script script = text_.script(w.begin, w.end);
        return i + 1 < words_.size() && touching(i + 1) &&
               words_[i + 1].word_class == WordClass::PlaceSuffix &&
               (w.word_class == WordClass::Noun || w.word_class == WordClass::OtherProperNoun ||
                is_person(w.word_class) || w.unknown) &&
               (script == Script::Kanji || script == Script::Katakana ||
                script == Script::Hiragana) &&
               !inside_medical_term(w.begin, w.end);
    }

    // The building and room the masking left after an address: "[住所] 学生寮205号",
    // "[住所]　グランドハイツ３０２号室".
    void find_rooms_after_address() {
        for (const auto& [token_begin, token_end] : tokens_) {
            if (text_.view(token_begin, token_end) != U"[住所]")
                continue;
            std::size_t begin = token_end;
            while (begin < text_.size() && is_inline_space(text_[begin]))
                ++begin;
            std::size_t end = begin;
            while (end < text_.size() && end - begin < 20 &&
                   (is_kanji(text_[end]) || is_katakana(text_[end]) || text_[end] == U'ー') &&
                   !in_token_[end])
                ++end;
            const std::size_t name_end = end;
            while (end < text_.size() && is_digit(text_[end]))
                ++end;
            if (name_end == begin || end == name_end || !text_.starts_with(end, U"号"))
                continue;
            end += 1;
            if (text_.starts_with(end, U"室"))
                end += 1;
            add(begin, end, SuspectKind::Place);
        }
    }

    // The place before "在住" ("恵比寿在住"), unless it is only a word for the area around.
    void find_residences() {
        static constexpr std::array<std::u32string_view, 20> kVague = {
            U"市内", U"都内", U"県内", U"区内", U"町内", U"村内", U"府内",
            U"道内", U"近隣", U"近く", U"近所", U"同市", U"同区", U"同町",
            U"県外", U"市外", U"海外", U"国内", U"地元", U"郊外"};
        for (std::size_t i = 1; i < words_.size(); ++i) {
            if (word_text(i) != U"在住" || !touching(i))
                continue;
            std::size_t first = i;
            while (first > 0 && touching(first) && is_noun(words_[first - 1].word_class) &&
                   words_[first - 1].word_class != WordClass::VerbalNoun && i - first < 3)
                --first;
            if (first == i)
                continue;
            const std::size_t begin = words_[first].begin, end = words_[i - 1].end;
            const Script script = text_.script(begin, end);
            if (script == Script::Other || contains(kVague, text_.view(begin, end)) ||
                inside_medical_term(begin, end))
                continue;
            add(begin, end, SuspectKind::Place);
        }
    }
};

} // namespace

void find_places(const ScannedText& scan, std::vector<Candidate>& candidates) {
    PlaceFinder(scan, candidates).run();
}

} // namespace qm::suspects
