// Placeholder until the settings store lands: holds no settings.
#include "config_manager.h"

#include <cstdlib>

namespace qm {

// Keeps the credential store and works out the two paths; no file or folder is opened or created
// here.
ConfigManager::ConfigManager(std::shared_ptr<CredentialStore> credentials,
                             std::optional<std::filesystem::path> dir)
    : credentials_(std::move(credentials)) {
    // getenv gives null when HOME is unset, and the default path then starts at the current
    // directory. With HOME=/home/u the folder lies under /home/u/.config. An explicit dir is taken
    // as it stands and HOME has no effect.
    const char* home = std::getenv("HOME");
    config_dir = dir ? *dir : std::filesystem::path(home ? home : ".") / ".config" / "Quillmere";
    config_file = config_dir / "config.json";
}

// The document is dropped, and false tells the caller that nothing was kept.
bool ConfigManager::save_config(const Document&) {
    return false;
}
std::optional<Document> ConfigManager::load_config() {
    return std::nullopt;
}
bool ConfigManager::config_exists() const {
    return false;
}
std::optional<std::string> ConfigManager::get_anthropic_api_key() {
    return std::nullopt;
}
std::optional<std::string> ConfigManager::get_openai_api_key() {
    return std::nullopt;
}
std::optional<std::string> ConfigManager::get_api_key() {
    return std::nullopt;
}
std::string ConfigManager::get_ai_provider() {
    return "anthropic";
}
std::string ConfigManager::get_ai_model() {
    return "claude-sonnet-4-5-20250929";
}
// The arguments are ignored, so the key getters still give no value after a call.
bool ConfigManager::save_api_settings(std::optional<std::string>, std::optional<std::string>,
                                      const std::string&, std::optional<std::string>) {
    return false;
}
std::string ConfigManager::get_current_preset() {
    return "medical_history";
}
// The name is ignored; get_current_preset goes on returning its fixed value.
bool ConfigManager::save_current_preset(const std::string&) {
    return false;
}
// Returns a Document rather than an optional, so callers need no check for an absent value.
Document ConfigManager::get_custom_presets() {
    return Document::object();
}
bool ConfigManager::save_custom_preset(const std::string&, const std::string&, const std::string&,
                                       const std::string&, long long, const std::string&) {
    return false;
}
bool ConfigManager::delete_custom_preset(const std::string&) {
    return false;
}
Document ConfigManager::get_custom_prompts() {
    return Document::object();
}
bool ConfigManager::save_custom_prompt(const std::string&, const std::string&, const std::string&,
                                       const std::string&, const std::string&) {
    return false;
}
bool ConfigManager::delete_custom_prompt(const std::string&) {
    return false;
}
bool ConfigManager::delete_config() {
    return false;
}

} // namespace qm
