// The main screen's preset drop-down: the built-ins with the drop-down's own texts, then the
// registry's custom presets.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "prompt/preset_options.h"
#include "run/app_context.h"
#include "test_support.h"

namespace {

using qm::PresetOption;

// Saves preset_2 before preset_1, so the expected list tells stored order from order by id. A
// stored id gets the prefix "custom_" and its name the mark "📝 ": "preset_2" named "紹介状返信" becomes
// {"custom_preset_2", "📝 紹介状返信"}.
TEST(PresetOptions, BuiltInsWithTheirOwnTextsThenCustomPresets) {
    qm::test::TempDir dir;
    qm::AppContext context(qm::test::isolated_startup(dir.path()));
    qm::ConfigManager& store = context.config_manager();
    ASSERT_TRUE(store.save_custom_preset("preset_2", "紹介状返信", "", "{text}", 600, ""));
    ASSERT_TRUE(store.save_custom_preset("preset_1", "自立支援", "", "{text}", 600, ""));

    const std::vector<PresetOption> expected{
        {"medical_history", "病歴欄用（200~300文字）"},
        {"symptom_description", "病状記載用（200~300文字）"},
        {"summary", "サマリー用（1000文字程度）"},
        {"care_insurance", "介護保険意見書用（200~300文字）"},
        {"format_only", "診療情報提供書の整形（改行除去のみ）"},
        {"custom_preset_2", "📝 紹介状返信"},
        {"custom_preset_1", "📝 自立支援"},
    };
    EXPECT_EQ(qm::preset_options(context.presets()), expected);

    // Every key of the registry is an option, in the registry's order.
    std::vector<std::string> registry_keys;
    // Listing the registry, not a lookup, is what guarantees that the custom presets are loaded
    // here.
    for (const auto& [key, preset] : context.presets().get_all_presets())
        registry_keys.push_back(key);
    std::vector<std::string> option_keys;
    for (const PresetOption& option : expected)
        option_keys.push_back(option.key);
    // The keys come from the expected list, which the check above ties to the real options, so the
    // two checks together tie the options to the registry.
    EXPECT_EQ(option_keys, registry_keys);
}

// The first call gives 5 built-ins plus 1 custom preset without an explicit load, because building
// the options lists the registry.
TEST(PresetOptions, ACustomPresetGoneSinceTheLastReloadIsNoOption) {
    qm::test::TempDir dir;
    qm::AppContext context(qm::test::isolated_startup(dir.path()));
    ASSERT_TRUE(context.config_manager().save_custom_preset("preset_1", "一", "", "", 600, ""));
    EXPECT_EQ(qm::preset_options(context.presets()).size(), 6u);
    ASSERT_TRUE(context.config_manager().delete_custom_preset("preset_1"));
    // Deleting from the store leaves the registry's loaded entry alone; the count falls from 6 to
    // 5 only through this reload.
    context.presets().reload_custom_presets();
    EXPECT_EQ(qm::preset_options(context.presets()).size(), 5u);
}

} // namespace
