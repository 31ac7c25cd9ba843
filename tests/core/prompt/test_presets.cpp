// The preset registry: built-ins, custom presets from the settings store, lookup and reload.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "prompt/presets.h"
#include "run/app_context.h"
#include "test_support.h"

namespace {

using qm::PresetConfig;
using qm::PresetManager;

// The order counts: the tests compare whole key lists, so a built-in that moves fails them just as
// a missing one does.
const std::vector<std::string> kBuiltInKeys{"medical_history", "symptom_description", "summary",
                                            "care_insurance", "format_only"};
// The same keys in the form the lookup error prints them: single quotes, comma and blank, square
// brackets. A new built-in has to be added here as well as in the key list.
const std::string kBuiltInList =
    "['medical_history', 'symptom_description', 'summary', 'care_insurance', 'format_only']";

// An application context on a fresh settings directory, and its registry as at start.
class PresetRegistry : public testing::Test {
protected:
    // Replaces the whole settings file without going through the store, which lets a test supply
    // records and documents that the save calls would not write.
    void write_settings(std::string_view json) const { dir_.write("settings/config.json", json); }
    qm::ConfigManager& store() { return context_.config_manager(); }
    PresetManager& registry() { return context_.presets(); }

    // Keeps the map's own iteration order, so comparing two results checks the order as well as
    // the content.
    static std::vector<std::string> keys(const qm::PresetMap& presets) {
        std::vector<std::string> out;
        for (const auto& entry : presets)
            out.push_back(entry.first);
        return out;
    }
    // Expects keys that already carry the "custom_" prefix, and appends them in the order given.
    static std::vector<std::string> with_built_ins(std::vector<std::string> custom_keys) {
        std::vector<std::string> out = kBuiltInKeys;
        out.insert(out.end(), custom_keys.begin(), custom_keys.end());
        return out;
    }
    // Returns the message of the failed lookup, or a marker text when the key is found, so that a
    // comparison with the expected message then fails readably. Exceptions of another type pass
    // through to the test.
    std::string lookup_failure(const std::string& key) {
        try {
            registry().get_preset(key);
        } catch (const qm::PresetNotFoundError& e) {
            return e.what();
        }
        return "(no failure)";
    }

private:
    // Must stay declared before the context: members are initialised in declaration order and the
    // context's initialiser uses this path. Destruction runs the other way, so the context ends
    // before the directory object does.
    qm::test::TempDir dir_;
    qm::AppContext context_{qm::test::isolated_startup(dir_.path())};
};

// The ids 20, 3, 100 are in neither numeric order (3, 20, 100) nor text order (100, 20, 3), so
// only a registry that keeps the stored order passes.
TEST_F(PresetRegistry, ListsBuiltInsThenCustomPresetsInStoredOrder) {
    write_settings(R"({"custom_presets": {
        "preset_20": {"name": "二十", "description": "d", "prompt": "{text}", "max_tokens": 900},
        "preset_3": {"name": "三", "description": "d", "prompt": "{text}", "max_tokens": 700},
        "preset_100": {"name": "百", "description": "d", "prompt": "{text}", "max_tokens": 800}}})");

    // A local map, so the pointer that find returns below stays valid for the rest of the test.
    const qm::PresetMap presets = registry().get_all_presets();

    EXPECT_EQ(keys(presets),
              with_built_ins({"custom_preset_20", "custom_preset_3", "custom_preset_100"}));
    const PresetConfig* three = presets.find("custom_preset_3");
    // Stops the test here when the entry is missing, because the lines below dereference the
    // pointer.
    ASSERT_NE(three, nullptr);
    EXPECT_EQ(three->name, "三");
    EXPECT_EQ(three->max_tokens, 700);
    EXPECT_TRUE(three->is_custom);
    EXPECT_FALSE(three->is_format_only);
}

