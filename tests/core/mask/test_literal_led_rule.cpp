// A rule that skips ahead to its start strings is only as good as those strings: every match of
// its pattern must begin with one of them, or the matches that do not are never found. The rule
// checks this when it is built and refuses strings that miss a way its pattern can begin.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "mask/literal_led_rule.h"

namespace {

using qm::masking::Digits;
using qm::masking::literal_prefixes;
using qm::masking::LiteralLedRule;

struct CoverCase {
    std::string pattern;
    std::vector<std::string_view> starts;
    bool covered;
};

void PrintTo(const CoverCase& c, std::ostream* os) {
    *os << c.pattern;
}

class LiteralLedRuleCover : public testing::TestWithParam<CoverCase> {};

LiteralLedRule build(const CoverCase& c) {
    switch (c.starts.size()) {
    case 1:
        return LiteralLedRule(c.pattern, {c.starts[0]}, Digits::ascii);
    case 2:
        return LiteralLedRule(c.pattern, {c.starts[0], c.starts[1]}, Digits::ascii);
    case 3:
        return LiteralLedRule(c.pattern, {c.starts[0], c.starts[1], c.starts[2]}, Digits::ascii);
    default:
        return LiteralLedRule(c.pattern, {c.starts[0], c.starts[1], c.starts[2], c.starts[3]},
                              Digits::ascii);
    }
}

TEST_P(LiteralLedRuleCover, IsBuiltOnlyWhenItsStringsCoverItsPattern) {
    const CoverCase& c = GetParam();
    if (c.covered)
        EXPECT_NO_THROW(build(c));
    else
        EXPECT_THROW(build(c), std::logic_error);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LiteralLedRuleCover,
    testing::Values(
        // The masker's own rules, as they stand.
        CoverCase{R"(生年月日[：:\s]*([\d年月日]{6,}))", {"生年月日"}, true},
        CoverCase{R"((?:診察券|患者ID|患者番号|カルテ番号)[：:\s]*[\w\-]+)",
                  {"診察券", "患者ID", "患者番号", "カルテ番号"},
                  true},
        CoverCase{R"((?:患者)?氏名[：:\s]*([一-龯]{2,10})(?=\s|$))", {"患者氏名", "氏名"}, true},
        CoverCase{R"(\[(?:患者番号|ID)\]([一-龯]{2,10})_)", {"[患者番号]", "[ID]"}, true},
        // A shorter string covers every longer beginning.
        CoverCase{R"((?:患者)?氏名[：:\s]*\w+)", {"氏名", "患者"}, true},
        CoverCase{R"(住所(?:地|)[：:\s]*[^\n]+)", {"住所"}, true},
        // A label added to the pattern but not to the strings.
        CoverCase{R"((?:診察券|患者ID|患者番号|カルテ番号|保険証)[：:\s]*[\w\-]+)",
                  {"診察券", "患者ID", "患者番号", "カルテ番号"},
                  false},
        CoverCase{R"(氏名|住所)", {"氏名"}, false},
        // An optional prefix whose bare form is not covered.
        CoverCase{R"((?:患者)?氏名[：:\s]*\w+)", {"患者氏名"}, false},
        CoverCase{R"(生?年月日)", {"生年月日"}, false},
        CoverCase{R"(生年月日*)", {"生年月日"}, false},
        // Patterns that do not begin with fixed text at all.
        CoverCase{R"([生死]年月日)", {"生年月日"}, false}, CoverCase{R"(\d+氏名)", {"氏名"}, false},
        CoverCase{R"((?=氏)氏名)", {"氏名"}, false}, CoverCase{R"(.氏名)", {"氏名"}, false},
        // A start string longer than what the pattern fixes.
        CoverCase{R"(患者[：:]氏名)", {"患者：氏名"}, false},
        // Escaped punctuation is literal; an escaped letter is not.
        CoverCase{R"(\[ID\]\w+)", {"[ID]"}, true}, CoverCase{R"(\x{6C0F}名)", {"氏名"}, false}));

TEST(LiteralLedRule, RefusesAnEmptyStartString) {
    EXPECT_THROW(LiteralLedRule("氏名", {""}, Digits::ascii), std::logic_error);
}

TEST(LiteralPrefixes, ReadsGroupsAlternativesAndOptionalParts) {
    using Texts = std::vector<std::string>;
    EXPECT_EQ(literal_prefixes(R"((?:患者)?氏名[：:]*)"), (Texts{"患者氏名", "氏名"}));
    EXPECT_EQ(literal_prefixes(R"(\[(?:患者番号|ID)\]x)"), (Texts{"[患者番号]x", "[ID]x"}));
    EXPECT_EQ(literal_prefixes(R"(ab(?:c[de]|f)g)"), (Texts{"abc", "abfg"}));
    EXPECT_EQ(literal_prefixes(R"(a+b)"), (Texts{"a"}));
    EXPECT_EQ(literal_prefixes(R"(x|[y]z)"), (Texts{"x", ""}));
    EXPECT_EQ(literal_prefixes(R"(([ab])c)"), (Texts{""}));
}

} // namespace
