// Numbers that may identify someone: the rest of a masked number, and runs of four or more
// digits that are no quantity.
#include "review/suspect_scan.h"

namespace qm::suspects {

namespace {

// Units after a number that make it a quantity, not an identifier.
constexpr std::array<std::u32string_view, 56> kUnits = {
    U"mg", U"g",  U"kg", U"μg", U"µg", U"mL", U"ml",   U"L",    U"dL",   U"cc",   U"kcal", U"cal",
    U"mm", U"cm", U"m",  U"km", U"IU", U"U",  U"mEq",  U"mmol", U"ng",   U"pg",   U"Hz",   U"ms",
    U"/",  U"%",  U"％", U"℃",  U"円", U"回", U"歩",   U"件",   U"人",   U"名",   U"例",   U"倍",
    U"個", U"本", U"枚", U"錠", U"包", U"日", U"週",   U"ヶ月", U"か月", U"カ月", U"年",   U"時間",
    U"分", U"秒", U"歳", U"才", U"点", U"床", U"単位", U"万"};

// The units' first characters: no unit follows where none of them stands.
constexpr std::u32string_view kUnitFirsts =
    U"mgkμµLdcIUnpH/%％℃円回歩件人名例倍個本枚錠包日週ヶかカ年時分秒歳才点床単万";
static_assert([] {
    for (std::u32string_view unit : kUnits)
        if (kUnitFirsts.find(unit.front()) == std::u32string_view::npos)
            return false;
    return true;
}());

// Units written as one character of their own.
constexpr std::u32string_view kUnitSigns = U"㎎㎍㎏㎖㎗㎘ℓ㏄㎜㎝㎞㎡㎥℃°";

// A full-width ASCII form as its ASCII character ("ｍｇ" as "mg", "．" as "."); any other
// character as it is.
char32_t narrow(char32_t c) {
    return c >= U'\uFF01' && c <= U'\uFF5E' ? c - 0xFEE0 : c;
}

class NumberFinder : public Finder {
public:
    using Finder::Finder;

    void run() {
        const std::size_t n = text_.size();
        // The remainder of a number directly behind a mask token: "[郵便番号]-6789".
        for (const auto& [begin, end] : tokens_) {
            std::size_t pos = end;
            if (is_hyphen(text_[pos]) && is_digit(text_[pos + 1]))
                ++pos;
            if (!is_digit(text_[pos]))
                continue;
            while (pos < n && !in_token_[pos] &&
                   (is_digit(text_[pos]) || (is_hyphen(text_[pos]) && is_digit(text_[pos + 1]))))
                ++pos;
            add(end, pos, SuspectKind::Number);
        }
        for (std::size_t i = 0; i < n; ++i) {
            if (!is_digit(text_[i]) || in_token_[i])
                continue;
            std::size_t j = i;
            int digits = 0;
            bool hyphen = false;
            while (j < n && !in_token_[j]) {
                if (is_digit(text_[j])) {
                    ++digits;
                    ++j;
                } else if (is_hyphen(text_[j]) && is_digit(text_[j + 1])) {
                    hyphen = true;
                    ++j;
                } else {
                    break;
                }
            }
            const std::size_t begin = i;
            i = j;
            if (digits < 4)
                continue;
            // Decimals and thousands belong to quantities.
            if (begin >= 2 &&
                (narrow(text_[begin - 1]) == U'.' || narrow(text_[begin - 1]) == U',') &&
                is_digit(text_[begin - 2]))
                continue;
            if ((narrow(text_[j]) == U'.' || narrow(text_[j]) == U',') && is_digit(text_[j + 1]))
                continue;
            if (unit_follows(j))
                continue;
            // A laboratory value after its test's abbreviation ("ＬＤＨ１８０３，").
            if (!hyphen && after_abbreviation(begin) &&
                (std::u32string_view(U",、。)").find(narrow(text_[j])) !=
                     std::u32string_view::npos ||
                 text_.starts_with(j, U"など")))
                continue;
            // A year cited in brackets ("（２０１２）", "Hepatol. 2019)").
            if (!hyphen && digits == 4 && year_like(begin) &&
                (narrow(text_[j]) == U')' || (begin > 0 && narrow(text_[begin - 1]) == U'(')))
                continue;
            // A year standing alone ("2015年頃", "2022/4").
            if (!hyphen && digits == 4 &&
                (text_[j] == U'年' || text_[j] == U'/' || text_[j] == U'／' || text_[j] == U'.'))
                continue;
            // An identifier's letters belong to it ("MR2024-78234").
            std::size_t first = begin;
            if (hyphen || digits >= 6)
                while (first > 0 && begin - first < 4 && !in_token_[first - 1] &&
                       narrow(text_[first - 1]) >= U'A' && narrow(text_[first - 1]) <= U'Z')
                    --first;
            add(first, j, SuspectKind::Number);
        }
    }

private:
    // A unit follows `at`, in ASCII or full-width letters ("mg", "ｍｇ", "㎎"), after at most one
    // space.
    bool unit_follows(std::size_t at) const {
        if (is_inline_space(text_[at]))
            ++at;
        if (kUnitSigns.find(text_[at]) != std::u32string_view::npos)
            return true;
        if (kUnitFirsts.find(narrow(text_[at])) == std::u32string_view::npos)
            return false;
        for (std::u32string_view unit : kUnits) {
            std::size_t k = 0;
            while (k < unit.size() && narrow(text_[at + k]) == unit[k])
                ++k;
            if (k == unit.size())
                return true;
        }
        return false;
    }

    // Two or more capital Latin letters stand right before `at`.
    bool after_abbreviation(std::size_t at) const {
        std::size_t k = at;
        while (k > 0 && narrow(text_[k - 1]) >= U'A' && narrow(text_[k - 1]) <= U'Z')
            --k;
        return at - k >= 2;
    }

    // Four digits from 1900 to 2099.
    bool year_like(std::size_t at) const {
        int value = 0;
        for (std::size_t k = at; k < at + 4; ++k)
            value = value * 10 + digit_value(text_[k]);
        return value >= 1900 && value <= 2099;
    }
};

} // namespace

void find_numbers(const ScannedText& scan, std::vector<Candidate>& candidates) {
    NumberFinder(scan, candidates).run();
}

} // namespace qm::suspects
