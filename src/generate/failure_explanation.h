#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qm {

// What a physician can do about a failed generation, in plain Japanese, shown above the
// failure's own line. By the provider's HTTP status:
//   401, 403             the key is wrong or missing: check it in 設定
//   429, 503, 529        rate limit or overload: wait and try again
//   other 5xx            the provider's own failure: try again later
// and for a request that got no answer: no connection (network, proxy), a time-out.
// Nothing for other statuses and for failures whose message already says what to do (the
// certificate, the cut-off answer, the model that is gone).
std::optional<std::string> explain_status(long status);

// The explanation of a failure message as the generator words it ("Claude API エラー: Error
// code: 401 - {...}", "OpenAI API エラー: Connection error.", ...); nothing when none applies.
std::optional<std::string> explain_generation_failure(std::string_view message);

} // namespace qm
