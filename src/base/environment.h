#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace qm {

// The environment variables the core reads (provider keys and names, base URLs, HOME) and the
// .env merge writes. Front ends pass the process environment; tests pass a map of their own,
// so no test changes the process's variables. Implementations are safe to call from any thread.
class Environment {
public:
    virtual ~Environment() = default;
    // The variable's value; a variable that is set but empty gives the empty text.
    virtual std::optional<std::string> get(const std::string& name) const = 0;
    // Sets the variable unless it is set already (an empty value counts as set).
    virtual void set_if_unset(const std::string& name, const std::string& value) = 0;
};

// The process environment (getenv; setenv without overwriting).
class ProcessEnvironment : public Environment {
public:
    std::optional<std::string> get(const std::string& name) const override;
    void set_if_unset(const std::string& name, const std::string& value) override;
};

// Variables held in memory, guarded by a lock.
class MapEnvironment : public Environment {
public:
    MapEnvironment() = default;
    explicit MapEnvironment(std::map<std::string, std::string> variables);

    std::optional<std::string> get(const std::string& name) const override;
    void set_if_unset(const std::string& name, const std::string& value) override;
    // Sets or (with no value) removes the variable.
    void set(const std::string& name, std::optional<std::string> value);

private:
    mutable std::mutex mutex_;
    std::map<std::string, std::string> variables_;
};

} // namespace qm
