#pragma once

#include <optional>
#include <string>

#include "generate/http_client.h"
#include "generate/provider.h"

namespace qm {

// Client of Anthropic's Messages API. The base URL is ANTHROPIC_BASE_URL of the environment it
// is given when that is set and not empty, otherwise the public address. Of the connection
// settings it takes the extra CA and the proxy.
class AnthropicClient : public Provider {
public:
    explicit AnthropicClient(std::optional<std::string> api_key, HttpOptions options = {},
                             const Environment& environment = process_environment(),
                             const ConnectionSettings& connection = {});

    // One create-message request with model, max_tokens (plus the model's reasoning allowance
    // when it thinks by default) and one user message; returns the text of the first text
    // block, after any thinking blocks. Throws Error with a detail in the official library's
    // words (no prefix) when the request fails or the answer cannot be taken, and
    // Cancelled soon after the token is set.
    std::string create_message(const std::string& model, long long max_tokens,
                               const std::string& prompt,
                               const CancellationToken* cancel = nullptr) const;

    // The same request with "stream": true: the text of the first text block as its deltas
    // arrive (handed to `progress`), within the stall bound (kAnthropicStallLimit at the public
    // address, kOtherServerStallLimit elsewhere). A response that is not an event stream is
    // taken as create_message takes it. Throws like create_message, and Error
    // kStreamInterrupted when the stream ends before message_stop.
    ProviderAnswer stream_message(const std::string& model, long long max_tokens,
                                  const std::string& prompt,
                                  const CancellationToken* cancel = nullptr,
                                  const AnswerProgress& progress = {}) const;

    // stream_message with its failures behind "Claude API エラー: " and the key masked.
    ProviderAnswer respond(const std::string& model, long long max_tokens,
                           const std::string& prompt, const CancellationToken* cancel = nullptr,
                           const AnswerProgress& progress = {}) const override;

    const std::string& base_url() const override { return base_url_; }

private:
    std::optional<std::string> api_key_;
    std::string base_url_;
    HttpClient http_;
};

} // namespace qm
