#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "settings/config.h"
#include "settings/config_manager.h"
#include "settings/connection_settings.h"

namespace qm {

// What the initial setup screen and the API settings tab hold when their save button is
// pressed: the chosen provider, both key fields as typed (a hidden one counts too) and the
// chosen model (none on the initial setup screen: the store records the provider's default).
struct ApiSettingsEntry {
    std::string provider;
    std::string anthropic_key;
    std::string openai_key;
    std::optional<std::string> model;
    // The institution's server, CA and proxy as typed (none where the screen shows none).
    std::optional<ConnectionSettings> connection = std::nullopt;
};

// The connection settings as they are saved: each field without surrounding white space, the
// server address without a trailing slash.
ConnectionSettings connection_to_save(const ConnectionSettings& typed);

// Why the typed server address cannot be used (check_server_url), if it cannot.
std::optional<std::string> server_url_problem(const ApiSettingsEntry& entry);

// The notification for a chosen provider whose key field is empty or white space only:
// "Anthropic APIキーを入力してください" or "OpenAI APIキーを入力してください". With an
// institution's server for openai no key is needed.
std::optional<std::string> missing_key_message(const ApiSettingsEntry& entry);

// What a key field gives the store: nothing for an empty field (the stored key stays), else the
// text without surrounding white space (so white space only removes the stored key).
std::optional<std::string> key_to_save(std::string_view typed);

enum class ApiSettingsSave { saved, key_missing, url_refused, write_failed };

struct ApiSettingsSaveResult {
    ApiSettingsSave outcome = ApiSettingsSave::saved;
    // The notification: the missing key's message, "設定を保存しました" or
    // "設定の保存に失敗しました".
    std::string message;
};

// Checks the chosen provider's key and the server address, saves keys, provider and model (and
// the connection settings, when the entry has them) through the store and, once saved,
// re-derives the effective configuration. A failure of the store (or of the re-derivation)
// prints one line and gives write_failed.
ApiSettingsSaveResult save_api_settings_entry(ConfigManager& store, Config& config,
                                              const ApiSettingsEntry& entry);

} // namespace qm
