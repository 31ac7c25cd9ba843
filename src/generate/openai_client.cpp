#include "generate/openai_client.h"

#include <nlohmann/json.hpp>

#include "generate/provider_stream.h"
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

ProviderAnswer OpenAIClient::stream_chat_completion(const std::string& model, long long max_tokens,
                                                    const std::string& prompt,
                                                    const CancellationToken* cancel,
                                                    const AnswerProgress& progress) const {
    if (!api_key_ || api_key_->empty())
        throw Error("OpenAI の APIキーが設定されていません。");
    const bool public_endpoint = base_url_ == kDefaultBaseUrl;
    if (openai_uses_responses_api(model, public_endpoint)) {
        // The Responses API streams in events of its own; its models are asked for the whole
        // answer, within the overall deadline.
        const nlohmann::ordered_json request = openai_responses_request(model, max_tokens, prompt);
        const HttpHeaders headers{
            {"authorization", "Bearer " + *api_key_},
            {"content-type", "application/json"},
            {"accept", "application/json"},
        };
        const HttpResponse response =
            http_.post_json(base_url_ + "/responses", headers, request.dump(), cancel);
        return {openai_responses_answer(response, model), usage_of_answer(response)};
    }

    const nlohmann::ordered_json request =
        openai_chat_request(model, max_tokens, prompt, /*stream=*/true);
    const HttpHeaders headers{
        {"authorization", "Bearer " + *api_key_},
        {"content-type", "application/json"},
        {"accept", "text/event-stream"},
    };
    const auto stall_limit = public_endpoint ? kOpenAIStallLimit : kOtherServerStallLimit;
    OpenAIStreamDecoder decoder;
    const HttpResponse response =
        post_streamed(http_, base_url_ + "/chat/completions", headers, request.dump(), stall_limit,
                      decoder, cancel, progress, api_key_);
    if (!response.streamed)
        return {openai_chat_answer(response, model), usage_of_answer(response)};
    return {decoder.answer(), decoder.usage()};
}

ProviderAnswer OpenAIClient::respond(const std::string& model, long long max_tokens,
                                     const std::string& prompt, const CancellationToken* cancel,
                                     const AnswerProgress& progress) const {
    try {
        ProviderAnswer answer = stream_chat_completion(model, max_tokens, prompt, cancel, progress);
        answer.text = mask_key(answer.text, api_key_);
        return answer;
    } catch (...) {
        rethrow_as_provider_error("OpenAI API エラー: ", api_key_);
    }
}

} // namespace qm
