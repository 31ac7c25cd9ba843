/*
 * Checks what a settings screen holds and saves it. save_api_settings_entry first asks for a
 * missing key, then for a problem with the server address, and only then writes to the store and
 * reloads the configuration. The checks and the save share connection_to_save, so the address that
 * is checked is the one that is stored.
 */
#include "settings/api_settings_entry.h"

#include <exception>

#include "base/diagnostics.h"
#include "base/unicode.h"
#include "settings/providers.h"

namespace qm {

namespace {
constexpr std::string_view kFailed = "設定の保存に失敗しました";

bool blank(std::string_view text) {
    return trim_white_space(text).empty();
}
} // namespace

ConnectionSettings connection_to_save(const ConnectionSettings& typed) {
    ConnectionSettings settings;
    settings.openai_base_url = std::string(trim_white_space(typed.openai_base_url));
    while (!settings.openai_base_url.empty() && settings.openai_base_url.back() == '/')
        settings.openai_base_url.pop_back();
    settings.ca_bundle = std::string(trim_white_space(typed.ca_bundle));
    settings.proxy = std::string(trim_white_space(typed.proxy));
    return settings;
}

std::optional<std::string> server_url_problem(const ApiSettingsEntry& entry) {
    if (!entry.connection)
        return std::nullopt;
    const std::string url = connection_to_save(*entry.connection).openai_base_url;
    if (url.empty())
        return std::nullopt;
    const ServerUrlCheck check = check_server_url(url);
    if (check.accepted)
        return std::nullopt;
    return check.message;
}

// Looks only at the typed field, so a blank one is reported even when the store already has a key.
// A provider other than these two gives no message.
std::optional<std::string> missing_key_message(const ApiSettingsEntry& entry) {
    const bool own_server =
        entry.connection && !connection_to_save(*entry.connection).openai_base_url.empty();
    if (entry.provider == kAnthropicProvider && blank(entry.anthropic_key))
        return "Anthropic APIキーを入力してください";
    if (entry.provider == kOpenaiProvider && blank(entry.openai_key) && !own_server)
        return "OpenAI APIキーを入力してください";
    return std::nullopt;
}

std::optional<std::string> key_to_save(std::string_view typed) {
    // Tested before trimming, because the two cases differ: "" leaves the stored key alone, while
    // "  " is passed on as an empty text.
    if (typed.empty())
        return std::nullopt;
    return std::string(trim_white_space(typed));
}

ApiSettingsSaveResult save_api_settings_entry(ConfigManager& store, Config& config,
                                              const ApiSettingsEntry& entry) {
    if (auto message = missing_key_message(entry))
        return {ApiSettingsSave::key_missing, std::move(*message)};
    if (auto message = server_url_problem(entry))
        return {ApiSettingsSave::url_refused, std::move(*message)};
    bool saved = false;
    std::string reason;
    try {
        // One document write for provider, model and connection, after the keys: a refusal or
        // a failed write leaves keys and document as they were.
        std::optional<ConnectionSettings> connection;
        if (entry.connection)
            connection = connection_to_save(*entry.connection);
        saved =
            store.save_api_settings(key_to_save(entry.anthropic_key), key_to_save(entry.openai_key),
                                    entry.provider, entry.model, &reason, connection);
        if (saved)
            config.reload_config();
    } catch (const std::exception& e) {
        print_diagnostic(std::string(kFailed) + ": " + e.what());
        reason = e.what();
        // The exception may come from reload_config, when saved is already true; without this line
        // the result would be reported as a success.
        saved = false;
    }
    if (!saved)
        return {ApiSettingsSave::write_failed,
                reason.empty() ? std::string(kFailed) : std::string(kFailed) + ": " + reason};
    return {ApiSettingsSave::saved, "設定を保存しました"};
}

} // namespace qm
