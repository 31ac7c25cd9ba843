/*
 * Builds the drop-down's options from two sources: a table of texts fixed at compile time for the
 * built-in presets, then the registry's listing for the custom ones.
 */
#include "prompt/preset_options.h"

#include <iterator>
#include <string_view>

namespace qm {

namespace {

struct BuiltInText {
    std::string_view key;
    std::string_view text;
};

// "~" is the ASCII tilde, the brackets are full-width.
constexpr BuiltInText kBuiltInTexts[] = {
    {preset_key::medical_history, "病歴欄用（200~300文字）"},
    {preset_key::symptom_description, "病状記載用（200~300文字）"},
    {preset_key::summary, "サマリー用（1000文字程度）"},
    {preset_key::care_insurance, "介護保険意見書用（200~300文字）"},
    {preset_key::format_only, "診療情報提供書の整形（改行除去のみ）"},
};

// Compares the keys position by position, so a reordered table stops the build as well as a short
// one. Checking the sizes first keeps the loop inside both arrays.
constexpr bool covers_the_built_ins() {
    if (std::size(kBuiltInTexts) != std::size(kBuiltInPresetKeys))
        return false;
    for (std::size_t i = 0; i < std::size(kBuiltInTexts); ++i)
        if (kBuiltInTexts[i].key != kBuiltInPresetKeys[i])
            return false;
    return true;
}
static_assert(covers_the_built_ins(), "one text per built-in preset, in registry order");

} // namespace

std::vector<PresetOption> preset_options(PresetManager& presets) {
    std::vector<PresetOption> options;
    for (const BuiltInText& built_in : kBuiltInTexts)
        options.push_back({std::string(built_in.key), std::string(built_in.text)});
    // The listing also returns the built-ins, which are skipped because the table has already
    // supplied them.
    for (const auto& [key, preset] : presets.get_all_presets()) {
        if (preset.is_custom)
            options.push_back({key, "📝 " + preset.name});
    }
    return options;
}

} // namespace qm
