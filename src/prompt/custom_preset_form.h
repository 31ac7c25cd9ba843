#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "prompt/presets.h"
#include "settings/config_manager.h"

namespace qm {

// A custom preset as the preset editor shows and takes it: five texts, as typed.
struct CustomPresetForm {
    std::string name;
    std::string description;
    std::string target_chars;
    std::string max_tokens; // the limit in decimal
    std::string prompt;

    bool operator==(const CustomPresetForm&) const = default;
};

// The form of a stored record: each text field as stored, empty when the record has none; the
// limit as the registry reads it ("600" when missing or not a whole number).
CustomPresetForm custom_preset_form(const Document& record);

// The form of the record stored under record_key; an empty form (limit "600") when there is no
// record key (a new preset) or no such record any more.
CustomPresetForm load_custom_preset_form(ConfigManager& store,
                                         const std::optional<std::string>& record_key);

enum class CustomPresetSave {
    saved,
    name_missing,       // empty or white space only
    limit_not_a_number, // not a whole number (prompt/token_limit.h)
    write_failed,
};

// The notification of an outcome: "プリセットを保存しました", "プリセット名を入力してください",
// "最大トークン数は数値で入力してください", "保存に失敗しました".
std::string_view custom_preset_save_message(CustomPresetSave outcome);

struct CustomPresetSaveResult {
    CustomPresetSave outcome = CustomPresetSave::saved;
    std::string record_key; // the key written (saved and write_failed)
};

// Saves what the editor holds. The name is checked first, then the limit (empty: 600); neither
// check writes anything. Editing keeps record_key; a new preset (no record key) gets
// "preset_{Unix seconds}" or, when that is stored already, the first free suffixed form
// (settings/record_key.h). Name and description are stored without surrounding white space,
// prompt and target text exactly as typed. Once written, the registry reloads its custom presets.
CustomPresetSaveResult save_custom_preset_form(ConfigManager& store, PresetManager& presets,
                                               const Clock& clock,
                                               const std::optional<std::string>& record_key,
                                               const CustomPresetForm& form);

// One card of the custom preset tab.
struct CustomPresetEntry {
    std::string record_key;
    std::string name;        // "無題" when the record has no name
    std::string description; // empty when the record has none
    // From the system-wide defaults (ConfigManager::is_administrator_preset): read-only.
    bool set_by_administrator = false;
};

// The stored custom presets, in stored order.
std::vector<CustomPresetEntry> custom_preset_entries(ConfigManager& store);

// Deletes the record and, when it existed and the file was written, reloads the registry's
// custom presets. The stored current preset stays as it is.
bool delete_custom_preset(ConfigManager& store, PresetManager& presets,
                          const std::string& record_key);

} // namespace qm
