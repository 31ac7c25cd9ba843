// The line-break reflow of the format-only preset.
#include <gtest/gtest.h>

#include <string>

#include "base/unicode.h"
#include "prompt/presets.h"
#include "prompt/reflow.h"
#include "test_support.h"

namespace {

using qm::reflow_text;

// `times` counts whole pieces, not bytes: あ takes three bytes in UTF-8, so repeat("あ", 30) is 90
// bytes long but 30 code points.
std::string repeat(std::string_view piece, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i)
        out += piece;
    return out;
}

// A line of exactly `length` code points that starts with `head` and carries no marker at
// its end.
std::string line_of(std::size_t length, std::string_view head = "") {
    // The head counts towards the length: line_of(30, "1.5") is the three characters of the head
    // and 27 filler characters. A head longer than `length` would wrap the unsigned subtraction to
    // a huge count, so callers keep it shorter.
    return std::string(head) + repeat("あ", length - qm::count_code_points(head));
}

// The two long lines meet, while the line after them has only 12 code points and keeps its break.
// The four line feeds after the first line shrink to two, which leaves one empty line before the
// 【経過】 heading.
TEST(Reflow, WorkedExampleOfAReferralLetter) {
    const std::string first =
        "2020年4月頃より幻聴（命令性）と被害念慮が出現し、当初は自宅で様子を見ていたが";
    const std::string second =
        "症状が次第に悪化したため、同年6月15日に当院を初診した。その後外来通院を続けている";
    // Both lines must reach the threshold of 30 code points for the join to happen. Pinning their
    // lengths here makes a later edit of the literals fail at this point and not as a puzzling
    // mismatch below.
    ASSERT_EQ(qm::count_code_points(first), 41u);
    ASSERT_EQ(qm::count_code_points(second), 42u);
    const std::string input = "診断名：統合失調症\n\n\n\n【経過】\n" + first + "\n" + second +
                              "\nが、服薬は不規則である。\n初診時所見：\n・幻聴あり\n";

    EXPECT_EQ(reflow_text(input), "診断名：統合失調症\n\n【経過】\n" + first + second +
                                      "\nが、服薬は不規則である。\n初診時所見：\n・幻聴あり\n");
}

// `third` begins with "4.", which is no start marker, so it takes up the following line although
// the numbered heading "3. 治療経過" stays apart. The dash item loses its indentation and keeps its
// breaks.
TEST(Reflow, WorkedExampleOfIndentationAndNumbering) {
    const std::string third = "4. 2021年1月より外来通院を継続しており、服薬は家族の支援のもとで";
    const std::string fourth = "良好に保たれているが、対人恐怖と意欲低下が続いている状態である。";
    ASSERT_EQ(qm::count_code_points(third), 36u);
    ASSERT_EQ(qm::count_code_points(fourth), 32u);
    const std::string input = "3. 治療経過\n   - 薬物療法の内容と変更\n" + third + "\n" + fourth;

    EXPECT_EQ(reflow_text(input), "3. 治療経過\n- 薬物療法の内容と変更\n" + third + fourth);
}

struct ReflowCase {
    // Becomes the test's name through the generator at the end of the instantiation, so it has to
    // be unique and made of letters and digits.
    const char* label;
    std::string input;
    std::string expected;
};

class ReflowCases : public testing::TestWithParam<ReflowCase> {};

TEST_P(ReflowCases, GivesTheExpectedText) {
    EXPECT_EQ(reflow_text(GetParam().input), GetParam().expected);
}

// The two running lines are 40 and 35 code points long, both above the threshold and without a
// marker. The second starts with い, which shows where the seam falls in a joined result.
const std::string kRun = line_of(40); // a running line
const std::string kRun2 = line_of(35, "い");

