#include "generate/provider.h"

#include "base/errors.h"
#include "generate/anthropic_client.h"
#include "generate/openai_client.h"
#include "settings/config.h"

namespace qm {

std::unique_ptr<Provider> make_provider(const std::string& provider, const ConfigSnapshot& settings,
                                        const Environment& environment, HttpOptions http) {
    if (provider == "anthropic")
        return std::make_unique<AnthropicClient>(settings.anthropic_api_key, http, environment);
    if (provider == "openai")
        return std::make_unique<OpenAIClient>(settings.openai_api_key, http, environment);
    throw Error("サポートされていないプロバイダー: " + provider);
}

std::string base_url_from_environment(const Environment& environment, const char* variable,
                                      std::string_view fallback) {
    const std::optional<std::string> value = environment.get(variable);
    std::string url = value && !value->empty() ? *value : std::string(fallback);
    while (!url.empty() && url.back() == '/')
        url.pop_back();
    return url;
}

std::string status_error_detail(const HttpResponse& response) {
    return "Error code: " + std::to_string(response.status) + " - " + response.body;
}

const Environment& process_environment() {
    static const ProcessEnvironment environment;
    return environment;
}

} // namespace qm
