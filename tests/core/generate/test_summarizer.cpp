// The summary generator: one generation through the production client against a local
// server, the format-only path, captured failures, and the result files.
#include <gtest/gtest.h>

#include <thread>

#include <nlohmann/json.hpp>

#include "base/errors.h"
#include "base/file_bytes.h"
#include "base/file_write.h"
#include "fake_provider_server.h"
#include "generate/summarizer.h"
#include "prompt/presets.h"
#include "run/app_context.h"
#include "scoped_environment.h"
#include "settings/config.h"
#include "test_support.h"

using namespace std::chrono_literals;
using qm::test::CapturedDiagnostics;
using qm::test::FakeProviderServer;
using qm::test::kAnthropicKey;
using qm::test::kOpenAIKey;
using qm::test::ScopedEnvironment;
using qm::test::TempDir;
using json = nlohmann::ordered_json;

namespace {

// A result file's path as save_results gives it (UTF-8), for a name given in UTF-8.
std::string result_path(const std::filesystem::path& directory, const std::string& name) {
    // u8path reads the name as UTF-8 whatever the host's narrow encoding is, which matters for the
    // Japanese file names expected below.
    return qm::path_text(directory / std::filesystem::u8path(name));
}

constexpr const char* kDocument = "【診療情報】\n[氏名]様は2023年春頃より抑うつ気分が出現した。";

// A generator is given a snapshot of the configuration; each test edits `settings` first.
class SummarizerTest : public ::testing::Test {
protected:
    // Both keys are set, so a test can switch provider without any further setup. The output
    // folder is copied from the context, which places it under this test's own startup rather than
    // the user's.
    void SetUp() override {
        settings.ai_provider = "anthropic";
        settings.ai_model = "claude-haiku-4-5-20251001";
        settings.anthropic_api_key = kAnthropicKey;
        settings.openai_api_key = kOpenAIKey;
        settings.output_dir = context.config().output_dir();
    }

    // Delays of 1 ms keep retried requests from slowing the tests, and the fixed clock makes file
    // names predictable. The environment is passed as a plain pointer to the fixture's member, so
    // it has to outlive every summarizer built from these options.
    qm::SummarizerOptions options() const {
        qm::SummarizerOptions result;
        result.http.initial_retry_delay = 1ms;
        result.http.max_retry_delay = 1ms;
        result.clock = std::make_shared<qm::test::FixedClock>();
        result.environment = &environment;
        return result;
    }
    qm::PresetManager& presets() { return context.presets(); }

    // The order of these members matters: the context starts up from the temporary folder's path,
    // and `environment` asks the server for its address. Destruction runs in reverse, so the
    // context is gone before the folder is.
    TempDir temp;
    qm::AppContext context{qm::test::isolated_startup(temp.path())};
    qm::ConfigSnapshot settings;
    FakeProviderServer server;
    // Anthropic's base address has no version part while OpenAI's ends in /v1; the requests still
    // arrive at /v1/messages and /v1/chat/completions.
    qm::MapEnvironment environment{{{"ANTHROPIC_BASE_URL", server.base_url()},
                                    {"OPENAI_BASE_URL", server.base_url() + "/v1"}}};
    ScopedEnvironment no_proxy{"no_proxy", "127.0.0.1"}; // read by libcurl
};

} // namespace

