// Names of people: name morphemes, their other halves, names before honorifics, and readings
// after a reading label.
#include "review/suspect_scan.h"

namespace qm::suspects {

namespace {

// Words that make the name before them a person's name.
constexpr std::array<std::u32string_view, 9> kHonorifics = {
    U"様", U"さん", U"氏", U"先生", U"君", U"ちゃん", U"くん", U"さま", U"殿"};

class NameFinder : public Finder {
public:
    using Finder::Finder;

    void run() {
        std::vector<bool> part(words_.size());
        for (std::size_t i = 0; i < words_.size(); ++i)
            part[i] = name_part(i) || named_by_honorific(i);
        for (std::size_t i = 0; i < words_.size(); ++i) {
            if (!part[i])
                continue;
            std::size_t first = i, last = i;
            while (last + 1 < words_.size() && part[last + 1] && together(last + 1))
                ++last;
            if (first == last) {
                // One part found: its other half may be a word the dictionary does not know
                // as a name, standing beside it.
                // A family name looks for its given name after it, anything else for its
                // family name before it; then the other way round.
                const bool left = first > 0 && together(first) && name_partner(first - 1, first);
                const bool right =
                    last + 1 < words_.size() && together(last + 1) &&
                    name_partner(last + 1, last) &&
                    !(last + 2 < words_.size() && touching(last + 2) && !is_honorific(last + 2) &&
                      is_noun(words_[last + 2].word_class));
                const bool family = words_[i].word_class == WordClass::Surname;
                if (family ? right : !left && right)
                    ++last;
                else if (left)
                    --first;
            }
            // A kanji the dictionary split off a given name, before an honorific ("悠" "斗" さん).
            if (last + 2 < words_.size() && touching(last + 1) && together(last + 2) &&
                is_honorific(last + 2) && words_[last + 1].end - words_[last + 1].begin == 1 &&
                text_.script(words_[last + 1].begin, words_[last + 1].end) == Script::Kanji &&
                is_noun(words_[last + 1].word_class))
                ++last;
            // One kanji alone: see lone_kanji_name.
            const bool honorific_after =
                last + 1 < words_.size() && together(last + 1) && is_honorific(last + 1);
            if (first == last && words_[first].end - words_[first].begin == 1 && !honorific_after &&
                !lone_kanji_name(first, last)) {
                i = last;
                continue;
            }
            add(words_[first].begin, words_[last].end, SuspectKind::Name);
            add_across_line_break(words_[first].begin, words_[last].end);
            add_reading_after(words_[last].end);
            i = last;
        }
        find_kana_readings();
        find_after_role();
        find_after_person_word();
        find_doctor_titles();
        find_romaji_names();
    }

    // A name that a line break cut, its rest and an honorific on the next line ("佐藤明" ↵
    // "子様"): the name runs on over the break.
    void add_across_line_break(std::size_t begin, std::size_t end) {
        std::size_t at = end;
        if (text_[at] == U'\r')
            ++at;
        if (text_[at] != U'\n')
            return;
        const std::size_t rest = at + 1;
        for (std::size_t rest_end = rest + 1; rest_end <= rest + 2 && rest_end < text_.size();
             ++rest_end) {
            if (!is_kanji(text_[rest_end - 1]) || in_token_[rest_end - 1] ||
                (end - begin) + (rest_end - rest) > 6)
                return;
            for (std::u32string_view honorific : kHonorifics)
                if (text_.starts_with(rest_end, honorific)) {
                    add(begin, rest_end, SuspectKind::Name);
                    return;
                }
        }
    }

    // Names in Latin letters without a title: a family name in capitals and a given name
    // ("TAKAHASHI Misaki"), two words that read as Japanese names ("Misaki Takahashi"), or a
    // common English given name and a family name ("James Smith").
    void find_romaji_names() {
        std::size_t i = 0;
        while (i < text_.size()) {
            if (!is_ascii_letter(text_[i]) || (i > 0 && is_ascii_letter(text_[i - 1]))) {
                ++i;
                continue;
            }
            const std::size_t first_end = letters_end(i);
            std::size_t second = first_end;
            if (second >= text_.size() || text_[second] != U' ') {
                i = first_end;
                continue;
            }
            ++second;
            const std::size_t second_end = letters_end(second);
            if (second_end == second ||
                (second_end < text_.size() &&
                 (is_ascii_letter(text_[second_end]) || text_[second_end] == U'.'))) {
                i = first_end;
                continue;
            }
            const std::u32string_view a = text_.view(i, first_end);
            const std::u32string_view b = text_.view(second, second_end);
            if (romaji_name(a, b) || english_name(a, b)) {
                add(i, second_end, SuspectKind::Name);
                i = second_end;
            } else {
                i = first_end;
            }
        }
    }

