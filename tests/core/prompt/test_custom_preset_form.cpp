// The custom preset editor's rules: the form of a stored record, the checks and the write of a
// save, the list's entries and the delete, each followed by the registry.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "prompt/custom_preset_form.h"
#include "run/app_context.h"
#include "test_support.h"

namespace {

using qm::CustomPresetForm;
using qm::CustomPresetSave;
using qm::Document;

// One stored record as JSON text and the form it must open as. The form's initializers are
// positional strings, in the order name, description, target length, token limit, prompt. The
// record lists its fields in another order, and two swapped strings would still compile.
struct RecordCase {
    const char* name;
    const char* record;
    CustomPresetForm form;
};

class FormOfRecord : public testing::TestWithParam<RecordCase> {};

TEST_P(FormOfRecord, ShowsTheStoredTexts) {
    EXPECT_EQ(qm::custom_preset_form(Document::parse(GetParam().record)), GetParam().form);
}

// Texts come through as stored, outer spaces and line feeds included, while a missing text or one
// of another type becomes empty. The limit falls back to "600" when it is missing or not a number.
// A number is shown even when it makes no sense as a limit: -5 stays "-5".
INSTANTIATE_TEST_SUITE_P(
    Cases, FormOfRecord,
    testing::Values(
        RecordCase{"Complete",
                   R"({"name": "紹介状", "description": "返信", "prompt": " {text}\n",
                       "max_tokens": 2048, "target_chars": " 1000文字 "})",
                   {"紹介状", "返信", " 1000文字 ", "2048", " {text}\n"}},
        RecordCase{"Empty", "{}", {"", "", "", "600", ""}},
        // The limit as the registry reads it: an integral number counts, other types do not.
        RecordCase{"IntegralFloatLimit", R"({"max_tokens": 1000.0})", {"", "", "", "1000", ""}},
        RecordCase{"TextLimit", R"({"max_tokens": "900"})", {"", "", "", "600", ""}},
        RecordCase{"NegativeLimit", R"({"max_tokens": -5})", {"", "", "", "-5", ""}},
        RecordCase{"FieldsOfOtherTypes",
                   R"({"name": 7, "description": null, "prompt": []})",
                   {"", "", "", "600", ""}}),
    [](const auto& info) { return std::string(info.param.name); });

// A store and registry in a context of their own, the clock at a fixed second.
class CustomPresetEditing : public testing::Test {
protected:
    qm::ConfigManager& store() { return context_.config_manager(); }
    qm::PresetManager& registry() { return context_.presets(); }
    // Without a key the form is saved as a new preset; with one it is written under that key. The
    // clock comes from the context because new record keys are built from its seconds.
    qm::CustomPresetSaveResult save(const std::optional<std::string>& key,
                                    const CustomPresetForm& form) {
        return qm::save_custom_preset_form(store(), registry(), context_.clock(), key, form);
    }
    // A missing file reads as an empty string, so comparing with "" checks that nothing was
    // written.
    std::string settings_file() const {
        const auto path = dir_.path() / "settings" / "config.json";
        return std::filesystem::exists(path) ? qm::test::read_bytes(path) : std::string();
    }
    std::int64_t now() const { return context_.clock().unix_seconds(); }

    // The order of these three members matters: the directory must exist before the parts are
    // built on its path, and the context takes its options from the parts. Destruction runs the
    // other way, so the context is gone before its directory is.
    qm::test::TempDir dir_;
    qm::test::Isolated parts_ = qm::test::isolated(dir_.path());
    qm::AppContext context_{parts_.options};
};

