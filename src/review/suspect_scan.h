#pragma once

// The working data that the suspect finders share: the masked text as code points, the mask
// tokens, the medical terms and the morphemes of one piece of text, and the candidates the
// finders propose. Used by the detector's own units only.

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/unicode.h"
#include "review/morphology.h"
#include "review/suspect_detector.h"

namespace qm::suspects {

inline bool is_ascii_digit(char32_t c) {
    return c >= U'0' && c <= U'9';
}
inline bool is_digit(char32_t c) {
    return is_ascii_digit(c) || (c >= U'０' && c <= U'９');
}
inline int digit_value(char32_t c) {
    return is_ascii_digit(c) ? static_cast<int>(c - U'0') : static_cast<int>(c - U'０');
}
inline bool is_kanji_numeral(char32_t c) {
    switch (c) {
    case U'〇':
    case U'一':
    case U'二':
    case U'三':
    case U'四':
    case U'五':
    case U'六':
    case U'七':
    case U'八':
    case U'九':
    case U'十':
        return true;
    default:
        return false;
    }
}
inline bool is_numeral(char32_t c) {
    return is_digit(c) || is_kanji_numeral(c);
}
inline bool is_hyphen(char32_t c) {
    return c == U'-' || c == U'‐' || c == U'‑' || c == U'‒' || c == U'–' || c == U'−' ||
           c == U'－' || c == U'ー';
}
inline bool is_ascii_letter(char32_t c) {
    return (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z');
}
inline bool is_inline_space(char32_t c) {
    return c == U' ' || c == U'\t' || c == U'\u3000';
}
inline bool is_hiragana(char32_t c) {
    return c >= U'\u3041' && c <= U'\u309F';
}
inline bool is_katakana(char32_t c) {
    return (c >= U'\u30A1' && c <= U'\u30FA') || c == U'ー' || c == U'・' ||
           (c >= U'\u31F0' && c <= U'\u31FF') || (c >= U'\uFF65' && c <= U'\uFF9F');
}
inline bool is_kanji(char32_t c) {
    return (c >= U'\u4E00' && c <= U'\u9FFF') || (c >= U'\u3400' && c <= U'\u4DBF') ||
           (c >= U'\U00020000' && c <= U'\U0003FFFF') || (c >= U'\uF900' && c <= U'\uFAFF') ||
           c == U'々' || c == U'ヶ' || c == U'〆';
}

enum class Script { Kanji, Katakana, Hiragana, Other };

// The masked text as code points, with the byte offset of each.
class CodePoints {
public:
    explicit CodePoints(std::string_view utf8)
        : utf8_(utf8) {
        cps_.reserve(utf8.size() / 2);
        byte_of_.reserve(utf8.size() / 2 + 1);
        std::size_t pos = 0;
        while (pos < utf8.size()) {
            byte_of_.push_back(pos);
            cps_.push_back(next_code_point(utf8, pos));
        }
        byte_of_.push_back(utf8.size());
    }

    std::size_t size() const { return cps_.size(); }
    char32_t operator[](std::size_t i) const { return i < cps_.size() ? cps_[i] : U'\0'; }
    std::size_t byte_of(std::size_t cp) const { return byte_of_[cp]; }
    // The code point that holds byte `byte` (size() for the end of the text), searched among
    // the code points [from, to].
    std::size_t cp_of_byte(std::size_t byte, std::size_t from, std::size_t to) const {
        const auto first = byte_of_.begin() + static_cast<std::ptrdiff_t>(from);
        const auto last = byte_of_.begin() + static_cast<std::ptrdiff_t>(to) + 1;
        return static_cast<std::size_t>(std::upper_bound(first, last, byte) - byte_of_.begin()) - 1;
    }
    std::size_t cp_of_byte(std::size_t byte) const { return cp_of_byte(byte, 0, cps_.size()); }
    // cp_of_byte(byte, from, to) for bytes that mostly come in text order: the search starts at
    // `hint`, the code point found for the byte before, and moves on from there (a byte before
    // the hint is searched for as cp_of_byte does); `hint` becomes the code point found.
    std::size_t cp_of_byte_after(std::size_t byte, std::size_t& hint, std::size_t from,
                                 std::size_t to) const {
        if (hint < from || hint > to || byte_of_[hint] > byte)
            return hint = cp_of_byte(byte, from, to);
        while (hint < to && byte_of_[hint + 1] <= byte)
            ++hint;
        return hint;
    }
    std::u32string_view view(std::size_t begin, std::size_t end) const {
        return std::u32string_view(cps_).substr(begin, end - begin);
    }
    std::string utf8(std::size_t begin, std::size_t end) const {
        return std::string(utf8_.substr(byte_of_[begin], byte_of_[end] - byte_of_[begin]));
    }
    std::string_view utf8_view(std::size_t begin, std::size_t end) const {
        return utf8_.substr(byte_of_[begin], byte_of_[end] - byte_of_[begin]);
    }
    bool starts_with(std::size_t at, std::u32string_view what) const {
        return at <= cps_.size() && view(at, cps_.size()).substr(0, what.size()) == what;
    }
    bool ends_with(std::size_t end, std::u32string_view what) const {
        return end >= what.size() && view(end - what.size(), end) == what;
    }
    Script script(std::size_t begin, std::size_t end) const {
        bool kanji = true, katakana = true, hiragana = true;
        for (std::size_t i = begin; i < end; ++i) {
            kanji = kanji && is_kanji(cps_[i]);
            katakana = katakana && is_katakana(cps_[i]);
            hiragana = hiragana && is_hiragana(cps_[i]);
        }
        if (begin == end)
            return Script::Other;
        return kanji      ? Script::Kanji
               : katakana ? Script::Katakana
               : hiragana ? Script::Hiragana
                          : Script::Other;
    }

private:
    std::string_view utf8_;
    std::u32string cps_;
    std::vector<std::size_t> byte_of_;
};

// A morpheme with its position in code points.
struct Word {
    std::size_t begin = 0;
    std::size_t end = 0;
    WordClass word_class = WordClass::Other;
    bool unknown = false;
    bool space_before = false;
    bool segment_start = false; // a line break, a sentence end or a mask token precedes it
};

struct Candidate {
    std::size_t begin = 0;
    std::size_t end = 0;
    SuspectKind kind = SuspectKind::Name;
};

inline bool is_person(WordClass c) {
    return c == WordClass::Surname || c == WordClass::GivenName || c == WordClass::PersonName;
}
inline bool is_proper(WordClass c) {
    return is_person(c) || c == WordClass::Organization || c == WordClass::Place ||
           c == WordClass::OtherProperNoun;
}
inline bool is_noun(WordClass c) {
    switch (c) {
    case WordClass::Prefix:
    case WordClass::Space:
    case WordClass::Symbol:
    case WordClass::Particle:
    case WordClass::Other:
        return false;
    default:
        return true;
    }
}

template <std::size_t N>
inline bool contains(const std::array<std::u32string_view, N>& words, std::u32string_view word) {
    return std::find(words.begin(), words.end(), word) != words.end();
}

// The stretches [begin, end) of code points that the analyser is given, in text order: one line
// at a time (a name never spans a line break), never a mask token, at most about 2000 code
// points (4000 in a run of kanji or kana), and never more than kMaxRun code points of one kind
// in a row (digits, Latin letters, katakana, hiragana, kanji numerals or other symbols): the
// analyser takes such a run as one unknown word and looks, for each of its positions, at all of
// the rest of it.
inline constexpr std::size_t kMaxRun = 64;
std::vector<std::pair<std::size_t, std::size_t>>
analysis_segments(const CodePoints& text, const std::vector<bool>& in_token);

// One piece of masked text prepared for the finders: its code points, where the mask tokens
// and the medical terms stand, and its morphemes.
class ScannedText {
public:
    ScannedText(std::string_view utf8, const MorphologicalAnalyzer& analyzer, unsigned max_threads);

    const CodePoints& text() const { return text_; }
    std::size_t code_points() const { return text_.size(); }
    // in_token()[i]: code point i belongs to a mask token.
    const std::vector<bool>& in_token() const { return in_token_; }
    // term_end()[i]: the furthest end of an occurrence of a medical term that holds code point
    // i (0 when none does).
    const std::vector<std::size_t>& term_end() const { return term_end_; }
    // The mask tokens, [begin, end) in code points, in text order.
    const std::vector<std::pair<std::size_t, std::size_t>>& tokens() const { return tokens_; }
    const std::vector<Word>& words() const { return words_; }

private:
    void find_mask_tokens();
    void find_medical_terms();
    void analyze(const MorphologicalAnalyzer& analyzer, unsigned max_threads);

    CodePoints text_;
    std::vector<bool> in_token_;
    std::vector<std::size_t> term_end_;
    std::vector<std::pair<std::size_t, std::size_t>> tokens_;
    std::vector<Word> words_;
};

// What every finder reads of the scanned text, and where it puts its candidates.
class Finder {
public:
    Finder(const ScannedText& scan, std::vector<Candidate>& candidates)
        : text_(scan.text())
        , in_token_(scan.in_token())
        , term_end_(scan.term_end())
        , tokens_(scan.tokens())
        , words_(scan.words())
        , candidates_(candidates) {}

protected:
    bool inside_medical_term(std::size_t begin, std::size_t end) const {
        return begin < end && term_end_[begin] >= end;
    }
    std::u32string_view word_text(std::size_t i) const {
        return text_.view(words_[i].begin, words_[i].end);
    }
    // Words i and j (i < j, adjacent) stand together: the same segment, at most white space
    // between them.
    bool together(std::size_t j) const { return !words_[j].segment_start; }
    bool touching(std::size_t j) const { return together(j) && !words_[j].space_before; }

    void add(std::size_t begin, std::size_t end, SuspectKind kind) {
        if (begin < end)
            candidates_.push_back({begin, end, kind});
    }

    // A word that took the 当 of "this department" or "this hospital" from the word after it
    // ("為当" "科" in 「多発した為当科紹介」).
    bool takes_own_facility(std::size_t i) const {
        const Word& w = words_[i];
        if (w.end - w.begin < 2 || text_[w.end - 1] != U'当' || i + 1 >= words_.size() ||
            !touching(i + 1))
            return false;
        const std::size_t next = words_[i + 1].begin;
        return text_[next] == U'科' || text_[next] == U'院' || text_.starts_with(next, U"病棟") ||
               text_.starts_with(next, U"センター");
    }

    // A name followed directly by a word that makes it part of an eponym ("橋本病",
    // "レビー小体型認知症") names a disease, a sign or a method, not a person or place.
    bool eponym(std::size_t i) const;

    const CodePoints& text_;
    const std::vector<bool>& in_token_;
    const std::vector<std::size_t>& term_end_;
    const std::vector<std::pair<std::size_t, std::size_t>>& tokens_;
    const std::vector<Word>& words_;

private:
    std::vector<Candidate>& candidates_;
};

// The finders, one per kind of suspect; each appends its candidates, which may overlap.
void find_names(const ScannedText& scan, std::vector<Candidate>& candidates);
void find_organizations(const ScannedText& scan, std::vector<Candidate>& candidates);
void find_places(const ScannedText& scan, std::vector<Candidate>& candidates);
void find_numbers(const ScannedText& scan, std::vector<Candidate>& candidates);
void find_contacts(const ScannedText& scan, std::vector<Candidate>& candidates);
void find_dates_and_ages(const ScannedText& scan, std::vector<Candidate>& candidates);

} // namespace qm::suspects
