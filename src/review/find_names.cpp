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
            add(words_[first].begin, words_[last].end, SuspectKind::Name);
            i = last;
        }
        find_kana_readings();
    }

    // The reading of a name after its label ("フリガナ ヤマダ タロウ"): katakana words up to

private:
    bool is_honorific(std::size_t i) const { return contains(kHonorifics, word_text(i)); }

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
