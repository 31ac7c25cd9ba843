#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/errors.h"
#include "base/ordered_map.h"
#include "prompt/custom_registry.h"
#include "settings/config_manager.h"

namespace qm {

// One preset: what the tool produces from a masked document.
struct PresetConfig {
    std::string name;
    std::string description;
    std::optional<std::string> prompt; // absent for the format-only preset
    long long max_tokens = 600;
    std::string target_chars;
    bool is_custom = false;
    bool is_format_only = false;
};

using PresetMap = OrderedMap<PresetConfig>;

// The keys of the built-in presets.
namespace preset_key {
inline constexpr std::string_view medical_history = "medical_history";
inline constexpr std::string_view symptom_description = "symptom_description";
inline constexpr std::string_view summary = "summary";
inline constexpr std::string_view care_insurance = "care_insurance";
inline constexpr std::string_view format_only = "format_only";
} // namespace preset_key

// The built-in keys in registry order.
inline constexpr std::string_view kBuiltInPresetKeys[] = {
    preset_key::medical_history, preset_key::symptom_description, preset_key::summary,
    preset_key::care_insurance, preset_key::format_only};

// The output-token limit of a stored custom record as the registry reads it: a whole number
// (an integral 1000.0 included) within range, else 600.
long long custom_record_max_tokens(const Document& record);

// The lookup failure of an unregistered preset key; what() names the key and lists the
// registered ones.
class PresetNotFoundError : public Error {
public:
    using Error::Error;
};

// The preset registry: five built-ins, then the user's custom presets from the settings store
// it was given. Lookups never load custom presets; a listing loads them once; a reload drops
// them and loads them again.
//
// Thread safety: the entries are guarded by a lock; lookups and listings hand out copies, so a
// worker thread keeps what it looked up while the UI thread reloads. The settings store is read
// before the lock is taken.
class PresetManager {
public:
    // Registers the built-ins. The store must outlive the registry.
    explicit PresetManager(ConfigManager& store);
    PresetManager(const PresetManager&) = delete;
    PresetManager& operator=(const PresetManager&) = delete;

    // Registers the five built-ins again, each in place.
    void initialize_presets();
    // Never loads custom presets. Throws PresetNotFoundError when the key is not registered.
    PresetConfig get_preset(const std::string& preset_key) const;
    // Adds (or replaces in place) the settings store's custom presets under "custom_" + record
    // key; removes nothing.
    void load_custom_presets();
    // Built-ins first, then custom presets in stored order; loads these once.
    PresetMap get_all_presets();
    // Drops every custom entry and loads the store's current custom presets.
    void reload_custom_presets();
    // Throws Error when the template uses a brace other than "{text}", "{{" or "}}".
    static std::string format_prompt(std::string_view prompt_template, std::string_view text);
    // The line-break reflow of the format-only preset.
    static std::string format_text_only(std::string_view text);

private:
    CustomRegistry<PresetConfig> registry_;
};

} // namespace qm
