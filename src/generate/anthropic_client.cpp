#include "generate/anthropic_client.h"

#include <nlohmann/json.hpp>

namespace qm {
namespace {

constexpr const char* kDefaultBaseUrl = "https://api.anthropic.com";
constexpr const char* kApiVersion = "2023-06-01";

} // namespace

AnthropicClient::AnthropicClient(std::optional<std::string> api_key, HttpOptions options)
    : api_key_(std::move(api_key))
    , base_url_(base_url_from_environment("ANTHROPIC_BASE_URL", kDefaultBaseUrl))
    , http_(options) {}

std::string AnthropicClient::create_message(const std::string& model, long long max_tokens,
                                            const std::string& prompt,
                                            const CancellationToken* cancel) const {
    if (!api_key_ || api_key_->empty())
        throw Error("Anthropic の APIキーが設定されていません。");

    nlohmann::ordered_json request{
        {"model", model},
        {"max_tokens", max_tokens},
        {"messages", nlohmann::ordered_json::array({{{"role", "user"}, {"content", prompt}}})},
    };
    const HttpHeaders headers{
        {"x-api-key", *api_key_},
        {"anthropic-version", kApiVersion},
        {"content-type", "application/json"},
        {"accept", "application/json"},
    };
    const HttpResponse response =
        http_.post_json(base_url_ + "/v1/messages", headers, request.dump(), cancel);
    if (response.status < 200 || response.status >= 300)
        throw Error(status_error_detail(response));

    const auto answer = nlohmann::json::parse(response.body, nullptr, false);
    if (answer.is_discarded() || !answer.is_object())
        throw Error("応答を JSON として読み取れませんでした。");
    const auto content = answer.find("content");
    const auto stop_reason = answer.find("stop_reason");
    const bool hit_token_limit =
        stop_reason != answer.end() && stop_reason->is_string() && *stop_reason == "max_tokens";
    if (content == answer.end() || !content->is_array() || content->empty()) {
        if (hit_token_limit)
            throw Error(kTokenLimitExhausted);
        throw Error("応答にコンテンツブロックがありません。");
    }
    const auto& first = content->front();
    const std::string* text = nullptr;
    if (first.is_object())
        if (const auto found = first.find("text"); found != first.end() && found->is_string())
            text = &found->get_ref<const std::string&>();
    if (hit_token_limit && (!text || text->empty()))
        throw Error(kTokenLimitExhausted);
    if (!text)
        throw Error("応答の最初のコンテンツブロックにテキストがありません。");
    return *text;
}

} // namespace qm