TEST_F(SummarizerTest, ProviderAndModelComeFromArgumentsOrTheConfiguration) {
    // Scripted responses are handed out in the order they were added, so the first generation gets
    // 一 and the second 二.
    server.add(qm::test::anthropic_message("一"));
    server.add(qm::test::openai_completion("二"));
    qm::MedicalSummarizer configured(settings, presets(), std::nullopt, std::nullopt, options());
    EXPECT_EQ(configured.provider, "anthropic");
    EXPECT_EQ(configured.model, "claude-haiku-4-5-20251001");
    EXPECT_EQ(configured.generate_summary(kDocument).content, "一");

    qm::MedicalSummarizer chosen(settings, presets(), "openai", "gpt-6-luna", options());
    EXPECT_EQ(chosen.provider, "openai");
    EXPECT_EQ(chosen.model, "gpt-6-luna");
    EXPECT_EQ(chosen.generate_summary(kDocument).content, "二");

    const auto requests = server.requests();
    // A fatal check, because the lines after it index into the list.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].path, "/v1/messages");
    EXPECT_EQ(requests[0].json()["model"], "claude-haiku-4-5-20251001");
    EXPECT_EQ(requests[1].path, "/v1/chat/completions");
    EXPECT_EQ(requests[1].json()["model"], "gpt-6-luna");

    // An empty string counts as not given, just like nullopt, and falls back to the configuration.
    qm::MedicalSummarizer empty_arguments(settings, presets(), "", "", options());
    EXPECT_EQ(empty_arguments.provider, "anthropic");
    EXPECT_EQ(empty_arguments.model, "claude-haiku-4-5-20251001");
}

TEST_F(SummarizerTest, UnsupportedProviderFailsAtConstruction) {
    // The second name differs from the supported one only in its capital letter: names are matched
    // exactly.
    for (const char* provider : {"gemini", "Anthropic"}) {
        try {
            qm::MedicalSummarizer summarizer(settings, presets(), provider, std::nullopt,
                                             options());
            ADD_FAILURE() << provider << " was accepted";
        } catch (const qm::Error& e) {
            EXPECT_EQ(std::string(e.what()),
                      std::string("サポートされていないプロバイダー: ") + provider);
        }
    }
    // The trailing space is not trimmed, so a configured name is held to the same exact match as
    // an argument.
    settings.ai_provider = "openai ";
    EXPECT_THROW(qm::MedicalSummarizer(settings, presets(), std::nullopt, std::nullopt, options()),
                 qm::Error);
}

TEST_F(SummarizerTest, AnthropicGenerationSendsThePresetPromptAndLimit) {
    const std::string answer = "うつ病。2023年春頃より抑うつ気分が出現し、同年6月に初診した。";
    server.add(qm::test::anthropic_message(answer));
    qm::MedicalSummarizer summarizer(settings, presets(), std::nullopt, std::nullopt, options());
    CapturedDiagnostics diagnostics;

    const qm::SummaryResult result = summarizer.generate_summary(kDocument, "medical_history");

    EXPECT_FALSE(result.error);
    EXPECT_EQ(result.content, answer);
    EXPECT_EQ(result.history(), answer);
    EXPECT_EQ(result.preset_name, "病歴欄用");
    // Characters are counted, digits and punctuation included: 4 up to the first 。, then 19 up to
    // the 、 and 10 more to the end.
    EXPECT_EQ(result.char_count, 33u);
    EXPECT_EQ(diagnostics.lines(),
              (std::vector<std::string>{"病歴欄用を生成中...", "✓ 生成完了 (33文字)"}));

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    // The expected prompt is built with the registry's own template and formatter, so rewording
    // the preset does not break this test. The whole body is compared, so an extra field fails it
    // as surely as a missing one.
    const qm::PresetConfig preset = presets().get_preset("medical_history");
    const json expected{
        {"model", "claude-haiku-4-5-20251001"},
        {"max_tokens", 600},
        {"messages",
         json::array({{{"role", "user"},
                       {"content", qm::PresetManager::format_prompt(*preset.prompt, kDocument)}}})},
        {"stream", true}};
    EXPECT_EQ(requests[0].json(), expected);
    EXPECT_EQ(requests[0].header("x-api-key"), kAnthropicKey);
}

TEST_F(SummarizerTest, OpenAIGenerationUsesThePresetsTokenLimit) {
    settings.ai_provider = "openai";
    settings.ai_model = "gpt-6.2-sol";
    server.add(qm::test::openai_completion("1. 診断名\nうつ病"));
    qm::MedicalSummarizer summarizer(settings, presets(), std::nullopt, std::nullopt, options());

    const qm::SummaryResult result = summarizer.generate_summary(kDocument, "summary");

    EXPECT_EQ(result.content, "1. 診断名\nうつ病");
    EXPECT_EQ(result.preset_name, "サマリー用");
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].path, "/v1/chat/completions");
    // A reasoning model: the preset's limit plus the model's reasoning allowance.
    EXPECT_EQ(requests[0].json()["max_completion_tokens"], 2048 + 4096);
    // Sent along with the raised limit, which comes to 6144 tokens here.
    EXPECT_EQ(requests[0].json()["reasoning_effort"], "low");
    EXPECT_EQ(requests[0].json()["model"], "gpt-6.2-sol");
    EXPECT_EQ(requests[0].header("authorization"), std::string("Bearer ") + kOpenAIKey);
}

