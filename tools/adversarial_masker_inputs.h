#pragma once

// Inputs built to make the masker's rules backtrack, shared by the masker's tests (each must
// finish with the rules' own result) and its benchmark (each must finish well within a second).
// Header-only: an input is `prefix`, then `unit` repeated to the requested size, then `suffix`.

#include <array>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

namespace qm::tools {

struct AdversarialInput {
    const char* name;
    std::string_view prefix;
    std::string_view unit;
    std::string_view suffix;

    // The input with the unit repeated until it fills at least `bytes` bytes.
    std::string build(std::size_t bytes) const {
        std::string text(prefix);
        text.reserve(prefix.size() + bytes + unit.size() + suffix.size());
        while (text.size() < prefix.size() + bytes)
            text += unit;
        text += suffix;
        return text;
    }
};

inline constexpr std::array<AdversarialInput, 8> kAdversarialMaskerInputs{{
    // Prefecture start characters without a municipality character: the prefecture-address
    // pattern would retry the whole run from every character.
    {"PrefectureCharacters", "", "東京大阪北海道青森岩手宮城秋田山形福島神奈川", ""},
    // The same, with a municipality character ending the run where nothing may follow it.
    {"PrefectureRunEndingInCity", "", "東", "市"},
    // A run that does end in an address: one match over the whole run.
    {"PrefectureRunWithACity", "", "東", "市本町1-2"},
    // Digits: every date, telephone, postal-code and number rule starts at every position.
    {"Digits", "", "0123456789", ""},
    // Kanji prose without any 市区町村郡.
    {"KanjiWithoutMunicipality", "", "高血圧症治療継続病院外来入院検査結果良好経過観察東京大阪",
     ""},
    // Underscores and digits: file-name numbers and word boundaries everywhere.
    {"UnderscoresAndDigits", "", "1234_56789_0_", ""},
    // White space after a label: the labelled rules backtrack over the whole run once.
    {"WhiteSpaceAfterLabels", "生年月日", " \n\u3000", ""},
    // Many short labelled names and ID labels on one line.
    {"LabelsEverywhere", "", "氏名：田中_ID:_", ""},
}};

// The input of that name; a name not in the table is a programming error.
inline const AdversarialInput& adversarial_input(std::string_view name) {
    for (const AdversarialInput& input : kAdversarialMaskerInputs)
        if (name == input.name)
            return input;
    throw std::out_of_range(std::string(name));
}

} // namespace qm::tools