// Looks each built-in up by key without listing first, which shows that built-ins do not depend on
// the listing that loads custom presets.
TEST_F(PresetRegistry, BuiltInsCarryTheirNamesAndLimits) {
    struct Expected {
        const char* key;
        const char* name;
        long long max_tokens;
        bool format_only;
    };
    const Expected table[] = {{"medical_history", "病歴欄用", 600, false},
                              {"symptom_description", "病状記載用", 600, false},
                              {"summary", "サマリー用", 2048, false},
                              {"care_insurance", "介護保険意見書用", 600, false},
                              {"format_only", "診療情報提供書の整形", 600, true}};
    for (const auto& row : table) {
        const PresetConfig preset = registry().get_preset(row.key);
        EXPECT_EQ(preset.name, row.name) << row.key;
        EXPECT_EQ(preset.max_tokens, row.max_tokens) << row.key;
        EXPECT_EQ(preset.is_format_only, row.format_only) << row.key;
        // The prompt is optional: it is absent exactly for the format-only preset, so code that
        // reads it must check first. That preset still carries a token limit of 600.
        EXPECT_EQ(preset.prompt.has_value(), !row.format_only) << row.key;
        EXPECT_FALSE(preset.is_custom) << row.key;
    }
}

TEST_F(PresetRegistry, ANewRegistryWithNoSettingsListsOnlyBuiltIns) {
    EXPECT_EQ(keys(registry().get_all_presets()), kBuiltInKeys);
}

// The first listing reads the store and later ones reuse what was loaded. A preset saved in
// between therefore stays hidden until a reload.
TEST_F(PresetRegistry, AListingLoadsCustomPresetsOnceUntilAReload) {
    ASSERT_TRUE(store().save_custom_preset("preset_1", "一", "説明", "{text}"));
    ASSERT_EQ(keys(registry().get_all_presets()), with_built_ins({"custom_preset_1"}));

    ASSERT_TRUE(store().save_custom_preset("preset_2", "二", "説明", "{text}"));
    // preset_2 is already in the store at this point; the unchanged list proves that the second
    // listing did not load again.
    EXPECT_EQ(keys(registry().get_all_presets()), with_built_ins({"custom_preset_1"}));

    registry().reload_custom_presets();
    EXPECT_EQ(keys(registry().get_all_presets()),
              with_built_ins({"custom_preset_1", "custom_preset_2"}));
}

// The UI thread reloads while a worker looks up: a reload replaces the entries at once, so the
// worker always finds the stored preset.
TEST_F(PresetRegistry, LookupsDuringReloadsAlwaysFindTheStoredPreset) {
    ASSERT_TRUE(store().save_custom_preset("preset_1", "一", "説明", "{text}"));
    // Loaded before the thread starts, because a lookup does not load custom presets itself.
    // Without this line an early lookup could miss simply because no reload had finished yet.
    registry().load_custom_presets();
    // Atomic because one thread sets it while the other polls it. The miss counter below is
    // touched by the test thread alone and can be a plain int.
    std::atomic<bool> done{false};
    std::thread reloader([&] {
        for (int i = 0; i < 200; ++i)
            registry().reload_custom_presets();
        done = true;
    });
    int missed = 0;
    // Runs for as long as the 200 reloads take, so the number of lookups varies from run to run;
    // only the number of misses is checked.
    while (!done) {
        try {
            if (registry().get_preset("custom_preset_1").name != "一")
                ++missed;
        } catch (const qm::PresetNotFoundError&) {
            // Catching matters beyond the count: an exception leaving the test body here would
            // destroy a thread that is still joinable, which ends the whole process through
            // std::terminate.
            ++missed;
        }
        // Checks the listing as well as the single lookup, since a reload that cleared the entries
        // before refilling them could show a gap in either.
        if (!registry().get_all_presets().contains("custom_preset_1"))
            ++missed;
    }
    // The thread uses the flag and the fixture by reference, so it has to finish before either
    // goes away.
    reloader.join();
    EXPECT_EQ(missed, 0);
}

// Initialising again after a load must neither add the built-ins a second time nor move them
// behind the custom entry.
TEST_F(PresetRegistry, InitialisingTwiceKeepsOneEntryPerKeyInPlace) {
    ASSERT_TRUE(store().save_custom_preset("preset_1", "一", "説明", "{text}"));
    registry().load_custom_presets();
    registry().initialize_presets();
    EXPECT_EQ(keys(registry().get_all_presets()), with_built_ins({"custom_preset_1"}));
}

