#pragma once

#include <optional>
#include <string>
#include <vector>

#include "generate/http_client.h"
#include "generate/provider.h"

namespace qm {

// Client of OpenAI's Chat Completions API, and of its Responses API for the models that only
// it serves (at the public address only). The base URL, which includes "/v1", is
// OPENAI_BASE_URL of the environment it is given when that is set and not empty, otherwise the
// institution's server of the connection settings when one is set, otherwise the public
// address. A base URL that check_server_url refuses (plain http:// to a public address) is
// never contacted: every request fails with its message.
//
// With an institution's server in the connection settings the key may be empty: the request
// then goes without an Authorization header, as servers without keys expect. At any address
// other than the public one, a model of the server's own gets the compatible request form
// (openai_compatible_chat_request).
class OpenAIClient : public Provider {
public:
    explicit OpenAIClient(std::optional<std::string> api_key, HttpOptions options = {},
                          const Environment& environment = process_environment(),
                          const ConnectionSettings& connection = {});

    // The IDs of the models the server offers (GET {base}/models), in its order. Throws Error
    // "モデル一覧を取得できませんでした: {detail}" when the request fails, and Cancelled.
    std::vector<std::string> list_models(const CancellationToken* cancel = nullptr) const;

    // One chat-completion request with model, one user message and the output-token limit
    // (for a reasoning model: plus its reasoning allowance, with reasoning effort "low");
    // returns the content of the first choice's message. Throws Error with a detail in the
    // official library's words (no prefix) when the request fails or there is no content,
    // and Cancelled soon after the token is set.
    std::string create_chat_completion(const std::string& model, long long max_tokens,
                                       const std::string& prompt,
                                       const CancellationToken* cancel = nullptr) const;

    // The same chat-completion request with "stream": true (and the usage in the last chunk):
    // the first choice's content as its deltas arrive (handed to `progress`), within the stall
    // bound (kOpenAIStallLimit at the public address, kOtherServerStallLimit elsewhere). A
    // response that is not an event stream is taken as create_chat_completion takes it; a
    // model that only the Responses API serves is asked there, as a whole answer. Throws like
    // create_chat_completion, and Error kStreamInterrupted when the stream ends early.
    ProviderAnswer stream_chat_completion(const std::string& model, long long max_tokens,
                                          const std::string& prompt,
                                          const CancellationToken* cancel = nullptr,
                                          const AnswerProgress& progress = {}) const;

    // stream_chat_completion with its failures behind "OpenAI API エラー: " and the key masked.
    ProviderAnswer respond(const std::string& model, long long max_tokens,
                           const std::string& prompt, const CancellationToken* cancel = nullptr,
                           const AnswerProgress& progress = {}) const override;

    const std::string& base_url() const override { return base_url_; }
    // Whether the base URL is another than OpenAI's public address.
    bool custom_server() const { return custom_server_; }

private:
    HttpHeaders headers() const;
    void check_base_url() const;

    std::optional<std::string> api_key_;
    std::string base_url_;
    bool custom_server_ = false;
    bool keyless_ = false; // an institution's server is configured: no key needed
    HttpClient http_;
};

} // namespace qm
