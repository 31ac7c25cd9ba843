#pragma once

#include <optional>
#include <string>

#include "generate/http_client.h"

namespace qm {

// Client of Anthropic's Messages API. The base URL is ANTHROPIC_BASE_URL when that is set,
// otherwise the public address.
class AnthropicClient {
public:
    explicit AnthropicClient(std::optional<std::string> api_key, HttpOptions options = {});

    // One create-message request with model, max_tokens (plus the model's reasoning allowance
    // when it thinks by default) and one user message; returns the text of the first text
    // block, after any thinking blocks. Throws Error with a detail in the official library's
    // words (no prefix) when the request fails or the answer cannot be taken, and
    // Cancelled soon after the token is set.
    std::string create_message(const std::string& model, long long max_tokens,
                               const std::string& prompt,
                               const CancellationToken* cancel = nullptr) const;

    const std::string& base_url() const { return base_url_; }

private:
    std::optional<std::string> api_key_;
    std::string base_url_;
    HttpClient http_;
};

} // namespace qm
