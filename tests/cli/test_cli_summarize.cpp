// quillmere-cli summarize end to end: a separate process configured by environment variables
// in an empty home directory, talking to a local server in the providers' wire format.
#include <gtest/gtest.h>

#include <filesystem>

#include "base/file_write.h"
#include "fake_provider_server.h"
#include "scoped_environment.h"
#include "test_support.h"

using qm::test::FakeProviderServer;
using qm::test::kAnthropicKey;
using qm::test::kOpenAIKey;
using qm::test::run_cli;
using qm::test::ScopedEnvironment;
using qm::test::TempDir;

namespace {

// A referral letter with personal information that must never reach the provider.
constexpr const char* kLetter = "診療情報提供書\n"
                                "患者氏名：山田 太郎 様\n"
                                "生年月日：昭和45年3月15日\n"
                                "電話番号：03-1234-5678\n"
                                "2023年春頃より抑うつ気分が出現し、同年6月に当院を初診した。\n";

// The last line of a process's standard error.
std::string last_line(const std::string& text) {
    // Trailing newlines go first; otherwise the last '\n' would be the end of the text and the
    // result empty.
    std::string trimmed = text;
    while (!trimmed.empty() && trimmed.back() == '\n')
        trimmed.pop_back();
    // When no newline is left, rfind gives npos, and npos + 1 wraps to 0, so a single line comes
    // back whole. "a\nb\n" gives "b".
    return trimmed.substr(trimmed.rfind('\n') + 1);
}

// Counts matches that don't overlap. The search moves on by the length of part, so part must not
// be empty: the loop would then stay at one place.
std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

// Each test gets its own home, server and environment. The order of the members matters: home and
// server come first because later initialisers take their path and URL from them, and destruction
// in reverse order ends the environment objects before the server and directory they point to.
class CliSummarizeTest : public ::testing::Test {
protected:
    TempDir home;
    FakeProviderServer server;
    // No settings file in this home, so the environment decides the configuration.
    ScopedEnvironment home_variable{"HOME", home.path().string()};
    // Provider and model get no value here, so a test sees the program's defaults whatever the
    // developer's shell has set. A test for another provider declares its own ScopedEnvironment.
    ScopedEnvironment provider{"AI_PROVIDER", std::nullopt};
    ScopedEnvironment model{"AI_MODEL", std::nullopt};
    ScopedEnvironment anthropic_key{"ANTHROPIC_API_KEY", kAnthropicKey};
    ScopedEnvironment openai_key{"OPENAI_API_KEY", kOpenAIKey};
    ScopedEnvironment anthropic_url{"ANTHROPIC_BASE_URL", server.base_url()};
    // Only the OpenAI address carries "/v1". The tests expect requests at /v1/messages and
    // /v1/chat/completions, so the Anthropic side adds that part of the path itself.
    ScopedEnvironment openai_url{"OPENAI_BASE_URL", server.base_url() + "/v1"};
    // Keeps a proxy configured on the machine from taking the requests meant for the local server.
    ScopedEnvironment no_proxy{"no_proxy", "127.0.0.1"};

    std::filesystem::path letter = home.write("紹介状.txt", kLetter);
    std::vector<std::filesystem::path> saved_files;

    void TearDown() override {
        // Runs after a failed assertion too, so a failing test leaves no recorded output file
        // behind.
        for (const auto& path : saved_files)
            std::filesystem::remove(path);
    }

    // Checks the saved path printed last on standard error and that the file holds the answer.
    void expect_saved(const qm::test::ProcessResult& result, const std::string& answer) {
        // The path is printed in UTF-8; the file holds the platform's line endings.
        const std::filesystem::path path = std::filesystem::u8path(last_line(result.err));
        // A failed ASSERT returns from this helper only; the calling test continues with its next
        // line.
        ASSERT_TRUE(std::filesystem::is_regular_file(path)) << result.err;
        // Recorded before the content checks, so that a file with wrong content is still removed
        // by TearDown.
        saved_files.push_back(path);
        EXPECT_EQ(qm::test::read_bytes(path), qm::to_platform_line_endings(answer));
        EXPECT_EQ(path.parent_path().filename(), "output");
    }

