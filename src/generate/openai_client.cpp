#include "generate/openai_client.h"

#include <nlohmann/json.hpp>

namespace qm {
namespace {

constexpr const char* kDefaultBaseUrl = "https://api.openai.com/v1";

} // namespace

OpenAIClient::OpenAIClient(std::optional<std::string> api_key, HttpOptions options)
    : api_key_(std::move(api_key))
    , base_url_(base_url_from_environment("OPENAI_BASE_URL", kDefaultBaseUrl))
    , http_(options) {}

std::string OpenAIClient::create_chat_completion(const std::string& model, long long max_tokens,
                                                 const std::string& prompt,
                                                 const CancellationToken* cancel) const {
    if (!api_key_ || api_key_->empty())
        throw Error("OpenAI の APIキーが設定されていません。");

    // Current models (the GPT-5 family, the o-series) refuse "max_tokens" and take
    // "max_completion_tokens", which the older chat models accept as well.
    nlohmann::ordered_json request{
        {"model", model},
        {"messages", nlohmann::ordered_json::array({{{"role", "user"}, {"content", prompt}}})},
        {"max_completion_tokens", max_tokens},
    };
    const HttpHeaders headers{
        {"authorization", "Bearer " + *api_key_},
        {"content-type", "application/json"},
        {"accept", "application/json"},
    };
    const HttpResponse response =
        http_.post_json(base_url_ + "/chat/completions", headers, request.dump(), cancel);
    if (response.status < 200 || response.status >= 300)
        throw Error(status_error_detail(response));

    const auto answer = nlohmann::json::parse(response.body, nullptr, false);
    if (answer.is_discarded() || !answer.is_object())
        throw Error("応答を JSON として読み取れませんでした。");
    const auto choices = answer.find("choices");
    if (choices == answer.end() || !choices->is_array() || choices->empty() ||
        !choices->front().is_object())
        throw Error("応答に選択肢（choices）がありません。");
    const auto& choice = choices->front();
    const auto finish_reason = choice.find("finish_reason");
    // Reasoning models spend hidden tokens from the same limit; when it runs out first the
    // answer is empty although nothing failed on the wire.
    const bool hit_token_limit =
        finish_reason != choice.end() && finish_reason->is_string() && *finish_reason == "length";
    const std::string* content = nullptr;
    if (const auto message = choice.find("message");
        message != choice.end() && message->is_object()) {
        if (const auto found = message->find("content");
            found != message->end() && found->is_string())
            content = &found->get_ref<const std::string&>();
    }
    if (hit_token_limit && (!content || content->empty()))
        throw Error(kTokenLimitExhausted);
    if (!content)
        throw Error("応答のメッセージに内容（content）がありません。");
    return *content;
}

} // namespace qm