TEST_F(CustomPresetEditing, NewPresetIsStoredTrimmedUnderAFreshKeyAndListed) {
    registry().get_all_presets(); // the custom presets are loaded before the save
    // Name and description lose their outer white space, the tab and the ideographic space
    // included. Target length and prompt keep theirs, since spaces and line feeds may belong to
    // them. The empty limit is stored as the number 600.
    const auto result =
        save(std::nullopt, {"  紹介状返信 \t", "\u3000返信用 ", " 1000文字 ", "", "\n{text}  "});
    ASSERT_EQ(result.outcome, CustomPresetSave::saved);
    EXPECT_EQ(result.record_key, "preset_" + std::to_string(now()));

    const Document record = store().get_custom_presets()[result.record_key];
    EXPECT_EQ(record, Document::parse(R"({"name": "紹介状返信", "description": "返信用",
        "prompt": "\n{text}  ", "max_tokens": 600, "target_chars": " 1000文字 "})"));
    // The registry shows it at once, under its registry key.
    EXPECT_EQ(registry().get_preset("custom_" + result.record_key).name, "紹介状返信");

    // A second new preset in the same second never replaces the first.
    const auto second = save(std::nullopt, {"二つ目", "", "", "２０４８", ""});
    ASSERT_EQ(second.outcome, CustomPresetSave::saved);
    // The clock stands still, so both saves start from the same key and the second one gets the
    // suffix "_2".
    EXPECT_EQ(second.record_key, "preset_" + std::to_string(now()) + "_2");
    // Full-width digits are accepted in the limit and stored as an ordinary number.
    EXPECT_EQ(store().get_custom_presets()[second.record_key]["max_tokens"], 2048);
    EXPECT_EQ(store().get_custom_presets().size(), 2u);
}

TEST_F(CustomPresetEditing, EditKeepsTheRecordKeyAndItsPlace) {
    ASSERT_TRUE(store().save_custom_preset("preset_1", "一", "", "{text}", 600, ""));
    ASSERT_TRUE(store().save_custom_preset("preset_2", "二", "", "{text}", 600, ""));
    // The first of two records is edited, because removing it and adding it again would then show
    // up as the order preset_2, preset_1.
    const auto result = save(std::string("preset_1"), {"一改", "説明", "", "700", "{text}!"});
    ASSERT_EQ(result.outcome, CustomPresetSave::saved);
    EXPECT_EQ(result.record_key, "preset_1");
    std::vector<std::string> keys;
    // The loop walks this local document, which lives until the test ends, so items() never refers
    // to a temporary.
    const Document stored = store().get_custom_presets();
    for (const auto& [key, record] : stored.items())
        keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"preset_1", "preset_2"}));
    EXPECT_EQ(registry().get_preset("custom_preset_1").name, "一改");
    EXPECT_EQ(registry().get_preset("custom_preset_1").max_tokens, 700);
    // A record that vanished is stored again under the key the editor was opened for.
    ASSERT_EQ(save(std::string("preset_9"), {"九", "", "", "", ""}).outcome,
              CustomPresetSave::saved);
    EXPECT_TRUE(store().get_custom_presets().contains("preset_9"));
}

struct RefusalCase {
    const char* name;
    CustomPresetForm form;
    CustomPresetSave outcome;
    const char* message;
};

// The fixture already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class RefusedSave : public CustomPresetEditing, public testing::WithParamInterface<RefusalCase> {};

TEST_P(RefusedSave, WritesNothing) {
    const auto result = save(std::nullopt, GetParam().form);
    EXPECT_EQ(result.outcome, GetParam().outcome);
    EXPECT_EQ(qm::custom_preset_save_message(result.outcome), GetParam().message);
    // Each case starts with a fresh directory, so an empty result means that the checks refused
    // the form before any settings file was created.
    EXPECT_EQ(settings_file(), "");
}

