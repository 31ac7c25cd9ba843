// The record of transmissions: one line per request a run makes, what it holds and what it
// never holds, its bound, and how usage is shown.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "base/sha256.h"
#include "base/unicode.h"
#include "fake_provider_server.h"
#include "run/app_context.h"
#include "run/run.h"
#include "run/send_history.h"
#include "scoped_environment.h"
#include "test_support.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::HasSubstr;
using testing::Not;

namespace {

constexpr const char* kKey = qm::test::kPrefixedAnthropicKey;
constexpr const char* kMasked = "[氏名]様は2023年春頃より抑うつ気分が出現した。";

class SendHistoryTest : public testing::Test {
protected:
    void SetUp() override {
        isolated.environment->set("ANTHROPIC_BASE_URL", server.base_url());
        ASSERT_TRUE(context.config_manager().save_api_settings(kKey, std::nullopt, "anthropic",
                                                               "claude-haiku-4-5-20251001"));
        context.config().reload_config();
    }

    std::vector<qm::SendRecord> records() {
        return qm::SendHistory(context.config_manager().config_dir()).records();
    }

    qm::test::FakeProviderServer server;
    qm::test::ScopedEnvironment no_proxy{"no_proxy", "127.0.0.1"};
    qm::test::TempDir dir;
    qm::test::Isolated isolated = qm::test::isolated(dir.path());
    qm::AppContext context{isolated.options};
    qm::test::CapturedDiagnostics diagnostics;
};

} // namespace

TEST_F(SendHistoryTest, ASavedAnswerLeavesOneLineWithoutTextOrKey) {
    server.add(qm::test::event_stream(qm::test::anthropic_stream_events({"うつ病。"})));
    {
        qm::Run run(context);
        const qm::SummaryResult result = run.generate(kMasked, "medical_history");
        ASSERT_FALSE(result.error) << *result.error;
        run.save(result);
    }

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    const std::string message = requests[0].json()["messages"][0]["content"];
    const auto lines = records();
    ASSERT_EQ(lines.size(), 1u);
    const qm::SendRecord expected{"2025-01-31T14:25:01",
                                  "anthropic",
                                  "127.0.0.1:" + std::to_string(server.port()),
                                  "claude-haiku-4-5-20251001",
                                  "medical_history",
                                  qm::count_code_points(message),
                                  qm::sha256_hex(message),
                                  "success",
                                  std::nullopt,
                                  std::nullopt,
                                  412,
                                  187,
                                  "病歴欄用_20250131_142501.txt"};
    EXPECT_EQ(lines[0], expected);

    const fs::path file = context.config_manager().config_dir() / "send_history.jsonl";
    const std::string text = qm::test::read_bytes(file);
    EXPECT_THAT(text, Not(HasSubstr("抑うつ")));
    EXPECT_THAT(text, Not(HasSubstr(kKey)));
    EXPECT_THAT(text, Not(HasSubstr("sk-ant")));
#ifndef _WIN32 // Windows files have no POSIX permission bits
    struct stat info {};
    ASSERT_EQ(stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600);
#endif
}

TEST_F(SendHistoryTest, FailuresAndCancellationsAreRecordedByKind) {
    struct Case {
        const char* name;
        qm::test::ScriptedResponse response;
        std::string outcome;
        std::optional<std::string> failure;
        std::optional<long> status;
    };
    qm::test::ScriptedResponse broken =
        qm::test::event_stream({qm::test::anthropic_stream_events({"途中"}).front()});
    const std::vector<Case> cases{
        {"a failed status",
         qm::test::anthropic_error(401, "authentication_error", "invalid x-api-key"), "failed",
         "status", 401},
        {"a stream broken off", broken, "failed", "interrupted", std::nullopt},
        {"the limit spent on thinking",
         qm::test::event_stream(qm::test::anthropic_stream_events({}, "max_tokens", true)),
         "failed", "token_limit", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.add(c.response);
        qm::Run run(context);
        const qm::SummaryResult result = run.generate(kMasked, "medical_history");
        EXPECT_TRUE(result.error);
        const auto lines = records();
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back().outcome, c.outcome);
        EXPECT_EQ(lines.back().failure, c.failure);
        EXPECT_EQ(lines.back().http_status, c.status);
        EXPECT_FALSE(lines.back().result_file);
    }

    // Cancelled while the answer streams in.
    server.add(qm::test::event_stream(
        qm::test::anthropic_stream_events({"一", "二"}, "end_turn", false, 300ms)));
    auto cancel = std::make_shared<qm::CancellationToken>();
    qm::Run run(context, {}, cancel);
    EXPECT_THROW(
        run.generate(kMasked, "medical_history", [&](const std::string&) { cancel->cancel(); }),
        qm::Cancelled);
    EXPECT_EQ(records().back().outcome, "cancelled");
    EXPECT_EQ(records().size(), cases.size() + 1);
}

TEST_F(SendHistoryTest, TheFormatOnlyPresetSendsNothingAndRecordsNothing) {
    qm::Run run(context);
    run.save(run.generate("見出し\n本文", "format_only"));
    EXPECT_TRUE(records().empty());
    EXPECT_TRUE(server.requests().empty());
}

TEST(SendHistory, KeepsTheNewestLinesOnly) {
    qm::test::TempDir dir;
    const auto record = [](std::size_t number) {
        qm::SendRecord record;
        record.time = "2025-01-31T14:25:01";
        record.provider = "openai";
        record.outcome = "success";
        record.characters = number;
        return record;
    };
    // A full record, then five more requests.
    std::string full;
    for (std::size_t i = 0; i < qm::SendHistory::kMaxSendHistoryLines; ++i)
        full += qm::send_record_line(record(i)) + "\n";
    dir.write("send_history.jsonl", full);
    const qm::SendHistory history(dir.path());
    for (std::size_t i = 0; i < 5; ++i)
        history.append(record(qm::SendHistory::kMaxSendHistoryLines + i));

    const auto records = history.records();
    ASSERT_EQ(records.size(), qm::SendHistory::kMaxSendHistoryLines);
    EXPECT_EQ(records.front().characters, 5u);
    EXPECT_EQ(records.back().characters, qm::SendHistory::kMaxSendHistoryLines + 4);
    EXPECT_EQ(records[10], record(15));
}

TEST(SendHistory, LinesThatAreNoRecordsArePassedOver) {
    qm::test::TempDir dir;
    dir.write("send_history.jsonl",
              "not json\n{\"time\":\"t\",\"provider\":\"openai\",\"outcome\":\"success\"}\n[]\n");
    const auto records = qm::SendHistory(dir.path()).records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].provider, "openai");
}

TEST(TokenUsageText, CountsWithDigitGroups) {
    EXPECT_EQ(qm::token_usage_text(1234, 456), "入力 1,234 / 出力 456 トークン");
    EXPECT_EQ(qm::token_usage_text(1234567, 1000), "入力 1,234,567 / 出力 1,000 トークン");
    EXPECT_EQ(qm::token_usage_text(std::nullopt, 12), "出力 12 トークン");
    EXPECT_EQ(qm::token_usage_text(std::nullopt, std::nullopt), "");
}
