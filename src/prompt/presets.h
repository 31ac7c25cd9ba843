#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/errors.h"
#include "base/ordered_map.h"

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

// The lookup failure of an unregistered preset key; what() names the key and lists the
// registered ones.
class PresetNotFoundError : public Error {
public:
    using Error::Error;
};

// The process-wide preset registry: five built-ins, then the user's custom presets.
class PresetManager {
public:
    static PresetMap PRESETS;
    static bool _custom_loaded;

    static void initialize_presets();
    // Never loads custom presets. Throws PresetNotFoundError when the key is not registered.
    static PresetConfig get_preset(const std::string& preset_key);
    // Adds (or replaces in place) the settings store's custom presets under "custom_" + record
    // key; removes nothing.
    static void load_custom_presets();
    // Built-ins first, then custom presets in stored order; loads these once per process.
    static const PresetMap& get_all_presets();
    // Drops every custom entry and loads the store's current custom presets.
    static void reload_custom_presets();
    // Throws Error when the template uses a brace other than "{text}", "{{" or "}}".
    static std::string format_prompt(std::string_view prompt_template, std::string_view text);
    // The line-break reflow of the format-only preset.
    static std::string format_text_only(std::string_view text);
};

} // namespace qm
