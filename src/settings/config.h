#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/environment.h"
#include "settings/config_manager.h"
#include "settings/connection_settings.h"

namespace qm {

// The effective settings at one moment, as a value: a run or a generator takes one and keeps
// it, whatever is reloaded meanwhile.
struct ConfigSnapshot {
    std::optional<std::string> anthropic_api_key;
    std::optional<std::string> openai_api_key;
    std::optional<std::string> ai_provider;
    std::optional<std::string> ai_model;
    std::filesystem::path output_dir;
    // The institution's server, CA and proxy (settings document or system-wide defaults; the
    // environment's OPENAI_BASE_URL still wins over the server, see OpenAIClient).
    ConnectionSettings connection;

    // The key of the configured provider; nothing for a provider other than "anthropic" and
    // "openai". A key counts as configured for "openai" with an institution's server
    // (connection.openai_base_url) even when it is empty or absent: many such servers take
    // requests without one.
    std::optional<std::string> get_api_key() const;
    bool is_api_key_configured() const;
    // The messages that stop a generation: no key for the provider, an unknown provider.
    std::vector<std::string> validate_config() const;
};

// Where result files may go. The first of these that can take files is used:
//  1. "output" in the application base directory, unless the program is installed (an installed
//     program never writes beside itself);
//  2. "Quillmere" in the user's documents folder, when that folder is known;
//  3. "output" in the settings folder.
// A folder is made when it is missing. Choosing another than the first, or making the one in
// the documents folder, is said once, when the folder is made (output_notice).
struct OutputPlaces {
    std::filesystem::path base_dir;      // the application base directory
    bool installed = false;              // see is_installed (base/app_paths.h)
    std::filesystem::path documents_dir; // the user's documents folder; empty when unknown
    // Asked for the documents folder when documents_dir is empty, and only once the choice gets
    // there (a front end that would load a library to ask the desktop loads it only then).
    std::function<std::filesystem::path()> find_documents_dir;
};

// The effective configuration: provider, keys and model from the settings document or, when
// there is none (no file, not an object, an empty object), from the environment.
//
// Thread safety: the current snapshot is replaced whole under a lock by reload_config, and
// every query reads it under the same lock, so a query never sees half of a reload. Callers that
// need several values that belong together take snapshot() once.
class Config {
public:
    // Takes the first snapshot, then chooses the folder for result files (see OutputPlaces); a
    // folder it makes is the owner's alone (700). The store and the environment must outlive
    // the configuration. The clock's date decides which models are retired (the system clock
    // when none is given).
    Config(ConfigManager& manager, const Environment& environment, OutputPlaces places,
           std::shared_ptr<const Clock> clock = nullptr);
    // A program run from base_dir, not installed, with no documents folder known.
    Config(ConfigManager& manager, const Environment& environment,
           const std::filesystem::path& base_dir, std::shared_ptr<const Clock> clock = nullptr);
    Config(const Config&) = delete;
    Config& operator=(const Config&) = delete;

    // Derives the snapshot again from the store (or the environment).
    void reload_config();
    ConfigSnapshot snapshot() const;

    bool is_api_key_configured() const;
    std::optional<std::string> get_api_key() const;
    std::vector<std::string> validate_config() const;
    // The directory result files go to; fixed at construction.
    const std::filesystem::path& output_dir() const { return output_dir_; }
    // What start-up had to say about the folder for result files (also printed as a diagnostic
    // line): where results go when this start made the folder outside the program's own, or
    // why no folder can take them. Empty when there was nothing to say.
    const std::string& output_notice() const { return output_notice_; }

    static std::vector<std::string> get_all_supported_formats();
    ConfigManager& get_config_manager();

    static const std::vector<std::string> SUPPORTED_TEXT_FORMATS;
    static const std::vector<std::string> SUPPORTED_PDF_FORMATS;
    static const std::vector<std::string> SUPPORTED_IMAGE_FORMATS;

private:
    ConfigSnapshot derive() const;

    ConfigManager& manager_;
    const Environment& environment_;
    std::shared_ptr<const Clock> clock_;
    std::filesystem::path output_dir_;
    std::string output_notice_;
    mutable std::mutex mutex_;
    ConfigSnapshot snapshot_;
};

} // namespace qm