    std::size_t letters_end(std::size_t at) const {
        while (at < text_.size() && is_ascii_letter(text_[at]) && text_[at] < 0x80)
            ++at;
        return at;
    }

    static bool capitalised(std::u32string_view word) {
        if (word.size() < 2 || !(word[0] >= U'A' && word[0] <= U'Z'))
            return false;
        bool lower = true, upper = true;
        for (std::size_t k = 1; k < word.size(); ++k) {
            lower = lower && word[k] >= U'a' && word[k] <= U'z';
            upper = upper && word[k] >= U'A' && word[k] <= U'Z';
        }
        return lower || upper;
    }

    // Whether a word is made of Japanese syllables in Hepburn or Kunrei spelling ("takahashi",
    // "satoh", "shun'ichi" aside).
    static bool reads_as_romaji(std::u32string_view word) {
        std::u32string w;
        for (char32_t c : word)
            w.push_back(c >= U'A' && c <= U'Z' ? c - U'A' + U'a' : c);
        const auto vowel = [](char32_t c) {
            return c == U'a' || c == U'i' || c == U'u' || c == U'e' || c == U'o';
        };
        std::size_t k = 0;
        while (k < w.size()) {
            if (vowel(w[k])) {
                ++k;
                continue;
            }
            // A doubled consonant ("hattori"), n before a consonant or at the end, oh at the end.
            if (k + 1 < w.size() && w[k] == w[k + 1] && w[k] != U'n') {
                ++k;
                continue;
            }
            if (w[k] == U'n' && (k + 1 == w.size() || !vowel(w[k + 1]))) {
                ++k;
                continue;
            }
            if (w[k] == U'h' && k + 1 == w.size() && k > 0 && vowel(w[k - 1])) {
                ++k;
                continue;
            }
            std::size_t c = k;
            static constexpr std::u32string_view kOnsets = U"kgsztdnhbpmyrwfjc";
            if (kOnsets.find(w[c]) == std::u32string_view::npos)
                return false;
            ++c;
            if (c < w.size() &&
                (w[c] == U'y' || w[c] == U'h' || (w[c - 1] == U't' && w[c] == U's')))
                ++c;
            if (c >= w.size() || !vowel(w[c]))
                return false;
            k = c + 1;
        }
        return true;
    }

    static bool romaji_name(std::u32string_view a, std::u32string_view b) {
        if (!capitalised(a) || !capitalised(b) || a.size() < 3 || b.size() < 3 ||
            !reads_as_romaji(a) || !reads_as_romaji(b))
            return false;
        // Capitals for the family name, or both words written as names are; all capitals on
        // both sides is more often a heading.
        const auto all_capitals = [](std::u32string_view w) {
            for (char32_t c : w)
                if (c < U'A' || c > U'Z')
                    return false;
            return true;
        };
        return !(all_capitals(a) && all_capitals(b));
    }

    static bool english_name(std::u32string_view a, std::u32string_view b) {
        static constexpr std::array<std::u32string_view, 40> kGivenNames = {
            U"James",    U"John",     U"Robert",  U"Michael",   U"William",  U"David",  U"Richard",
            U"Joseph",   U"Thomas",   U"Charles", U"Daniel",    U"Matthew",  U"George", U"Paul",
            U"Mark",     U"Peter",    U"Steven",  U"Andrew",    U"Edward",   U"Brian",  U"Mary",
            U"Patricia", U"Jennifer", U"Linda",   U"Elizabeth", U"Barbara",  U"Susan",  U"Jessica",
            U"Sarah",    U"Karen",    U"Nancy",   U"Lisa",      U"Emily",    U"Emma",   U"Olivia",
            U"Anna",     U"Laura",    U"Helen",   U"Alice",     U"Catherine"};
        return contains(kGivenNames, a) && capitalised(b) && b.size() >= 2 &&
               !(b[1] >= U'A' && b[1] <= U'Z');
    }

