/*
 * Keeps user settings in one JSON file and two API keys in a credential store, and answers queries
 * by combining the file, the system-wide defaults and built-in fallbacks. A query goes through
 * read_document to parse_text, which reuses the last parse when the bytes have not changed. A
 * change takes the mutex, then the file lock, loads a private copy of the document, edits it and
 * hands it to save_config, which takes both locks again by nesting. Keys in the credential store
 * count only while the file holds settings, so a change that starts from no settings must call
 * clear_keys before it writes.
 */
#include "settings/config_manager.h"

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "base/diagnostics.h"
#include "base/errors.h"
#include "base/file_bytes.h"
#include "base/file_write.h"
#include "base/os_errors.h"
#include "settings/model_catalogue.h"
#include "settings/settings_document.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <pwd.h>
#include <unistd.h>
#endif

namespace qm {
namespace fs = std::filesystem;

namespace {

// These four are beginnings of printed lines: the caller appends the detail, such as a path with
// the system's error or the name of the locked member.
constexpr const char* kReadFailure = "設定の読み込みに失敗しました: ";
constexpr const char* kSaveFailure = "設定の保存に失敗しました: ";
constexpr const char* kDeleteFailure = "設定の削除に失敗しました: ";
constexpr const char* kLockedMember = "管理者が設定している項目は変更できません: ";

// The provider fallback applies when neither the document nor the system-wide defaults give one.
// The preset fallback applies as soon as the document gives none, because get_current_preset does
// not ask the defaults.
constexpr const char* kDefaultProvider = "anthropic";
constexpr const char* kDefaultPreset = "medical_history";

std::string describe(const fs::path& path, const std::error_code& error) {
    return os_error_with_path(error, path);
}

// The Windows branch reads the wide-character process environment and ignores the parameter, which
// is why it is marked as possibly unused. Elsewhere HOME comes from the given environment.
fs::path home_dir([[maybe_unused]] const Environment& environment) {
#if defined(_WIN32)
    if (const wchar_t* profile = _wgetenv(L"USERPROFILE"); profile && *profile)
        return fs::path(profile);
    const wchar_t* drive = _wgetenv(L"HOMEDRIVE");
    const wchar_t* path = _wgetenv(L"HOMEPATH");
    // The two parts are joined as plain text, so "C:" and "\Users\ann" give "C:\Users\ann". Both
    // must be set, otherwise the current directory is used.
    if (drive && path)
        return fs::path(std::wstring(drive) + path);
    return fs::current_path();
#else
    if (const auto home = environment.get("HOME"); home && !home->empty())
        return fs::path(*home);
    // With HOME unset or empty, the user database gives the directory. The path is copied from the
    // entry at once, since getpwuid returns storage that a later call may overwrite.
    if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir)
        return fs::path(entry->pw_dir);
    return fs::current_path();
#endif
}

// A settings document that holds settings: an object with at least one member. Anything else
// (absent, an empty object, another JSON type) counts as no settings.
bool has_settings(const Document* document) {
    return document && document->is_object() && !document->empty();
}

bool has_settings(const std::optional<Document>& document) {
    return has_settings(document ? &*document : nullptr);
}

bool has_settings(const std::shared_ptr<const Document>& document) {
    return has_settings(document.get());
}

// The records of a map member, keeping only values that are objects.
Document record_map(const Document* document, const char* name) {
    // Every early return gives this empty object, so callers can iterate or call contains without
    // a null check.
    Document records = Document::object();
    if (!has_settings(document))
        return records;
    auto it = document->find(name);
    if (it == document->end() || !it->is_object())
        return records;
    // The keys are unique already: append without the map's search for each of them.
    auto& out = static_cast<std::vector<Document::object_t::value_type>&>(
        records.get_ref<Document::object_t&>());
    // The ordered object is a vector of pairs, and its own insertion compares a new key with all
    // earlier ones. Appending directly keeps the copy linear in the number of records.
    for (const auto& [key, record] : it->get_ref<const Document::object_t&>())
        if (record.is_object())
            out.emplace_back(key, record);
    return records;
}

// The member as an object to change: added at the end when missing, replaced in place by an
// empty object when it holds another JSON type.
Document& object_member(Document& document, const char* name) {
    // Indexing a missing name inserts a null member, which the next test then turns into an empty
    // object. The document must itself be an object or null, as indexing any other JSON type by
    // name throws. The returned reference lasts only until another member is added to or erased
    // from the document, since members sit in a vector.
    Document& member = document[name];
    if (!member.is_object())
        member = Document::object();
    return member;
}

} // namespace

