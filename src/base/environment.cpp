#include "base/environment.h"

#include <cstdlib>

namespace qm {

std::optional<std::string> ProcessEnvironment::get(const std::string& name) const {
    const char* value = std::getenv(name.c_str());
    if (!value)
        return std::nullopt;
    return std::string(value);
}

void ProcessEnvironment::set_if_unset(const std::string& name, const std::string& value) {
    if (std::getenv(name.c_str()))
        return;
#if defined(_WIN32)
    _putenv_s(name.c_str(), value.c_str());
#else
    setenv(name.c_str(), value.c_str(), 0);
#endif
}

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
