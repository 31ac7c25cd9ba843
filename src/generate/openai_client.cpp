/*
 * Sends prompts and model-list requests to an OpenAI-style server and returns the answers' text
 * and token usage. The constructor settles the address and whether a key is needed; each request
 * method checks both before it contacts the server. Model and address then decide between the
 * Responses API and Chat Completions, and that one choice must govern path, body and answer reader
 * alike. respond runs the streamed request, masks the returned text and turns failures into
 * ProviderError.
 */
#include "generate/openai_client.h"

#include <nlohmann/json.hpp>

#include "generate/provider_stream.h"
#include "generate/provider_wire.h"

namespace qm {
namespace {

constexpr const char* kDefaultBaseUrl = "https://api.openai.com/v1";

} // namespace

// custom_server_ reads base_url_, so base_url_ has to stay declared before it in the class. The
// comparison comes after trailing slashes are cut, so the public address written with a final
// slash still counts as public. keyless_ follows the connection settings alone: an address given
// just by OPENAI_BASE_URL still requires a key.
OpenAIClient::OpenAIClient(std::optional<std::string> api_key, HttpOptions options,
                           const Environment& environment, const ConnectionSettings& connection)
    : api_key_(std::move(api_key))
    , base_url_(base_url_from_environment(
          environment, "OPENAI_BASE_URL",
          connection.openai_base_url.empty() ? kDefaultBaseUrl : connection.openai_base_url))
    , custom_server_(base_url_ != kDefaultBaseUrl)
    , keyless_(!connection.openai_base_url.empty())
    , http_(options, connection) {}

// Runs per request rather than in the constructor, so a client with a refused address can still be
// built and asked for its base_url().
void OpenAIClient::check_base_url() const {
    const ServerUrlCheck check = check_server_url(base_url_);
    if (!check.accepted)
        throw Error(check.message);
}

HttpHeaders OpenAIClient::headers() const {
    HttpHeaders headers;
    if (api_key_ && !api_key_->empty())
        headers.emplace_back("authorization", "Bearer " + *api_key_);
    headers.emplace_back("content-type", "application/json");
    headers.emplace_back("accept", "application/json");
    return headers;
}

std::vector<std::string> OpenAIClient::list_models(const CancellationToken* cancel) const {
    try {
        check_base_url();
        if (!keyless_ && (!api_key_ || api_key_->empty()))
            throw Error("OpenAI の APIキーが設定されていません。");
        HttpHeaders request_headers = headers();
        // A GET carries no body, so the content type is dropped from this call's own copy of the
        // headers.
        std::erase_if(request_headers,
                      [](const auto& header) { return header.first == "content-type"; });
        return openai_model_list(http_.get(base_url_ + "/models", request_headers, cancel));
    } catch (const Cancelled&) {
        // Cancellation passes without the prefix, so its handler has to stand before the general
        // one. A missing key or a refused address, thrown inside the try, does get the prefix.
        throw;
    } catch (const std::exception& e) {
        throw Error(std::string("モデル一覧を取得できませんでした: ") + e.what());
    }
}

std::string OpenAIClient::create_chat_completion(const std::string& model, long long max_tokens,
                                                 const std::string& prompt,
                                                 const CancellationToken* cancel) const {
    check_base_url();
    if (!keyless_ && (!api_key_ || api_key_->empty()))
        throw Error("OpenAI の APIキーが設定されていません。");

    const bool responses = openai_uses_responses_api(model, !custom_server_);
    // Outside the Responses API, a model ID that is_openai_model_id does not accept gets
    // openai_chat_request at the public address and the compatible form at any other.
    const nlohmann::ordered_json request =
        responses ? openai_responses_request(model, max_tokens, prompt)
        : custom_server_ && !is_openai_model_id(model)
            ? openai_compatible_chat_request(model, max_tokens, prompt)
            : openai_chat_request(model, max_tokens, prompt);
    const HttpResponse response =
        http_.post_json(base_url_ + (responses ? "/responses" : "/chat/completions"), headers(),
                        request.dump(), cancel);
    return responses ? openai_responses_answer(response, model)
                     : openai_chat_answer(response, model);
}

ProviderAnswer OpenAIClient::stream_chat_completion(const std::string& model, long long max_tokens,
                                                    const std::string& prompt,
                                                    const CancellationToken* cancel,
                                                    const AnswerProgress& progress) const {
    check_base_url();
    if (!keyless_ && (!api_key_ || api_key_->empty()))
        throw Error("OpenAI の APIキーが設定されていません。");
    const bool public_endpoint = !custom_server_;
    if (openai_uses_responses_api(model, public_endpoint)) {
        // The Responses API streams in events of its own; its models are asked for the whole
        // answer, within the overall deadline.
        const nlohmann::ordered_json request = openai_responses_request(model, max_tokens, prompt);
        const HttpResponse response =
            http_.post_json(base_url_ + "/responses", headers(), request.dump(), cancel);
        return {openai_responses_answer(response, model), usage_of_answer(response)};
    }

    const nlohmann::ordered_json request =
        custom_server_ && !is_openai_model_id(model)
            ? openai_compatible_chat_request(model, max_tokens, prompt, /*stream=*/true)
            : openai_chat_request(model, max_tokens, prompt, /*stream=*/true);
    HttpHeaders headers = this->headers();
    for (auto& [name, value] : headers)
        if (name == "accept")
            value = "text/event-stream";
    const auto stall_limit = public_endpoint ? kOpenAIStallLimit : kOtherServerStallLimit;
    OpenAIStreamDecoder decoder;
    // Coming back with streamed set means the decoder is complete, as post_streamed throws
    // otherwise. The key is passed for masking the partial texts; respond masks the final one.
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
