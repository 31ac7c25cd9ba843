// The registry of document templates, and the structure of every built-in prompt.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "prompt/presets.h"
#include "prompt/prompts.h"
#include "run/app_context.h"
#include "test_support.h"

namespace {

using qm::PromptManager;
using qm::PromptTemplate;

// In registry order, which the tests compare along with the content. The odd-documents test also
// relies on there being three of them.
const std::vector<std::string> kBuiltInKeys{"disability_pension", "mental_health_handbook",
                                            "self_support_medical"};

// An application context on a fresh settings directory, and its registry as at start.
class TemplateRegistry : public testing::Test {
protected:
    // Writes the settings file directly, for records that are missing fields or hold values of the
    // wrong type.
    void write_settings(std::string_view json) const { dir_.write("settings/config.json", json); }
    qm::ConfigManager& store() { return context_.config_manager(); }
    PromptManager& registry() { return context_.prompts(); }

    // The result follows the map's iteration order, so the comparisons below are sensitive to
    // order.
    static std::vector<std::string> keys(const qm::TemplateMap& templates) {
        std::vector<std::string> out;
        for (const auto& entry : templates)
            out.push_back(entry.first);
        return out;
    }
    static std::vector<std::string> with_built_ins(std::vector<std::string> custom_keys) {
        std::vector<std::string> out = kBuiltInKeys;
        out.insert(out.end(), custom_keys.begin(), custom_keys.end());
        return out;
    }