TEST_F(SummarizerTest, ASettingsFileWithARetiredModelGeneratesWithItsReplacement) {
    TempDir root;
    // The file has to be in place before the context is built from this root, since the snapshot
    // below takes its provider and model from it.
    root.write("settings/config.json",
               R"({"ai_provider": "anthropic", "ai_model": "claude-sonnet-4-5-20250929"})");
    qm::test::Isolated isolated = qm::test::isolated(root.path());
    // Pins the date, so the result does not depend on the day the test runs. tm_year counts from
    // 1900 and tm_mon from 0, so these values mean 21 December 2026.
    std::tm today{};
    today.tm_year = 2026 - 1900;
    today.tm_mon = 11;
    today.tm_mday = 21;
    isolated.options.clock = std::make_shared<qm::test::FixedClock>(today);
    qm::AppContext retired{isolated.options};
    qm::ConfigSnapshot derived = retired.config().snapshot();
    // The settings file holds no key, so one is put into the snapshot by hand. The request still
    // reaches the fixture's server, because options() carries its addresses.
    derived.anthropic_api_key = kAnthropicKey;
    server.add(qm::test::anthropic_message("回答"));
    qm::MedicalSummarizer summarizer(derived, retired.presets(), std::nullopt, std::nullopt,
                                     options());

    EXPECT_EQ(summarizer.generate_summary(kDocument, "medical_history").content, "回答");

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].json()["model"], "claude-sonnet-5-5");
    EXPECT_EQ(requests[0].json()["max_tokens"], 600 + 4096); // it thinks by default
}

TEST_F(SummarizerTest, CharCountCountsCodePoints) {
    std::string answer;
    for (int i = 0; i < 250; ++i)
        answer += "症";
    server.add(qm::test::anthropic_message(answer));
    qm::MedicalSummarizer summarizer(settings, presets(), std::nullopt, std::nullopt, options());

    const qm::SummaryResult result = summarizer.generate_summary(kDocument);

    // Each character takes three bytes in UTF-8, so 250 of them make 750 bytes. This confirms that
    // the two counts differ, without which the next check could not tell them apart.
    ASSERT_EQ(answer.size(), 750u);
    EXPECT_EQ(result.char_count, 250u);
}