TEST_F(PresetRegistry, LookupBeforeListingDoesNotLoadCustomPresets) {
    ASSERT_TRUE(store().save_custom_preset("preset_1", "自作", "説明", "{text}", 500, "100文字"));

    // The error names the missing key and then lists the keys known at that moment. Only built-ins
    // appear, although preset_1 is already stored.
    EXPECT_EQ(lookup_failure("custom_preset_1"),
              "プリセット 'custom_preset_1' が見つかりません。\n利用可能なプリセット: " +
                  kBuiltInList);

    // Called only for its side effect of loading the custom presets; the same lookup then
    // succeeds.
    registry().get_all_presets();
    EXPECT_EQ(registry().get_preset("custom_preset_1").name, "自作");
}

// One reload has to handle both kinds of change: preset_1 is deleted, and preset_2 is saved again
// under its id with new values.
TEST_F(PresetRegistry, ReloadAfterDeleteDropsTheEntry) {
    ASSERT_TRUE(store().save_custom_preset("preset_1", "一", "説明", "{text}"));
    ASSERT_TRUE(store().save_custom_preset("preset_2", "二", "説明", "{text}"));
    ASSERT_EQ(keys(registry().get_all_presets()),
              with_built_ins({"custom_preset_1", "custom_preset_2"}));

    ASSERT_TRUE(store().delete_custom_preset("preset_1"));
    // Saving under an id that exists updates that record, so one custom_preset_2 remains, now with
    // the new texts and 1200 tokens.
    ASSERT_TRUE(store().save_custom_preset("preset_2", "二改", "新しい説明", "新{text}", 1200));
    registry().reload_custom_presets();

    // The list in the message follows the reload: custom_preset_2 is offered and the deleted key
    // is not.
    const std::string failure = lookup_failure("custom_preset_1");
    EXPECT_EQ(failure, "プリセット 'custom_preset_1' が見つかりません。\n利用可能なプリセット: "
                       "['medical_history', 'symptom_description', 'summary', 'care_insurance', "
                       "'format_only', 'custom_preset_2']");
    const PresetConfig edited = registry().get_preset("custom_preset_2");
    EXPECT_EQ(edited.name, "二改");
    EXPECT_EQ(edited.description, "新しい説明");
    // The prompt is an optional, and comparing it with a text is true only if it holds a value, so
    // this also proves that the prompt is present.
    EXPECT_EQ(edited.prompt, "新{text}");
    EXPECT_EQ(edited.max_tokens, 1200);
}

TEST_F(PresetRegistry, ReloadPutsCustomEntriesAfterBuiltInsInStoredOrder) {
    ASSERT_TRUE(store().save_custom_preset("old", "古", "説明", "{text}"));
    registry().load_custom_presets();
    // Overwrites the document the store saved, so "old" is gone from it. "b" stands before "a" to
    // tell the stored order from a sorted one.
    write_settings(R"({"custom_presets": {"b": {"name": "B"}, "a": {"name": "A"}}})");

    registry().reload_custom_presets();

    EXPECT_EQ(keys(registry().get_all_presets()), with_built_ins({"custom_b", "custom_a"}));
}

// A load adds the stored records to the registry but does not look for entries whose record has
// gone. Only a reload drops those.
TEST_F(PresetRegistry, ALoadWithoutReloadRemovesNothing) {
    ASSERT_TRUE(store().save_custom_preset("preset_1", "一", "説明", "{text}"));
    ASSERT_TRUE(store().save_custom_preset("preset_2", "二", "説明", "{text}"));
    registry().load_custom_presets();
    ASSERT_TRUE(store().delete_custom_preset("preset_1"));

    // The store now holds preset_2 alone, yet custom_preset_1 survives this second load.
    registry().load_custom_presets();

    EXPECT_EQ(keys(registry().get_all_presets()),
              with_built_ins({"custom_preset_1", "custom_preset_2"}));
}