    static bool is_reading(char32_t c) {
        return is_katakana(c) || is_hiragana(c) || is_ascii_letter(c) || c == U' ' ||
               c == U'\u3000';
    }

    // The reading in brackets right after a name: "山田太郎（ヤマダタロウ）", "（さとうあきこ）",
    // "（TAKAHASHI Misaki）".
    void add_reading_after(std::size_t at) {
        if (text_[at] != U'（' && text_[at] != U'(')
            return;
        std::size_t end = at + 1;
        while (end < text_.size() && end - at <= 40 && is_reading(text_[end]))
            ++end;
        if (end > at + 2 && (text_[end] == U'）' || text_[end] == U')') &&
            !inside_medical_term(at + 1, end))
            add(at + 1, end, SuspectKind::Name);
    }

    // A family name alone after a role and a colon: "依頼医：森", "連絡先：石川".
    void find_after_role() {
        for (std::size_t i = 1; i < words_.size(); ++i) {
            const Word& w = words_[i];
            if (w.word_class != WordClass::Surname || inside_medical_term(w.begin, w.end) ||
                w.begin == 0 || (text_[w.begin - 1] != U'：' && text_[w.begin - 1] != U':'))
                continue;
            const char32_t after = text_[w.end];
            if (after == U'\0' || after == U'\n' || after == U'\r' || is_inline_space(after) ||
                after == U'（' || after == U'(' || after == U'、' || after == U'，')
                add(w.begin, w.end, SuspectKind::Name);
        }
    }

    // A name the dictionary takes for a common noun after a word for a relative or a doctor,
    // glued to it or after a "・", and followed by a particle or a stop: "長男植木が",
    // "夫・植木が", "担当医浅見より", "キーパーソンは長男植木。". Words for a household, a group or
    // another relative there are none ("長男夫婦が", "長女嫁は", "妻・長男が").
    void find_after_person_word() {
        static constexpr std::array<std::u32string_view, 20> kPersonWords = {
            U"夫",   U"妻",   U"長男", U"長女",   U"次男",   U"次女",      U"三男",
            U"三女", U"息子", U"娘",   U"兄",     U"弟",     U"姉",        U"妹",
            U"祖父", U"祖母", U"孫",   U"主治医", U"担当医", U"担当看護師"};
        static constexpr std::array<std::u32string_view, 20> kGroupWords = {
            U"夫婦", U"夫妻", U"家族", U"一家", U"嫁",   U"婿",   U"本人",
            U"自身", U"以外", U"同居", U"在宅", U"不在", U"不明", U"健在",
            U"両親", U"父親", U"母親", U"兄弟", U"姉妹", U"親族"};
        static constexpr std::array<std::u32string_view, 12> kAfter = {
            U"が", U"は", U"の", U"と", U"より", U"から", U"に", U"へ", U"を", U"も", U"、", U"。"};
        const auto name_word = [&](std::size_t k) {
            const Word& w = words_[k];
            return text_.script(w.begin, w.end) == Script::Kanji &&
                   (w.word_class == WordClass::Noun || is_person(w.word_class) ||
                    w.word_class == WordClass::OtherProperNoun);
        };
        for (std::size_t i = 1; i < words_.size(); ++i) {
            const std::size_t at = words_[i].begin;
            if (!touching(i) || !name_word(i) || in_token_[at])
                continue;
            const std::size_t word_end = text_[at - 1] == U'・' ? at - 1 : at;
            bool after_person = false;
            for (std::u32string_view word : kPersonWords)
                after_person =
                    after_person ||
                    (word_end >= word.size() && text_.starts_with(word_end - word.size(), word) &&
                     (word_end == word.size() || !is_kanji(text_[word_end - word.size() - 1])));
            if (!after_person)
                continue;
            std::size_t last = i;
            if (last + 1 < words_.size() && touching(last + 1) && name_word(last + 1) &&
                words_[last + 1].end - at <= 4)
                ++last;
            const std::size_t end = words_[last].end;
            const std::u32string_view name = text_.view(at, end);
            const bool stop_after = text_[end] == U'\0' || text_[end] == U'\n' ||
                                    text_[end] == U'\r' ||
                                    (last + 1 < words_.size() && touching(last + 1) &&
                                     contains(kAfter, word_text(last + 1)));
            if (end - at < 2 || end - at > 4 || contains(kGroupWords, name) ||
                contains(kPersonWords, name) || inside_medical_term(at, end) || !stop_after)
                continue;
            add(at, end, SuspectKind::Name);
            i = last;
        }
    }