// A limit of spaces is refused, although an empty one saves as 600. The name counts as missing
// when only white space is left in it, the ideographic space included.
INSTANTIATE_TEST_SUITE_P(Cases, RefusedSave,
                         testing::Values(RefusalCase{"EmptyName",
                                                     {"", "d", "", "600", ""},
                                                     CustomPresetSave::name_missing,
                                                     "プリセット名を入力してください"},
                                         // The name is checked first: with a bad limit too, only
                                         // the name's message shows.
                                         RefusalCase{"BlankNameAndBadLimit",
                                                     {" \u3000\n", "", "", "1.5", ""},
                                                     CustomPresetSave::name_missing,
                                                     "プリセット名を入力してください"},
                                         RefusalCase{"DecimalLimit",
                                                     {"名", "", "", "1.5", ""},
                                                     CustomPresetSave::limit_not_a_number,
                                                     "最大トークン数は数値で入力してください"},
                                         RefusalCase{"BlankLimit",
                                                     {"名", "", "", "  ", ""},
                                                     CustomPresetSave::limit_not_a_number,
                                                     "最大トークン数は数値で入力してください"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CustomPresetEditing, FailedWriteLeavesTheRegistryAsItWas) {
    // A first settings file clears the credential entries, which the store refuses here.
    parts_.credentials->fail_writes = true;
    // The form itself is valid, so the save gets past the checks and fails only at the write.
    const auto result = save(std::nullopt, {"名", "", "", "", "{text}"});
    EXPECT_EQ(result.outcome, CustomPresetSave::write_failed);
    EXPECT_EQ(qm::custom_preset_save_message(result.outcome), "保存に失敗しました");
    EXPECT_EQ(settings_file(), "");
    // Five presets are listed while the store holds no custom one; a sixth would mean that the
    // unsaved preset had reached the registry.
    EXPECT_EQ(registry().get_all_presets().size(), 5u);
}

TEST_F(CustomPresetEditing, EntriesAndFormsFollowTheStore) {
    EXPECT_TRUE(qm::custom_preset_entries(store()).empty());
    EXPECT_EQ(qm::load_custom_preset_form(store(), std::nullopt),
              (CustomPresetForm{"", "", "", "600", ""}));
    ASSERT_TRUE(store().save_custom_preset("preset_2", "二", "説明二", "{text}", 900, "x"));
    // The second record is put into the document by hand to get one with nothing but a prompt, and
    // so without a name.
    Document document = Document::parse(qm::test::read_bytes(store().config_file()));
    document["custom_presets"]["preset_1"] = Document::parse(R"({"prompt": "{text}"})");
    ASSERT_TRUE(store().save_config(document));

    const auto entries = qm::custom_preset_entries(store());
    ASSERT_EQ(entries.size(), 2u);
    // Entries keep the order of the store: preset_2 was written first and stays ahead of preset_1.
    EXPECT_EQ(entries[0].record_key, "preset_2");
    EXPECT_EQ(entries[0].name, "二");
    EXPECT_EQ(entries[0].description, "説明二");
    EXPECT_EQ(entries[1].record_key, "preset_1");
    // The list puts a placeholder where the name is missing, whereas the form of such a record
    // leaves the name empty.
    EXPECT_EQ(entries[1].name, "無題");
    EXPECT_EQ(entries[1].description, "");

    EXPECT_EQ(qm::load_custom_preset_form(store(), std::string("preset_2")),
              (CustomPresetForm{"二", "説明二", "x", "900", "{text}"}));
    // A key that is not in the store opens the same blank form as a new preset, not an error.
    EXPECT_EQ(qm::load_custom_preset_form(store(), std::string("preset_gone")),
              (CustomPresetForm{"", "", "", "600", ""}));
}

TEST_F(CustomPresetEditing, DeleteReloadsTheRegistryOnlyWhenTheRecordWent) {
    ASSERT_TRUE(store().save_custom_preset("preset_1", "一", "", "{text}", 600, ""));
    // The preset is made the current one before it is deleted, so that the check further down can
    // tell whether the delete touches that setting.
    ASSERT_TRUE(store().save_current_preset("custom_preset_1"));
    ASSERT_EQ(registry().get_all_presets().size(), 6u);

    EXPECT_TRUE(qm::delete_custom_preset(store(), registry(), "preset_1"));
    EXPECT_EQ(registry().get_all_presets().size(), 5u);
    EXPECT_THROW(registry().get_preset("custom_preset_1"), qm::PresetNotFoundError);
    EXPECT_EQ(store().get_current_preset(), "custom_preset_1"); // left as it was

    // The record is already gone, so the same call now reports that nothing was deleted.
    EXPECT_FALSE(qm::delete_custom_preset(store(), registry(), "preset_1"));
}

} // namespace