// What a stored record becomes, for present, missing and wrongly typed fields. A default
// applies to a missing field and to a field of another JSON type than the editor writes.
struct RecordCase {
    // Used as the test's name suffix, so it must be unique within the suite and made of characters
    // GoogleTest accepts in names.
    const char* label;
    // The JSON of the one record alone; the test wraps it in the settings document.
    const char* record;
    // From here down, the values the loaded preset must have, not the input.
    const char* name;
    const char* description;
    const char* prompt;
    long long max_tokens;
    const char* target_chars;
};

class CustomRecords : public PresetRegistry, public testing::WithParamInterface<RecordCase> {};

TEST_P(CustomRecords, BecomePresets) {
    const auto& c = GetParam();
    // For the record "{}" this writes {"custom_presets": {"preset_1": {}}}, with the last two
    // braces closing the outer objects.
    write_settings(std::string(R"({"custom_presets": {"preset_1": )") + c.record + "}}");

    const qm::PresetMap presets = registry().get_all_presets();
    const PresetConfig* preset = presets.find("custom_preset_1");

    // Even a record with no usable field must yield an entry; defaults fill it instead of the
    // record being skipped.
    ASSERT_NE(preset, nullptr);
    EXPECT_EQ(preset->name, c.name);
    EXPECT_EQ(preset->description, c.description);
    EXPECT_EQ(preset->prompt, c.prompt);
    EXPECT_EQ(preset->max_tokens, c.max_tokens);
    EXPECT_EQ(preset->target_chars, c.target_chars);
    EXPECT_TRUE(preset->is_custom);
    EXPECT_FALSE(preset->is_format_only);
}

// Defaults replace missing or wrongly typed fields, while empty texts and zero tokens count as
// real values and stay. A token count must be a whole number that fits the field: 1000.0 gives
// 1000, but 1.5, "800", true and null give 600. So do 18446744073709551615, which is above the
// signed 64-bit maximum, and 1e300.
INSTANTIATE_TEST_SUITE_P(
    Fields, CustomRecords,
    testing::Values(
        RecordCase{"Complete",
                   R"({"name": "N", "description": "D", "prompt": "P{text}", "max_tokens": 1500,
                       "target_chars": "500文字"})",
                   "N", "D", "P{text}", 1500, "500文字"},
        RecordCase{"OnlyName", R"({"name": "N"})", "N", "カスタムプリセット", "", 600, ""},
        RecordCase{"Empty", "{}", "カスタムプリセット", "カスタムプリセット", "", 600, ""},
        RecordCase{"EmptyTextsKept",
                   R"({"name": "", "description": "", "prompt": "", "target_chars": ""})", "", "",
                   "", 600, ""},
        RecordCase{"ZeroTokensKept", R"({"name": "N", "max_tokens": 0})", "N", "カスタムプリセット",
                   "", 0, ""},
        RecordCase{"WholeFloatTokens", R"({"max_tokens": 1000.0})", "カスタムプリセット",
                   "カスタムプリセット", "", 1000, ""},
        RecordCase{"FractionalTokens", R"({"max_tokens": 1.5})", "カスタムプリセット",
                   "カスタムプリセット", "", 600, ""},
        RecordCase{"TextTokens", R"({"max_tokens": "800"})", "カスタムプリセット",
                   "カスタムプリセット", "", 600, ""},
        RecordCase{"BooleanTokens", R"({"max_tokens": true})", "カスタムプリセット",
                   "カスタムプリセット", "", 600, ""},
        RecordCase{"NullTokens", R"({"max_tokens": null})", "カスタムプリセット",
                   "カスタムプリセット", "", 600, ""},
        RecordCase{"HugeTokens", R"({"max_tokens": 18446744073709551615})", "カスタムプリセット",
                   "カスタムプリセット", "", 600, ""},
        RecordCase{"HugeFloatTokens", R"({"max_tokens": 1e300})", "カスタムプリセット",
                   "カスタムプリセット", "", 600, ""},
        RecordCase{"NumberName", R"({"name": 5, "description": ["x"], "prompt": {"a": 1},
                                     "target_chars": false})",
                   "カスタムプリセット", "カスタムプリセット", "", 600, ""},
        RecordCase{"NullName", R"({"name": null})", "カスタムプリセット", "カスタムプリセット", "",
                   600, ""}),
    [](const testing::TestParamInfo<RecordCase>& info) { return info.param.label; });

