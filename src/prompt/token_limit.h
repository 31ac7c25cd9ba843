#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace qm {

// The output-token limit a custom preset stores when its field is left empty.
inline constexpr long long kDefaultTokenLimit = 600;

// The value of a Unicode decimal digit (general category Nd: "7", "７", "٧", ...), or -1.
int decimal_digit_value(char32_t code_point);

// A token limit as typed: a base-10 whole number of Unicode decimal digits, full-width ones
// included, with an optional leading "+" or "-" directly before the digits and white space
// around it. Empty text gives kDefaultTokenLimit. Nothing for anything else (a decimal point,
// letters, white space only, digits separated by blanks, ill-formed UTF-8) and for numbers
// outside the range of long long.
std::optional<long long> parse_token_limit(std::string_view utf8);

namespace detail {
// The digit zero of every run of ten Unicode decimal digits, ascending (generated).
extern const char32_t kDecimalDigitZeros[];
extern const std::size_t kDecimalDigitZeroCount;
} // namespace detail

} // namespace qm