    // A doctor's title before a name: "Dr.Sato", "Dr. 石川", "Dr.高橋智子".
    void find_doctor_titles() {
        for (std::size_t i = 0; i + 3 < text_.size(); ++i) {
            if (!text_.starts_with(i, U"Dr.") || (i > 0 && is_ascii_letter(text_[i - 1])))
                continue;
            std::size_t begin = i + 3;
            while (is_inline_space(text_[begin]))
                ++begin;
            std::size_t end = begin;
            const bool latin = is_ascii_letter(text_[begin]);
            while (end < text_.size() && end - begin < 12 &&
                   (latin ? is_ascii_letter(text_[end]) : is_kanji(text_[end])) && !in_token_[end])
                ++end;
            if (end > begin)
                add(i, end, SuspectKind::Name);
            i = end > i ? end - 1 : i;
        }
    }

    // The reading of a name after its label ("フリガナ ヤマダ タロウ"): katakana words up to

private:
    // A name part of one kanji without an honorific is a name only with the kanji word that
    // stands beside it, the two standing apart from other kanji ("穆" "左" は, ・"壇" "蜜"・);
    // glued to kanji on both sides, or with none beside it, it is a piece of a compound the
    // dictionary split (性"汎"細気管支炎, まったく"整"で). Widens [first, last] to that name.
    bool lone_kanji_name(std::size_t& first, std::size_t& last) const {
        constexpr std::size_t kMaxLength = 3;
        const auto kanji_word = [&](std::size_t k) {
            return text_.script(words_[k].begin, words_[k].end) == Script::Kanji &&
                   words_[k].word_class != WordClass::Particle;
        };
        // A word for a person before the name is no part of it ("設計者" "李" "元馥").
        static constexpr std::array<std::u32string_view, 3> kPersonWords = {U"者", U"氏", U"人"};
        const bool before = first > 0 && touching(first) && kanji_word(first - 1) &&
                            !contains(kPersonWords, word_text(first - 1));
        const bool after = last + 1 < words_.size() && touching(last + 1) && kanji_word(last + 1);
        if (before == after)
            return false;
        std::size_t begin = first, end = last;
        if (after) {
            while (end + 1 < words_.size() && touching(end + 1) && kanji_word(end + 1) &&
                   words_[end + 1].end - words_[begin].begin <= kMaxLength)
                ++end;
            if (end + 1 < words_.size() && touching(end + 1) &&
                is_kanji(text_[words_[end + 1].begin]))
                return false;
        } else {
            while (begin > 0 && touching(begin) && kanji_word(begin - 1) &&
                   words_[end].end - words_[begin - 1].begin <= kMaxLength)
                --begin;
            if (begin > 0 && touching(begin) && is_kanji(text_[words_[begin - 1].end - 1]))
                return false;
        }
        if (begin == first && end == last)
            return false;
        if (inside_medical_term(words_[begin].begin, words_[end].end))
            return false;
        first = begin;
        last = end;
        return true;
    }

    bool is_honorific(std::size_t i) const {
        if (!contains(kHonorifics, word_text(i)))
            return false;
        // 様 before a noun in kanji means "-like" ("ヘリオトロープ様紅斑", "様変化"); 様方
        // (in the care of) stays an honorific.
        if (word_text(i) == U"様" && i + 1 < words_.size() && touching(i + 1) &&
            is_kanji(text_[words_[i + 1].begin]) && text_[words_[i + 1].begin] != U'方')
            return false;
        return true;
    }

