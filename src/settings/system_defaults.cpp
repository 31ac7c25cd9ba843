/*
 * Reads an administrator's JSON defaults into memory and answers lookups from them. load fills an
 * object of string settings, an object of preset records and a set of locked names, letting
 * through just the names in member_names. The lookups use that filtered state alone and never go
 * back to the file, and on failure load returns an object with no defaults instead of throwing.
 */
#include "settings/system_defaults.h"

#include <cstdlib>

#include "base/diagnostics.h"
#include "base/file_bytes.h"

namespace qm {
namespace {

constexpr const char* kLoadFailure = "管理者の既定設定を読み込めません: ";
// A system-wide settings file is small; anything larger is not one.
constexpr std::size_t kMaxDefaultsBytes = 4u * 1024 * 1024;

} // namespace

const std::set<std::string, std::less<>>& SystemDefaults::member_names() {
    static const std::set<std::string, std::less<>> names{
        "ai_provider", "ai_model", "openai_base_url", "ca_bundle", "proxy", "custom_presets"};
    return names;
}

std::filesystem::path SystemDefaults::default_file(const Environment& environment) {
#if defined(_WIN32)
    const auto program_data = environment.get("ProgramData");
    // An empty ProgramData counts as unset, because joining onto an empty base would give a path
    // relative to the working directory.
    const std::filesystem::path base = program_data && !program_data->empty()
                                           ? std::filesystem::path(*program_data)
                                           : std::filesystem::path("C:\\ProgramData");
    return base / "Quillmere" / "defaults.json";
#elif defined(__APPLE__)
    (void)environment;
    return "/Library/Application Support/Quillmere/defaults.json";
#else
    (void)environment;
    return "/etc/xdg/Quillmere/defaults.json";
#endif
}

SystemDefaults SystemDefaults::load(const std::filesystem::path& file) {
    SystemDefaults defaults;
    std::error_code missing;
    // The error_code overload reports a failed status query as false instead of throwing, so that
    // case also ends in silent, empty defaults.
    if (file.empty() || !std::filesystem::exists(file, missing))
        return defaults;
    Document document;
    try {
        document = Document::parse(read_file_bytes(file, kMaxDefaultsBytes));
    } catch (const std::exception& e) {
        print_diagnostic(kLoadFailure + path_text(file) + ": " + e.what());
        return defaults;
    }
    if (!document.is_object()) {
        print_diagnostic(kLoadFailure + path_text(file) + ": JSONオブジェクトではありません");
        return defaults;
    }
    for (const auto& [name, value] : document.items()) {
        if (!member_names().contains(name))
            continue; // keys and anything unknown are never taken
        if (name == "custom_presets") {
            if (value.is_object())
                for (const auto& [key, record] : value.items())
                    if (record.is_object())
                        defaults.custom_presets_[key] = record;
        } else if (value.is_string()) {
            defaults.strings_[name] = value;
        }
    }
    // The loop above skips "locked", since it is not a member name, so the list is read here on
    // its own.
    if (const auto locked = document.find("locked"); locked != document.end() && locked->is_array())
        for (const auto& name : *locked)
            if (name.is_string() && member_names().contains(name.get<std::string>()))
                defaults.locked_.insert(name.get<std::string>());
    return defaults;
}

std::optional<std::string> SystemDefaults::string_value(std::string_view member) const {
    const auto it = strings_.find(std::string(member));
    if (it == strings_.end())
        return std::nullopt;
    return it->get<std::string>();
}

bool SystemDefaults::is_locked(std::string_view member) const {
    if (!locked_.contains(member))
        return false;
    // A locked string without a stored value stays editable: "locked": ["proxy"] with no "proxy"
    // string gives false.
    return member == "custom_presets" ? true : string_value(member).has_value();
}

} // namespace qm
