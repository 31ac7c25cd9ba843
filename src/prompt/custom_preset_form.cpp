/*
 * Moves custom presets between the records kept by ConfigManager and the text fields of an edit
 * form. Loading turns a record into strings, with blanks for missing texts; saving checks the
 * form, settles the record key, writes the record and then has PresetManager reload. Deleting
 * reloads as well, and a failed write or delete returns before the reload.
 */
#include "prompt/custom_preset_form.h"

#include "base/unicode.h"
#include "prompt/token_limit.h"
#include "settings/record_key.h"

namespace qm {

CustomPresetForm custom_preset_form(const Document& record) {
    CustomPresetForm form;
    form.name = string_member(record, "name").value_or(std::string());
    form.description = string_member(record, "description").value_or(std::string());
    form.target_chars = string_member(record, "target_chars").value_or(std::string());
    // The limit is held as text because the form keeps what the user types; saving parses it back
    // with parse_token_limit.
    form.max_tokens = std::to_string(custom_record_max_tokens(record));
    form.prompt = string_member(record, "prompt").value_or(std::string());
    return form;
}

CustomPresetForm load_custom_preset_form(ConfigManager& store,
                                         const std::optional<std::string>& record_key) {
    if (record_key) {
        const Document records = store.get_custom_presets();
        if (auto it = records.find(*record_key); it != records.end())
            return custom_preset_form(*it);
    }
    // Reached without a key and also when the key's record no longer exists; both give the form of
    // an empty record.
    return custom_preset_form(Document::object());
}

std::string_view custom_preset_save_message(CustomPresetSave outcome) {
    switch (outcome) {
    case CustomPresetSave::saved:
        return "プリセットを保存しました";
    case CustomPresetSave::name_missing:
        return "プリセット名を入力してください";
    case CustomPresetSave::limit_not_a_number:
        return "最大トークン数は数値で入力してください";
    case CustomPresetSave::write_failed:
        // Shares the final return, which also answers for a value outside the enumerators. With no
        // default label, compilers can warn when a new outcome is not handled.
        break;
    }
    return "保存に失敗しました";
}

// Both checks come before any write, and the first that fails decides the outcome: a name of only
// spaces with a limit of "abc" gives name_missing, not limit_not_a_number.
CustomPresetSaveResult save_custom_preset_form(ConfigManager& store, PresetManager& presets,
                                               const Clock& clock,
                                               const std::optional<std::string>& record_key,
                                               const CustomPresetForm& form) {
    CustomPresetSaveResult result;
    const std::string name(trim_white_space(form.name));
    if (name.empty()) {
        result.outcome = CustomPresetSave::name_missing;
        return result;
    }
    const std::optional<long long> max_tokens = parse_token_limit(form.max_tokens);
    if (!max_tokens) {
        result.outcome = CustomPresetSave::limit_not_a_number;
        return result;
    }
    // An existing record keeps its key and is overwritten; a new one gets a key made from the
    // present records and the clock. The key is set before the write, so the result carries it
    // even with write_failed.
    result.record_key =
        record_key ? *record_key
                   : new_custom_preset_key(store.get_custom_presets(), clock.unix_seconds());
    // Name and description are stored trimmed, while the prompt and target_chars go in exactly as
    // typed.
    if (!store.save_custom_preset(result.record_key, name,
                                  std::string(trim_white_space(form.description)), form.prompt,
                                  *max_tokens, form.target_chars)) {
        result.outcome = CustomPresetSave::write_failed;
        return result;
    }
    presets.reload_custom_presets();
    result.outcome = CustomPresetSave::saved;
    return result;
}

std::vector<CustomPresetEntry> custom_preset_entries(ConfigManager& store) {
    std::vector<CustomPresetEntry> entries;
    const Document records = store.get_custom_presets();
    // The fallback title appears only when string_member finds no name.
    for (const auto& [key, record] : records.items())
        entries.push_back({key, string_member(record, "name").value_or("無題"),
                           string_member(record, "description").value_or(std::string()),
                           store.is_administrator_preset(key)});
    return entries;
}

bool delete_custom_preset(ConfigManager& store, PresetManager& presets,
                          const std::string& record_key) {
    if (!store.delete_custom_preset(record_key))
        return false;
    presets.reload_custom_presets();
    return true;
}

} // namespace qm
