#include "mask/rule_patterns.h"

#include <atomic>
#include <string>

#include "base/parallel.h"
#include "mask/rule_scan.h"

namespace qm::masking {

namespace {

// The prefecture-address pattern; see find_prefecture_address for how it is searched.
constexpr std::string_view kPrefectureAddress =
    R"([東京大阪京都北海道青森岩手宮城秋田山形福島茨城栃木群馬埼玉千葉神奈川新潟富山石川福井山梨長野岐阜静岡愛知三重滋賀兵庫奈良和歌山鳥取島根岡山広島山口徳島香川愛媛高知福岡佐賀長崎熊本大分宮崎鹿児島沖縄][都道府県]{0,1}[一-龯ぁ-んァ-ヴー]+[市区町村郡]{1}[一-龯ぁ-んァ-ヴー0-9\-ー]+)";

// The two name forms shared by the name rules, as the capture group: two parts of one to five
// characters joined by white space, tried first, or one part of two to ten characters; kanji and
// katakana only.
constexpr std::string_view kNameForms =
    R"(([一-龯ァ-ヴー]{1,5}[\s\u3000]+[一-龯ァ-ヴー]{1,5}|[一-龯ァ-ヴー]{2,10}))";

Regex rule(std::string_view pattern, Digits digits, bool anchored = false) {
    return Regex(for_pcre2(pattern, digits), anchored);
}

// A rule whose every match begins with a decimal digit, or with one of `also`. The leading
// lookahead only restates what the pattern's first item requires, so the matches stay the
// same; but from it PCRE2 can build a table of possible first bytes and skip kana, kanji and
// ASCII letters without trying a match there, which it cannot do for \d under UCP, nor for
// a pattern that begins with \b.
Regex digit_led_rule(std::string_view pattern, Digits digits, std::string_view also = "") {
    std::string hinted = "(?=[";
    hinted += digits == Digits::ascii ? std::string_view("0-9") : kPossibleDigits;
    hinted += also;
    hinted += "])";
    hinted += for_pcre2(pattern, digits);
    return Regex(hinted);
}

std::string name_pattern(std::string_view before, std::string_view after) {
    std::string pattern(before);
    pattern += kNameForms;
    pattern += after;
    return pattern;
}

} // namespace

Patterns::Patterns(Digits d)
    : explicit_birthdate(R"(生年月日[：:\s]*([\d年月日明大昭平令和MTSHR\.\/\-\(\)]{6,}))",
                         {"生年月日"}, d)
    , complex_date(digit_led_rule(R"(\d{4}\([MTSHR]\d{1,3}\)[/\-\.]\d{1,2}[/\-\.]\d{1,2})", d))
    , full_date(digit_led_rule(R"(\d{4}[年/\-\.]\d{1,2}[月/\-\.]\d{1,2}日?)", d))
    , year_test(rule(R"((19\d{2}|20[0-2]\d))", d, true))
    , era_name_date(rule(R"([明大昭平令和]{1,2}\d{1,3}[年\.]\d{1,2}[月\.]\d{1,2}日?)", d))
    , era_initial_date(rule(R"([MTSHR]\d{1,3}[\.\/]\d{1,2}[\.\/]\d{1,2})", d))
    , phone_with_parens(rule(R"(\(\d{2,4}\)\s*\d{2,4}-\d{4})", d))
    , phone_with_hyphens(digit_led_rule(R"(\d{2,4}-\d{3,4}-\d{4})", d))
    , mobile_shape_test(rule(R"(\d{3}-\d{4})", d, true))
    , phone_no_hyphens(rule(R"(\b0\d{9,10}\b)", d))
    , postal_code(digit_led_rule(R"(〒?\d{3}-?\d{4})", d, "〒"))
    , explicit_address(R"(住所[：:\s]*[^\n]+)", {"住所"}, d)
    , prefecture_address(rule(kPrefectureAddress, d))
    , prefecture_address_here(rule(kPrefectureAddress, d, true))
    , labelled_id(R"((?:診察券|患者ID|患者番号|カルテ番号)[：:\s]*[\w\-]+)",
                  {"診察券", "患者ID", "患者番号", "カルテ番号"}, d)
    , bare_id(rule(R"(ID[：:\s]*[\w\-]+)", d))
    , file_number(digit_led_rule(R"(\b\d{4,8}_)", d))
    , explicit_name(name_pattern(R"((?:患者)?氏名[：:\s]*)", R"((?=\s|$|\n|/))"),
                    {"患者氏名", "氏名"}, d)
    , filename_name(rule(name_pattern("_", "_"), d))
    , after_id_name(name_pattern(R"(\[(?:患者番号|ID)\])", "_"), {"[患者番号]", "[ID]"}, d)
    , after_number_name(
          digit_led_rule(R"(\d+([一-龯]{1,5}[\s\u3000]+[一-龯]{1,5})(?=\s|$|\n))", d)) {}

const Patterns& patterns_for(bool other_digits) {
    if (other_digits) {
        static const Patterns unicode_digits(Digits::unicode);
        return unicode_digits;
    }
    static const Patterns ascii_digits(Digits::ascii);
    return ascii_digits;
}

bool holds_other_digits(std::string_view text, WorkerPool& pool) {
    static const Regex other_digit(R"((?=[\x{80}-\x{2FFF}\x{A000}-\x{10FFFF}])\d)");
    static const MatchLimits unlimited;
    // Parts of 1 MiB: the whole text must be searched before any rule runs, so the parts are
    // small enough that every thread gets several and none is left with the last big one.
    constexpr std::size_t kPart = std::size_t{1} << 20;
    const std::size_t parts = text.size() / kPart + 1;
    std::atomic<bool> found{false};
    pool.run(parts, [&](std::size_t i) {
        if (found)
            return;
        RegexMatch match;
        const std::size_t begin = code_point_boundary(text, i * kPart);
        const std::size_t end = code_point_boundary(text, (i + 1) * kPart);
        if (begin < end && other_digit.search(text, begin, match, unlimited,
                                              end >= text.size() ? Regex::kNoLastStart : end - 1) ==
                               SearchStatus::found)
            found = true;
    });
    return found;
}

} // namespace qm::masking
