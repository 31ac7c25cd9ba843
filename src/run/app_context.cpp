/*
 * Wires up the long-lived services of a front end. The constructor fills in defaults for options
 * left out, then builds the settings store, the configuration and the registries in dependency
 * order, and the accessors hand out references to them. The suspect detector is different: only
 * its holder is made here, and the dictionary loads inside get(), under a mutex.
 */
#include "run/app_context.h"

#include "base/app_paths.h"
#include "base/errors.h"
#include "base/parallel.h"
#include "review/morphology.h"
#include "settings/dotenv.h"

namespace qm {

SharedSuspectDetector::SharedSuspectDetector(std::filesystem::path dictionary_dir)
    : dictionary_dir_(std::move(dictionary_dir)) {}

const SuspectDetector& SharedSuspectDetector::get() {
    // Held through the whole construction, so two first callers cannot both load the dictionary.
    // The returned reference stays valid after unlocking because detector_ is never replaced once
    // set.
    const std::lock_guard lock(mutex_);
    if (!detector_) {
        if (!error_.empty())
            throw Error(error_);
        try {
            detector_ = std::make_unique<SuspectDetector>(dictionary_dir_, available_cores());
        } catch (const std::exception& e) {
            error_ = e.what();
            throw Error(error_);
        }
    }
    return *detector_;
}

AppContext::AppContext(AppContextOptions options)
    : clock_(options.clock ? std::move(options.clock) : std::make_shared<SystemClock>())
    , environment_(options.environment ? std::move(options.environment)
                                       : std::make_shared<ProcessEnvironment>())
    , base_dir_(options.base_dir.value_or(application_base_dir())) {
    // Checked first, so a missing store fails before .env changes the environment.
    if (!options.credentials)
        throw Error("AppContext needs a credential store");
    // Must come before the settings store: the default settings directory and defaults file are
    // looked up through environment_, so values from .env have to be in it by then.
    if (options.load_dotenv)
        load_dotenv(default_dotenv_candidates(base_dir_), *environment_);
    config_manager_ = std::make_unique<ConfigManager>(
        std::move(options.credentials),
        options.config_dir.value_or(ConfigManager::default_config_dir(*environment_)), clock_,
        SystemDefaults::load(
            options.system_defaults_file.value_or(SystemDefaults::default_file(*environment_))));
    // Built on *config_manager_, which the class declares earlier and therefore destroys later.
    config_ = std::make_unique<Config>(
        *config_manager_, *environment_,
        OutputPlaces{base_dir_, options.installed.value_or(is_installed(executable_path())),
                     options.documents_dir, options.find_documents_dir},
        clock_);
    prompts_ = std::make_unique<PromptManager>(*config_manager_);
    presets_ = std::make_unique<PresetManager>(*config_manager_);
    suspect_detector_ = std::make_shared<SharedSuspectDetector>(
        options.dictionary_dir ? std::move(*options.dictionary_dir)
                               : packaged_dictionary_dir(executable_path()));
}

AppContext::~AppContext() = default;

Config& AppContext::config() {
    return *config_;
}

ConfigManager& AppContext::config_manager() {
    return *config_manager_;
}

PresetManager& AppContext::presets() {
    return *presets_;
}

PromptManager& AppContext::prompts() {
    return *prompts_;
}

const SuspectDetector& AppContext::suspect_detector() {
    return suspect_detector_->get();
}

std::shared_ptr<SharedSuspectDetector> AppContext::shared_suspect_detector() {
    return suspect_detector_;
}

const Clock& AppContext::clock() const {
    return *clock_;
}

const std::filesystem::path& AppContext::base_dir() const {
    return base_dir_;
}

const Environment& AppContext::environment() const {
    return *environment_;
}

} // namespace qm