std::optional<std::string> string_member(const Document& document, const char* name) {
    // On a document that is not an object, find gives end(), so such a document yields nothing
    // instead of throwing.
    auto it = document.find(name);
    if (it == document.end() || !it->is_string())
        return std::nullopt;
    return it->get<std::string>();
}

// The document a changing operation starts from.
struct ConfigManager::Editable {
    Document document;
    // No settings: a new, empty document, which drops the stored keys first. A file that
    // exists but cannot be read or parsed also starts a new document, but the keys stay: they
    // were never in the file, and a broken file must not cost the user both keys.
    bool fresh = false;
};

// Counts nested holders of the one file lock. When save_record calls save_config, the depth goes
// 0, 1, 2 and back, and the lock is taken and released once. The counter has no protection of its
// own: a scope must be created and destroyed while mutex_ is held, which the callers ensure by
// declaring the mutex guard first.
class ConfigManager::FileLockScope {
public:
    explicit FileLockScope(ConfigManager& manager)
        : manager_(manager) {
        if (manager_.file_lock_depth_ == 0)
#if defined(_WIN32)
            manager_.file_lock_.emplace(manager_.config_dir_ / "config.json.lock");
#else
            manager_.file_lock_.emplace(manager_.config_dir_); // the directory itself
#endif
        // Counted only after the lock is taken. If taking it throws, the depth stays 0 and the
        // destructor does not run, so the next attempt starts afresh.
        ++manager_.file_lock_depth_;
    }
    ~FileLockScope() {
        if (--manager_.file_lock_depth_ == 0)
            manager_.file_lock_.reset();
    }
    FileLockScope(const FileLockScope&) = delete;
    FileLockScope& operator=(const FileLockScope&) = delete;

private:
    ConfigManager& manager_;
};

// Turns a failure to take the lock into a null result that has already been reported. Callers just
// return false on null and must keep the pointer alive until their last write.
std::unique_ptr<ConfigManager::FileLockScope> ConfigManager::lock_file() {
    try {
        return std::make_unique<FileLockScope>(*this);
    } catch (const std::exception& e) {
        report_save_failure(e.what());
        return nullptr;
    }
}

fs::path ConfigManager::default_config_dir(const Environment& environment) {
#if defined(_WIN32)
    if (const wchar_t* appdata = _wgetenv(L"APPDATA"); appdata && *appdata)
        return fs::path(appdata) / "Quillmere";
    return home_dir(environment) / "Quillmere";
#elif defined(__APPLE__)
    return home_dir(environment) / "Library" / "Application Support" / "Quillmere";
#elif defined(__unix__)
    return home_dir(environment) / ".config" / "Quillmere";
#else
    return home_dir(environment) / ".quillmere";
#endif
}

