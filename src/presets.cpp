// Placeholder until the preset registry lands.
#include "presets.h"

#include "errors.h"

namespace qm {

PresetMap PresetManager::PRESETS;
bool PresetManager::_custom_loaded = false;

// Searches linearly in insertion order. The pointer leads into entries_, so it must not be kept
// across insert_or_assign or clear, which may move or destroy the entry.
const PresetConfig* PresetMap::find(std::string_view key) const {
    for (const auto& entry : entries_)
        if (entry.first == key)
            return &entry.second;
    return nullptr;
}

// Overwrites the preset in place when the key exists and appends otherwise, so keys stay unique
// and find can stop at its first match.
void PresetMap::insert_or_assign(const std::string& key, PresetConfig preset) {
    for (auto& entry : entries_)
        if (entry.first == key) {
            entry.second = std::move(preset);
            return;
        }
    entries_.emplace_back(key, std::move(preset));
}

void PresetManager::initialize_presets() {}
// Returns a copy, which stays valid when the registry changes later.
PresetConfig PresetManager::get_preset(const std::string& preset_key) {
    if (const auto* preset = PRESETS.find(preset_key))
        return *preset;
    throw Error("プリセット '" + preset_key + "' が見つかりません。");
}
void PresetManager::load_custom_presets() {
    _custom_loaded = true;
}
const PresetMap& PresetManager::get_all_presets() {
    return PRESETS;
}
void PresetManager::reload_custom_presets() {}
std::string PresetManager::format_prompt(std::string_view prompt_template, std::string_view) {
    return std::string(prompt_template);
}
std::string PresetManager::format_text_only(std::string_view text) {
    return std::string(text);
}

} // namespace qm
