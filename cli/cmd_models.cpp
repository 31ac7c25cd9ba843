// quillmere-cli models [PROVIDER]: the current models of the catalogue, in order, one
// "PROVIDER<TAB>ID<TAB>LABEL" line each; all providers without PROVIDER.
#include <ostream>

#include "commands.h"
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
    for (const std::string& provider : providers)
        for (const ModelInfo& model : current_models(provider))
            io.out << provider << '\t' << model.id << '\t' << model.label << '\n';
    io.out.flush();
    return io.out ? kExitOk : kExitFailure;
}

} // namespace qm::cli
