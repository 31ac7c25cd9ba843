#include "generate/provider_wire.h"

#include <optional>

#include "base/errors.h"
#include "generate/provider.h"
#include "settings/model_catalogue.h"

namespace qm {
namespace {

using json = nlohmann::json;

constexpr const char* kReasoningEffort = "low";

nlohmann::ordered_json one_user_message(const std::string& prompt) {
    return nlohmann::ordered_json::array({{{"role", "user"}, {"content", prompt}}});
}

// The object member as a string, or nullptr.
const std::string* string_member(const json& object, const char* name) {
    if (!object.is_object())
        return nullptr;
    const auto found = object.find(name);
    if (found == object.end() || !found->is_string())
        return nullptr;
    return &found->get_ref<const std::string&>();
}

// The "error" object of a provider's error body, or null.
json error_object(const HttpResponse& response) {
    const auto body = json::parse(response.body, nullptr, false);
    if (body.is_discarded() || !body.is_object())
        return nullptr;
    const auto error = body.find("error");
    return error != body.end() && error->is_object() ? *error : json(nullptr);
}

bool names_unavailable_model(const HttpResponse& response) {
    if (response.status != 404)
        return false;
    const json error = error_object(response);
    if (const std::string* code = string_member(error, "code"); code && *code == "model_not_found")
        return true;
    const std::string* type = string_member(error, "type");
    const std::string* message = string_member(error, "message");
    return type && *type == "not_found_error" && message && message->rfind("model:", 0) == 0;
}

json parse_answer(const HttpResponse& response, const std::string& model) {
    if (response.status < 200 || response.status >= 300)
        throw Error(failed_status_detail(response, model));
    auto answer = json::parse(response.body, nullptr, false);
    if (answer.is_discarded() || !answer.is_object())
        throw Error("応答を JSON として読み取れませんでした。");
    return answer;
}

} // namespace

std::string failed_status_detail(const HttpResponse& response, const std::string& model) {
    std::string detail = status_error_detail(response);
    if (names_unavailable_model(response))
        detail = "モデル " + model +
                 " は利用できません。設定画面で別のモデルを選択してください。（" + detail + "）";
    return detail;
}

nlohmann::ordered_json anthropic_message_request(const std::string& model, long long max_tokens,
                                                 const std::string& prompt) {
    return {
        {"model", model},
        {"max_tokens", max_tokens + reasoning_allowance("anthropic", model)},
        {"messages", one_user_message(prompt)},
    };
}

std::string anthropic_message_answer(const HttpResponse& response, const std::string& model) {
    const json answer = parse_answer(response, model);
    const auto content = answer.find("content");
    const std::string* stop_reason = string_member(answer, "stop_reason");
    const bool hit_token_limit = stop_reason && *stop_reason == "max_tokens";
    if (content == answer.end() || !content->is_array() || content->empty()) {
        if (hit_token_limit)
            throw Error(kTokenLimitExhausted);
        throw Error("応答にコンテンツブロックがありません。");
    }
    // Thinking comes first when the model thinks; the answer is the text after it.
    for (const json& block : *content) {
        const std::string* type = string_member(block, "type");
        if (type && (*type == "thinking" || *type == "redacted_thinking"))
            continue;
        const std::string* text = string_member(block, "text");
        if (hit_token_limit && (!text || text->empty()))
            throw Error(kTokenLimitExhausted);
        if (!text)
            throw Error("応答の最初のコンテンツブロックにテキストがありません。");
        return *text;
    }
    if (hit_token_limit)
        throw Error(kTokenLimitExhausted);
    throw Error("応答にテキストのコンテンツブロックがありません。");
}

nlohmann::ordered_json openai_chat_request(const std::string& model, long long max_tokens,
                                           const std::string& prompt) {
    // Current models refuse "max_tokens" and take "max_completion_tokens", which the older
    // chat models accept as well. A model that does not reason refuses "reasoning_effort".
    nlohmann::ordered_json request{
        {"model", model},
        {"messages", one_user_message(prompt)},
        {"max_completion_tokens", max_tokens + reasoning_allowance("openai", model)},
    };
    if (is_reasoning_model("openai", model))
        request["reasoning_effort"] = kReasoningEffort;
    return request;
}

std::string openai_chat_answer(const HttpResponse& response, const std::string& model) {
    const json answer = parse_answer(response, model);
    const auto choices = answer.find("choices");
    if (choices == answer.end() || !choices->is_array() || choices->empty() ||
        !choices->front().is_object())
        throw Error("応答に選択肢（choices）がありません。");
    const json& choice = choices->front();
    // Reasoning models spend hidden tokens from the same limit; when it runs out first the
    // answer is empty although nothing failed on the wire.
    const std::string* finish_reason = string_member(choice, "finish_reason");
    const bool hit_token_limit = finish_reason && *finish_reason == "length";
    const std::string* content = nullptr;
    if (const auto message = choice.find("message"); message != choice.end())
        content = string_member(*message, "content");
    if (hit_token_limit && (!content || content->empty()))
        throw Error(kTokenLimitExhausted);
    if (!content)
        throw Error("応答のメッセージに内容（content）がありません。");
    return *content;
}

bool openai_uses_responses_api(const std::string& model, bool public_endpoint) {
    return public_endpoint && is_openai_responses_only(model);
}

nlohmann::ordered_json openai_responses_request(const std::string& model, long long max_tokens,
                                                const std::string& prompt) {
    nlohmann::ordered_json request{
        {"model", model},
        {"input", prompt},
        {"max_output_tokens", max_tokens + reasoning_allowance("openai", model)},
    };
    if (is_reasoning_model("openai", model))
        request["reasoning"] = {{"effort", kReasoningEffort}};
    return request;
}

std::string openai_responses_answer(const HttpResponse& response, const std::string& model) {
    const json answer = parse_answer(response, model);
    const std::string* status = string_member(answer, "status");
    if (status && *status == "failed") {
        const auto error = answer.find("error");
        const std::string* message =
            error != answer.end() ? string_member(*error, "message") : nullptr;
        throw Error("応答の生成に失敗しました: " + (message ? *message : std::string("不明")));
    }
    bool hit_token_limit = false;
    if (const auto details = answer.find("incomplete_details"); details != answer.end())
        if (const std::string* reason = string_member(*details, "reason"))
            hit_token_limit = *reason == "max_output_tokens";
    const auto output = answer.find("output");
    std::optional<std::string> text;
    if (output != answer.end() && output->is_array())
        for (const json& item : *output) {
            const std::string* type = string_member(item, "type");
            const auto content = item.find("content");
            if (!type || *type != "message" || content == item.end() || !content->is_array())
                continue;
            for (const json& part : *content) {
                const std::string* part_type = string_member(part, "type");
                const std::string* part_text = string_member(part, "text");
                if (part_type && *part_type == "output_text" && part_text)
                    text = text.value_or("") + *part_text;
            }
        }
    if (hit_token_limit && (!text || text->empty()))
        throw Error(kTokenLimitExhausted);
    if (!text)
        throw Error("応答に出力テキスト（output_text）がありません。");
    return *text;
}

} // namespace qm
