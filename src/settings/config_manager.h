#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "base/clock.h"
#include "base/environment.h"
#include "base/file_lock.h"
#include "settings/connection_settings.h"
#include "settings/credential_store.h"
#include "settings/system_defaults.h"

namespace qm {

using Document = nlohmann::ordered_json;

// The member as a string, or nothing when it is missing or holds another JSON type.
std::optional<std::string> string_member(const Document& document, const char* name);

// The settings store: config.json in the per-user settings directory, and the two API keys
// in the credential store. Re-reads the file on every query (a change made by another program
// is seen at once), but parses a text only when it differs from the one parsed last, so the
// many queries of one command or of start-up parse an unchanged file once. Rewrites the file
// whole on every change (atomically: a temporary file beside it, then a rename). Queries fall back
// to defaults and changes return false; each failure prints one line (qm::print_diagnostic). A
// document that is not a JSON object, or an empty one, holds no settings; a member of another JSON
// type than its own counts as missing. A file that cannot be parsed is kept as
// config.json.broken-YYYYmmdd_HHMMSS (the time from the store's clock) before a change
// replaces it. A config.json that is a symbolic link stays one (the file it names is replaced);
// a link whose target cannot be reached (missing, in a folder that is not mounted, a loop) is a
// document that cannot be read, not a missing one: queries give their defaults, the stored keys
// stay, and every change fails naming the link and its target. A folder in place of the file
// fails every change the same way.
//
// Thread safety: every operation holds the store's lock from its first read of the file to its
// last write, so changes made from several threads never lose each other's edits and a query
// never sees a half-made change. The lock is held while the credential store is asked, so a
// slow credential store delays the other operations of this store only.
class ConfigManager {
public:
    // Uses config_dir, or when none is given the settings directory for this system (see
    // default_config_dir, on the process environment), and creates it with its parents. Throws
    // Error when it cannot be created. Without a clock the system clock is used.
    // `defaults`: what the IT department provides (SystemDefaults); none when not given.
    explicit ConfigManager(std::shared_ptr<CredentialStore> credentials,
                           std::optional<std::filesystem::path> config_dir = std::nullopt,
                           std::shared_ptr<const Clock> clock = nullptr,
                           SystemDefaults defaults = {});

    bool save_config(const Document& document);
    std::optional<Document> load_config();
    bool config_exists() const;

    std::optional<std::string> get_anthropic_api_key();
    std::optional<std::string> get_openai_api_key();
    std::optional<std::string> get_api_key();
    std::string get_ai_provider();
    std::string get_ai_model();
    // With `failure`, a refused save also hands over its reason (the credential store's or the
    // system's words, as the failure line gives them). With `connection`, its three members are
    // written in the same document as provider and model (see save_connection_settings), so
    // the save is whole or nothing: a locked member refuses it before anything changes, and a
    // document that cannot be written puts the keys back.
    bool save_api_settings(std::optional<std::string> anthropic_api_key = std::nullopt,
                           std::optional<std::string> openai_api_key = std::nullopt,
                           const std::string& ai_provider = "anthropic",
                           std::optional<std::string> ai_model = std::nullopt,
                           std::string* failure = nullptr,
                           const std::optional<ConnectionSettings>& connection = std::nullopt);

    // The connection settings (the user's, where the system-wide defaults leave them open).
    ConnectionSettings get_connection_settings();
    // Writes the three members (an empty one, or one equal to the system-wide value, is removed
    // from the document). False, with the
    // line "管理者が設定している項目は変更できません: {member}" and nothing written, when it
    // would change a locked member.
    bool save_connection_settings(const ConnectionSettings& settings);

    // The string member as the program uses it: a locked system-wide value; else the user's
    // when the document has settings; else the system-wide value; else nothing.
    std::optional<std::string> get_setting(const char* member);
    const SystemDefaults& system_defaults() const { return defaults_; }

    std::string get_current_preset();
    bool save_current_preset(const std::string& preset_key);

    // The custom_presets records, record key to record (always a JSON object; empty when there
    // is none): the system-wide ones first, then the user's stored ones (the user's replacing a
    // system-wide record of the same key in place), or the system-wide ones only when they are
    // locked, in which case saving and deleting a preset are refused. Records that are not objects
    // are left out; the fields of a record are as stored, so readers check their types.
    Document get_custom_presets();
    bool save_custom_preset(const std::string& key, const std::string& name,
                            const std::string& description, const std::string& prompt,
                            long long max_tokens = 600, const std::string& target_chars = "");
    bool delete_custom_preset(const std::string& key);
    // Whether get_custom_presets gives the record from the system-wide defaults rather than
    // from the user's document: custom_presets is locked, or the user has no record of that key.
    // Such a record cannot be deleted or edited by the user; the screens show it read-only.
    bool is_administrator_preset(const std::string& key);

