/*
 * Builds the JSON request bodies for the providers' APIs and reads their HTTP responses back into
 * answer text, model IDs or token counts. The answer functions first go through parse_answer,
 * which throws on a failed status or a body that is no JSON object, so the code after it works on
 * an object. Members are then looked up tolerantly: a missing or wrongly typed one gives a null
 * pointer or an empty optional, and the caller decides whether that is an error. Nothing is kept
 * between calls.
 */
#include "generate/provider_wire.h"

#include <algorithm>
#include <optional>

#include "base/errors.h"
#include "generate/provider.h"
#include "settings/model_catalogue.h"
#include "settings/settings_document.h"

namespace qm {
namespace {

using json = Document;

constexpr const char* kReasoningEffort = "low";

// array() fixes the outer level as an array whatever nlohmann's brace rules would infer; the inner
// pairs become one object, giving [{"role":"user","content":prompt}].
nlohmann::ordered_json one_user_message(const std::string& prompt) {
    return nlohmann::ordered_json::array({{{"role", "user"}, {"content", prompt}}});
}

} // namespace

// Turns the parser's Error into a discarded value, so callers test the result instead of catching.
// A discarded value also fails is_object(), which is why some callers check only that.
json parse_provider_json(std::string_view text) {
    try {
        return parse_json_with_depth_limit(text, kMaxAnswerDepth);
    } catch (const Error&) {
        return json(json::value_t::discarded);
    }
}

// The pointer refers into the object and is valid only while that object lives unchanged, so
// callers keep the parsed JSON in a local. A JSON null or a number gives nullptr, but an empty
// string gives a pointer to it, and callers treat the two differently.
const std::string* answer_string(const json& object, const char* name) {
    if (!object.is_object())
        return nullptr;
    const auto found = object.find(name);
    if (found == object.end() || !found->is_string())
        return nullptr;
    return &found->get_ref<const std::string&>();
}

namespace {

// The "error" object of a provider's error body, or null.
json error_object(const HttpResponse& response) {
    const auto body = parse_provider_json(response.body);
    if (body.is_discarded() || !body.is_object())
        return nullptr;
    const auto error = body.find("error");
    // Returned as a copy, since body ends with this function.
    return error != body.end() && error->is_object() ? *error : json(nullptr);
}

// Error texts differ by provider, so either shape is enough. When the body has no error object,
// error is a JSON null and the lookups all give nullptr.
bool names_unavailable_model(const HttpResponse& response) {
    if (response.status != 404)
        return false;
    const json error = error_object(response);
    if (const std::string* code = answer_string(error, "code"); code && *code == "model_not_found")
        return true;
    const std::string* type = answer_string(error, "type");
    const std::string* message = answer_string(error, "message");
    // rfind with position 0 tests the prefix only: "model: abc" matches, "unknown model: abc" does
    // not, so a 404 about something else keeps its plain detail.
    return type && *type == "not_found_error" && message && message->rfind("model:", 0) == 0;
}

json parse_answer(const HttpResponse& response, const std::string& model) {
    // The status is checked before the body is parsed, so an error page that is not JSON still
    // ends as a StatusError carrying its status.
    if (response.status < 200 || response.status >= 300)
        throw StatusError(failed_status_detail(response, model), response.status);
    auto answer = parse_provider_json(response.body);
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
                                                 const std::string& prompt, bool stream) {
    nlohmann::ordered_json request{
        {"model", model},
        {"max_tokens", max_tokens + reasoning_allowance("anthropic", model)},
        {"messages", one_user_message(prompt)},
    };
    if (stream)
        request["stream"] = true;
    return request;
}

// The first block that is not thinking settles the result: every path past the type check returns
// or throws, so later blocks are not read. Text cut off by the limit is still returned; "abc" with
// stop_reason "max_tokens" gives "abc".
std::string anthropic_message_answer(const HttpResponse& response, const std::string& model) {
    const json answer = parse_answer(response, model);
    const auto content = answer.find("content");
    const std::string* stop_reason = answer_string(answer, "stop_reason");
    const bool hit_token_limit = stop_reason && *stop_reason == "max_tokens";
    if (content == answer.end() || !content->is_array() || content->empty()) {
        if (hit_token_limit)
            throw Error(kTokenLimitExhausted);
        throw Error("応答にコンテンツブロックがありません。");
    }
    // Thinking comes first when the model thinks; the answer is the text after it.
    for (const json& block : *content) {
        const std::string* type = answer_string(block, "type");
        if (type && (*type == "thinking" || *type == "redacted_thinking"))
            continue;
        const std::string* text = answer_string(block, "text");
        // Must come before the missing-text check, or an exhausted limit would be reported as a
        // malformed answer. Without the limit, an empty text is returned as it is.
        if (hit_token_limit && (!text || text->empty()))
            throw Error(kTokenLimitExhausted);
        if (!text)
            throw Error("応答の最初のコンテンツブロックにテキストがありません。");
        return *text;
    }
    // Reached when the content held nothing but thinking blocks.
    if (hit_token_limit)
        throw Error(kTokenLimitExhausted);
    throw Error("応答にテキストのコンテンツブロックがありません。");
}

nlohmann::ordered_json openai_chat_request(const std::string& model, long long max_tokens,
                                           const std::string& prompt, bool stream) {
    // Current models refuse "max_tokens" and take "max_completion_tokens", which the older
    // chat models accept as well. A model that does not reason refuses "reasoning_effort".
    nlohmann::ordered_json request{
        {"model", model},
        {"messages", one_user_message(prompt)},
        {"max_completion_tokens", max_tokens + reasoning_allowance("openai", model)},
    };
    if (is_reasoning_model("openai", model))
        request["reasoning_effort"] = kReasoningEffort;
    if (stream) {
        request["stream"] = true;
        // The double braces make an object, {"include_usage": true}; a single pair would become a
        // two-element array.
        request["stream_options"] = {{"include_usage", true}};
    }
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
    const std::string* finish_reason = answer_string(choice, "finish_reason");
    const bool hit_token_limit = finish_reason && *finish_reason == "length";
    const std::string* content = nullptr;
    // A message that is no object, or whose content is JSON null, leaves content null and ends in
    // one of the errors below.
    if (const auto message = choice.find("message"); message != choice.end())
        content = answer_string(*message, "content");
    if (hit_token_limit && (!content || content->empty()))
        throw Error(kTokenLimitExhausted);
    if (!content)
        throw Error("応答のメッセージに内容（content）がありません。");
    return *content;
}

namespace {

// Zero is a valid count, while 12.5, "12" and negative numbers count as absent. An unsigned value
// too large for long long converts to a negative one and is dropped the same way.
std::optional<long long> count_member(const json& object, const char* name) {
    if (!object.is_object())
        return std::nullopt;
    const auto found = object.find(name);
    if (found == object.end() || !found->is_number_integer() || found->get<long long>() < 0)
        return std::nullopt;
    return found->get<long long>();
}

} // namespace

// Does not look at the status and does not throw for an unreadable body; both counts are then
// simply absent.
TokenUsage usage_of_answer(const HttpResponse& response) {
    const json answer = parse_provider_json(response.body);
    TokenUsage usage;
    if (!answer.is_object())
        return usage;
    const auto found = answer.find("usage");
    if (found == answer.end())
        return usage;
    usage.merge(usage_of_object(*found));
    return usage;
}

TokenUsage usage_of_object(const json& object) {
    TokenUsage usage;
    // Anthropic and the Responses API: input_tokens/output_tokens; Chat Completions:
    // prompt_tokens/completion_tokens.
    usage.input_tokens = count_member(object, "input_tokens");
    // Tests whether a count is present, not its value: an input_tokens of 0 stays and
    // prompt_tokens is not consulted.
    if (!usage.input_tokens)
        usage.input_tokens = count_member(object, "prompt_tokens");
    usage.output_tokens = count_member(object, "output_tokens");
    if (!usage.output_tokens)
        usage.output_tokens = count_member(object, "completion_tokens");
    return usage;
}

// Counts replace, they do not add up: 25 in and 1 out, merged with only 40 out, gives 25 and 40.
// Adding would count cumulative reports twice.
void TokenUsage::merge(const TokenUsage& later) {
    if (later.input_tokens)
        input_tokens = later.input_tokens;
    if (later.output_tokens)
        output_tokens = later.output_tokens;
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
    const std::string* status = answer_string(answer, "status");
    // Checked before the output, so a failed response throws even if it already holds some text.
    if (status && *status == "failed") {
        const auto error = answer.find("error");
        const std::string* message =
            error != answer.end() ? answer_string(*error, "message") : nullptr;
        throw Error("応答の生成に失敗しました: " + (message ? *message : std::string("不明")));
    }
    bool hit_token_limit = false;
    // A JSON null here yields no reason, and another reason leaves the flag false, so such a
    // response is judged by its text alone.
    if (const auto details = answer.find("incomplete_details"); details != answer.end())
        if (const std::string* reason = answer_string(*details, "reason"))
            hit_token_limit = *reason == "max_output_tokens";
    const auto output = answer.find("output");
    // The optional separates no output_text part at all, which throws, from parts that are merely
    // empty, which give an empty answer unless the limit was hit.
    std::optional<std::string> text;
    if (output != answer.end() && output->is_array())
        for (const json& item : *output) {
            const std::string* type = answer_string(item, "type");
            const auto content = item.find("content");
            // Items of other types are passed over. find() on an item that is no object returns
            // end(), so odd entries are skipped too.
            if (!type || *type != "message" || content == item.end() || !content->is_array())
                continue;
            for (const json& part : *content) {
                const std::string* part_type = answer_string(part, "type");
                const std::string* part_text = answer_string(part, "text");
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

// The limit goes out exactly as given; no reasoning allowance is added here.
nlohmann::ordered_json openai_compatible_chat_request(const std::string& model,
                                                      long long max_tokens,
                                                      const std::string& prompt, bool stream) {
    nlohmann::ordered_json request{
        {"model", model},
        {"messages", one_user_message(prompt)},
        {"max_tokens", max_tokens},
    };
    if (stream)
        request["stream"] = true;
    return request;
}

bool is_openai_model_id(std::string_view id) {
    return find_model("openai", id) || id.starts_with("gpt-") || id.starts_with("chatgpt-") ||
           is_openai_reasoning_family(id);
}

std::vector<std::string> openai_model_list(const HttpResponse& response) {
    if (response.status < 200 || response.status >= 300)
        throw Error(status_error_detail(response));
    const json listing = parse_provider_json(response.body);
    // For a body that is no object, data is set to end(), and the test below throws before it is
    // dereferenced.
    const auto data = listing.is_object() ? listing.find("data") : listing.end();
    if (!listing.is_object() || data == listing.end() || !data->is_array())
        throw Error("モデル一覧の形式が正しくありません（data がありません）。");
    std::vector<std::string> ids;
    for (const json& entry : *data) {
        const std::string* id = entry.is_object() ? answer_string(entry, "id") : nullptr;
        // Entries without a usable ID are skipped rather than failing the listing. The linear
        // search keeps the server's order: a, b, a gives a, b. An empty data array gives an empty
        // list, not an error.
        if (id && !id->empty() && std::find(ids.begin(), ids.end(), *id) == ids.end())
            ids.push_back(*id);
    }
    return ids;
}

} // namespace qm
