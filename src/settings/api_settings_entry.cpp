#include "settings/api_settings_entry.h"

#include <exception>

#include "base/diagnostics.h"
#include "base/unicode.h"
#include "settings/providers.h"

namespace qm {

namespace {
bool blank(std::string_view text) {
    return trim_white_space(text).empty();
}
} // namespace

std::optional<std::string> missing_key_message(const ApiSettingsEntry& entry) {
    if (entry.provider == kAnthropicProvider && blank(entry.anthropic_key))
        return "Anthropic APIキーを入力してください";
    if (entry.provider == kOpenaiProvider && blank(entry.openai_key))
        return "OpenAI APIキーを入力してください";
    return std::nullopt;
}

std::optional<std::string> key_to_save(std::string_view typed) {
    if (typed.empty())
        return std::nullopt;
    return std::string(trim_white_space(typed));
}

ApiSettingsSaveResult save_api_settings_entry(ConfigManager& store, Config& config,
                                              const ApiSettingsEntry& entry) {
    if (auto message = missing_key_message(entry))
        return {ApiSettingsSave::key_missing, std::move(*message)};
    bool saved = false;
    try {
        saved = store.save_api_settings(key_to_save(entry.anthropic_key),
                                        key_to_save(entry.openai_key), entry.provider, entry.model);
        if (saved)
            config.reload_config();
    } catch (const std::exception& e) {
        print_diagnostic(std::string("設定の保存に失敗しました: ") + e.what());
        saved = false;
    }
    if (!saved)
        return {ApiSettingsSave::write_failed, "設定の保存に失敗しました"};
    return {ApiSettingsSave::saved, "設定を保存しました"};
}

} // namespace qm
