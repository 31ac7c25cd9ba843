// Reading the output-token limit of a custom preset as the user typed it.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "base/unicode.h"
#include "prompt/token_limit.h"

namespace {

struct LimitCase {
    // Used unchanged as the test name, so it must be unique and free of blanks and punctuation.
    const char* name;
    std::string text;
    // No value means that the text is refused. That differs from 0 and from negative numbers,
    // which are parsed and returned as they are.
    std::optional<long long> limit;
};

class TokenLimit : public ::testing::TestWithParam<LimitCase> {};

TEST_P(TokenLimit, ParsesWholeNumbersInAnyDecimalDigits) {
    EXPECT_EQ(qm::parse_token_limit(GetParam().text), GetParam().limit) << GetParam().text;
}

// Blanks are dropped around the number but not between sign and digits, and the sign must be
// ASCII. Digits of different scripts may mix: "1０2４" gives 1024. Numerals that are not decimal
// digits, such as ① or 六, are refused. The smallest value is written as a subtraction because
// 9223372036854775808 does not fit a `long long` literal; one step beyond either limit gives no
// value, not a wrapped one.
INSTANTIATE_TEST_SUITE_P(
    Cases, TokenLimit,
    ::testing::Values(
        LimitCase{"Empty", "", 600}, LimitCase{"Ascii", "2048", 2048},
        LimitCase{"FullWidth", "２０４８", 2048}, LimitCase{"MixedWidths", "1０2４", 1024},
        LimitCase{"ArabicIndic", "٦٠٠", 600}, LimitCase{"Devanagari", "१२", 12},
        LimitCase{"MathematicalBold", "\U0001D7CF\U0001D7CE", 10},
        LimitCase{"LeadingZeros", "007", 7}, LimitCase{"Plus", "+600", 600},
        LimitCase{"Minus", "-5", -5}, LimitCase{"MinusZero", "-0", 0}, LimitCase{"Zero", "0", 0},
        LimitCase{"BlanksAround", "  600\t\n", 600},
        LimitCase{"IdeographicSpaces", "　６００　", 600},
        LimitCase{"NoBreakSpace", "\u00A0600\u00A0", 600},
        LimitCase{"SignAfterBlank", " -12 ", -12},
        LimitCase{"Largest", "9223372036854775807", 9223372036854775807LL},
        LimitCase{"Smallest", "-9223372036854775808", -9223372036854775807LL - 1},
        LimitCase{"TooLarge", "9223372036854775808", std::nullopt},
        LimitCase{"TooSmall", "-9223372036854775809", std::nullopt},
        LimitCase{"DecimalPoint", "600.0", std::nullopt},
        LimitCase{"FullWidthPoint", "６００．５", std::nullopt},
        LimitCase{"Letters", "600tokens", std::nullopt}, LimitCase{"Word", "abc", std::nullopt},
        LimitCase{"BlanksOnly", "   ", std::nullopt},
        LimitCase{"IdeographicSpaceOnly", "　", std::nullopt},
        LimitCase{"SignOnly", "-", std::nullopt}, LimitCase{"TwoSigns", "+-1", std::nullopt},
        LimitCase{"BlankAfterSign", "- 1", std::nullopt},
        LimitCase{"BlankInside", "6 00", std::nullopt},
        LimitCase{"Underscore", "1_000", std::nullopt}, LimitCase{"Comma", "1,000", std::nullopt},
        LimitCase{"FullWidthSign", "－５", std::nullopt},
        LimitCase{"KanjiNumeral", "六百", std::nullopt},
        LimitCase{"CircledDigit", "①", std::nullopt}, LimitCase{"Superscript", "²", std::nullopt},
        LimitCase{"IllFormedUtf8", "6\xff", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DecimalDigits, EveryRunOfTheTableHoldsTheDigitsZeroToNine) {
    for (std::size_t i = 0; i < qm::detail::kDecimalDigitZeroCount; ++i) {
        // The table stores only the zero of each script; the other nine digits are the code points
        // right after it.
        const char32_t zero = qm::detail::kDecimalDigitZeros[i];
        for (int value = 0; value < 10; ++value)
            EXPECT_EQ(qm::decimal_digit_value(zero + value), value)
                << std::hex << static_cast<unsigned>(zero);
        // Runs are ascending and never overlap.
        if (i > 0) {
            // A distance of at least ten means that a character belongs to one run at most, so its
            // value is unambiguous.
            EXPECT_GE(zero, qm::detail::kDecimalDigitZeros[i - 1] + 10);
        }
    }
    // The direct neighbours of '0' and '9' in ASCII, which an off-by-one range check would accept.
    EXPECT_EQ(qm::decimal_digit_value(U'/'), -1);
    EXPECT_EQ(qm::decimal_digit_value(U':'), -1);
    // The NUL character is no digit; -1 keeps it apart from the value 0.
    EXPECT_EQ(qm::decimal_digit_value(0), -1);
}

TEST(WhiteSpace, TrimsUnicodeBlanksFromBothEndsOnly) {
    // The ideographic space between the two words stays, since only the ends are trimmed.
    EXPECT_EQ(qm::trim_white_space("　 カルテ　要約 \n"), "カルテ　要約");
    EXPECT_EQ(qm::trim_white_space(" \t "), "");
    EXPECT_EQ(qm::trim_white_space(""), "");
    EXPECT_EQ(qm::trim_white_space("名前"), "名前");
}

} // namespace
