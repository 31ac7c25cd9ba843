// quillmere-cli models [PROVIDER]: the current models, in order, one "PROVIDER<TAB>ID<TAB>LABEL"
// line each; all providers without PROVIDER. With an institution's server configured for
// openai (the settings' server URL, or OPENAI_BASE_URL), the openai lines are the models that
// server lists, each with its ID as its label.
#include <ostream>

#include "commands.h"
#include "generate/openai_client.h"
#include "run/app_context.h"
#include "settings/model_catalogue.h"

namespace qm::cli {

int cmd_models(const std::vector<std::string>& args, Io io) {
    constexpr std::string_view kUsage = "models [anthropic|openai]";
    if (args.size() > 1)
        return usage_error(io, kUsage);
    std::vector<std::string> providers{"anthropic", "openai"};
    if (!args.empty()) {
        if (args[0] != "anthropic" && args[0] != "openai")
            return usage_error(io, kUsage);
        providers = {args[0]};
    }
    for (const std::string& provider : providers) {
        if (provider == "openai") {
            const auto context = startup();
            const ConfigSnapshot settings = context->config().snapshot();
            const OpenAIClient client(settings.openai_api_key, {}, context->environment(),
                                      settings.connection);
            if (client.custom_server()) {
                std::vector<std::string> ids;
                try {
                    ids = client.list_models();
                } catch (const std::exception& e) {
                    io.err << e.what() << '\n';
                    return kExitFailure;
                }
                for (const std::string& id : ids)
                    io.out << provider << '\t' << id << '\t' << id << '\n';
                continue;
            }
        }
        for (const ModelInfo& model : current_models(provider))
            io.out << provider << '\t' << model.id << '\t' << model.label << '\n';
    }
    io.out.flush();
    return io.out ? kExitOk : kExitFailure;
}

} // namespace qm::cli