// The file path is built from config_dir_, so config_dir_ has to stay declared before config_file_
// in the class: members are initialised in declaration order, not in the order of this list.
ConfigManager::ConfigManager(std::shared_ptr<CredentialStore> credentials,
                             std::optional<fs::path> dir, std::shared_ptr<const Clock> clock,
                             SystemDefaults defaults)
    : credentials_(std::move(credentials))
    , clock_(clock ? std::move(clock) : std::make_shared<SystemClock>())
    , defaults_(std::move(defaults))
    , config_dir_(dir ? *dir : default_config_dir(ProcessEnvironment()))
    , config_file_(config_dir_ / "config.json") {
    std::error_code error;
    fs::create_directories(config_dir_, error);
    // Checks the result as well as the error code, so a path that exists but is not a directory is
    // refused here. In that case the code may be unset and not_a_directory supplies the message.
    if (error || !fs::is_directory(config_dir_))
        throw Error("設定フォルダを作成できません: " +
                    describe(config_dir_,
                             error ? error : std::make_error_code(std::errc::not_a_directory)));
}

std::string ConfigManager::serialize(const Document& document) {
    // Line feeds inside strings are escaped, so every line feed here is a line break.
    return to_platform_line_endings(
        document.dump(2, ' ', false, nlohmann::json::error_handler_t::replace));
}

// Returns true when there is nothing to keep, either because no file exists or because it parses
// to an object, and also once a copy has been made. False means the copy failed, and save_config
// then stops before it replaces the only remaining bytes.
bool ConfigManager::backup_unusable_file() {
    std::error_code error;
    if (!fs::exists(config_file_, error) || file_holds_object())
        return true;
    fs::path base = config_file_;
    base += ".broken-" + file_timestamp(clock_->local_time());
    fs::path backup = base;
    // Two backups within one second would share a name, so the second gets the suffix "-2", the
    // third "-3", and so on. An earlier backup is not overwritten, and the copy fallback also
    // refuses an existing target.
    for (int n = 2; fs::exists(backup, error); ++n) {
        backup = base;
        backup += "-" + std::to_string(n);
    }
    // A hard link keeps the bytes even when the file cannot be read; copy where links fail.
    fs::create_hard_link(config_file_, backup, error);
    if (error) {
        error.clear();
        fs::copy_file(config_file_, backup, fs::copy_options::none, error);
    }
    if (error) {
        report_save_failure(describe(backup, error));
        return false;
    }
    print_diagnostic("読み込めなかった設定ファイルを保存しました: " + backup.string());
    return true;
}

// The steps run in a fixed order: find out whether the path can be written, build the bytes, back
// up an unusable file, clear old temporaries, then replace. Building the bytes before touching the
// disk means a serialisation failure leaves the directory as it was.
bool ConfigManager::save_config(const Document& document) {
    const std::lock_guard lock(mutex_);
    const auto file_lock = lock_file();
    if (!file_lock)
        return false;
    if (const auto reason = unwritable_reason()) {
        report_save_failure(*reason);
        return false;
    }
    try {
        const std::string bytes = serialize(document);
        if (!backup_unusable_file())
            return false;
        // A linked config.json stays a link: the file it names is replaced.
        const fs::path target = write_target(config_file_);
        // Under the lock no other save is under way: older temporary files are leftovers of
        // interrupted saves (a minute's grace for a program that does not take the lock).
        remove_stale_temporaries(target.parent_path(), path_text(target.filename()) + ".tmp-",
                                 std::chrono::minutes(1));
        replace_file_atomically(target, bytes);
        return true;
    } catch (const std::exception& e) {
        report_save_failure(e.what());
        return false;
    }
}

// Failures are remembered too: asking again with the same broken text throws the stored detail
// without a second parse. The result is shared and const, so a caller may keep it after a newer
// text has replaced the cache entry.
std::shared_ptr<const Document> ConfigManager::parse_text(std::string text) {
    if (!last_parse_ || last_parse_->text != text) {
        LastParse parse;
        parse.text = std::move(text);
        // Counts attempts, so a text that fails to parse adds one as well.
        ++parse_count_;
        try {
            // Parses from parse.text because text has already been moved from. Only Error is
            // stored as an outcome; another exception, such as running out of memory, leaves the
            // previous cache entry in place.
            parse.document = std::make_shared<const Document>(parse_settings_document(parse.text));
        } catch (const Error& e) {
            parse.error = e.what();
        }
        last_parse_ = std::move(parse);
    }
    if (!last_parse_->document)
        throw Error(last_parse_->error);
    return last_parse_->document;
}