    // ("ケア" "マネ", "マイ" "スリー").
    bool glued_katakana(std::size_t i) const {
        const Word& w = words_[i];
        if (text_.script(w.begin, w.end) != Script::Katakana)
            return false;
        const auto katakana_word = [&](std::size_t k) {
            const Word& other = words_[k];
            return (other.word_class == WordClass::Noun ||
                    other.word_class == WordClass::VerbalNoun) &&
                   text_.script(other.begin, other.end) == Script::Katakana;
        };
        return (i > 0 && touching(i) && katakana_word(i - 1)) ||
               (i + 1 < words_.size() && touching(i + 1) && katakana_word(i + 1));
    }

    bool name_part(std::size_t i) const {
        const Word& w = words_[i];
        return is_person(w.word_class) && !inside_medical_term(w.begin, w.end) && !eponym(i) &&
               !glued_katakana(i);
    }

    // A proper noun or unknown word directly before an honorific names a person.
    bool named_by_honorific(std::size_t i) const {
        const Word& w = words_[i];
        if (i + 1 >= words_.size() || !together(i + 1) || !is_honorific(i + 1))
            return false;
        const bool candidate =
            w.word_class == WordClass::OtherProperNoun || w.word_class == WordClass::Place ||
            w.word_class == WordClass::Organization || (w.unknown && is_noun(w.word_class));
        const Script script = text_.script(w.begin, w.end);
        // A given name in hiragana ("さくらさん"), but not a polite or family word
        // ("おじいさん", "だんなさん").
        static constexpr std::array<std::u32string_view, 16> kFamilyWords = {
            U"あか", U"だんな", U"みな",   U"みんな", U"ばあ",   U"じい",   U"ねえ",   U"にい",
            U"あね", U"あに",   U"むすこ", U"むすめ", U"おとな", U"こども", U"あなた", U"ぼく"};
        const bool hiragana_name = script == Script::Hiragana && w.end - w.begin >= 2 &&
                                   w.word_class == WordClass::Noun && text_[w.begin] != U'お' &&
                                   text_[w.begin] != U'ご' &&
                                   !contains(kFamilyWords, text_.view(w.begin, w.end));
        return ((candidate && (script == Script::Kanji || script == Script::Katakana)) ||
                hiragana_name) &&
               !inside_medical_term(w.begin, w.end);
    }

    // A word that may be the other half of a name found beside it.
    bool name_partner(std::size_t partner, std::size_t part) const {
        const Word& p = words_[partner];
        const Word& w = words_[part];
        const bool hiragana_noun =
            p.word_class == WordClass::Noun && text_.script(p.begin, p.end) == Script::Hiragana;
        if (!(is_proper(p.word_class) || hiragana_noun || (p.unknown && is_noun(p.word_class))) ||
            inside_medical_term(p.begin, p.end))
            return false;
        const Script script = text_.script(p.begin, p.end);
        const Script own = text_.script(w.begin, w.end);
        // A given name in hiragana after a family name in kanji ("山田 さくら").
        if (script == Script::Hiragana)
            return partner > part && w.word_class == WordClass::Surname && own == Script::Kanji &&
                   p.end - p.begin >= 2 && p.word_class != WordClass::Other;
        return (script == Script::Kanji || script == Script::Katakana) && script == own;
    }

    // the end of the line.
    void find_kana_readings() {
        static constexpr std::array<std::u32string_view, 5> kLabels = {
            U"フリガナ", U"ふりがな", U"カナ", U"よみがな", U"ヨミガナ"};
        for (std::size_t i = 0; i + 1 < words_.size(); ++i) {
            if (!contains(kLabels, word_text(i)))
                continue;
            std::size_t first = i + 1;
            while (first < words_.size() && together(first) &&
                   words_[first].word_class == WordClass::Symbol)
                ++first;
            std::size_t last = first;
            while (last < words_.size() && together(last) &&
                   text_.script(words_[last].begin, words_[last].end) == Script::Katakana &&
                   last - first < 4)
                ++last;
            if (last > first)
                add(words_[first].begin, words_[last - 1].end, SuspectKind::Name);
            i = last > first ? last - 1 : i;
        }
    }
};

} // namespace

void find_names(const ScannedText& scan, std::vector<Candidate>& candidates) {
    NameFinder(scan, candidates).run();
}

} // namespace qm::suspects
