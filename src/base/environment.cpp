/*
 * Looks up and sets variables in the process environment or in a map in memory, behind one
 * interface. On Windows names and values cross into UTF-16 and come back as UTF-8, while elsewhere
 * the bytes pass through unchanged. The map version takes its lock once per call, so a get
 * followed by a set is two separate steps.
 */
#include "base/environment.h"

#include <cstdlib>

#if defined(_WIN32)
#include <filesystem>
#endif

namespace qm {

#if defined(_WIN32)

// Windows keeps the variables as UTF-16; the narrow functions would give them in the ANSI code
// page, where a Japanese path does not survive.
namespace {

// The u8string tells path that the bytes are UTF-8; a plain std::string would be read in the ANSI
// code page.
std::wstring wide(const std::string& utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end())).wstring();
}

} // namespace

std::optional<std::string> ProcessEnvironment::get(const std::string& name) const {
    const wchar_t* value = _wgetenv(wide(name).c_str());
    if (!value)
        return std::nullopt;
    const std::u8string utf8 = std::filesystem::path(value).u8string();
    return std::string(utf8.begin(), utf8.end());
}

void ProcessEnvironment::set_if_unset(const std::string& name, const std::string& value) {
    const std::wstring wide_name = wide(name);
    if (_wgetenv(wide_name.c_str()))
        return;
    _wputenv_s(wide_name.c_str(), wide(value).c_str());
}

#else

std::optional<std::string> ProcessEnvironment::get(const std::string& name) const {
    const char* value = std::getenv(name.c_str());
    if (!value)
        return std::nullopt;
    // Copied at once, because a later change to the environment may invalidate getenv's pointer.
    return std::string(value);
}

void ProcessEnvironment::set_if_unset(const std::string& name, const std::string& value) {
    if (std::getenv(name.c_str()))
        return;
    // The final 0 stops setenv itself from overwriting, so a value that appears after the test
    // above is kept.
    setenv(name.c_str(), value.c_str(), 0);
}

#endif

MapEnvironment::MapEnvironment(std::map<std::string, std::string> variables)
    : variables_(std::move(variables)) {}

std::optional<std::string> MapEnvironment::get(const std::string& name) const {
    std::lock_guard lock(mutex_);
    if (const auto it = variables_.find(name); it != variables_.end())
        return it->second;
    return std::nullopt;
}

void MapEnvironment::set_if_unset(const std::string& name, const std::string& value) {
    std::lock_guard lock(mutex_);
    // emplace does nothing when the name exists, so a variable held as "" stays "".
    variables_.emplace(name, value);
}

void MapEnvironment::set(const std::string& name, std::optional<std::string> value) {
    std::lock_guard lock(mutex_);
    if (value)
        variables_[name] = std::move(*value);
    else
        variables_.erase(name);
}

} // namespace qm
