#include "scoped_environment.h"

#include <cstdlib>

#ifdef _WIN32
#include <filesystem>
#endif

namespace qm::test {
namespace {

#ifdef _WIN32
// The variables in UTF-16, as the program reads them on Windows.
std::wstring wide(const std::string& utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end())).wstring();
}

void assign(const std::string& name, const std::optional<std::string>& value) {
    // An empty value removes the variable in _wputenv_s: such a test does not apply here.
    _wputenv_s(wide(name).c_str(), value ? wide(*value).c_str() : L"");
}

std::optional<std::string> current(const std::string& name) {
    const wchar_t* value = _wgetenv(wide(name).c_str());
    if (!value)
        return std::nullopt;
    const std::u8string utf8 = std::filesystem::path(value).u8string();
    return std::string(utf8.begin(), utf8.end());
}
#else
void assign(const std::string& name, const std::optional<std::string>& value) {
    if (value)
        setenv(name.c_str(), value->c_str(), 1);
    else
        unsetenv(name.c_str());
}

std::optional<std::string> current(const std::string& name) {
    if (const char* value = std::getenv(name.c_str()))
        return std::string(value);
    return std::nullopt;
}
#endif

} // namespace

ScopedEnvironment::ScopedEnvironment(std::string name, std::optional<std::string> value)
    : name_(std::move(name)) {
    previous_ = current(name_);
    assign(name_, value);
}

ScopedEnvironment::~ScopedEnvironment() {
    assign(name_, previous_);
}

} // namespace qm::test
