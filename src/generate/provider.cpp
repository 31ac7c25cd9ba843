#include "generate/provider.h"

#include "base/errors.h"
#include "generate/anthropic_client.h"
#include "generate/openai_client.h"
#include "settings/config.h"

namespace qm {

std::unique_ptr<Provider> make_provider(const std::string& provider, const ConfigSnapshot& settings,
                                        const Environment& environment, HttpOptions http) {
    if (provider == "anthropic")
        return std::make_unique<AnthropicClient>(settings.anthropic_api_key, http, environment,
                                                 settings.connection);
    if (provider == "openai")
        return std::make_unique<OpenAIClient>(settings.openai_api_key, http, environment,
                                              settings.connection);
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
    std::string detail = "Error code: " + std::to_string(response.status) + " - ";
    if (response.body.size() <= kMaxErrorBodyShown)
        return detail + response.body;
    // Cut before a UTF-8 continuation byte would be split.
    std::size_t cut = kMaxErrorBodyShown;
    while (cut > 0 && (static_cast<unsigned char>(response.body[cut]) & 0xC0) == 0x80)
        --cut;
    return detail + response.body.substr(0, cut) + "…（以下 " +
           std::to_string(response.body.size() - cut) + " バイト省略）";
}

const Environment& process_environment() {
    static const ProcessEnvironment environment;
    return environment;
}

} // namespace qm