// Goes through the same cache as read_document, so during a change the bytes just read by
// read_for_change are compared again but not parsed again. An empty object counts as true here,
// although has_settings rejects it.
bool ConfigManager::file_holds_object() {
    try {
        return parse_text(read_file_bytes(config_file_, kMaxSettingsFileBytes))->is_object();
    } catch (const std::exception&) {
        return false;
    }
}

// Looks at the link before the directory test, because is_directory follows links and reports
// false for one that leads nowhere.
std::optional<std::string> ConfigManager::unwritable_reason() const {
    if (auto link = unreachable_link(config_file_))
        return link;
    std::error_code error;
    if (fs::is_directory(config_file_, error))
        return describe(config_file_, std::make_error_code(std::errc::is_a_directory));
    return std::nullopt;
}

std::shared_ptr<const Document> ConfigManager::read_document() {
    const std::lock_guard lock(mutex_);
    // A link whose target cannot be reached is an unreadable document, not a missing one.
    if (const auto link = unreachable_link(config_file_)) {
        print_diagnostic(kReadFailure + *link);
        return nullptr;
    }
    std::error_code error;
    // A missing file is normal and returns null silently. Only a failed lookup, for example in a
    // folder without access, prints the failure line.
    if (!fs::exists(config_file_, error)) {
        if (error)
            print_diagnostic(kReadFailure + describe(config_file_, error));
        return nullptr;
    }
    try {
        return parse_text(read_file_bytes(config_file_, kMaxSettingsFileBytes));
    } catch (const std::exception& e) {
        print_diagnostic(kReadFailure + std::string(e.what()));
        return nullptr;
    }
}

std::optional<Document> ConfigManager::load_config() {
    const std::lock_guard lock(mutex_);
    const auto document = read_document();
    if (!document)
        return std::nullopt;
    // Copies the document out of the shared cache, so a caller can edit its own without changing
    // what later queries see.
    return *document;
}

std::size_t ConfigManager::parse_count() const {
    const std::lock_guard lock(mutex_);
    return parse_count_;
}

bool ConfigManager::config_exists() const {
    // The name itself: a symbolic link counts even when what it names cannot be reached.
    std::error_code error;
    return fs::exists(fs::symlink_status(config_file_, error));
}

// Separates three cases. A file that is there but gives no document starts empty with fresh false;
// no file, or one holding {}, starts empty with fresh true; a file such as {"current_preset":"a"}
// is returned as it stands. Callers must look at fresh and call clear_keys before they save.
ConfigManager::Editable ConfigManager::read_for_change() {
    auto document = load_config();
    if (!document && config_exists())
        return {Document::object(), false}; // broken or unreadable: keys stay
    if (!has_settings(document))
        return {Document::object(), true};
    return {std::move(*document), false};
}

// Without settings in the file the store is not even asked, so a key left there by an earlier
// configuration is not reported. When the store has no entry or throws, the plain member in the
// file is used instead.
std::optional<std::string> ConfigManager::read_key(const char* entry, const char* plain_member) {
    const auto document = read_document();
    if (!has_settings(document))
        return std::nullopt;
    try {
        if (auto secret = credentials_->read(entry))
            return secret;
    } catch (const std::exception& e) {
        print_diagnostic(kReadFailure + std::string(e.what()));
    }
    return string_member(*document, plain_member);
}

std::optional<std::string> ConfigManager::get_anthropic_api_key() {
    const std::lock_guard lock(mutex_);
    return read_key(kAnthropicKeyEntry, "anthropic_api_key");
}

std::optional<std::string> ConfigManager::get_openai_api_key() {
    const std::lock_guard lock(mutex_);
    return read_key(kOpenaiKeyEntry, "openai_api_key");
}

