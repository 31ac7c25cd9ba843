#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/cancellation.h"
#include "base/environment.h"
#include "generate/http_client.h"

namespace qm {

struct ConfigSnapshot;

// A large-language-model service: one request with one user message.
class Provider {
public:
    virtual ~Provider() = default;

    // Returns the answer text. Throws Error whose message starts with the provider's prefix
    // ("Claude API エラー: ", "OpenAI API エラー: ") when the request fails or the answer
    // cannot be taken, and Cancelled ("生成を中止しました") soon after the token is set.
    virtual std::string generate(const std::string& model, long long max_tokens,
                                 const std::string& prompt,
                                 const CancellationToken* cancel = nullptr) const = 0;
};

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

// "Error code: {status} - {body}", as the official client libraries word a failed status.
std::string status_error_detail(const HttpResponse& response);

// The answer came back empty because the output-token limit ran out first.
inline constexpr const char* kTokenLimitExhausted =
    "最大トークン数に達したため、回答が書き出される前に生成が打ち切られました。"
    "プリセットの最大トークン数を増やすか、別のモデルを指定してください。";

// The process environment, for clients made without an environment of their own.
const Environment& process_environment();

} // namespace qm
