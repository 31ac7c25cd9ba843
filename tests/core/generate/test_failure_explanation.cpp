// What the window says to do about a failed generation, by the failure the generator reports.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "generate/failure_explanation.h"

namespace {

// Pins the advice for a failed generation through two tables that share these texts. One passes
// bare HTTP status numbers to qm::explain_status, the other whole error messages to
// qm::explain_generation_failure, which has to recognise a status or a known phrase in them. The
// texts are compared in full, so a change of wording has to be made here as well. An expected
// nullopt means that no advice is given.
const std::string kCheckKey =
    "APIキーが正しくないか、使えなくなっています。右上の「設定」でAPIキーを確認してください。";
const std::string kRateLimit = "AIサービスの利用上限に達したか、要求が集中しています。"
                               "しばらく待ってから、もう一度お試しください。";
const std::string kBusy =
    "AIサービスが混み合っています。しばらく待ってから、もう一度お試しください。";
// For 500, 502 and 504; the overload statuses 503 and 529 get the text above instead.
const std::string kProvider =
    "AIサービス側で問題が起きています。しばらくしてから、もう一度お試しください。";
// No status leads here: the request got no answer, and the phrase "Connection error." is what
// identifies it.
const std::string kNoConnection = "AIサービスに接続できませんでした。インターネットにつながって"
                                  "いるか、プロキシの設定が正しいかを確認してください。";
// Reached from two wordings, the English "Request timed out." and the Japanese notice that the
// time limit including retries has passed. Status 504 does not lead here but to kProvider.
const std::string kTooSlow = "AIサービスからの応答が時間内に届きませんでした。通信状況を確認し、"
                             "しばらくしてから、もう一度お試しください。";

struct StatusCase {
    long status;
    std::optional<std::string> explanation;
};

class ExplainStatus : public testing::TestWithParam<StatusCase> {};

TEST_P(ExplainStatus, SaysWhatToDo) {
    EXPECT_EQ(qm::explain_status(GetParam().status), GetParam().explanation);
}

// The status number is the test's name, so a status can stand in this table just once.
INSTANTIATE_TEST_SUITE_P(Table, ExplainStatus,
                         testing::Values(StatusCase{401, kCheckKey}, StatusCase{403, kCheckKey},
                                         StatusCase{429, kRateLimit}, StatusCase{503, kBusy},
                                         StatusCase{529, kBusy}, StatusCase{500, kProvider},
                                         StatusCase{502, kProvider}, StatusCase{504, kProvider},
                                         StatusCase{400, std::nullopt},
                                         StatusCase{404, std::nullopt},
                                         StatusCase{200, std::nullopt}),
                         [](const auto& info) { return std::to_string(info.param.status); });

struct MessageCase {
    const char* name;
    const char* message;
    std::optional<std::string> explanation;
};

class ExplainFailure : public testing::TestWithParam<MessageCase> {};

// For example, "Error code: 529 - overloaded" has to give the same text as status 529 in the table
// above, while "Error code: 4010 - x" must not be taken for a 401.
TEST_P(ExplainFailure, ReadsTheGeneratorsWording) {
    EXPECT_EQ(qm::explain_generation_failure(GetParam().message), GetParam().explanation);
}

// The rows without advice include near misses: ModelGone carries a 404 inside parentheses, and
// Certificate speaks of a broken-off connection yet must not get kNoConnection, since checking the
// network would not help there.
INSTANTIATE_TEST_SUITE_P(
    Messages, ExplainFailure,
    testing::Values(
        MessageCase{"WrongKey",
                    R"(Claude API エラー: Error code: 401 - {"type": "error", "error": {"type": )"
                    R"("authentication_error", "message": "invalid x-api-key"}})",
                    kCheckKey},
        MessageCase{"OpenaiForbidden", "OpenAI API エラー: Error code: 403 - {}", kCheckKey},
        MessageCase{"Overloaded", "Claude API エラー: Error code: 529 - overloaded", kBusy},
        MessageCase{"RateLimited", "OpenAI API エラー: Error code: 429 - slow down", kRateLimit},
        MessageCase{"ServerError", "OpenAI API エラー: Error code: 500 - oops", kProvider},
        MessageCase{"NoConnection", "Claude API エラー: Connection error.", kNoConnection},
        MessageCase{"TimedOut", "OpenAI API エラー: Request timed out.", kTooSlow},
        MessageCase{"Deadline",
                    "Claude API エラー: 応答が制限時間（再試行を含めて10分）内に届かなかったため、"
                    "要求を打ち切りました。",
                    kTooSlow},
        // These say what to do themselves.
        MessageCase{"ModelGone",
                    "Claude API エラー: モデル claude-x は利用できません。設定画面で別のモデルを"
                    "選択してください。（Error code: 404 - {}）",
                    std::nullopt},
        MessageCase{
            "Certificate",
            "Claude API エラー: サーバーの証明書を検証できなかったため、接続を中止しました。",
            std::nullopt},
        MessageCase{"CutOff",
                    "最大トークン数に達したため、回答が書き出される前に生成が打ち切られました。",
                    std::nullopt},
        // A status is three digits right after the marker.
        MessageCase{"NotAStatus", "Error code: 4010 - x", std::nullopt},
        MessageCase{"ReaderFailure", "ファイル読み込みエラー (a.txt): 見つかりません",
                    std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