std::optional<std::string> ConfigManager::get_api_key() {
    const std::lock_guard lock(mutex_);
    return get_anthropic_api_key();
}

// A locked member returns the system-wide value even when that is nothing; the document is not
// consulted. An empty string stored by the user still counts as a value and wins over an unlocked
// default.
std::optional<std::string> ConfigManager::effective(const Document* document,
                                                    const char* member) const {
    if (defaults_.is_locked(member))
        return defaults_.string_value(member);
    if (has_settings(document))
        if (auto value = string_member(*document, member))
            return value;
    return defaults_.string_value(member);
}

// Sending back the locked value itself is allowed, so a form that submits all its fields unchanged
// still saves. With ai_provider locked to "openai", "openai" passes and "anthropic" is refused.
bool ConfigManager::refuse_locked(const char* member,
                                  const std::optional<std::string>& value) const {
    if (!defaults_.is_locked(member) || value == defaults_.string_value(member))
        return false;
    print_diagnostic(kLockedMember + std::string(member));
    return true;
}

std::optional<std::string> ConfigManager::get_setting(const char* member) {
    const std::lock_guard lock(mutex_);
    // The temporary pointer from read_document lives until the end of the full expression, which
    // is long enough because effective returns copies.
    return effective(read_document().get(), member);
}

std::string ConfigManager::get_ai_provider() {
    const std::lock_guard lock(mutex_);
    return effective(read_document().get(), "ai_provider").value_or(kDefaultProvider);
}

std::string ConfigManager::get_ai_model() {
    const std::lock_guard lock(mutex_);
    // One read serves both lookups, so the default model is chosen for the provider found in the
    // same text and not for one written in between.
    const auto document = read_document();
    const std::string provider =
        effective(document.get(), "ai_provider").value_or(kDefaultProvider);
    return effective(document.get(), "ai_model").value_or(default_model(provider));
}

ConnectionSettings ConfigManager::get_connection_settings() {
    const std::lock_guard lock(mutex_);
    const auto document = read_document();
    ConnectionSettings settings;
    settings.openai_base_url = effective(document.get(), kOpenaiBaseUrlMember).value_or("");
    settings.ca_bundle = effective(document.get(), kCaBundleMember).value_or("");
    settings.proxy = effective(document.get(), kProxyMember).value_or("");
    return settings;
}

namespace {

// Pairs each member name with a pointer into the given settings, so the result must not outlive
// them. The refusal check and the writing step both walk this list; a new connection member added
// here is covered by both.
std::vector<std::pair<const char*, const std::string*>>
connection_members(const ConnectionSettings& settings) {
    return {{kOpenaiBaseUrlMember, &settings.openai_base_url},
            {kCaBundleMember, &settings.ca_bundle},
            {kProxyMember, &settings.proxy}};
}

} // namespace

const char* ConfigManager::refused_connection_member(const ConnectionSettings& settings) const {
    for (const auto& [member, value] : connection_members(settings))
        if (refuse_locked(member, *value))
            return member;
    return nullptr;
}

void ConfigManager::apply_connection(Document& document, const ConnectionSettings& settings) const {
    for (const auto& [member, value] : connection_members(settings)) {
        // Skipping leaves any value already in the document untouched; effective ignores it while
        // the lock lasts.
        if (defaults_.is_locked(member))
            continue; // the administrator's value stands; the file keeps nothing of it
        // A value equal to the system-wide one is not copied: a later change there applies.
        if (value->empty() || defaults_.string_value(member) == *value)
            document.erase(member);
        else
            document[member] = *value;
    }
}

bool ConfigManager::save_connection_settings(const ConnectionSettings& settings) {
    // Needs no lock, since it compares only the argument with defaults_, which no method changes
    // after construction.
    if (refused_connection_member(settings))
        return false;
    const std::lock_guard lock(mutex_);
    const auto file_lock = lock_file();
    if (!file_lock)
        return false;
    Editable editable = read_for_change();
    if (editable.fresh && !clear_keys())
        return false;
    apply_connection(editable.document, settings);
    return save_config(editable.document);
}

