/*
 * Turns the text of a failed generation into advice for the user. The message is searched for an
 * HTTP status first and, only when none is found, for connection and time-out phrases; a status
 * without advice ends the search with nothing. The phrases are matched as substrings, so they must
 * stay in step with the wording of the HTTP layer's errors.
 */
#include "generate/failure_explanation.h"

#include <cctype>

namespace qm {

namespace {

constexpr std::string_view kStatusMarker = "Error code: ";
constexpr std::string_view kConnectionError = "Connection error.";
constexpr std::string_view kTimedOut = "Request timed out.";
// The opening words of deadline_message in http_client.cpp, cut before the limit, which varies.
constexpr std::string_view kDeadline = "応答が制限時間";

// The status of "Error code: {status} - ..." in the message, when it has one.
std::optional<long> status_in(std::string_view message) {
    const auto at = message.find(kStatusMarker);
    if (at == std::string_view::npos)
        return std::nullopt;
    std::size_t i = at + kStatusMarker.size();
    long status = 0;
    std::size_t digits = 0;
    while (i < message.size() && std::isdigit(static_cast<unsigned char>(message[i])) &&
           digits < 3) {
        status = status * 10 + (message[i] - '0');
        ++i;
        ++digits;
    }
    // Exactly three digits count: "Error code: 401 - ..." gives 401, while 40 and 4010 give
    // nothing.
    if (digits != 3 || (i < message.size() && std::isdigit(static_cast<unsigned char>(message[i]))))
        return std::nullopt;
    return status;
}

bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

} // namespace

std::optional<std::string> explain_status(long status) {
    switch (status) {
    case 401:
    case 403:
        return "APIキーが正しくないか、使えなくなっています。右上の「設定」でAPIキーを確認して"
               "ください。";
    case 429:
        return "AIサービスの利用上限に達したか、要求が集中しています。しばらく待ってから、もう一度"
               "お試しください。";
    case 503:
    case 529:
        return "AIサービスが混み合っています。しばらく待ってから、もう一度お試しください。";
    default:
        break;
    }
    // 503 and 529 were answered above, so 500 or 502 gets the general text and 404 gets nothing.
    if (status >= 500 && status < 600)
        return "AIサービス側で問題が起きています。しばらくしてから、もう一度お試しください。";
    return std::nullopt;
}

std::optional<std::string> explain_generation_failure(std::string_view message) {
    if (const auto status = status_in(message))
        return explain_status(*status);
    if (contains(message, kConnectionError))
        return "AIサービスに接続できませんでした。インターネットにつながっているか、プロキシの"
               "設定が正しいかを確認してください。";
    if (contains(message, kTimedOut) || contains(message, kDeadline))
        return "AIサービスからの応答が時間内に届きませんでした。通信状況を確認し、しばらくして"
               "から、もう一度お試しください。";
    return std::nullopt;
}

} // namespace qm
