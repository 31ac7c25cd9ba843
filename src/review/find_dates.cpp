// Dates the masking left (Japanese-era dates and years, full Western dates) and ages of 90 and
// over.
#include "review/suspect_scan.h"

namespace qm::suspects {

namespace {

// Tries three readings at each start position, in order: era date, Western full date, age. A date
// that matches is added and the scan jumps past it; a failed reading falls through to the next.
// The helpers return the position they were given to say "no match", and callers compare against
// it.
class DateFinder : public Finder {
public:
    using Finder::Finder;

    void run() {
        const std::size_t n = text_.size();
        static constexpr std::array<std::u32string_view, 5> kEraNames = {U"明治", U"大正", U"昭和",
                                                                         U"平成", U"令和"};
        for (std::size_t i = 0; i < n; ++i) {
            if (in_token_[i])
                continue;
            // Japanese-era dates and years: 平成5年3月9日, 昭和五十三年, 昭53年, S53年, R5.4.1.
            const char32_t c = text_[i];
            // 大 is let through for 大正 but is missing from the one-character list below, so 大5年 is
            // not taken as an era year.
            const bool era_kanji =
                c == U'明' || c == U'大' || c == U'昭' || c == U'平' || c == U'令';
            if (!is_digit(c) && !era_kanji && c != U'M' && c != U'T' && c != U'S' && c != U'H' &&
                c != U'R')
                continue;
            std::size_t year_at = i;
            int form = 0; // 1: era name, 2: one-character era, 3: era initial
            for (std::u32string_view era : kEraNames)
                if (era_kanji && text_.starts_with(i, era)) {
                    // Relies on each name in kEraNames being two characters long.
                    year_at = i + 2;
                    form = 1;
                }
            // A kanji before the era character means it belongs to a word, as in 文明5年.
            if (!form &&
                std::u32string_view(U"明昭平令").find(text_[i]) != std::u32string_view::npos &&
                (i == 0 || !is_kanji(text_[i - 1]))) {
                year_at = i + 1;
                form = 2;
            }
            if (!form &&
                std::u32string_view(U"MTSHR").find(text_[i]) != std::u32string_view::npos &&
                (i == 0 || !(is_ascii_letter(text_[i - 1]) || is_digit(text_[i - 1])))) {
                year_at = i + 1;
                form = 3;
            }
            if (form) {
                std::size_t pos = form == 1 ? skip_spaces(year_at) : year_at;
                std::size_t year_end = digits_end(pos, 2);
                // Kanji years and 元 are accepted after a full era name only; the short forms need
                // digits. In 昭和五十三年 the numeral run 五十三 moves year_end from 2 to 5, where 年
                // stands.
                if (year_end == pos && form == 1) {
                    if (text_[pos] == U'元')
                        year_end = pos + 1;
                    while (year_end < n && is_kanji_numeral(text_[year_end]))
                        ++year_end;
                }
                if (year_end > pos) {
                    const std::size_t after = form == 1 ? skip_spaces(year_end) : year_end;
                    if (text_[after] == U'年') {
                        // Month and day are optional after 年: S53年 alone is added. For 平成5年3月9日
                        // starting at 0, 年 is at 3, the call starts at 4 and returns 8, so the
                        // whole date is covered.
                        const std::size_t end = month_day_end(after + 1, true, false);
                        add(i, end, SuspectKind::Date);
                        i = end - 1;
                        continue;
                    }
                    // Without 年 the short forms need both month and day: R5.4.1 matches, R5.4 does
                    // not. A full era name is left out of this branch.
                    if ((text_[after] == U'.' || text_[after] == U'/') && form != 1) {
                        const std::size_t end = month_day_end(after + 1, false, true);
                        if (end > after + 1) {
                            add(i, end, SuspectKind::Date);
                            i = end - 1;
                            continue;
                        }
                    }
                }
            }
            // Era characters that led to no date stop here. A digit must begin its run, or the
            // tail of a longer number would be read as a year or an age.
            if (!is_digit(text_[i]) || (i > 0 && is_digit(text_[i - 1])))
                continue;
            // Western full dates the masking left: １９７５年３月９日, 2035/1/1, 1975年 3月 9日.
            const std::size_t year_end = digits_end(i, 4);
            // Exactly four digits: digits_end gives back i for a longer run and less than i + 4
            // for a shorter one.
            if (year_end == i + 4) {
                const std::size_t pos = skip_spaces(year_end);
                const char32_t sep = text_[pos];
                if (sep == U'年' || is_date_separator(sep)) {
                    // The day is required here, so 1975年3月 is not added. After 年 the month must be
                    // marked with 月; after a separator either 月 or another separator will do.
                    const std::size_t end = month_day_end(pos + 1, sep == U'年', true);
                    if (end > pos + 1) {
                        add(i, end, SuspectKind::Date);
                        i = end - 1;
                        continue;
                    }
                }
            }
            // Ages of 90 and over.
            const std::size_t age_end = digits_end(i, 3);
            // Needs two or three digits. The check on the character before keeps the decimals of
            // 1.95歳 from being read as 95.
            if (age_end >= i + 2 && (i == 0 || !(text_[i - 1] == U'.' || text_[i - 1] == U','))) {
                int value = 0;
                for (std::size_t k = i; k < age_end; ++k)
                    value = value * 10 + digit_value(text_[k]);
                const char32_t unit = text_[age_end];
                // The unit must follow the digits directly. 102歳 builds up 1, 10, 102 and is added
                // with its unit; 89歳 is below the range.
                if (value >= 90 && value <= 130 &&
                    (unit == U'歳' || unit == U'才' || unit == U'代'))
                    add(i, age_end + 1, SuspectKind::Age);
            }
        }
    }

private:
    // The end of a run of 1..max digits at `at`; `at` when there is none.
    std::size_t digits_end(std::size_t at, std::size_t max) const {
        std::size_t pos = at;
        while (pos < text_.size() && pos - at < max && is_digit(text_[pos]))
            ++pos;
        // Cutting the run at max instead would let the 12 of 123 pass for a month.
        if (pos < text_.size() && is_digit(text_[pos]))
            return at; // longer than allowed
        return pos;
    }
    std::size_t skip_spaces(std::size_t at) const {
        while (at < text_.size() && is_inline_space(text_[at]))
            ++at;
        return at;
    }
    static bool is_date_separator(char32_t c) {
        return c == U'/' || c == U'／' || c == U'.' || c == U'．' || c == U'-' || c == U'－';
    }