// Keys first, then the file; a failure of either leaves both as they were. Without settings
// (a first save) no stored key counts, so only a save over existing settings needs to put the
// entries it changed back: their previous secrets are read before the first change (a store
// that cannot be read stops the save before anything changed) and restored when a later step
// fails.
void ConfigManager::report_save_failure(const std::string& detail) {
    print_diagnostic(kSaveFailure + detail);
    // failure_ is set only while save_api_settings runs for a caller that wants the reason. An
    // empty string means none has been recorded yet, so a later error, for instance from restore,
    // is printed but does not replace the first cause.
    if (failure_ && failure_->empty())
        *failure_ = detail;
}

// For each key, no value leaves the stored one alone, an empty string removes it and other text
// stores it. The store is changed before the file, because a changed entry can be put back if the
// file cannot be written.
bool ConfigManager::save_api_settings(std::optional<std::string> anthropic_api_key,
                                      std::optional<std::string> openai_api_key,
                                      const std::string& ai_provider,
                                      std::optional<std::string> ai_model, std::string* failure,
                                      const std::optional<ConnectionSettings>& connection) {
    const char* locked = nullptr;
    if (refuse_locked("ai_provider", ai_provider))
        locked = "ai_provider";
    else if (ai_model && !ai_model->empty() && refuse_locked("ai_model", ai_model))
        locked = "ai_model";
    else if (connection)
        locked = refused_connection_member(*connection);
    if (locked) {
        if (failure)
            *failure = kLockedMember + std::string(locked);
        return false;
    }
    const std::lock_guard lock(mutex_);
    // The first failure's reason goes to the caller as well (the store's lock is held, so no
    // other operation reports meanwhile).
    struct FailureScope {
        std::string*& slot;
        ~FailureScope() { slot = nullptr; }
    } scope{failure_};
    if (failure)
        failure->clear();
    failure_ = failure;
    const auto file_lock = lock_file();
    if (!file_lock)
        return false;
    Editable editable = read_for_change();
    Document& document = editable.document;
    // A file that cannot be written leaves the keys as they are too.
    if (const auto reason = unwritable_reason()) {
        report_save_failure(*reason);
        return false;
    }
    if (editable.fresh && !clear_keys())
        return false;
    // The key is a reference to the function's parameter, so the table copies no secret and is
    // valid only inside this call.
    struct Provider {
        const char* entry;
        const char* plain_member;
        const std::optional<std::string>& key;
    };
    const Provider providers[] = {{kAnthropicKeyEntry, "anthropic_api_key", anthropic_api_key},
                                  {kOpenaiKeyEntry, "openai_api_key", openai_api_key}};
    // The previous secret of each entry this save may change, and the entries it has changed.
    std::vector<std::pair<const char*, std::optional<std::string>>> previous;
    std::vector<const char*> changed;
    // The entry is listed once the store call has returned, so restore handles completed changes
    // only. With empty_removes false, an empty text is stored as it is.
    auto change = [&](const char* entry, const std::string& secret, bool empty_removes) {
        if (secret.empty() && empty_removes)
            credentials_->remove(entry);
        else
            credentials_->store(entry, secret);
        changed.push_back(entry);
    };
    // Undoes the changes in reverse order. An entry that had no secret before is removed again. A
    // failure for one entry is reported and the loop goes on to the next. After a fresh start
    // previous is empty, so nothing is put back.
    auto restore = [&] {
        for (auto it = changed.rbegin(); it != changed.rend(); ++it) {
            for (const auto& [entry, secret] : previous) {
                // Compares the text, as comparing the two pointers would test addresses.
                if (std::string_view(entry) != *it)
                    continue;
                try {
                    if (secret)
                        credentials_->store(entry, *secret);
                    else
                        credentials_->remove(entry);
                } catch (const std::exception& e) {
                    report_save_failure(e.what());
                }
                break;
            }
        }
    };
    try {
        // Reads every entry the loops below can touch: one with a key given, or one with a plain
        // member to move. Both loops together change an entry at most once, so a single previous
        // value is enough.
        if (!editable.fresh)
            for (const auto& provider : providers)
                if (provider.key || document.contains(provider.plain_member))
                    previous.emplace_back(provider.entry, credentials_->read(provider.entry));
        for (const auto& provider : providers) {
            if (provider.key)
                change(provider.entry, *provider.key, true);
        }
        // Keys of an earlier file form move into the credential store; the file keeps none.
        for (const auto& provider : providers) {
            auto member = document.find(provider.plain_member);
            if (member == document.end())
                continue;
            // A key passed in wins over the one in the file. If the file holds "k1" and no key is
            // given, "k1" goes to the store; if "k2" is given, "k2" is already stored and "k1" is
            // just erased. A member that is not a string is dropped without being stored.
            if (!provider.key && member->is_string())
                change(provider.entry, member->get<std::string>(), false);
            document.erase(provider.plain_member);
        }
    } catch (const std::exception& e) {
        report_save_failure(e.what());
        restore();
        return false;
    }
    document["ai_provider"] = ai_provider;
    if (ai_model && !ai_model->empty())
        document["ai_model"] = *ai_model;
    else
        document["ai_model"] = default_model(ai_provider);
    if (connection)
        apply_connection(document, *connection);
    // The plain members were erased only in this copy, so after a failed save the file still has
    // them and restore brings the store back into line with it.
    if (!save_config(document)) {
        restore();
        return false;
    }
    return true;
}