    // Family and given name are searched for separately, so a half-masked name fails as well. The
    // final check needs the clinical sentence to survive with its date: without it an empty prompt
    // would pass, and so would a masker that removes every date instead of the birth date alone.
    static void expect_masked(const std::string& prompt) {
        for (const char* secret : {"山田", "太郎", "03-1234-5678", "昭和45年3月15日"})
            EXPECT_EQ(prompt.find(secret), std::string::npos) << secret << " was sent";
        EXPECT_NE(prompt.find("2023年春頃より抑うつ気分が出現し"), std::string::npos);
    }
};

} // namespace

TEST_F(CliSummarizeTest, AnthropicFromTheEnvironment) {
    const std::string answer = "うつ病。2023年春頃より抑うつ気分が出現し、同年6月に初診した。";
    // The reply has to be queued before run_cli, because the program sends its request while that
    // call runs.
    server.add(qm::test::anthropic_message(answer));

    const auto result = run_cli({"summarize", "--preset", "medical_history", letter.string()});

    ASSERT_EQ(result.exit_code, 0) << result.err;
    // Exact equality: standard output carries the answer alone, without an added newline. Progress
    // and the saved path belong to standard error.
    EXPECT_EQ(result.out, answer);
    expect_saved(result, answer);
    EXPECT_NE(result.err.find("病歴欄用を生成中..."), std::string::npos);
    const auto requests = server.requests();
    // Guards requests[0] below, which must not be read from an empty list, and shows that one run
    // makes one request.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].path, "/v1/messages");
    EXPECT_EQ(requests[0].header("x-api-key"), kAnthropicKey);
    const auto body = requests[0].json();
    // The environment's default model thinks by default: the preset's 600 plus its allowance.
    EXPECT_EQ(body["model"], "claude-haiku-5-5");
    EXPECT_EQ(body["max_tokens"], 600 + 4096);
    expect_masked(body["messages"][0]["content"].get<std::string>());
    EXPECT_EQ(result.err.find(kAnthropicKey), std::string::npos);
}

TEST_F(CliSummarizeTest, OpenAIFromTheEnvironment) {
    // Lives until the end of this test body, so it takes the place of the fixture's empty
    // AI_PROVIDER for the run below.
    ScopedEnvironment openai("AI_PROVIDER", "openai");
    const std::string answer = "1. 診断名\nうつ病\n2. 発症と初診の経緯\n2023年春頃に発症。";
    server.add(qm::test::openai_completion(answer));

    // The preset is given in the one-argument form with '='; the other tests pass option and value
    // separately, so both spellings stay covered.
    const auto result = run_cli({"summarize", "--preset=summary", letter.string()});

    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.out, answer);
    expect_saved(result, answer);
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].path, "/v1/chat/completions");
    EXPECT_EQ(requests[0].header("authorization"), std::string("Bearer ") + kOpenAIKey);
    const auto body = requests[0].json();
    EXPECT_EQ(body["model"], "gpt-6.2-sol");
    // 2048 for the preset plus the allowance of 4096 for reasoning, 6144 in all.
    EXPECT_EQ(body["max_completion_tokens"], 2048 + 4096);
    EXPECT_EQ(body["reasoning_effort"], "low");
    // The limit may go out under one name only; OpenAI's reasoning models refuse max_tokens.
    EXPECT_FALSE(body.contains("max_tokens"));
    expect_masked(body["messages"][0]["content"].get<std::string>());
}

// The recommended OpenAI model (the environment's default) against a server that reasons
// like the service: the built-in preset's answer arrives whole.
TEST_F(CliSummarizeTest, RecommendedReasoningModelAnswersTheBuiltInPreset) {
    ScopedEnvironment openai("AI_PROVIDER", "openai");
    std::string answer;
    // 25 times 10 characters makes an answer of 250 characters, long enough for a cut to show in
    // the comparison below.
    for (int i = 0; i < 25; ++i)
        answer += "抑うつ気分で初診した";
    // A responder takes the place of a queued reply.
    server.set_responder(qm::test::ReasoningService{answer});

    const auto result = run_cli({"summarize", "--preset", "medical_history", letter.string()});

    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.out, answer);
    expect_saved(result, answer);
    const auto requests = server.requests();
    // The whole answer has to come from the first request, not from a second try.
    ASSERT_EQ(requests.size(), 1u);
    const auto body = requests[0].json();
    EXPECT_EQ(body["model"], "gpt-6.2-sol");
    EXPECT_EQ(body["reasoning_effort"], "low");
    expect_masked(body["messages"][0]["content"].get<std::string>());
}