    // Declared ahead of the context, whose initialiser needs its path. Both are protected, not
    // private, because a test at the end also reads the preset registry from the context.
    qm::test::TempDir dir_;
    qm::AppContext context_{qm::test::isolated_startup(dir_.path())};
};

// "zeta" is saved before "alpha", so a registry that sorted its keys would fail.
TEST_F(TemplateRegistry, ListsBuiltInsThenCustomPromptsInStoredOrder) {
    ASSERT_TRUE(store().save_custom_prompt("zeta", "Z", "h{text}", "s{text}", "m{text}"));
    ASSERT_TRUE(store().save_custom_prompt("alpha", "A", "h", "s", "m"));

    const qm::TemplateMap templates = registry().get_all_templates();

    EXPECT_EQ(keys(templates), with_built_ins({"custom_zeta", "custom_alpha"}));
    const PromptTemplate* zeta = templates.find("custom_zeta");
    ASSERT_NE(zeta, nullptr);
    EXPECT_EQ(zeta->name, "Z");
    // The save call takes no description, so each custom prompt gets this fixed text.
    EXPECT_EQ(zeta->description, "カスタムプロンプト");
    EXPECT_EQ(zeta->history_prompt, "h{text}");
    EXPECT_EQ(zeta->symptoms_prompt, "s{text}");
    EXPECT_EQ(zeta->summary_prompt, "m{text}");
    EXPECT_TRUE(zeta->is_custom);
}

// Asking for names does not load stored prompts, unlike listing the templates. A caller that wants
// custom names has to list or load first.
TEST_F(TemplateRegistry, NamesOfAFreshRegistryIgnoreStoredPrompts) {
    ASSERT_TRUE(store().save_custom_prompt("p1", "自作", "h", "s", "m"));
    EXPECT_EQ(registry().get_template_names(),
              (std::vector<std::string>{"障害年金診断書（標準）", "精神障害者保健福祉手帳",
                                        "自立支援医療"}));
    // Called for its loading effect only; afterwards the custom name follows the three built-in
    // names.
    registry().get_all_templates();
    EXPECT_EQ(registry().get_template_names().back(), "自作");
}

// Compares the other two with the first, so a change to the summary prompt of a single template
// shows up here.
TEST_F(TemplateRegistry, AllBuiltInsShareOneSummaryPrompt) {
    const std::string summary = registry().get_template("disability_pension").summary_prompt;
    EXPECT_EQ(registry().get_template("mental_health_handbook").summary_prompt, summary);
    EXPECT_EQ(registry().get_template("self_support_medical").summary_prompt, summary);
    EXPECT_NE(summary.find("文字数: 制限なし（詳しく書く）"), std::string::npos);
}

// The lookup searches only what is already loaded. The stored "p1" is therefore reported as
// unknown, and the message offers just the built-in keys.
TEST_F(TemplateRegistry, LookupBeforeListingDoesNotLoadCustomPrompts) {
    ASSERT_TRUE(store().save_custom_prompt("p1", "自作", "h", "s", "m"));
    try {
        registry().get_template("custom_p1");
        FAIL() << "no failure";
    } catch (const qm::TemplateNotFoundError& e) {
        EXPECT_STREQ(e.what(), "テンプレート 'custom_p1' が見つかりません。\n"
                               "利用可能なテンプレート: ['disability_pension', "
                               "'mental_health_handbook', 'self_support_medical']");
    }
}

// Follows one deletion through both calls: after a load custom_p1 is still listed, after a reload
// it is gone and looking it up throws.
TEST_F(TemplateRegistry, ReloadFollowsTheStore) {
    ASSERT_TRUE(store().save_custom_prompt("p1", "一", "h", "s", "m"));
    ASSERT_TRUE(store().save_custom_prompt("p2", "二", "h", "s", "m"));
    registry().get_all_templates();

    ASSERT_TRUE(store().delete_custom_prompt("p1"));
    registry().load_custom_prompts(); // a load removes nothing
    EXPECT_EQ(keys(registry().get_all_templates()), with_built_ins({"custom_p1", "custom_p2"}));

    registry().reload_custom_prompts();
    EXPECT_EQ(keys(registry().get_all_templates()), with_built_ins({"custom_p2"}));
    EXPECT_THROW(registry().get_template("custom_p1"), qm::TemplateNotFoundError);
}

// Creating under an existing key overwrites that entry at its old position, while a new key goes
// to the end. Neither is in the settings store, so the reload must not treat them as stale custom
// prompts.
TEST_F(TemplateRegistry, CreatedTemplateReplacesInPlaceAndSurvivesReload) {
    const PromptTemplate created =
        registry().create_custom_template("disability_pension", "新", "説明", "h", "s", "m");
    registry().create_custom_template("extra", "追加", "説明", "h", "s", "m");
    // Templates created this way are not marked custom; the mark belongs to entries loaded from
    // the store.
    EXPECT_FALSE(created.is_custom);
    EXPECT_EQ(created.name, "新");

    registry().reload_custom_prompts();

    EXPECT_EQ(keys(registry().get_all_templates()), with_built_ins({"extra"}));
    EXPECT_EQ(registry().get_template("disability_pension").name, "新");
    EXPECT_EQ(registry().get_template("disability_pension").description, "説明");
}

// Custom prompt records: defaults for missing fields and for fields that are not text.
struct RecordCase {
    const char* label;
    // Only the record's own JSON; the expected fields of the resulting template follow.
    const char* record;
    const char* name;
    const char* history;
    const char* symptoms;
    const char* summary;
};

class CustomPromptRecords : public TemplateRegistry,
                            public testing::WithParamInterface<RecordCase> {};

TEST_P(CustomPromptRecords, BecomeTemplates) {
    const auto& c = GetParam();
    // The id "p" turns into the key "custom_p" that is looked up below.
    write_settings(std::string(R"({"custom_prompts": {"p": )") + c.record + "}}");

    const qm::TemplateMap templates = registry().get_all_templates();
    const PromptTemplate* entry = templates.find("custom_p");

    // Ends the test on a missing entry before the pointer is used.
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->name, c.name);
    EXPECT_EQ(entry->description, "カスタムプロンプト");
    EXPECT_EQ(entry->history_prompt, c.history);
    EXPECT_EQ(entry->symptoms_prompt, c.symptoms);
    EXPECT_EQ(entry->summary_prompt, c.summary);
    EXPECT_TRUE(entry->is_custom);
}

// A missing or non-text name falls back to "カスタムプロンプト", and a missing or non-text prompt to an
// empty text. An empty name is a valid text and stays empty. A description in the record is
// ignored, unlike in preset records.
INSTANTIATE_TEST_SUITE_P(
    Fields, CustomPromptRecords,
    testing::Values(
        RecordCase{"OnlyName", R"({"name": "N"})", "N", "", "", ""},
        RecordCase{"NoName", R"({"history_prompt": "h"})", "カスタムプロンプト", "h", "", ""},
        RecordCase{"EmptyNameKept", R"({"name": ""})", "", "", "", ""},
        RecordCase{"DescriptionIgnored", R"({"name": "N", "description": "D"})", "N", "", "", ""},
        RecordCase{
            "NotText",
            R"({"name": 1, "history_prompt": null, "symptoms_prompt": [], "summary_prompt": {}})",
            "カスタムプロンプト", "", "", ""}),
    [](const testing::TestParamInfo<RecordCase>& info) { return info.param.label; });

