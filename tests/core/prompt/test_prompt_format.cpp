// Substitution of the document text into a prompt template.
#include <gtest/gtest.h>

#include "base/errors.h"
#include "prompt/presets.h"
#include "prompt/prompt_format.h"
#include "prompt/prompts.h"

namespace {

using qm::format_prompt;

struct Substitution {
    // Becomes the test's name suffix, so labels must differ within the suite.
    const char* label;
    std::string prompt_template;
    std::string text;
    std::string expected;
};

class Substitutions : public testing::TestWithParam<Substitution> {};

// Substitution goes through the template once: a doubled brace gives a single one, "{text}" gives
// the document, and everything else is copied.
TEST_P(Substitutions, GiveTheExpectedText) {
    const auto& c = GetParam();
    EXPECT_EQ(format_prompt(c.prompt_template, c.text), c.expected);
}

// Braces pair from the left: "{{{text}}}" reads as "{{", "{text}", "}}" and gives "{本文}", whereas
// "{{text}}" has no field and gives a literal "{text}". The inserted text is not scanned again, so
// braces or even "{text}" in a document stay as they are.
INSTANTIATE_TEST_SUITE_P(
    Templates, Substitutions,
    testing::Values(
        Substitution{"OnlyTheField", "{text}", "本文", "本文"},
        Substitution{"Surrounded", "前\n{text}\n後", "本文", "前\n本文\n後"},
        Substitution{"Repeated", "A{text}B{text}C", "本文", "A本文B本文C"},
        Substitution{"Adjacent", "{text}{text}", "x", "xx"},
        Substitution{"DoubledAroundText", "{{text}}", "本文", "{text}"},
        Substitution{"DoubledEmpty", "{{}}", "本文", "{}"},
        Substitution{"DoubledAroundField", "{{{text}}}", "本文", "{本文}"},
        Substitution{"DoubledOpenThenField", "{{{text}", "本文", "{本文"},
        Substitution{"NoField", "文書なしのプロンプト", "本文", "文書なしのプロンプト"},
        Substitution{"NoFieldDoubledBraces", "JSON: {{\"a\": 1}}", "本文", "JSON: {\"a\": 1}"},
        Substitution{"EmptyTemplate", "", "本文", ""},
        Substitution{"EmptyText", "前{text}後", "", "前後"},
        Substitution{"TextHoldingBraces", "【医療文書】\n{text}\n", "{x} {{ }} } {",
                     "【医療文書】\n{x} {{ }} } {\n"},
        Substitution{"TextHoldingTheField", "<{text}>", "{text}{{text}}", "<{text}{{text}}>"}),
    [](const testing::TestParamInfo<Substitution>& info) { return info.param.label; });

struct Malformed {
    const char* label;
    std::string prompt_template;
};

class MalformedTemplates : public testing::TestWithParam<Malformed> {};

TEST_P(MalformedTemplates, Fail) {
    // The document text plays no part in these failures; the template alone decides them.
    EXPECT_THROW(format_prompt(GetParam().prompt_template, "本文"), qm::Error);
}

// Only the exact spelling "{text}" is a field: other names, blanks, indexes, conversions and
// format specs all fail. Single braces fail too. In "}}}" the first two form a pair and the third
// is left alone; in "{{text}" the opening pair is literal, which leaves the closing brace without
// a partner.
INSTANTIATE_TEST_SUITE_P(
    Templates, MalformedTemplates,
    testing::Values(Malformed{"LoneOpen", "前{後"}, Malformed{"LoneOpenAtEnd", "{text}{"},
                    Malformed{"LoneClose", "前}後"}, Malformed{"TripleClose", "}}}"},
                    Malformed{"ExtraCloseAfterField", "{text}}"},
                    Malformed{"DoubledOpenThenClose", "{{text}"}, Malformed{"OtherName", "{name}"},
                    Malformed{"UpperCase", "{TEXT}"}, Malformed{"BlankInside", "{ text}"},
                    Malformed{"BlankAfter", "{text }"}, Malformed{"Empty", "{}"},
                    Malformed{"Numbered", "{0}"}, Malformed{"Conversion", "{text!r}"},
                    Malformed{"FormatSpec", "{text:>10}"}, Malformed{"Index", "{text[0]}"},
                    Malformed{"Attribute", "{text.upper}"}, Malformed{"Nested", "{te{text}xt}"},
                    Malformed{"Unclosed", "{text"}),
    [](const testing::TestParamInfo<Malformed>& info) { return info.param.label; });

// The position counts characters from 1, not bytes: "あい" takes six bytes in UTF-8, yet the field
// is reported at the 3rd character.
TEST(PromptFormat, FailureNamesTheFieldAndItsPosition) {
    try {
        format_prompt("あい{患者名}う", "本文");
        // Reached only when nothing was thrown; without it a template accepted by mistake would
        // let the test pass.
        FAIL() << "no failure";
    } catch (const qm::Error& e) {
        const std::string message = e.what();
        EXPECT_NE(message.find("3文字目"), std::string::npos) << message;
        EXPECT_NE(message.find("{患者名}"), std::string::npos) << message;
        EXPECT_NE(message.find("{{"), std::string::npos) << message; // tells how to escape
    }
}

// A stray brace early in a long template can make the supposed field very long, so the message
// shows its first 30 characters and an ellipsis. The 5000-character name must leave the message
// below 400 bytes.
TEST(PromptFormat, FailureShortensALongField) {
    const std::string name(5000, 'x');
    try {
        format_prompt("{" + name + "}", "本文");
        FAIL() << "no failure";
    } catch (const qm::Error& e) {
        const std::string message = e.what();
        EXPECT_NE(message.find("{" + std::string(30, 'x') + "…}"), std::string::npos) << message;
        EXPECT_LT(message.size(), 400u);
    }
}

// Checks one accepted and one rejected template through each manager, so neither can drift to
// brace rules of its own.
TEST(PromptFormat, BothRegistriesUseTheSameSubstitution) {
    EXPECT_EQ(qm::PresetManager::format_prompt("{{{text}}}", "x"), "{x}");
    EXPECT_EQ(qm::PromptManager::format_prompt("{{{text}}}", "x"), "{x}");
    EXPECT_THROW(qm::PresetManager::format_prompt("{name}", "x"), qm::Error);
    EXPECT_THROW(qm::PromptManager::format_prompt("{name}", "x"), qm::Error);
}

} // namespace
