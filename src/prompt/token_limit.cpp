/*
 * Converts a typed limit to a number: the text is checked and trimmed, a sign is split off, and
 * each remaining code point is looked up in the sorted table of digit zeros.
 */
#include "prompt/token_limit.h"

#include <algorithm>
#include <limits>

#include "base/unicode.h"

namespace qm {

int decimal_digit_value(char32_t code_point) {
    const char32_t* begin = detail::kDecimalDigitZeros;
    const char32_t* end = begin + detail::kDecimalDigitZeroCount;
    // The last run whose zero is not above the code point.
    const char32_t* run = std::upper_bound(begin, end, code_point);
    if (run == begin)
        return -1;
    const char32_t zero = *(run - 1);
    return code_point - zero < 10 ? static_cast<int>(code_point - zero) : -1;
}

std::optional<long long> parse_token_limit(std::string_view utf8) {
    if (!is_valid_utf8(utf8))
        return std::nullopt;
    if (utf8.empty())
        return kDefaultTokenLimit;
    std::string_view text = trim_white_space(utf8);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty())
        return std::nullopt;
    // Accumulated as a negative number, so the most negative value fits as well.
    constexpr long long kMin = std::numeric_limits<long long>::min();
    long long value = 0;
    for (std::size_t pos = 0; pos < text.size();) {
        const int digit = decimal_digit_value(next_code_point(text, pos));
        // The division truncates towards zero, so this rejects exactly the values whose next step
        // would pass kMin. With value -922337203685477580, digit 8 is accepted and gives kMin
        // itself, while digit 9 is refused.
        if (digit < 0 || value < (kMin + digit) / 10)
            return std::nullopt;
        value = value * 10 - digit;
    }
    if (!negative) {
        // The positive counterpart of kMin does not fit in long long, so negating it would
        // overflow.
        if (value == kMin)
            return std::nullopt;
        value = -value;
    }
    return value;
}

} // namespace qm
