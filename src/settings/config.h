#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "settings/config_manager.h"
#include "settings/credential_store.h"

namespace qm {

// What the start-up sequence needs from its front end; tests override the paths.
struct StartupOptions {
    std::shared_ptr<CredentialStore> credentials;    // required
    std::optional<std::filesystem::path> config_dir; // default: the per-user settings directory
    std::optional<std::filesystem::path> base_dir;   // default: the directory of the executable
    bool load_dotenv = true;
};

// The effective configuration: a snapshot of provider, keys and model, from the settings
// document or, when there is none, from the environment.
class Config {
public:
    // Runs the start-up sequence (.env, settings store, snapshot, output directory) and makes
    // the result the process-wide instance, replacing any earlier one.
    static Config& initialize(const StartupOptions& options);
    // The process-wide instance; throws Error when initialize has not run.
    static Config& instance();

    explicit Config(const StartupOptions& options);

    void reload_config();
    bool is_api_key_configured() const;
    std::optional<std::string> get_api_key() const;
    std::vector<std::string> validate_config() const;
    static std::vector<std::string> get_all_supported_formats();
    ConfigManager& get_config_manager();

    std::optional<std::string> ANTHROPIC_API_KEY;
    std::optional<std::string> OPENAI_API_KEY;
    std::optional<std::string> AI_PROVIDER;
    std::optional<std::string> AI_MODEL;
    std::filesystem::path OUTPUT_DIR;

    static const std::vector<std::string> SUPPORTED_TEXT_FORMATS;
    static const std::vector<std::string> SUPPORTED_PDF_FORMATS;
    static const std::vector<std::string> SUPPORTED_IMAGE_FORMATS;

private:
    std::unique_ptr<ConfigManager> manager_;
};

} // namespace qm