// Runs of three or more line feeds shrink to two before the lines are trimmed. In "A\n \n\nB" the
// space splits the run into one and two feeds, so nothing shrinks, and trimming then leaves three
// feeds. A line joins the next when both have at least 30 code points after trimming and neither a
// start marker nor a final colon intervenes. 29 characters between eight spaces stay short, though
// 37 were typed. Nothing is put in at the seam, so Latin words touch: "inApril". Markers match as
// plain prefixes, so "1.5" counts as "1.".
INSTANTIATE_TEST_SUITE_P(
    Lines, ReflowCases,
    testing::Values(
        // Blank runs.
        ReflowCase{"Empty", "", ""}, ReflowCase{"OnlyLineFeeds", "\n\n\n\n", "\n\n"},
        ReflowCase{"OneLineFeed", "\n", "\n"},
        ReflowCase{"BlankLineBreaksTheRun", "A\n \n\nB", "A\n\n\nB"},
        ReflowCase{"CrLfRunIsNotCollapsed", "A\r\n\r\n\r\nB", "A\n\n\nB"},
        ReflowCase{"LongRunCollapsed", "A\n\n\n\n\n\nB\n\n\n", "A\n\nB\n\n"},
        ReflowCase{"LeadingRunCollapsed", "\n\n\nA", "\n\nA"},
        ReflowCase{"ShortLinesOnlyTrimmed", "  見出し  \n\t項目\n\n\n\n　終わり　\n",
                   "見出し\n項目\n\n終わり\n"},
        // The threshold, in code points.
        ReflowCase{"ThirtyCodePointsRun", line_of(30) + "\n" + line_of(30),
                   line_of(30) + line_of(30)},
        ReflowCase{"TwentyNineCodePointsStand", line_of(29) + "\n" + line_of(29),
                   line_of(29) + "\n" + line_of(29)},
        ReflowCase{"ShortLineEndsTheParagraph", kRun + "\n" + kRun2 + "\n" + line_of(29),
                   kRun + kRun2 + "\n" + line_of(29)},
        ReflowCase{"SupplementaryCharactersCountOne",
                   repeat("𠮷", 29) + "\n" + repeat("𠮷", 30) + "\n" + repeat("𠮷", 30),
                   repeat("𠮷", 29) + "\n" + repeat("𠮷", 60)},
        ReflowCase{"TrimmedLengthCounts", "    " + line_of(29) + "    \n" + kRun,
                   line_of(29) + "\n" + kRun},
        ReflowCase{"LatinWordsGlued",
                   "The patient was admitted to the ward in\nApril and "
                   "discharged in May after treatment",
                   "The patient was admitted to the ward inApril and discharged in May after "
                   "treatment"},
        // Markers.
        ReflowCase{"DecimalNumberMatchesOneDot", line_of(30, "1.5") + "\n" + kRun,
                   line_of(30, "1.5") + "\n" + kRun},
        ReflowCase{"FourDotIsNoMarker", line_of(30, "4.") + "\n" + kRun, line_of(30, "4.") + kRun},
        ReflowCase{"TenDotIsNoMarker", line_of(30, "10.") + "\n" + kRun, line_of(30, "10.") + kRun},
        ReflowCase{"FullWidthDigitIsNoMarker", line_of(30, "１.") + "\n" + kRun,
                   line_of(30, "１.") + kRun},
        ReflowCase{"FullWidthStopIsNoMarker", line_of(30, "1．") + "\n" + kRun,
                   line_of(30, "1．") + kRun},
        ReflowCase{"MarkerAfterIndentation", kRun + "\n　　" + line_of(30, "・") + "\n" + kRun,
                   kRun + "\n" + line_of(30, "・") + "\n" + kRun},
        ReflowCase{"FullWidthColonAtEnd", kRun + "\n" + kRun + "：\n" + kRun,
                   kRun + "\n" + kRun + "：\n" + kRun},
        ReflowCase{"AsciiColonAtEndBeforeBlanks", kRun + ":  \n" + kRun, kRun + ":\n" + kRun},
        ReflowCase{"ColonsBeforeTheEndDoNotCount", "所見：" + kRun + "\n" + kRun2,
                   "所見：" + kRun + kRun2},
        // Empty lines and the end of the text.
        ReflowCase{"IdeographicSpacesAreEmpty", kRun + "\n　　　\n" + kRun2, kRun + "\n\n" + kRun2},
        ReflowCase{"EmptyLineSeparatesParagraphs", kRun + "\n\n" + kRun2, kRun + "\n\n" + kRun2},
        ReflowCase{"RunningLineLastHasNoLineFeed", "見出し\n" + kRun + "\n" + kRun2,
                   "見出し\n" + kRun + kRun2},
        // Characters that end no line.
        ReflowCase{"CarriageReturnInsideALine", line_of(20) + "\r" + line_of(20) + "\n" + kRun,
                   line_of(20) + "\r" + line_of(20) + kRun},
        ReflowCase{"LineSeparatorInsideALine", line_of(20) + "\u2028" + line_of(20) + "\n" + kRun,
                   line_of(20) + "\u2028" + line_of(20) + kRun},
        ReflowCase{"ParagraphSeparatorAndNelInsideALine",
                   line_of(15) + "\u2029" + line_of(15) + "\u0085" + line_of(15),
                   line_of(15) + "\u2029" + line_of(15) + "\u0085" + line_of(15)},
        ReflowCase{"SeparatorsAtTheEndsAreTrimmed", "\u2028\u0085見出し\u2029\r", "見出し"},
        ReflowCase{"ZeroWidthSpaceAndBomAreKept", "\u200B見出し\uFEFF", "\u200B見出し\uFEFF"}),
    [](const testing::TestParamInfo<ReflowCase>& info) { return info.param.label; });