    // "4月1日", "4.1", "4/1" after an era year or a Western year; returns the end of what
    // matched, or `at`.
    std::size_t month_day_end(std::size_t at, bool kanji_form, bool need_day) const {
        // Failures return at, not pos, so that skipped spaces never look like progress to the
        // caller.
        std::size_t pos = skip_spaces(at);
        const std::size_t month = digits_end(pos, 2);
        if (month == pos)
            return at;
        pos = skip_spaces(month);
        const char32_t sep = text_[pos];
        if (!(sep == U'月' || is_date_separator(sep)))
            return at;
        if (kanji_form && sep != U'月')
            return at;
        const std::size_t after_month = pos + 1;
        pos = skip_spaces(after_month);
        const std::size_t day = digits_end(pos, 2);
        // With no day, the match may end after 月 if the caller allows it: 4月 in 平成5年4月 counts.
        if (day == pos)
            return need_day || sep != U'月' ? at : after_month;
        // 日 is taken in when present but not demanded, since 4/1 and 4.1 have none.
        return text_[day] == U'日' ? day + 1 : day;
    }
};

} // namespace

void find_dates_and_ages(const ScannedText& scan, std::vector<Candidate>& candidates) {
    DateFinder(scan, candidates).run();
}

} // namespace qm::suspects
