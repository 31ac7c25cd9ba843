#pragma once

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/environment.h"

namespace qm {

// The settings an institution's IT department provides for every user of a machine: a JSON
// object in a system-wide file (see default_file) with any of the members "ai_provider",
// "ai_model", "openai_base_url", "ca_bundle", "proxy" (strings) and "custom_presets" (records
// as in the settings document), and "locked", a list of those member names that the user may
// not change. Their values stand where the user's settings document has none; a locked member's
// value stands whatever the user's document holds. API keys are never read from this file, nor
// any other member.
//
// Read once, when the settings store is made; a change applies at the next start.
class SystemDefaults {
public:
    using Document = nlohmann::ordered_json;

    // No defaults.
    SystemDefaults() = default;

    // The defaults in `file`. A missing file gives none, silently; a file that cannot be read
    // or is not a JSON object gives none and one diagnostic line
    // "管理者の既定設定を読み込めません: {path}: {detail}". Members of another JSON type than
    // their own are left out.
    static SystemDefaults load(const std::filesystem::path& file);

    // Where this system keeps the file: /etc/xdg/Quillmere/defaults.json on Linux and other
    // POSIX systems, %ProgramData%\Quillmere\defaults.json on Windows (ProgramData from the
    // environment, C:\ProgramData when unset), /Library/Application Support/Quillmere/
    // defaults.json on macOS.
    static std::filesystem::path default_file(const Environment& environment);

    // The names of the members the file may give.
    static const std::set<std::string, std::less<>>& member_names();

    std::optional<std::string> string_value(std::string_view member) const;
    // The custom preset records (always an object; records that are not objects left out).
    const Document& custom_presets() const { return custom_presets_; }
    // Whether the member is in the "locked" list and the file gives it a value.
    bool is_locked(std::string_view member) const;
    bool empty() const { return strings_.empty() && custom_presets_.empty(); }

private:
    Document strings_ = Document::object();
    Document custom_presets_ = Document::object();
    std::set<std::string, std::less<>> locked_;
};

// The screens' note beside a setting that the administrator has fixed.
inline constexpr const char* kSetByAdministrator = "管理者が設定しています";

} // namespace qm