// Every character of the trimming set, and the two look-alikes that are not in it.
TEST(Reflow, TrimsExactlyTheWhiteSpaceSet) {
    // The set is wider than that of `isspace` in the C locale: it also holds the separators 0x1C
    // to 0x1F, the no-break spaces and the blanks beyond Latin-1.
    const char32_t white_space[] = {0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x1C,   0x1D,   0x1E,
                                    0x1F,   0x20,   0x85,   0xA0,   0x1680, 0x2000, 0x2001, 0x2002,
                                    0x2003, 0x2004, 0x2005, 0x2006, 0x2007, 0x2008, 0x2009, 0x200A,
                                    0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
    for (char32_t code_point : white_space) {
        // A line feed at either end would come out as an empty line and not vanish, so the
        // comparison below cannot hold for it.
        if (code_point == 0x0A)
            continue; // the line feed separates lines
        std::string blank;
        // The code point is written as UTF-8, so 0x85 and 0xA0 arrive as two bytes each. Trimming
        // has to work on decoded characters, not on single bytes.
        qm::append_utf8(blank, code_point);
        EXPECT_EQ(reflow_text(blank + "見出し" + blank), "見出し")
            << std::hex << static_cast<unsigned>(code_point);
    }
    // Several of these sit right beside the set and catch a range that is one too wide: 0x08 and
    // 0x0E enclose 0x09 to 0x0D, 0x1B precedes 0x1C, 0x200B follows 0x200A and 0x3001 follows
    // 0x3000.
    const char32_t not_white_space[] = {0x08, 0x0E, 0x1B, 0x200B, 0x2060, 0xFEFF, 0x3001};
    for (char32_t code_point : not_white_space) {
        std::string other;
        qm::append_utf8(other, code_point);
        EXPECT_EQ(reflow_text(other + "見出し" + other), other + "見出し" + other)
            << std::hex << static_cast<unsigned>(code_point);
    }
}

TEST(Reflow, EveryStartMarkerStandsAlone) {
    for (std::string_view marker :
         {"・", "○", "●", "※", "■", "□", "【", "1.", "2.", "3.", "-", "*"}) {
        // The marker is part of the 40 code points, so the line is long enough to run and its
        // marker alone keeps it apart.
        const std::string marked = line_of(40, marker);
        // Both breaks are checked: the line above may not pull the marked line in, and the marked
        // line may not pull in the one below.
        EXPECT_EQ(reflow_text(kRun + "\n" + marked + "\n" + kRun2),
                  kRun + "\n" + marked + "\n" + kRun2)
            << marker;
    }
}

TEST(Reflow, IllFormedBytesPassThrough) {
    // The 30 filler characters reach the threshold by themselves, so the join does not depend on
    // how the stray bytes are counted.
    const std::string broken = "\xff\xfe" + line_of(30) + "\xe2\x80";
    EXPECT_EQ(reflow_text(broken + "\n" + broken), broken + broken);
    // These are the first two of the three bytes of the ideographic space. A cut-off sequence must
    // not be taken for a blank and trimmed.
    EXPECT_EQ(reflow_text("\xe3\x80"), "\xe3\x80");
    // The lead byte shared by U+0085 and U+00A0, again without the byte that would make it white
    // space.
    EXPECT_EQ(reflow_text("\xc2"), "\xc2");
}

TEST(Reflow, TheFormatOnlyPresetUsesIt) {
    // One input calls for trimming, joining and the shrinking of three line feeds, so a preset
    // that skipped one of these steps would differ from the reflow.
    const std::string input = "  見出し\n" + kRun + "\n" + kRun2 + "\n\n\n";
    EXPECT_EQ(qm::PresetManager::format_text_only(input), reflow_text(input));
}

} // namespace