TEST_F(CliSummarizeTest, FailedGenerationExitsWithItsMessage) {
    server.add(qm::test::anthropic_error(401, "authentication_error", "invalid x-api-key"));

    const auto result = run_cli({"summarize", "--preset", "medical_history", letter.string()});

    EXPECT_EQ(result.exit_code, 1);
    // Nothing on standard output, so a caller that pipes it can't take an error for a summary.
    EXPECT_TRUE(result.out.empty());
    // rfind from position 0 is a prefix test. The error stands on the last line, where a
    // successful run prints the saved path, and the text after "401 - " is left open.
    EXPECT_EQ(last_line(result.err).rfind("❌ エラー: Claude API エラー: Error code: 401 - ", 0), 0u)
        << result.err;
    EXPECT_EQ(result.err.find(kAnthropicKey), std::string::npos);
}

// The message of a failed generation appears once on standard error, whatever failed: an error
// body in JSON, a long body that is not JSON (cut to its first 4 KiB), a preset that is not
// registered.
TEST_F(CliSummarizeTest, AFailedGenerationPrintsItsMessageOnce) {
    qm::test::ScriptedResponse long_page;
    long_page.status = 400;
    long_page.headers = {{"content-type", "text/html"}};
    // 6 + 100,000 + 7 = 100,013 bytes. The cut keeps 4096 of them, "<html>" and 4090 times 'x', so
    // the expected message reports 95,917 bytes as left out.
    long_page.body = "<html>" + std::string(100'000, 'x') + "</html>";
    const struct {
        const char* name;
        std::optional<qm::test::ScriptedResponse> response;
        const char* preset;
        std::string message;
    } cases[] = {
        {"error body", qm::test::anthropic_error(400, "invalid_request_error", "prompt too long"),
         "medical_history", "Claude API エラー: Error code: 400 - "},
        {"long page", long_page, "medical_history",
         "Claude API エラー: Error code: 400 - <html>" + std::string(4096 - 6, 'x') + "…（以下 " +
             std::to_string(long_page.body.size() - 4096) + " バイト省略）"},
        {"unknown preset", std::nullopt, "no_such_preset",
         "プリセット 'no_such_preset' が見つかりません。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The unknown preset has no reply to queue: its error is about the preset key, not about
        // an answer from the provider.
        if (c.response)
            server.add(*c.response);

        const auto result = run_cli({"summarize", "--preset", c.preset, letter.string()});

        EXPECT_EQ(result.exit_code, 1);
        EXPECT_TRUE(result.out.empty());
        EXPECT_NE(result.err.find("❌ エラー: " + c.message), std::string::npos);
        // Counted without the "❌ エラー: " prefix, so a second copy printed in another form is found
        // too.
        EXPECT_EQ(occurrences(result.err, c.message), 1u);
    }
}

TEST_F(CliSummarizeTest, FormatOnlyNeedsNoProvider) {
    const auto result = run_cli({"summarize", "--preset", "format_only", letter.string()});

    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_NE(result.out.find("2023年春頃より抑うつ気分が出現し"), std::string::npos);
    EXPECT_EQ(result.out.find("03-1234-5678"), std::string::npos);
    // The formatted text is not spelled out in this test, so standard output itself serves as the
    // expected file content.
    expect_saved(result, result.out);
    EXPECT_TRUE(server.requests().empty());
}

// A scanned letterhead goes through OCR, then the masker: what reaches the provider holds the
// page's text without the doctor's name, the address or the numbers.
TEST_F(CliSummarizeTest, AScannedLetterheadIsSentMasked) {
    server.add(qm::test::anthropic_message("紹介状。"));

    const auto result = run_cli({"summarize", "--preset", "medical_history",
                                 qm::test::fixture("reader/image/letterhead.png").string()});

    ASSERT_EQ(result.exit_code, 0) << result.err;
    expect_saved(result, "紹介状。");
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto prompt = requests[0].json()["messages"][0]["content"].get<std::string>();
    // The numbers are given without their area code, and the name and address in parts, so that
    // partial masking fails too.
    for (const char* secret :
         {"鈴木", "一郎", "150-0041", "渋谷区", "神南", "1234-5678", "1234-5679"})
        EXPECT_EQ(prompt.find(secret), std::string::npos) << secret << " was sent";
    // Placeholders and labels prove that OCR read these fields. If it had returned nothing, the
    // search for secrets above would succeed without testing the masker.
    for (const char* kept : {"診療情報提供書", "医師氏名", "[氏名]", "[電話番号]", "[住所]"})
        EXPECT_NE(prompt.find(kept), std::string::npos) << kept << " is missing";
}

TEST_F(CliSummarizeTest, UnreadableFilesSendNothing) {
    const auto result = run_cli(
        {"summarize", "--preset", "medical_history", (home.path() / "missing.txt").string()});

    EXPECT_EQ(result.exit_code, 1);
    EXPECT_TRUE(result.out.empty());
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(CliSummarizeTest, UsageErrors) {
    // In order: no arguments, no preset, no file, an option without its value, a repeated option,
    // an unknown option.
    const std::vector<std::vector<std::string>> cases{
        {"summarize"},
        {"summarize", letter.string()},
        {"summarize", "--preset", "medical_history"},
        {"summarize", "--preset"},
        {"summarize", "--preset", "summary", "--preset", "summary", letter.string()},
        {"summarize", "--model", "x", "--preset", "summary", letter.string()},
    };
    for (const auto& args : cases) {
        const auto result = run_cli(args);
        // 2 stands for wrong usage, while a run that starts and then fails exits with 1. The
        // argument count in the message helps to find the case.
        EXPECT_EQ(result.exit_code, 2) << args.size();
        EXPECT_NE(result.err.find("usage: quillmere-cli summarize --preset KEY FILE..."),
                  std::string::npos);
    }
    EXPECT_TRUE(server.requests().empty());
}

// Every key that `presets` lists can be used: a custom preset from the settings file, with its
// own prompt and token limit.
TEST_F(CliSummarizeTest, ACustomPresetFromTheSettingsFile) {
    // Must be written before the first run_cli, since each run is a new process that reads its
    // configuration afresh. The raw string is split in two to insert the key.
    home.write(".config/Quillmere/config.json", std::string(R"({
  "ai_provider": "anthropic",
  "ai_model": "claude-haiku-4-5-20251001",
  "anthropic_api_key": ")") + kAnthropicKey + R"(",
  "custom_presets": {
    "preset_1": {"name": "自作要約", "description": "", "prompt": "要約してください: {text}",
                 "max_tokens": 321, "target_chars": ""}
  }
})");
    const std::string answer = "抑うつ気分で初診。";
    server.add(qm::test::anthropic_message(answer));

    const auto listed = run_cli({"presets"});
    // "preset_1" in the file is listed as "custom_preset_1", and that listed key is what summarize
    // takes below.
    ASSERT_NE(listed.out.find("custom_preset_1\t自作要約"), std::string::npos) << listed.out;
    const auto result = run_cli({"summarize", "--preset", "custom_preset_1", letter.string()});

    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.out, answer);
    expect_saved(result, answer);
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto body = requests[0].json();
    // The preset's own 321 goes out unchanged: this model gets no allowance of 4096, unlike the
    // environment's default.
    EXPECT_EQ(body["max_tokens"], 321);
    const std::string prompt = body["messages"][0]["content"].get<std::string>();
    // The prompt starts with the custom text, and the masked letter stands where {text} was.
    EXPECT_EQ(prompt.rfind("要約してください: ", 0), 0u) << prompt;
    expect_masked(prompt);
}