// Settings documents whose custom_presets hold no usable records: only the built-ins, and
// the other records still load.
struct DocumentCase {
    const char* label;
    const char* document;
    // Keys expected after the built-ins, with their "custom_" prefix; empty when nothing in the
    // document is usable.
    std::vector<std::string> custom_keys;
};

class OddDocuments : public PresetRegistry, public testing::WithParamInterface<DocumentCase> {};

// A failure to read the settings must not reach the caller: the listing returns the built-ins plus
// whatever records could be used.
TEST_P(OddDocuments, NeverBreakTheListing) {
    write_settings(GetParam().document);
    EXPECT_EQ(keys(registry().get_all_presets()), with_built_ins(GetParam().custom_keys));
}

// The cases go wrong at three levels: the whole document, the custom_presets value, and single
// records. In RecordNotAnObject the text "a" and the number 3 are skipped, and "b" between them
// still loads.
INSTANTIATE_TEST_SUITE_P(
    Documents, OddDocuments,
    testing::Values(DocumentCase{"ArrayOfPresets", R"({"custom_presets": [{"name": "N"}]})", {}},
                    DocumentCase{"TextPresets", R"({"custom_presets": "preset"})", {}},
                    DocumentCase{"NullPresets", R"({"custom_presets": null})", {}},
                    DocumentCase{"RecordNotAnObject",
                                 R"({"custom_presets": {"a": "text", "b": {"name": "B"}, "c": 3}})",
                                 {"custom_b"}},
                    DocumentCase{"NotJson", "{\"custom_presets\": {", {}},
                    DocumentCase{"DocumentIsAnArray", "[1, 2]", {}}),
    [](const testing::TestParamInfo<DocumentCase>& info) { return info.param.label; });

// The "custom_" prefix keeps the two kinds of key apart, so a stored record with a built-in's id
// gets an entry of its own, custom_medical_history.
TEST_F(PresetRegistry, ACustomPresetNeverReplacesABuiltIn) {
    write_settings(R"({"custom_presets": {"medical_history": {"name": "偽物"}}})");
    const qm::PresetMap presets = registry().get_all_presets();
    EXPECT_EQ(presets.find("medical_history")->name, "病歴欄用");
    EXPECT_EQ(presets.find("custom_medical_history")->name, "偽物");
}

// Here the reload comes before any listing, so it cannot count on an earlier call having put the
// built-ins in place ahead of the custom entries.
TEST_F(PresetRegistry, ReloadAsFirstUseKeepsBuiltInsFirst) {
    write_settings(R"({"custom_presets": {"preset_1": {"name": "一"}}})");
    registry().reload_custom_presets();
    EXPECT_EQ(keys(registry().get_all_presets()), with_built_ins({"custom_preset_1"}));
}

TEST_F(PresetRegistry, Prompt1FramesTheDocument) {
    const PresetConfig preset = registry().get_preset("medical_history");
    // The braces are deliberate: "{患者}" would be an error in a template, but in the document it
    // must come through unchanged.
    const std::string document = "統合失調症。{患者}は2020年発症。";

    // Dereferencing the prompt is valid because this preset is not the format-only one, whose
    // prompt is absent.
    const std::string request = PresetManager::format_prompt(*preset.prompt, document);

    // Searching for the document together with both headings checks its exact place: directly
    // under its heading and one blank line before the output heading.
    EXPECT_NE(request.find("【医療文書】\n" + document + "\n\n【出力】\n"), std::string::npos);
    EXPECT_TRUE(request.ends_with("\n診断名から始めて、時系列順に簡潔に記載してください。"));
}

} // namespace