    // The stored custom_prompts object, the same way as get_custom_presets.
    Document get_custom_prompts();
    bool save_custom_prompt(const std::string& key, const std::string& name,
                            const std::string& history_prompt, const std::string& symptoms_prompt,
                            const std::string& summary_prompt);
    bool delete_custom_prompt(const std::string& key);

    bool delete_config();

    // How many times a text of the file has been parsed (each query reads the file; an
    // unchanged text reuses the last parse).
    std::size_t parse_count() const;

    const std::filesystem::path& config_dir() const { return config_dir_; }
    const std::filesystem::path& config_file() const { return config_file_; }

    // Names of the two credential entries that hold the API keys.
    static constexpr const char* kAnthropicKeyEntry = "anthropic_api_key";
    static constexpr const char* kOpenaiKeyEntry = "openai_api_key";
    // The members of the document that hold the custom records, record key to record.
    static constexpr const char* kCustomPresetsMember = "custom_presets";
    static constexpr const char* kCustomPromptsMember = "custom_prompts";

    // The settings directory this system uses: %APPDATA%\\Quillmere on Windows,
    // ~/Library/Application Support/Quillmere on macOS, ~/.config/Quillmere on other POSIX
    // systems, ~/.quillmere elsewhere; the home directory is HOME (POSIX), else the user's entry.
    static std::filesystem::path default_config_dir(const Environment& environment);
    // The document in its file form: two-space indent, UTF-8 as itself, the platform's line
    // ending, no line break after the final brace.
    static std::string serialize(const Document& document);

private:
    // Prints the store's failure line for a change and, while a caller asked for it, keeps the
    // first one's detail for that caller.
    void report_save_failure(const std::string& detail);
    std::string* failure_ = nullptr;
    // The one shape of both custom record maps: the records of member `map` (objects only),
    // and a record added, replaced in place or erased by its key.
    Document get_records(const char* map);
    bool save_record(const char* map, const std::string& key, Document record);
    bool erase_record(const char* map, const std::string& key);

    struct Editable;
    Editable read_for_change();
    // The document the file holds now, read again: nullptr when there is no file, and when it
    // cannot be read or parsed (after the read failure line).
    std::shared_ptr<const Document> read_document();
    // The document of a text of the file: the last parse when the text is the same, otherwise a
    // new one. Throws qm::Error with the detail when the text is not a settings document.
    std::shared_ptr<const Document> parse_text(std::string text);
    // Whether the file can be read and parsed into a JSON object, without printing.
    bool file_holds_object();
    std::optional<std::string> read_key(const char* entry, const char* plain_member);
    bool backup_unusable_file();
    // Why config.json cannot be written at all, before anything is changed: a symbolic link
    // whose target cannot be reached, or a folder in its place. Nothing when it can be tried.
    std::optional<std::string> unwritable_reason() const;
    bool clear_keys();

    // The advisory lock on the settings directory (config.json.lock on Windows) that every
    // read-modify-write of the file holds, so
    // two programs saving at once never lose each other's change. Taken once per operation
    // (operations that call each other share it); nothing when it cannot be taken, after the
    // save failure line.
    class FileLockScope;
    std::unique_ptr<FileLockScope> lock_file();

    // Refuses (with its line) a change of a locked member to another value than its own.
    bool refuse_locked(const char* member, const std::optional<std::string>& value) const;
    // The first locked member the connection settings would change (refused with its line).
    const char* refused_connection_member(const ConnectionSettings& settings) const;
    // Writes the connection members into the document (locked ones left out).
    void apply_connection(Document& document, const ConnectionSettings& settings) const;
    std::optional<std::string> effective(const Document* document, const char* member) const;

    std::shared_ptr<CredentialStore> credentials_;
    std::shared_ptr<const Clock> clock_;
    SystemDefaults defaults_;
    std::filesystem::path config_dir_;
    std::filesystem::path config_file_;
    mutable std::recursive_mutex mutex_;
    std::optional<ExclusiveFileLock> file_lock_; // held while file_lock_depth_ > 0
    int file_lock_depth_ = 0;
    // The text parsed last and its outcome: the document, or the failure's detail.
    struct LastParse {
        std::string text;
        std::shared_ptr<const Document> document;
        std::string error;
    };
    std::optional<LastParse> last_parse_;
    std::size_t parse_count_ = 0;
};

} // namespace qm
