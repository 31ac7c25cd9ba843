// Placeholder until the effective configuration lands.
#include "config.h"

#include "errors.h"

namespace qm {
namespace {
// A function-local static is built on first use, so it doesn't depend on the order in which other
// files' statics are set up. It holds null until initialize runs.
std::unique_ptr<Config>& global_config() {
    static std::unique_ptr<Config> config;
    return config;
}
} // namespace

const std::vector<std::string> Config::SUPPORTED_TEXT_FORMATS{".txt"};
const std::vector<std::string> Config::SUPPORTED_PDF_FORMATS{".pdf"};
const std::vector<std::string> Config::SUPPORTED_IMAGE_FORMATS{".jpg", ".jpeg", ".png"};

Config& Config::initialize(const StartupOptions& options) {
    // A second call destroys the earlier Config, so references obtained before it dangle.
    global_config() = std::make_unique<Config>(options);
    return *global_config();
}

Config& Config::instance() {
    // Throws rather than building a default, because a Config needs the startup options.
    if (!global_config())
        throw Error("Config is not initialised");
    return *global_config();
}

Config::Config(const StartupOptions& options)
    : manager_(std::make_unique<ConfigManager>(options.credentials, options.config_dir)) {
    AI_PROVIDER = "anthropic";
    AI_MODEL = "claude-haiku-4-5-20251001";
    // Without a base folder this is "output" under the current directory; with /data it is
    // /data/output.
    OUTPUT_DIR = options.base_dir.value_or(".") / "output";
}

void Config::reload_config() {}
bool Config::is_api_key_configured() const {
    return false;
}
std::optional<std::string> Config::get_api_key() const {
    return std::nullopt;
}
std::vector<std::string> Config::validate_config() const {
    return {"APIキーが設定されていません。"};
}
std::vector<std::string> Config::get_all_supported_formats() {
    return {".txt", ".pdf", ".jpg", ".jpeg", ".png"};
}
ConfigManager& Config::get_config_manager() {
    return *manager_;
}

} // namespace qm