std::string ConfigManager::get_current_preset() {
    const std::lock_guard lock(mutex_);
    const auto document = read_document();
    if (!has_settings(document))
        return kDefaultPreset;
    return string_member(*document, "current_preset").value_or(kDefaultPreset);
}

// A changing operation that writes a new document first drops the keys of the old one.
bool ConfigManager::clear_keys() {
    try {
        credentials_->remove(kAnthropicKeyEntry);
        credentials_->remove(kOpenaiKeyEntry);
        return true;
    } catch (const std::exception& e) {
        report_save_failure(e.what());
        return false;
    }
}

bool ConfigManager::save_current_preset(const std::string& preset_key) {
    const std::lock_guard lock(mutex_);
    const auto file_lock = lock_file();
    if (!file_lock)
        return false;
    Editable editable = read_for_change();
    if (editable.fresh && !clear_keys())
        return false;
    editable.document["current_preset"] = preset_key;
    return save_config(editable.document);
}

// Gives copies of the records, so the result can be changed freely without affecting the cached
// document.
Document ConfigManager::get_records(const char* map) {
    const std::lock_guard lock(mutex_);
    return record_map(read_document().get(), map);
}

bool ConfigManager::save_record(const char* map, const std::string& key, Document record) {
    const std::lock_guard lock(mutex_);
    const auto file_lock = lock_file();
    if (!file_lock)
        return false;
    Editable editable = read_for_change();
    if (editable.fresh && !clear_keys())
        return false;
    // An existing key keeps its position and gets the new value; a new key goes to the end. Other
    // members of the document are carried over unchanged.
    object_member(editable.document, map)[key] = std::move(record);
    return save_config(editable.document);
}

// Returns false without writing when there is nothing to erase, so an absent record looks the same
// to the caller as a failed save. No keys need clearing, because only a document with settings
// gets past the check.
bool ConfigManager::erase_record(const char* map, const std::string& key) {
    const std::lock_guard lock(mutex_);
    const auto file_lock = lock_file();
    if (!file_lock)
        return false;
    auto document = load_config();
    if (!has_settings(document))
        return false;
    auto records = document->find(map);
    if (records == document->end() || !records->is_object() || !records->contains(key))
        return false;
    // Erasing the last record leaves an empty object under the map's name. The document therefore
    // still has a member and counts as settings, and the stored API keys stay in use.
    records->erase(key);
    return save_config(*document);
}