TEST_F(SummarizerTest, FormatOnlyPresetReflowsWithoutARequest) {
    // A line broken by page layout in the middle of a sentence.
    const std::string text =
        "二〇二三年四月頃より不眠と抑うつ気分を自覚し、近医を受診したが改善せず当院を"
        "\n紹介され受診となった。現在は外来で薬物療法を継続しているが抑うつ気分は残る";
    qm::MedicalSummarizer summarizer(settings, presets(), std::nullopt, std::nullopt, options());
    CapturedDiagnostics diagnostics;

    const qm::SummaryResult result = summarizer.generate_summary(text, "format_only");

    EXPECT_FALSE(result.error);
    EXPECT_EQ(result.preset_name, "診療情報提供書の整形");
    EXPECT_EQ(result.content,
              "二〇二三年四月頃より不眠と抑うつ気分を自覚し、近医を受診したが改善せず当院を"
              "紹介され受診となった。現在は外来で薬物療法を継続しているが抑うつ気分は残る");
    // The two halves have 38 and 37 characters; the removed line feed is not counted.
    EXPECT_EQ(result.char_count, 75u);
    EXPECT_EQ(diagnostics.lines(),
              (std::vector<std::string>{"テキストを整形中...", "✓ 整形完了 (75文字)"}));
    // No response was scripted either: this preset works on the text locally and never contacts
    // the provider.
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(SummarizerTest, FailedRequestsAreCapturedBehindTheProvidersPrefix) {
    struct Case {
        const char* provider;
        qm::test::ScriptedResponse response;
        std::string prefix;
    };
    // The first two cases are HTTP errors. The last two are completions that arrive but carry no
    // usable text: one has null content, the other is empty because it was cut off at the token
    // limit.
    const Case cases[] = {
        {"anthropic", qm::test::anthropic_error(401, "authentication_error", "invalid x-api-key"),
         "Claude API エラー: Error code: 401 - "},
        {"openai",
         qm::test::openai_error(429, "You exceeded your current quota.", "insufficient_quota",
                                "insufficient_quota"),
         "OpenAI API エラー: Error code: 429 - "},
        {"openai", qm::test::openai_completion(nullptr),
         "OpenAI API エラー: 応答のメッセージに内容（content）がありません。"},
        {"openai", qm::test::openai_completion("", "length"),
         std::string("OpenAI API エラー: ") + qm::kTokenLimitExhausted},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.prefix);
        // A server for each case keeps responses left over from one case from answering the next.
        FakeProviderServer local;
        const qm::MapEnvironment urls{{{"ANTHROPIC_BASE_URL", local.base_url()},
                                       {"OPENAI_BASE_URL", local.base_url() + "/v1"}}};
        // Queued three times so that a retried request meets the same failure again instead of an
        // empty script.
        for (int i = 0; i < 3; ++i)
            local.add(c.response);
        qm::SummarizerOptions local_options = options();
        local_options.environment = &urls;
        qm::MedicalSummarizer summarizer(settings, presets(), c.provider, std::nullopt,
                                         local_options);
        CapturedDiagnostics diagnostics;

        qm::SummaryResult result;
        EXPECT_NO_THROW(result = summarizer.generate_summary(kDocument, "symptom_description"));

        ASSERT_TRUE(result.error);
        // rfind with position 0 can match only at the very start, so this is a "starts with" test.
        // What follows the prefix is left open.
        EXPECT_EQ(result.error->rfind(c.prefix, 0), 0u) << *result.error;
        EXPECT_EQ(result.preset_name, "病状記載用");
        EXPECT_FALSE(result.content);
        EXPECT_EQ(result.char_count, 0u);
        ASSERT_FALSE(diagnostics.lines().empty());
        EXPECT_EQ(diagnostics.lines().back(), "❌ エラー: " + *result.error);
    }
}

