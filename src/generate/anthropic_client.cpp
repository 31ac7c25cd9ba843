/*
 * Sends one prompt to Anthropic's Messages API and returns the answer, whole or streamed.
 * create_message and stream_message both check the key, build the request and post it to the same
 * path; the streamed one also passes a decoder that gathers text and usage. respond wraps
 * stream_message, masks the key in the text and hands failures on as provider errors.
 */
#include "generate/anthropic_client.h"

#include <nlohmann/json.hpp>

#include "generate/provider_stream.h"
#include "generate/provider_wire.h"

namespace qm {
namespace {

// Serves both as the fallback address and as the value stream_message compares with to choose its
// stall limit.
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
    // Refuses an absent or empty key before anything is sent, which also makes the dereference of
    // api_key_ below valid.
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

ProviderAnswer AnthropicClient::stream_message(const std::string& model, long long max_tokens,
                                               const std::string& prompt,
                                               const CancellationToken* cancel,
                                               const AnswerProgress& progress) const {
    if (!api_key_ || api_key_->empty())
        throw Error("Anthropic の APIキーが設定されていません。");

    const nlohmann::ordered_json request =
        anthropic_message_request(model, max_tokens, prompt, /*stream=*/true);
    const HttpHeaders headers{
        {"x-api-key", *api_key_},
        {"anthropic-version", kApiVersion},
        {"content-type", "application/json"},
        {"accept", "text/event-stream"},
    };
    // The comparison is on the exact text, so a base URL that differs in any character gets the
    // limit for other servers.
    const auto stall_limit =
        base_url_ == kDefaultBaseUrl ? kAnthropicStallLimit : kOtherServerStallLimit;
    AnthropicStreamDecoder decoder;
    const HttpResponse response =
        post_streamed(http_, base_url_ + "/v1/messages", headers, request.dump(), stall_limit,
                      decoder, cancel, progress, api_key_);
    // A server may answer a stream request with an ordinary body; the decoder's result is then
    // left aside and the body is read as in create_message.
    if (!response.streamed)
        return {anthropic_message_answer(response, model), usage_of_answer(response)};
    return {decoder.answer(), decoder.usage()};
}

ProviderAnswer AnthropicClient::respond(const std::string& model, long long max_tokens,
                                        const std::string& prompt, const CancellationToken* cancel,
                                        const AnswerProgress& progress) const {
    try {
        ProviderAnswer answer = stream_message(model, max_tokens, prompt, cancel, progress);
        // Masks the finished text only; progress got its pieces earlier, through post_streamed,
        // which is given the key too.
        answer.text = mask_key(answer.text, api_key_);
        return answer;
    } catch (...) {
        // Called inside the handler, while the exception is still current. The catch-all also
        // covers the missing-key error and cancellation, so both pass through here.
        rethrow_as_provider_error("Claude API エラー: ", api_key_);
    }
}

} // namespace qm