// The documents run one after another on the same registry, so each pass also shows that a reload
// copes with what the previous document left behind.
TEST_F(TemplateRegistry, OddCustomPromptsNeverBreakTheListing) {
    for (const char* document : {R"({"custom_prompts": ["x"]})", R"({"custom_prompts": 7})",
                                 R"({"custom_prompts": {"a": "x", "b": {"name": "B"}}})"}) {
        write_settings(document);
        registry().reload_custom_prompts();
        const auto names = keys(registry().get_all_templates());
        // Looks at the first three keys only, because the last document rightly adds a custom
        // entry after them.
        EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 3), kBuiltInKeys)
            << document;
        // "a" holds a text instead of an object and must be skipped in the one document that has
        // it.
        EXPECT_FALSE(registry().get_all_templates().contains("custom_a")) << document;
    }
    // Checked after the loop, when the last document is still loaded: the bad record "a" did not
    // stop "b" beside it.
    EXPECT_TRUE(registry().get_all_templates().contains("custom_b"));
}

// This prompt stops right at the output heading, with no instruction and no line feed after it.
TEST_F(TemplateRegistry, Template4EndsWithTheOutputHeading) {
    const PromptTemplate handbook = registry().get_template("mental_health_handbook");
    const std::string request = PromptManager::format_prompt(handbook.history_prompt, "文書");
    EXPECT_TRUE(request.ends_with("【医療文書】\n文書\n\n【出力】")) << request;
}

// Every built-in prompt of both registries: exactly one "{text}", alone on the line right after
// "【医療文書】", no other brace, empty blank lines, no carriage return, no final line feed.
void expect_prompt_structure(const std::string& label, std::string_view prompt) {
    // Adds the label to each failure below; the helper runs for many prompts, and a bare line
    // number would not tell which one failed.
    SCOPED_TRACE(label);
    const std::size_t field = prompt.find("{text}");
    // Returns from this helper only, so the calling test goes on with the next prompt. It has to
    // come first because the offsets below are computed from the position found.
    ASSERT_NE(field, std::string_view::npos);
    EXPECT_EQ(prompt.find("{text}", field + 1), std::string_view::npos);
    EXPECT_EQ(prompt.substr(0, field).find_first_of("{}"), std::string_view::npos);
    // 6 is the length of "{text}", so this searches what follows the field. Doubled braces are
    // refused as well, although the substitution would accept them.
    EXPECT_EQ(prompt.substr(field + 6).find_first_of("{}"), std::string_view::npos);
    EXPECT_TRUE(prompt.substr(0, field).ends_with("\n【医療文書】\n"));
    EXPECT_EQ(prompt.substr(field + 6, 1), "\n");
    EXPECT_FALSE(prompt.ends_with("\n"));
    EXPECT_EQ(prompt.find('\r'), std::string_view::npos);
    EXPECT_EQ(prompt.find(" \n"), std::string_view::npos);
    // Three line feeds in a row would be two blank lines; a single blank line between sections is
    // allowed.
    EXPECT_EQ(prompt.find("\n\n\n"), std::string_view::npos);
    EXPECT_TRUE(prompt.starts_with("以下は個人情報を削除した医療文書です。\n"));
}

// The settings directory is fresh, so the listing holds built-ins only; custom prompts would not
// have to follow this structure.
TEST_F(TemplateRegistry, EveryBuiltInPromptHasOneFieldAfterTheDocumentHeading) {
    for (const auto& [key, entry] : registry().get_all_templates()) {
        expect_prompt_structure(key + " history", entry.history_prompt);
        expect_prompt_structure(key + " symptoms", entry.symptoms_prompt);
        expect_prompt_structure(key + " summary", entry.summary_prompt);
    }
    // The format-only preset has no prompt and is skipped.
    for (const auto& [key, preset] : context_.presets().get_all_presets())
        if (preset.prompt)
            expect_prompt_structure(key, *preset.prompt);
}

} // namespace
