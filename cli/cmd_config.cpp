#include <optional>
#include <ostream>
#include <string>

#include "commands.h"
#include "run/app_context.h"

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
    const auto context = startup();
    const ConfigSnapshot config = context->config().snapshot();
    io.out << "provider: " << or_none(config.ai_provider) << '\n'
           << "model: " << or_none(config.ai_model) << '\n'
           << "ANTHROPIC_API_KEY: " << key_state(config.anthropic_api_key) << '\n'
           << "OPENAI_API_KEY: " << key_state(config.openai_api_key) << '\n'
           << "settings file: " << context->config_manager().config_file().string() << '\n'
           << "output directory: " << config.output_dir.string() << '\n';
    const auto messages = config.validate_config();
    if (messages.empty())
        io.out << "validation: ok\n";
    for (const auto& message : messages)
        io.out << "validation: " << message << '\n';
    return messages.empty() ? kExitOk : kExitFailure;
}

} // namespace qm::cli
