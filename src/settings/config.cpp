/*
 * Works out the effective settings and the folder for result files. The constructor takes a first
 * snapshot, tries the possible folders in order and then enters the chosen one into the snapshot.
 * After that, reload_config builds a new snapshot with derive and swaps it in under the mutex, and
 * the queries answer from a copy. The folder is settled once and carried into each later snapshot.
 */
#include "settings/config.h"

#include <system_error>

#include "base/diagnostics.h"
#include "base/errors.h"
#include "base/file_write.h"
#include "read/file_kinds.h"
#include "settings/model_catalogue.h"

namespace qm {
namespace {

// Why a folder cannot take result files, if it cannot.
enum class OutputFolder { usable, cannot_be_made, not_writable };

// Makes the folder when it is missing, then checks that result files can be created in it, so
// a folder that cannot take them is passed over before anything is generated.
OutputFolder prepare_output_dir(const std::filesystem::path& directory) {
    std::error_code error;
    if (!create_result_folder(directory, error))
        return OutputFolder::cannot_be_made;
    return directory_is_writable(directory) ? OutputFolder::usable : OutputFolder::not_writable;
}

} // namespace

const std::vector<std::string> Config::SUPPORTED_TEXT_FORMATS{kTextExtensions.begin(),
                                                              kTextExtensions.end()};
const std::vector<std::string> Config::SUPPORTED_PDF_FORMATS{kPdfExtensions.begin(),
                                                             kPdfExtensions.end()};
const std::vector<std::string> Config::SUPPORTED_IMAGE_FORMATS{kImageExtensions.begin(),
                                                               kImageExtensions.end()};

// An unset provider equals neither name, so it ends in the empty result just like an unknown one.
std::optional<std::string> ConfigSnapshot::get_api_key() const {
    if (ai_provider == "anthropic")
        return anthropic_api_key;
    if (ai_provider == "openai")
        return openai_api_key;
    return std::nullopt;
}

bool ConfigSnapshot::is_api_key_configured() const {
    // Must come before the key test, which would refuse an own server that is used without a key.
    if (ai_provider == "openai" && !connection.openai_base_url.empty())
        return true;
    auto key = get_api_key();
    return key && !key->empty();
}

// Messages add up: an unset or unknown provider also has no key to offer, so it gives both. For
// "openai" with an own server and no key the list is empty.
std::vector<std::string> ConfigSnapshot::validate_config() const {
    std::vector<std::string> messages;
    if (!is_api_key_configured())
        messages.emplace_back("APIキーが設定されていません。");
    if (ai_provider != "anthropic" && ai_provider != "openai")
        messages.push_back("AI_PROVIDERの値が不正です: " + ai_provider.value_or("(未設定)") +
                           "（anthropic または openai を指定してください）");
    return messages;
}

Config::Config(ConfigManager& manager, const Environment& environment,
               const std::filesystem::path& base_dir, std::shared_ptr<const Clock> clock)
    : Config(manager, environment, OutputPlaces{base_dir, false, {}, {}}, std::move(clock)) {}

Config::Config(ConfigManager& manager, const Environment& environment, OutputPlaces places,
               std::shared_ptr<const Clock> clock)
    : manager_(manager)
    , environment_(environment)
    , clock_(clock ? std::move(clock) : std::make_shared<SystemClock>()) {
    // output_dir_ is still empty here, so this first snapshot has no folder until the end of the
    // constructor.
    reload_config();

    struct Candidate {
        std::filesystem::path folder;
        bool own; // the program's own folder beside it: nothing to say when it serves
    };
    // The candidates in order; the documents folder is looked up only when it is reached.
    enum class Place { own, documents, settings, none };
    Place next = places.installed ? Place::documents : Place::own;
    // Each call moves next on before it returns, so a folder that fails is not offered twice. When
    // no documents folder is known, the break leaves only the switch and the loop goes straight on
    // to the settings folder.
    const auto next_candidate = [&]() -> std::optional<Candidate> {
        for (;;) {
            switch (next) {
            case Place::own:
                next = Place::documents;
                return Candidate{places.base_dir / "output", true};
            case Place::documents: {
                next = Place::settings;
                const std::filesystem::path documents =
                    !places.documents_dir.empty() ? places.documents_dir
                    : places.find_documents_dir   ? places.find_documents_dir()
                                                  : std::filesystem::path();
                if (!documents.empty())
                    return Candidate{documents / "Quillmere", false};
                break;
            }
            case Place::settings:
                next = Place::none;
                return Candidate{manager_.config_dir() / "output", false};
            case Place::none:
                return std::nullopt;
            }
        }
    };

    // Why the program's own folder was passed over, if it was.
    std::optional<OutputFolder> own_refused;
    OutputFolder outcome = OutputFolder::cannot_be_made;
    for (std::optional<Candidate> next_one; (next_one = next_candidate());) {
        const Candidate& candidate = *next_one;
        // Set before the folder is tested, so if every candidate fails, the last one tried stays
        // as the output folder and is the one named in the notice.
        output_dir_ = candidate.folder;
        std::error_code error;
        // Must be asked before prepare_output_dir makes the folder. It keeps the notice to the
        // start that creates the folder; later starts find it there and stay silent.
        const bool existed = std::filesystem::is_directory(candidate.folder, error);
        // The folders above a documents or settings candidate may be missing too. The error is not
        // looked at, because the outcome of prepare_output_dir decides.
        if (!candidate.own && !existed)
            std::filesystem::create_directories(candidate.folder.parent_path(), error);
        outcome = prepare_output_dir(candidate.folder);
        if (outcome == OutputFolder::usable) {
            if (candidate.own || existed)
                break;
            // No refusal means the program's own folder was never tried, as in an installed
            // program, so the notice gives only the place. Otherwise it also says why that folder
            // was passed over.
            if (!own_refused)
                output_notice_ = "結果は次のフォルダに保存します: " + output_dir_.string();
            else if (*own_refused == OutputFolder::not_writable)
                output_notice_ = "出力フォルダに書き込めないため、結果は次の場所に保存します: " +
                                 output_dir_.string();
            else
                output_notice_ = "出力フォルダを作成できないため、結果は次の場所に保存します: " +
                                 output_dir_.string();
            break;
        }
        if (candidate.own)
            own_refused = outcome;
    }
    // The loop ends either with a usable folder or with the outcome of the last candidate, so
    // these two messages appear only when no folder could be used.
    if (outcome == OutputFolder::not_writable)
        output_notice_ = "出力フォルダに書き込めません: " + output_dir_.string();
    else if (outcome == OutputFolder::cannot_be_made)
        output_notice_ = "出力フォルダを作成できません: " + output_dir_.string();
    if (!output_notice_.empty())
        print_diagnostic(output_notice_);
    // Later reloads get the folder through derive. output_dir_ does not change after this, which
    // is why it can be read without the lock.
    const std::lock_guard lock(mutex_);
    snapshot_.output_dir = output_dir_;
}

ConfigSnapshot Config::derive() const {
    ConfigSnapshot values;
    values.output_dir = output_dir_;
    auto document = manager_.load_config();
    // The two sources are not mixed: once the document has any member, the environment is not read
    // here, even for a value the document lacks. An empty object counts as no settings.
    if (document && document->is_object() && !document->empty()) {
        values.connection = manager_.get_connection_settings();
        values.anthropic_api_key = manager_.get_anthropic_api_key();
        values.openai_api_key = manager_.get_openai_api_key();
        values.ai_provider = manager_.get_setting("ai_provider");
        values.ai_model = replace_retired_model(
            values.ai_provider, manager_.get_setting("ai_model"), clock_->local_time());
        return values;
    }
    // No settings of the user's: the environment, where the system-wide defaults give no
    // provider or model (keys never come from those).
    const SystemDefaults& defaults = manager_.system_defaults();
    values.connection.openai_base_url = defaults.string_value(kOpenaiBaseUrlMember).value_or("");
    values.connection.ca_bundle = defaults.string_value(kCaBundleMember).value_or("");
    values.connection.proxy = defaults.string_value(kProxyMember).value_or("");
    values.anthropic_api_key = environment_.get("ANTHROPIC_API_KEY");
    values.openai_api_key = environment_.get("OPENAI_API_KEY");
    // The system-wide default wins over AI_PROVIDER, and "anthropic" is the last resort. The
    // provider therefore has a value from here on, which the dereference for the default model
    // relies on.
    values.ai_provider = defaults.string_value("ai_provider")
                             .value_or(environment_.get("AI_PROVIDER").value_or("anthropic"));
    values.ai_model = defaults.string_value("ai_model");
    if (!values.ai_model)
        values.ai_model = environment_.get("AI_MODEL");
    if (!values.ai_model)
        values.ai_model = environment_default_model(*values.ai_provider);
    // Comes after all three sources of a model, so a retired name is replaced wherever it came
    // from.
    values.ai_model =
        replace_retired_model(values.ai_provider, values.ai_model, clock_->local_time());
    return values;
}

// If derive throws, the old snapshot stays in force. The mutex is not recursive, so derive must
// not call snapshot or the queries built on it once the lock is held.
void Config::reload_config() {
    // The store is read outside the lock: queries keep answering from the old snapshot.
    ConfigSnapshot values = derive();
    const std::lock_guard lock(mutex_);
    snapshot_ = std::move(values);
}

ConfigSnapshot Config::snapshot() const {
    const std::lock_guard lock(mutex_);
    return snapshot_;
}

bool Config::is_api_key_configured() const {
    return snapshot().is_api_key_configured();
}

std::optional<std::string> Config::get_api_key() const {
    return snapshot().get_api_key();
}

// Both checks run on one copy, so a reload in between cannot pair the old provider with a new key.
std::vector<std::string> Config::validate_config() const {
    return snapshot().validate_config();
}

std::vector<std::string> Config::get_all_supported_formats() {
    std::vector<std::string> formats;
    for (const auto* list :
         {&SUPPORTED_TEXT_FORMATS, &SUPPORTED_PDF_FORMATS, &SUPPORTED_IMAGE_FORMATS})
        formats.insert(formats.end(), list->begin(), list->end());
    return formats;
}

// Changes made directly through the store do not show in the queries until reload_config is
// called.
ConfigManager& Config::get_config_manager() {
    return manager_;
}

} // namespace qm
