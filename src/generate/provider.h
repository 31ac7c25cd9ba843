#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/cancellation.h"
#include "base/environment.h"
#include "generate/http_client.h"
#include "generate/provider_wire.h"

namespace qm {

struct ConfigSnapshot;

// Stall bounds of a streamed request: how long the request may go without receiving a single
// byte before it fails with the message that the service stopped answering. The overall
// deadline (HttpOptions::deadline) applies besides. They live here, together, on purpose.
//
// Anthropic's service sends its first event (message_start) at once and then keeps the stream
// alive with ping events, and with thinking deltas while a model thinks, so a silence of a
// minute means it has stopped answering.
inline constexpr std::chrono::seconds kAnthropicStallLimit{60};
// OpenAI's Chat Completions stream carries no keep-alive that its documentation promises, and a
// reasoning model sends no chunk while it reasons (the reasoning tokens are hidden), so the
// bound has to outlast the reasoning: the program asks for the lowest effort, which is done
// well within the longest bound allowed here, three minutes.
inline constexpr std::chrono::seconds kOpenAIStallLimit{180};
// A server at an address of the user's choosing (ANTHROPIC_BASE_URL, OPENAI_BASE_URL: a
// compatible or institutional server) promises no keep-alive, and one that does not stream
// sends nothing until its whole answer is ready: the longest bound.
inline constexpr std::chrono::seconds kOtherServerStallLimit{180};

// A failed request of a provider client: the message (with the provider's prefix) and what
// kind of failure it was, for the record of transmissions: "connection", "timeout",
// "deadline", "certificate", "too_large", "stalled", "interrupted" (the transport), "status"
// (a failed HTTP status, kept in `status`), "error_event" (the service's error in a stream),
// "token_limit", "no_key", "answer" (an answer without text or not in the API's form).
class ProviderError : public Error {
public:
    ProviderError(const std::string& message, std::string kind,
                  std::optional<long> status = std::nullopt)
        : Error(message)
        , kind(std::move(kind))
        , status(status) {}
    std::string kind;
    std::optional<long> status;
};

// Rethrows the failure of a client's request that is under way in a catch block as a
// ProviderError with the prefix before its message and the key masked in it; a cancellation
// is rethrown as it is.
[[noreturn]] void rethrow_as_provider_error(std::string_view prefix,
                                            const std::optional<std::string>& key);

// The answer's text so far, each time more of it has arrived; called on the request's thread.
using AnswerProgress = std::function<void(const std::string& text_so_far)>;

// One answer and the tokens the provider reports for it.
struct ProviderAnswer {
    std::string text;
    TokenUsage usage;
};

// A large-language-model service: one request with one user message.
class Provider {
public:
    virtual ~Provider() = default;

    // Sends the request as a stream where the service streams, handing the text to `progress`
    // as it arrives, and falls back to the whole answer when the response is not an event
    // stream. Throws Error whose message starts with the provider's prefix ("Claude API エラー: ",
    // "OpenAI API エラー: ") when the request fails, breaks off or the answer cannot be taken,
    // and Cancelled ("生成を中止しました") soon after the token is set. Every occurrence of the
    // key in the provider's text (answer and failures) is masked (mask_key).
    virtual ProviderAnswer respond(const std::string& model, long long max_tokens,
                                   const std::string& prompt,
                                   const CancellationToken* cancel = nullptr,
                                   const AnswerProgress& progress = {}) const = 0;

    // The answer text alone.
    std::string generate(const std::string& model, long long max_tokens, const std::string& prompt,
                         const CancellationToken* cancel = nullptr) const {
        return respond(model, max_tokens, prompt, cancel).text;
    }

    // The address requests go to (the base URL).
    virtual const std::string& base_url() const = 0;
};

// Shared by the clients' streamed requests: posts the request with a BodyStream that feeds
// the decoder's events, handing the text on to `progress` whenever it grows (with the key
// masked, see mask_key_in_prefix). Returns the response: streamed (the decoder then holds the
// answer; Error kStreamInterrupted when the stream ended before its last event) or not (the
// caller takes the whole answer from it).
class StreamDecoder;
HttpResponse post_streamed(const HttpClient& http, const std::string& url,
                           const HttpHeaders& headers, const std::string& body,
                           std::chrono::milliseconds stall_limit, StreamDecoder& decoder,
                           const CancellationToken* cancel, const AnswerProgress& progress,
                           const std::optional<std::string>& key);

// The masked form of a key as the providers show one: its first 7 and last 4 characters around
// "****"; a key of fewer than 20 characters is masked whole ("****").
std::string masked_key(std::string_view key);

// The text with every occurrence of the key replaced by its masked form; unchanged when the key
// is absent or empty.
std::string mask_key(std::string_view text, const std::optional<std::string>& key);

// The part of a growing text that can be shown: up to where a key could still begin (the
// longest end of the text that starts the key is held back), with the key masked.
std::string mask_key_in_prefix(std::string_view text, const std::optional<std::string>& key);

// The host part of a URL ("api.anthropic.com"); the URL itself when it has none.
std::string url_host(const std::string& url);

// The client of the named provider ("anthropic" or "openai") with that provider's key from the
// snapshot; base URLs come from `environment`. Throws Error
// "サポートされていないプロバイダー: {provider}" for any other name.
std::unique_ptr<Provider> make_provider(const std::string& provider, const ConfigSnapshot& settings,
                                        const Environment& environment, HttpOptions http = {});

// Shared by the provider clients.

// The value of the environment variable when it is set and not empty, otherwise the fallback;
// without a trailing slash.
std::string base_url_from_environment(const Environment& environment, const char* variable,
                                      std::string_view fallback);

// "Error code: {status} - {body}", as the official client libraries word a failed status. A
// long body is cut after kMaxErrorBodyShown bytes (at a character boundary), with a note of how
// much was left out.
std::string status_error_detail(const HttpResponse& response);
inline constexpr std::size_t kMaxErrorBodyShown = 4096;

// The answer came back empty because the output-token limit ran out first.
inline constexpr const char* kTokenLimitExhausted =
    "最大トークン数に達したため、回答が書き出される前に生成が打ち切られました。"
    "プリセットの最大トークン数を増やすか、別のモデルを指定してください。";

// The process environment, for clients made without an environment of their own.
const Environment& process_environment();

} // namespace qm