Document ConfigManager::get_custom_presets() {
    Document records = defaults_.custom_presets();
    if (defaults_.is_locked(kCustomPresetsMember))
        return records;
    Document own = get_records(kCustomPresetsMember);
    // With system-wide records a and b and the user's b and c, the result is a, the user's b, then
    // c. Moving the records out is fine because own is a local copy.
    for (auto& [key, record] : own.items())
        records[key] = std::move(record);
    return records;
}

bool ConfigManager::save_custom_preset(const std::string& key, const std::string& name,
                                       const std::string& description, const std::string& prompt,
                                       long long max_tokens, const std::string& target_chars) {
    Document record = Document::object();
    record["name"] = name;
    record["description"] = description;
    record["prompt"] = prompt;
    record["max_tokens"] = max_tokens;
    record["target_chars"] = target_chars;
    // Checked by hand rather than through refuse_locked, which compares string values; here any
    // save is refused, even of an identical record.
    if (defaults_.is_locked(kCustomPresetsMember)) {
        print_diagnostic(kLockedMember + std::string(kCustomPresetsMember));
        return false;
    }
    return save_record(kCustomPresetsMember, key, std::move(record));
}

bool ConfigManager::delete_custom_preset(const std::string& key) {
    if (defaults_.is_locked(kCustomPresetsMember)) {
        print_diagnostic(kLockedMember + std::string(kCustomPresetsMember));
        return false;
    }
    return erase_record(kCustomPresetsMember, key);
}

// A key unknown to the system-wide defaults is false whether or not the user has it. If both have
// it, the answer is true only while custom_presets is locked, matching which record
// get_custom_presets would return.
bool ConfigManager::is_administrator_preset(const std::string& key) {
    if (!defaults_.custom_presets().contains(key))
        return false;
    return defaults_.is_locked(kCustomPresetsMember) ||
           !get_records(kCustomPresetsMember).contains(key);
}

// Unlike presets, prompts come from the user's document alone; the system-wide defaults are not
// merged in.
Document ConfigManager::get_custom_prompts() {
    return get_records(kCustomPromptsMember);
}

bool ConfigManager::save_custom_prompt(const std::string& key, const std::string& name,
                                       const std::string& history_prompt,
                                       const std::string& symptoms_prompt,
                                       const std::string& summary_prompt) {
    Document record = Document::object();
    record["name"] = name;
    record["history_prompt"] = history_prompt;
    record["symptoms_prompt"] = symptoms_prompt;
    record["summary_prompt"] = summary_prompt;
    return save_record(kCustomPromptsMember, key, std::move(record));
}

bool ConfigManager::delete_custom_prompt(const std::string& key) {
    return erase_record(kCustomPromptsMember, key);
}

bool ConfigManager::delete_config() {
    const std::lock_guard lock(mutex_);
    const auto file_lock = lock_file();
    if (!file_lock)
        return false;
    // Collects the outcome instead of returning at the first failure, so the file and both entries
    // are each attempted. A file that is already missing does not count as a failure.
    bool ok = true;
    std::error_code error;
    if (config_exists()) // a link goes itself, whether or not what it names exists
        fs::remove(config_file_, error);
    if (error) {
        print_diagnostic(kDeleteFailure + describe(config_file_, error));
        ok = false;
    }
    // The keys go even when the file could not be removed.
    for (const char* entry : {kAnthropicKeyEntry, kOpenaiKeyEntry}) {
        // The try block sits inside the loop so that an error on the first entry does not keep the
        // second from being removed.
        try {
            credentials_->remove(entry);
        } catch (const std::exception& e) {
            print_diagnostic(kDeleteFailure + std::string(e.what()));
            ok = false;
        }
    }
    return ok;
}

} // namespace qm
