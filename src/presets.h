#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

// Insertion-ordered map from preset key to preset; replacing a key keeps its position.
class PresetMap {
public:
    using value_type = std::pair<std::string, PresetConfig>;
    using const_iterator = std::vector<value_type>::const_iterator;

    const PresetConfig* find(std::string_view key) const;
    bool contains(std::string_view key) const { return find(key) != nullptr; }
    void insert_or_assign(const std::string& key, PresetConfig preset);
    void clear() { entries_.clear(); }
    bool empty() const { return entries_.empty(); }
    std::size_t size() const { return entries_.size(); }
    const_iterator begin() const { return entries_.begin(); }
    const_iterator end() const { return entries_.end(); }

private:
    std::vector<value_type> entries_;
};

// The process-wide preset registry: five built-ins, then the user's custom presets.
class PresetManager {
public:
    static PresetMap PRESETS;
    static bool _custom_loaded;

    static void initialize_presets();
    // Throws Error with the unregistered-preset message when the key is not registered.
    static PresetConfig get_preset(const std::string& preset_key);
    static void load_custom_presets();
    static const PresetMap& get_all_presets();
    static void reload_custom_presets();
    // Throws Error when the template uses a brace other than "{text}", "{{" or "}}".
    static std::string format_prompt(std::string_view prompt_template, std::string_view text);
    static std::string format_text_only(std::string_view text);
};

} // namespace qm