TEST_F(SummarizerTest, MissingKeyFailsInsideTheRequestWithoutSending) {
    // Only the chosen provider's key is removed. Construction still succeeds without it; the
    // failure shows up in the result of generate_summary, with the preset's name already filled
    // in.
    settings.anthropic_api_key.reset();
    qm::MedicalSummarizer summarizer(settings, presets(), std::nullopt, std::nullopt, options());

    const qm::SummaryResult result = summarizer.generate_summary(kDocument);

    EXPECT_EQ(result.error, "Claude API エラー: Anthropic の APIキーが設定されていません。");
    EXPECT_EQ(result.preset_name, "病歴欄用");
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(SummarizerTest, CancelledRequestEndsTheGeneration) {
    auto slow = qm::test::anthropic_message("遅い回答");
    // Far longer than the 100 ms before the cancel, so the generation can end early only by being
    // cancelled.
    slow.delay = 30s;
    server.add(slow);
    qm::CancellationToken cancel;
    qm::SummarizerOptions with_cancel = options();
    with_cancel.cancel = &cancel;
    qm::MedicalSummarizer summarizer(settings, presets(), std::nullopt, std::nullopt, with_cancel);
    std::thread stopper([&] {
        std::this_thread::sleep_for(100ms);
        cancel.cancel();
    });

    const qm::SummaryResult result = summarizer.generate_summary(kDocument);
    // A std::thread that is still joinable when destroyed terminates the program, so it is joined
    // before the checks.
    stopper.join();

    // Unlike a failed request, a cancelled one carries no provider prefix.
    EXPECT_EQ(result.error, "生成を中止しました");
    EXPECT_FALSE(result.content);
    EXPECT_EQ(result.preset_name, "病歴欄用");
}

TEST_F(SummarizerTest, UnknownPresetAndBadTemplateFailBeforeAnyRequest) {
    // Saved as preset_1, it is looked up below as custom_preset_1. The template names {name}
    // besides {text}, and that is what makes formatting it fail.
    ASSERT_TRUE(context.config_manager().save_custom_preset("preset_1", "壊れたテンプレート",
                                                            "説明", "患者 {name} の経過:\n{text}"));
    // The registry was built along with the context, before this preset was saved, so it has to
    // load the custom presets again.
    presets().load_custom_presets();
    qm::MedicalSummarizer summarizer(settings, presets(), std::nullopt, std::nullopt, options());

    const qm::SummaryResult unknown = summarizer.generate_summary(kDocument, "no_such_preset");
    // The registry's own exception supplies the expected text, so its wording is not repeated
    // here.
    std::string registry_message;
    try {
        presets().get_preset("no_such_preset");
    } catch (const std::exception& e) {
        registry_message = e.what();
    }
    EXPECT_EQ(unknown.error, registry_message);
    // No preset was found, so there is no name to report; the badly formatted one below was found
    // and keeps its name.
    EXPECT_EQ(unknown.preset_name, "");
    EXPECT_FALSE(unknown.content);

    const qm::SummaryResult bad = summarizer.generate_summary(kDocument, "custom_preset_1");
    EXPECT_TRUE(bad.error);
    EXPECT_EQ(bad.preset_name, "壊れたテンプレート");
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(SummarizerTest, SavesUtf8WithTimestampedNameAndNothingAdded) {
    qm::MedicalSummarizer summarizer(settings, presets(), std::nullopt, std::nullopt, options());
    qm::SummaryResult result;
    result.content = "うつ病。\n2023年春頃より発症。";
    result.preset_name = "病歴欄用";
    const auto output = temp.path() / "results";

    const auto saved = summarizer.save_results(result, output);

    const std::string expected_path = result_path(output, "病歴欄用_20250131_142501.txt");
    // The name joins the preset's name and the fixed clock's time, 2025-01-31 14:25:01. Comparing
    // the whole map shows that "summary" is its only entry.
    EXPECT_EQ(saved, (std::map<std::string, std::string>{{"summary", expected_path}}));
    // Reading raw bytes shows that no byte-order mark or final line feed is added; only line ends
    // may differ, by platform.
    EXPECT_EQ(qm::test::read_bytes(std::filesystem::u8path(expected_path)),
              qm::to_platform_line_endings("うつ病。\n2023年春頃より発症。"));
}

TEST_F(SummarizerTest, DefaultDirectoryIsTheConfiguredOutputDir) {
    qm::MedicalSummarizer summarizer(settings, presets(), std::nullopt, std::nullopt, options());
    qm::SummaryResult result;
    result.content = "本文";
    result.preset_name = "病歴欄用";

    // With no folder given, the one in the settings snapshot is used, which SetUp copied from the
    // context.
    const auto saved = summarizer.save_results(result);

    EXPECT_EQ(saved.at("summary"),
              result_path(context.config().output_dir(), "病歴欄用_20250131_142501.txt"));
}

TEST_F(SummarizerTest, SameSecondResultsNeverOverwriteEachOther) {
    qm::MedicalSummarizer summarizer(settings, presets(), std::nullopt, std::nullopt, options());
    const auto output = temp.path() / "results";
    qm::SummaryResult first, second, third;
    first.content = "一回目";
    second.content = "二回目";
    third.content = "三回目";
    // The same name and a clock that stands still make all three ask for one file name. The first
    // gets it plain, and later ones are numbered from _2.
    first.preset_name = second.preset_name = third.preset_name = "病歴欄用";

    const auto a = summarizer.save_results(first, output).at("summary");
    const auto b = summarizer.save_results(second, output).at("summary");
    const auto c = summarizer.save_results(third, output).at("summary");

    EXPECT_EQ(a, result_path(output, "病歴欄用_20250131_142501.txt"));
    EXPECT_EQ(b, result_path(output, "病歴欄用_20250131_142501_2.txt"));
    EXPECT_EQ(c, result_path(output, "病歴欄用_20250131_142501_3.txt"));
    // Read back only after all three saves, so a later save that replaced an earlier file would
    // show.
    EXPECT_EQ(qm::test::read_bytes(std::filesystem::u8path(a)), "一回目");
    EXPECT_EQ(qm::test::read_bytes(std::filesystem::u8path(b)), "二回目");
    EXPECT_EQ(qm::test::read_bytes(std::filesystem::u8path(c)), "三回目");
}

TEST_F(SummarizerTest, EmptyContentWritesNothingButCreatesTheDirectory) {
    qm::MedicalSummarizer summarizer(settings, presets(), std::nullopt, std::nullopt, options());
    for (const std::optional<std::string>& content :
         {std::optional<std::string>{}, std::optional<std::string>{""}}) {
        // The condition asks whether the optional holds a value, not whether the text is empty, so
        // each case gets a folder of its own.
        const auto output = temp.path() / (content ? "empty" : "absent");
        qm::SummaryResult result;
        result.content = content;
        result.preset_name = "病歴欄用";

        EXPECT_TRUE(summarizer.save_results(result, output).empty());
        EXPECT_TRUE(std::filesystem::is_directory(output));
        EXPECT_TRUE(std::filesystem::is_empty(output));
    }
}

TEST_F(SummarizerTest, MissingParentDirectoryFailsToTheCaller) {
    qm::MedicalSummarizer summarizer(settings, presets(), std::nullopt, std::nullopt, options());
    qm::SummaryResult result;
    result.content = "本文";
    result.preset_name = "病歴欄用";
    // Two levels are missing. Only the last folder of a path is created on demand, so this fails,
    // and the error reaches the caller as an exception instead of being captured in the result as
    // generate_summary does.
    const auto output = temp.path() / "missing" / "output";

    EXPECT_THROW(summarizer.save_results(result, output), std::filesystem::filesystem_error);
    EXPECT_FALSE(std::filesystem::exists(temp.path() / "missing"));
}

TEST_F(SummarizerTest, SlashesInThePresetNameBecomeUnderscores) {
    qm::MedicalSummarizer summarizer(settings, presets(), std::nullopt, std::nullopt, options());
    qm::SummaryResult result;
    result.content = "本文";
    // Left in place, a slash would be read as a folder border. Both kinds are replaced on every
    // host, one underscore each.
    result.preset_name = "紹介状/返書\\控え";

    const auto saved = summarizer.save_results(result, temp.path());

    EXPECT_EQ(saved.at("summary"),
              result_path(temp.path(), "紹介状_返書_控え_20250131_142501.txt"));
}

TEST(ResultFileNames, SanitisingFollowsTheHostRules) {
    struct Case {
        std::string name;
        std::string posix;
        std::string windows;
    };
    // Each refused character becomes its own underscore and runs are not merged: on Windows the
    // three characters between 見出し and 引用 give three. The last name is built with its length, 9
    // bytes, because a plain literal would end at the NUL; POSIX rules replace only that NUL,
    // while Windows rules replace the line feed and tab too.
    const Case cases[] = {
        {"病歴欄用", "病歴欄用", "病歴欄用"},
        {"a/b\\c", "a_b_c", "a_b_c"},
        {"時刻: 12:00", "時刻: 12:00", "時刻_ 12_00"},
        {"<見出し>|\"引用\"?*", "<見出し>|\"引用\"?*", "_見出し___引用___"},
        {std::string("改\n行\t\0", 9), "改\n行\t_", "改_行__"},
    };
    // The rules are passed as an argument, so both sets are tested on any host.
    for (const Case& c : cases) {
        EXPECT_EQ(qm::sanitize_file_name(c.name, qm::FileNameRules::posix), c.posix);
        EXPECT_EQ(qm::sanitize_file_name(c.name, qm::FileNameRules::windows), c.windows);
    }
}
