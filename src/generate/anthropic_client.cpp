#include "generate/anthropic_client.h"

#include <nlohmann/json.hpp>

#include "generate/provider_wire.h"

namespace qm {
namespace {

constexpr const char* kDefaultBaseUrl = "https://api.anthropic.com";
constexpr const char* kApiVersion = "2023-06-01";

} // namespace

AnthropicClient::AnthropicClient(std::optional<std::string> api_key, HttpOptions options,
                                 const Environment& environment,
                                 const ConnectionSettings& connection)
    : api_key_(std::move(api_key))
    , base_url_(base_url_from_environment(environment, "ANTHROPIC_BASE_URL", kDefaultBaseUrl))
    , http_(options, connection) {}

std::string AnthropicClient::create_message(const std::string& model, long long max_tokens,
                                            const std::string& prompt,
                                            const CancellationToken* cancel) const {
    if (!api_key_ || api_key_->empty())
        throw Error("Anthropic の APIキーが設定されていません。");

    const nlohmann::ordered_json request = anthropic_message_request(model, max_tokens, prompt);
    const HttpHeaders headers{
        {"x-api-key", *api_key_},
        {"anthropic-version", kApiVersion},
        {"content-type", "application/json"},
        {"accept", "application/json"},
    };
    const HttpResponse response =
        http_.post_json(base_url_ + "/v1/messages", headers, request.dump(), cancel);
    return anthropic_message_answer(response, model);
}

std::string AnthropicClient::generate(const std::string& model, long long max_tokens,
                                      const std::string& prompt,
                                      const CancellationToken* cancel) const {
    try {
        return create_message(model, max_tokens, prompt, cancel);
    } catch (const Cancelled&) {
        throw; // the user's own stop is no failure of the provider
    } catch (const std::exception& e) {
        throw Error(std::string("Claude API エラー: ") + e.what());
    }
}

} // namespace qm
