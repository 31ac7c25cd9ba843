#include <optional>
#include <ostream>
#include <string>

#include "commands.h"
#include "settings/config.h"

namespace qm::cli {
namespace {

std::string or_none(const std::optional<std::string>& value) {
    return value ? *value : "(none)";
}

// Whether a key is there; the key itself is never printed.
const char* key_state(const std::optional<std::string>& key) {
    return key && !key->empty() ? "set" : "not set";
}

} // namespace

// The effective configuration. Exit status 0 when it is valid, 1 when validation gives messages.
int cmd_config(const std::vector<std::string>& args, Io io) {
    if (!args.empty())
        return usage_error(io, "config");
    Config& config = startup();
    io.out << "provider: " << or_none(config.AI_PROVIDER) << '\n'
           << "model: " << or_none(config.AI_MODEL) << '\n'
           << "ANTHROPIC_API_KEY: " << key_state(config.ANTHROPIC_API_KEY) << '\n'
           << "OPENAI_API_KEY: " << key_state(config.OPENAI_API_KEY) << '\n'
           << "settings file: " << config.get_config_manager().config_file.string() << '\n'
           << "output directory: " << config.OUTPUT_DIR.string() << '\n';
    auto messages = config.validate_config();
    if (messages.empty())
        io.out << "validation: ok\n";
    for (const auto& message : messages)
        io.out << "validation: " << message << '\n';
    return messages.empty() ? kExitOk : kExitFailure;
}

} // namespace qm::cli
