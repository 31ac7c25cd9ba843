#include "generate/openai_client.h"

#include <nlohmann/json.hpp>

#include "generate/provider_wire.h"

namespace qm {
namespace {

constexpr const char* kDefaultBaseUrl = "https://api.openai.com/v1";

} // namespace

OpenAIClient::OpenAIClient(std::optional<std::string> api_key, HttpOptions options,
                           const Environment& environment)
    : api_key_(std::move(api_key))
    , base_url_(base_url_from_environment(environment, "OPENAI_BASE_URL", kDefaultBaseUrl))
    , http_(options) {}

std::string OpenAIClient::create_chat_completion(const std::string& model, long long max_tokens,
                                                 const std::string& prompt,
                                                 const CancellationToken* cancel) const {
    if (!api_key_ || api_key_->empty())
        throw Error("OpenAI の APIキーが設定されていません。");

    const bool responses = openai_uses_responses_api(model, base_url_ == kDefaultBaseUrl);
    const nlohmann::ordered_json request = responses
                                               ? openai_responses_request(model, max_tokens, prompt)
                                               : openai_chat_request(model, max_tokens, prompt);
    const HttpHeaders headers{
        {"authorization", "Bearer " + *api_key_},
        {"content-type", "application/json"},
        {"accept", "application/json"},
    };
    const HttpResponse response =
        http_.post_json(base_url_ + (responses ? "/responses" : "/chat/completions"), headers,
                        request.dump(), cancel);
    return responses ? openai_responses_answer(response, model)
                     : openai_chat_answer(response, model);
}

std::string OpenAIClient::generate(const std::string& model, long long max_tokens,
                                   const std::string& prompt,
                                   const CancellationToken* cancel) const {
    try {
        return create_chat_completion(model, max_tokens, prompt, cancel);
    } catch (const Cancelled&) {
        throw; // the user's own stop is no failure of the provider
    } catch (const std::exception& e) {
        throw Error(std::string("OpenAI API エラー: ") + e.what());
    }
}

} // namespace qm
