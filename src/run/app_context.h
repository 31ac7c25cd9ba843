#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/clock.h"
#include "base/environment.h"
#include "prompt/presets.h"
#include "prompt/prompts.h"
#include "review/suspect_detector.h"
#include "settings/config.h"
#include "settings/config_manager.h"
#include "settings/credential_store.h"

namespace qm {

// What a front end gives the application context at start-up; tests put everything in a
// temporary directory and inject their own clock, credential store and environment.
struct AppContextOptions {
    std::shared_ptr<CredentialStore> credentials;    // required
    std::optional<std::filesystem::path> config_dir; // default: the per-user settings directory
    std::optional<std::filesystem::path> base_dir;   // default: the directory of the executable
    // Whether the program is installed, so results never go beside it (OutputPlaces). Default:
    // is_installed of the running executable.
    std::optional<bool> installed;
    // The user's documents folder, where an installed program keeps its results; the front end
    // asks the desktop (platform/user_folders.h). Default: none known.
    std::filesystem::path documents_dir;
    // Asked for that folder instead, and only when it is needed (OutputPlaces).
    std::function<std::filesystem::path()> find_documents_dir;
    bool load_dotenv = true;                  // merge the first .env file found
    std::shared_ptr<const Clock> clock;       // default: the system clock
    std::shared_ptr<Environment> environment; // default: the process environment
    // The review assist's dictionary. Default: the packaged one beside the executable when the
    // build is packaged, otherwise the system's.
    std::optional<std::filesystem::path> dictionary_dir;
    // The IT department's system-wide defaults (SystemDefaults). Default: this system's file
    // (SystemDefaults::default_file); tests name one of their own.
    std::optional<std::filesystem::path> system_defaults_file;
};

// The review assist's detector, made on first use: loading the dictionary takes a moment, so
// the first detection pays for it, on whichever thread asks first. The first caller makes it
// while the others wait; after that any number of threads use it at once. A long text is
// analysed on every core (available_cores).
class SharedSuspectDetector {
public:
    explicit SharedSuspectDetector(std::filesystem::path dictionary_dir);
    SharedSuspectDetector(const SharedSuspectDetector&) = delete;
    SharedSuspectDetector& operator=(const SharedSuspectDetector&) = delete;

    // The detector. Throws qm::Error when the dictionary cannot be loaded; each later call
    // reports the first failure again without trying once more.
    const SuspectDetector& get();

private:
    std::filesystem::path dictionary_dir_;
    std::mutex mutex_;
    std::unique_ptr<SuspectDetector> detector_;
    std::string error_;
};

// Everything the core keeps for the lifetime of a front end: the one settings store, the
// effective configuration, the two registries and the review assist's detector. Created once by
// each front end, in the start-up order: .env merged, settings store (creates the settings
// directory), configuration snapshot, output directory, template registry.
//
// Every member function may be called from any thread: the UI thread may reload presets or
// settings while a worker thread runs; a run takes its own copies (snapshots) of what it uses.
// The members guard themselves: the settings store serialises its operations, the
// configuration swaps its snapshot under a lock, the registries guard their entries and hand
// out copies. What the context was given (clock, environment, paths) never changes.
class AppContext {
public:
    // Throws Error when the settings directory cannot be created.
    explicit AppContext(AppContextOptions options);
    AppContext(const AppContext&) = delete;
    AppContext& operator=(const AppContext&) = delete;
    ~AppContext();

    Config& config();
    ConfigManager& config_manager();
    PresetManager& presets();
    PromptManager& prompts();
    // The one suspect detector of the front end (see SharedSuspectDetector), made on first use;
    // throws qm::Error when its dictionary cannot be loaded.
    const SuspectDetector& suspect_detector();
    // The same detector for work that may end after the context (a background detection still
    // running when the window closes): the holder stays as long as the work keeps it.
    std::shared_ptr<SharedSuspectDetector> shared_suspect_detector();
    const Clock& clock() const;
    const std::filesystem::path& base_dir() const;
    const Environment& environment() const;

private:
    std::shared_ptr<const Clock> clock_;
    std::shared_ptr<Environment> environment_;
    std::filesystem::path base_dir_;
    std::unique_ptr<ConfigManager> config_manager_;
    std::unique_ptr<Config> config_;
    std::unique_ptr<PromptManager> prompts_;
    std::unique_ptr<PresetManager> presets_;
    std::shared_ptr<SharedSuspectDetector> suspect_detector_;
};

} // namespace qm
