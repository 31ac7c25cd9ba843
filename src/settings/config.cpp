#include "settings/config.h"

#include <cstdlib>
#include <ctime>
#include <system_error>

#include "base/diagnostics.h"
#include "base/errors.h"
#include "generate/model_catalogue.h"
#include "settings/app_paths.h"
#include "settings/dotenv.h"

namespace qm {
namespace {

std::unique_ptr<Config>& global_config() {
    static std::unique_ptr<Config> config;
    return config;
}

// The variable's value; a variable that is set but empty gives the empty text.
std::optional<std::string> environment(const char* name) {
    const char* value = std::getenv(name);
    if (!value)
        return std::nullopt;
    return std::string(value);
}

std::optional<std::string> string_member(const Document& document, const char* name) {
    auto it = document.find(name);
    if (it == document.end() || !it->is_string())
        return std::nullopt;
    return it->get<std::string>();
}

std::tm local_today() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &now);
#else
    localtime_r(&now, &local);
#endif
    return local;
}

bool create_output_dir(const std::filesystem::path& directory) {
    std::error_code error;
    std::filesystem::create_directory(directory, error);
    return !error && std::filesystem::is_directory(directory, error);
}

} // namespace

const std::vector<std::string> Config::SUPPORTED_TEXT_FORMATS{".txt"};
const std::vector<std::string> Config::SUPPORTED_PDF_FORMATS{".pdf"};
const std::vector<std::string> Config::SUPPORTED_IMAGE_FORMATS{".jpg", ".jpeg", ".png"};

Config& Config::initialize(const StartupOptions& options) {
    global_config() = std::make_unique<Config>(options);
    return *global_config();
}

Config& Config::instance() {
    if (!global_config())
        throw Error("Config is not initialised");
    return *global_config();
}

Config::Config(const StartupOptions& options) {
    const std::filesystem::path base_dir = options.base_dir.value_or(application_base_dir());
    if (options.load_dotenv)
        load_dotenv(default_dotenv_candidates(base_dir));

    manager_ = std::make_unique<ConfigManager>(options.credentials, options.config_dir);
    reload_config();

    // Results go beside the program; a read-only install sends them to the settings folder.
    OUTPUT_DIR = base_dir / "output";
    if (!create_output_dir(OUTPUT_DIR)) {
        OUTPUT_DIR = manager_->config_dir / "output";
        if (create_output_dir(OUTPUT_DIR))
            print_diagnostic("出力フォルダを作成できないため、結果は次の場所に保存します: " +
                             OUTPUT_DIR.string());
        else
            print_diagnostic("出力フォルダを作成できません: " + OUTPUT_DIR.string());
    }
}

void Config::reload_config() {
    auto document = manager_->load_config();
    if (document && document->is_object() && !document->empty()) {
        ANTHROPIC_API_KEY = manager_->get_anthropic_api_key();
        OPENAI_API_KEY = manager_->get_openai_api_key();
        AI_PROVIDER = string_member(*document, "ai_provider");
        AI_MODEL =
            replace_retired_model(AI_PROVIDER, string_member(*document, "ai_model"), local_today());
        return;
    }
    ANTHROPIC_API_KEY = environment("ANTHROPIC_API_KEY");
    OPENAI_API_KEY = environment("OPENAI_API_KEY");
    AI_PROVIDER = environment("AI_PROVIDER").value_or("anthropic");
    AI_MODEL = environment("AI_MODEL");
    if (!AI_MODEL)
        AI_MODEL = environment_default_model(*AI_PROVIDER);
    AI_MODEL = replace_retired_model(AI_PROVIDER, AI_MODEL, local_today());
}

bool Config::is_api_key_configured() const {
    auto key = get_api_key();
    return key && !key->empty();
}

std::optional<std::string> Config::get_api_key() const {
    if (AI_PROVIDER == "anthropic")
        return ANTHROPIC_API_KEY;
    if (AI_PROVIDER == "openai")
        return OPENAI_API_KEY;
    return std::nullopt;
}

std::vector<std::string> Config::validate_config() const {
    std::vector<std::string> messages;
    if (!is_api_key_configured())
        messages.emplace_back("APIキーが設定されていません。");
    if (AI_PROVIDER != "anthropic" && AI_PROVIDER != "openai")
        messages.push_back("AI_PROVIDERの値が不正です: " + AI_PROVIDER.value_or("(未設定)") +
                           "（anthropic または openai を指定してください）");
    return messages;
}

std::vector<std::string> Config::get_all_supported_formats() {
    std::vector<std::string> formats;
    for (const auto* list :
         {&SUPPORTED_TEXT_FORMATS, &SUPPORTED_PDF_FORMATS, &SUPPORTED_IMAGE_FORMATS})
        formats.insert(formats.end(), list->begin(), list->end());
    return formats;
}

ConfigManager& Config::get_config_manager() {
    return *manager_;
}

} // namespace qm
