#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/errors.h"
#include "generate/http_client.h"

namespace qm {

// A provider's answer with a failed status (its message is failed_status_detail's).
class StatusError : public Error {
public:
    StatusError(const std::string& message, long status)
        : Error(message)
        , status(status) {}
    long status;
};

// The request bodies and answers of the providers' APIs, apart from the transport. A model
// that reasons or thinks by default (model catalogue) gets its reasoning allowance on top of
// the caller's output-token limit, so the answer keeps the budget the limit means; OpenAI's
// reasoning models also get the lowest reasoning effort every one of them accepts ("low").
// Every other model gets model, limit and one user message, nothing else.

// Deepest nesting accepted in a provider's answer, error body or stream event: the services
// send five or six levels; the limit keeps a hostile answer from costing more memory than a
// small multiple of its size.
inline constexpr std::size_t kMaxAnswerDepth = 64;

// JSON text from a provider (answer, error body, stream event) parsed with kMaxAnswerDepth;
// a discarded value when it is not JSON or nests deeper.
nlohmann::ordered_json parse_provider_json(std::string_view text);

// The object member as a string, or nullptr.
const std::string* answer_string(const nlohmann::ordered_json& object, const char* name);

// The tokens a provider reports having used for one request, when it reports them.
struct TokenUsage {
    std::optional<long long> input_tokens;
    std::optional<long long> output_tokens;

    // Takes the counts `later` holds (a stream reports them in several events).
    void merge(const TokenUsage& later);
    bool operator==(const TokenUsage&) const = default;
};

// The counts of a "usage" object of either provider (input_tokens/output_tokens or
// prompt_tokens/completion_tokens); absent where a count is missing or not a whole number.
TokenUsage usage_of_object(const nlohmann::ordered_json& object);

// The usage of a whole (not streamed) answer.
TokenUsage usage_of_answer(const HttpResponse& response);

// Anthropic Messages API: {"model", "max_tokens", "messages"}.
// With `stream`, "stream": true follows.
nlohmann::ordered_json anthropic_message_request(const std::string& model, long long max_tokens,
                                                 const std::string& prompt, bool stream = false);

// The text of the first "text" content block; "thinking" and "redacted_thinking" blocks
// before it are skipped. Throws Error with the detail when the status is not 2xx or the
// answer holds no text (kTokenLimitExhausted when the limit ran out before any text).
std::string anthropic_message_answer(const HttpResponse& response, const std::string& model);

// OpenAI Chat Completions API: {"model", "messages", "max_completion_tokens"} plus
// "reasoning_effort" for a reasoning model.
// With `stream`, "stream": true and "stream_options": {"include_usage": true} follow (the
// usage then arrives in a last chunk without choices).
nlohmann::ordered_json openai_chat_request(const std::string& model, long long max_tokens,
                                           const std::string& prompt, bool stream = false);

// The content of the first choice's message. Throws Error like anthropic_message_answer.
std::string openai_chat_answer(const HttpResponse& response, const std::string& model);

// Whether a request for the model goes to the Responses API: only for a model that Chat
// Completions does not serve, and only at OpenAI's own address (compatible local servers
// speak Chat Completions).
bool openai_uses_responses_api(const std::string& model, bool public_endpoint);

// OpenAI Responses API: {"model", "input", "max_output_tokens"} plus "reasoning": {"effort"}
// for a reasoning model, with the same allowance as on Chat Completions.
nlohmann::ordered_json openai_responses_request(const std::string& model, long long max_tokens,
                                                const std::string& prompt);

// The text of the output's "output_text" items, joined. Throws Error like the others;
// kTokenLimitExhausted when the response is incomplete for max_output_tokens before any text.
std::string openai_responses_answer(const HttpResponse& response, const std::string& model);

// "Error code: {status} - {body}"; when a 404 says the model does not exist (Anthropic's
// not_found_error naming the model, OpenAI's model_not_found), preceded by a Japanese note
// that the model is not available and another one should be chosen in the settings.
std::string failed_status_detail(const HttpResponse& response, const std::string& model);

// An institution's OpenAI-compatible server (vLLM, llama.cpp's server, Ollama, LM Studio)
// serving a model of its own. Their Chat Completions all take the output limit as
// "max_tokens" (not every one knows "max_completion_tokens") and none takes
// "reasoning_effort", so the request is {"model", "messages", "max_tokens"} for each of them.
// A model ID of OpenAI's own (see is_openai_model_id) keeps OpenAI's form at any address.
// With `stream`, "stream": true follows (every one of those servers streams in the same
// chunks as OpenAI's).
nlohmann::ordered_json openai_compatible_chat_request(const std::string& model,
                                                      long long max_tokens,
                                                      const std::string& prompt,
                                                      bool stream = false);

// Whether the ID names one of OpenAI's models: the catalogue's, "gpt-…", "chatgpt-…" and the
// o-series ("o3-mini").
bool is_openai_model_id(std::string_view id);

// The IDs of a models listing ({"object":"list","data":[{"id":...},...]}), in the server's
// order, without duplicates. Throws Error with the detail when the status is not 2xx or the
// body is no such listing.
std::vector<std::string> openai_model_list(const HttpResponse& response);

} // namespace qm
