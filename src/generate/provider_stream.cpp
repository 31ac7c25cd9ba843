/*
 * Turns the server-sent events of a provider's stream into answer text and token usage.
 * post_streamed passes events in arrival order to take, which updates the decoder's text and
 * flags; answer, called once the stream is over, reads those flags to return the text or say why
 * there is none. Apart from pings and the [DONE] mark, event data must be a JSON object, and an
 * error sent by the service is thrown out of take.
 */
#include "generate/provider_stream.h"

#include "base/errors.h"
#include "generate/provider.h"

namespace qm {
namespace {

using json = nlohmann::ordered_json;

constexpr const char* kNotJson = "ストリームのイベントを JSON として読み取れませんでした。";

json event_json(const SseEvent& event) {
    json data = parse_provider_json(event.data);
    if (data.is_discarded() || !data.is_object())
        throw Error(kNotJson);
    return data;
}

std::optional<long long> index_member(const json& object) {
    const auto found = object.find("index");
    if (found == object.end() || !found->is_number_integer())
        return std::nullopt;
    return found->get<long long>();
}

// The result points into `object`, so the parsed event must stay alive while it is used.
const json* object_member(const json& object, const char* name) {
    const auto found = object.find(name);
    return found != object.end() && found->is_object() ? &*found : nullptr;
}

[[noreturn]] void throw_stream_error(const std::string& data) {
    throw StreamErrorEvent("応答の途中でサービスがエラーを返しました: " +
                           stream_error_detail(data));
}

} // namespace

std::string stream_error_detail(const std::string& data) {
    const json body = parse_provider_json(data);
    if (body.is_object()) {
        if (const json* error = object_member(body, "error")) {
            const std::string* type = answer_string(*error, "type");
            const std::string* message = answer_string(*error, "message");
            // The message is required, the type optional: type "a" with message "b" gives "a: b".
            // Anything else falls through to the raw data, shortened by status_error_detail.
            if (message)
                return (type ? *type + ": " : std::string()) + *message;
        }
    }
    HttpResponse shown;
    shown.body = data;
    const std::string detail = status_error_detail(shown);
    // status_error_detail's "Error code: 0 - " is no status here.
    return detail.substr(detail.find(" - ") + 3);
}

void AnthropicStreamDecoder::take(const SseEvent& event) {
    // The event's name and its data's "type" agree; the data's type decides.
    if (event.type == "ping")
        return;
    const json data = event_json(event);
    const std::string* type = answer_string(data, "type");
    if (!type)
        return;
    if (*type == "error")
        throw_stream_error(event.data);
    if (*type == "message_start") {
        if (const json* message = object_member(data, "message"))
            if (const json* usage = object_member(*message, "usage"))
                usage_.merge(usage_of_object(*usage));
    } else if (*type == "content_block_start") {
        // Set before the block's type is looked at, so answer can tell a reply with no blocks from
        // one without text.
        any_block_ = true;
        const json* block = object_member(data, "content_block");
        const std::string* block_type = block ? answer_string(*block, "type") : nullptr;
        const auto index = index_member(data);
        // The first text block wins. With thinking at index 0 and text at 1 and 2, text_block_
        // becomes 1 and deltas for 0 and 2 are ignored.
        if (!text_block_ && block_type && *block_type == "text" && index) {
            text_block_ = index;
            if (const std::string* text = answer_string(*block, "text"))
                text_ += *text;
        }
    } else if (*type == "content_block_delta") {
        const json* delta = object_member(data, "delta");
        const std::string* delta_type = delta ? answer_string(*delta, "type") : nullptr;
        // text_block_ is tested first because two empty optionals compare equal: a delta without
        // an index would otherwise match before a text block has begun.
        if (text_block_ && index_member(data) == text_block_ && delta_type &&
            *delta_type == "text_delta")
            if (const std::string* text = answer_string(*delta, "text"))
                text_ += *text;
    } else if (*type == "message_delta") {
        if (const json* delta = object_member(data, "delta"))
            if (const std::string* reason = answer_string(*delta, "stop_reason"))
                stop_reason_ = *reason;
        if (const json* usage = object_member(data, "usage"))
            usage_.merge(usage_of_object(*usage));
    } else if (*type == "message_stop") {
        stopped_ = true;
    }
}

std::string AnthropicStreamDecoder::answer() const {
    // The limit is tested first, as it can strike before a text block opens. When some text did
    // arrive, the cut-off text is returned.
    const bool hit_token_limit = stop_reason_ == "max_tokens";
    if (hit_token_limit && text_.empty())
        throw Error(kTokenLimitExhausted);
    if (!any_block_)
        throw Error("応答にコンテンツブロックがありません。");
    if (!text_block_)
        throw Error("応答にテキストのコンテンツブロックがありません。");
    return text_;
}

void OpenAIStreamDecoder::take(const SseEvent& event) {
    // The end mark is not JSON, so it is caught before event_json would throw.
    if (event.data == "[DONE]") {
        done_ = true;
        return;
    }
    const json data = event_json(event);
    if (data.contains("error"))
        throw_stream_error(event.data);
    // Read ahead of the choices check, so usage counts even in a chunk without choices.
    if (const json* usage = object_member(data, "usage"))
        usage_.merge(usage_of_object(*usage));
    const auto choices = data.find("choices");
    if (choices == data.end() || !choices->is_array())
        return;
    for (const json& choice : *choices) {
        if (!choice.is_object())
            continue;
        // Only one choice is asked for; its index is 0.
        const auto index = index_member(choice);
        if (index && *index != 0)
            continue;
        any_choice_ = true;
        if (const json* delta = object_member(choice, "delta"))
            if (const std::string* content = answer_string(*delta, "content")) {
                // An empty content string counts as content, so a normally finished answer may be
                // "" without an error.
                any_content_ = true;
                text_ += *content;
            }
        if (const std::string* reason = answer_string(choice, "finish_reason"))
            finish_reason_ = *reason;
    }
}

std::string OpenAIStreamDecoder::answer() const {
    const bool hit_token_limit = finish_reason_ == "length";
    // "length" with no text throws the message that rethrow_as_provider_error maps to
    // "token_limit"; "length" after "abc" returns "abc".
    if (hit_token_limit && text_.empty())
        throw Error(kTokenLimitExhausted);
    if (!any_choice_)
        throw Error("応答に選択肢（choices）がありません。");
    if (!any_content_)
        throw Error("応答のメッセージに内容（content）がありません。");
    return text_;
}

} // namespace qm
