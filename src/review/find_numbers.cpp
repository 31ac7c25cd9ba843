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
            if (begin >= 2 && (text_[begin - 1] == U'.' || text_[begin - 1] == U',') &&
                is_digit(text_[begin - 2]))
                continue;
            if ((text_[j] == U'.' || text_[j] == U',') && is_digit(text_[j + 1]))
                continue;
            if (unit_follows(j))
                continue;
            // A year standing alone ("2015年頃", "2022/4").
            if (!hyphen && digits == 4 &&
                (text_[j] == U'年' || text_[j] == U'/' || text_[j] == U'／' || text_[j] == U'.'))
                continue;
            add(begin, j, SuspectKind::Number);
        }
    }

private:
    bool unit_follows(std::size_t at) const {
        if (is_inline_space(text_[at]))
            ++at;
        for (std::u32string_view unit : kUnits)
            if (text_.starts_with(at, unit))
                return true;
        return false;
    }
};

} // namespace

void find_numbers(const ScannedText& scan, std::vector<Candidate>& candidates) {
    NumberFinder(scan, candidates).run();
}

} // namespace qm::suspects
