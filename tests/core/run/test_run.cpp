// One run: read -> mask -> generate -> save on an isolated application context, with the
// stages reported as they start and cancellation at each stage.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/file_bytes.h"
#include "base/file_write.h"
#include "fake_provider_server.h"
#include "read/file_reader.h"
#include "run/app_context.h"
#include "run/run.h"
#include "scoped_environment.h"
#include "test_support.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using qm::RunStage;
using qm::test::CapturedDiagnostics;
using qm::test::error_message;
using qm::test::kAnthropicKey;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;

namespace {

// The labelled lines carry a name and a telephone number to be masked. The last line holds dates
// that have to survive, so one text serves to check both masking too little and masking too much.
constexpr const char* kLetter = "診療情報提供書\n"
                                "患者氏名：山田 太郎 様\n"
                                "電話番号：03-1234-5678\n"
                                "2023年春頃より抑うつ気分が出現し、同年6月に当院を初診した。\n";

// "reading 1/2 a.txt", "masking", ... for the stages a run reported.
std::string describe(const qm::RunProgress& progress) {
    switch (progress.stage) {
    case RunStage::reading:
        return "reading " + std::to_string(progress.file_number) + "/" +
               std::to_string(progress.file_count) + " " + progress.path.filename().string();
    case RunStage::masking:
        return "masking";
    case RunStage::generating:
        return "generating";
    case RunStage::formatting:
        return "formatting";
    case RunStage::saving:
        return "saving";
    }
    // Each case above returns, so this is reached only by a stage that has no case. The "?" then
    // shows up in the expected list of stages instead of passing unseen.
    return "?";
}

// The order of the members matters: the directory comes first, the isolated options are built from
// its path and the context from those options. Destruction runs the other way, so the context goes
// before the directory it works in.
class RunTest : public testing::Test {
protected:
    // The run shares the fixture's token, so cancel->cancel() in a test reaches a run that already
    // exists. The callback captures this and appends to stages, so a run must not outlive the
    // fixture.
    qm::Run make_run() {
        return qm::Run(
            context, [this](const qm::RunProgress& p) { stages.push_back(describe(p)); }, cancel);
    }
    fs::path output_dir() { return context.config().output_dir(); }

    qm::test::TempDir dir;
    qm::test::Isolated isolated = qm::test::isolated(dir.path());
    qm::AppContext context{isolated.options};
    std::shared_ptr<qm::CancellationToken> cancel = std::make_shared<qm::CancellationToken>();
    std::vector<std::string> stages;
    CapturedDiagnostics diagnostics;
};

} // namespace

TEST_F(RunTest, ReadsAndMasksWithEachStageReportedAsItStarts) {
    const fs::path first = dir.write("紹介状.txt", kLetter);
    const fs::path second = dir.write("経過.txt", "2024年1月に再燃した。\n");
    qm::Run run = make_run();

    const qm::MaskedDocument document = run.read_and_mask({first, second});

    EXPECT_THAT(stages, ElementsAre("reading 1/2 紹介状.txt", "reading 2/2 経過.txt", "masking"));
    EXPECT_THAT(document.text, HasSubstr("2023年春頃より抑うつ気分が出現し"));
    EXPECT_THAT(document.text, HasSubstr("2024年1月に再燃した。"));
    // Surname and given name are looked for separately because the letter has a space between
    // them: a search for the two joined would find nothing even in unmasked text.
    for (const char* secret : {"山田", "太郎", "03-1234-5678"})
        EXPECT_THAT(document.text, Not(HasSubstr(secret)));
    // The log and the report are those of the combined text's masker, not of the file names'.
    qm::PIIRemover masker;
    const auto [expected_text, expected_log] =
        masker.clean_text(qm::FileReader::read_multiple_files({first, second}));
    EXPECT_EQ(document.text, expected_text);
    EXPECT_EQ(document.log, expected_log);
    // The report is asked of the same masker after clean_text, since it sums up what that call
    // masked.
    EXPECT_EQ(document.report, masker.get_summary_report());
}

TEST_F(RunTest, NoReadableFileEndsTheRunWithTheReadersMessage) {
    qm::Run run = make_run();
    EXPECT_THAT(error_message([&] { run.read_and_mask({dir.path() / "missing.pdf"}); }),
                HasSubstr("すべてのファイルの読み込みに失敗しました:\n"));
    // Reading is reported before the file is opened, so even a missing file leaves its entry. The
    // absence of "masking" shows that the run ended there.
    EXPECT_THAT(stages, ElementsAre("reading 1/1 missing.pdf"));
}

TEST_F(RunTest, FormatOnlyIsReportedAsFormattingAndSavedUnderTheClocksTime) {
    qm::Run run = make_run();

    const qm::SummaryResult result = run.generate("見出し\n本文", "format_only");
    const auto saved = run.save(result);

    EXPECT_FALSE(result.error);
    EXPECT_EQ(result.content, "見出し\n本文");
    EXPECT_THAT(stages, ElementsAre("formatting", "saving"));
    // The file name ends in the date and the time, 142501 being 14:25:01. It can be compared
    // exactly only because the isolated context's clock stands still.
    const fs::path expected = output_dir() / fs::u8path("診療情報提供書の整形_20250131_142501.txt");
    EXPECT_EQ(saved, (std::map<std::string, std::string>{{"summary", qm::path_text(expected)}}));
    // The comparison is of raw bytes, so the expected text needs the platform's line endings as
    // well.
    EXPECT_EQ(qm::test::read_bytes(expected), qm::to_platform_line_endings("見出し\n本文"));
}

TEST_F(RunTest, GenerationUsesTheConfigurationAsItStandsNow) {
    qm::test::FakeProviderServer server;
    isolated.environment->set("ANTHROPIC_BASE_URL", server.base_url());
    const qm::test::ScopedEnvironment no_proxy("no_proxy", "127.0.0.1"); // read by libcurl
    server.add(qm::test::anthropic_message("うつ病。"));
    qm::Run run = make_run();
    // Saved and reloaded after the run was made: the run sees the new key and model.
    ASSERT_TRUE(context.config_manager().save_api_settings(kAnthropicKey, std::nullopt, "anthropic",
                                                           "m-1"));
    context.config().reload_config();

    const qm::SummaryResult result = run.generate("[氏名]様の経過", "medical_history");

    // The streamed message is evaluated only if the expectation fails, so the error is
    // dereferenced only when there is one.
    EXPECT_FALSE(result.error) << *result.error;
    EXPECT_EQ(result.content, "うつ病。");
    EXPECT_THAT(stages, ElementsAre("generating"));
    const auto requests = server.requests();
    // This has to be an ASSERT: with no request recorded, requests[0] below would read past the
    // end of the list.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].json()["model"], "m-1");
    EXPECT_EQ(requests[0].header("x-api-key"), kAnthropicKey);
}

// A provider's failure does not leave generate as an exception: it comes back in result.error,
// with the preset's name still filled in. Given such a result, save writes nothing and returns an
// empty map.
TEST_F(RunTest, AProviderFailureIsCapturedInTheResult) {
    // The environment gives no key: the request fails before anything is sent.
    qm::Run run = make_run();
    const qm::SummaryResult result = run.generate("本文", "medical_history");
    EXPECT_EQ(result.error, "Claude API エラー: Anthropic の APIキーが設定されていません。");
    EXPECT_EQ(result.preset_name, "病歴欄用");
    EXPECT_TRUE(run.save(result).empty());
}

// The first call is wrong in both ways at once, so its message shows which check comes first. With
// the provider put right, the same preset name gives the second error.
TEST_F(RunTest, AnUnsupportedProviderIsReportedBeforeAnUnknownPreset) {
    isolated.environment->set("AI_PROVIDER", "gemini");
    context.config().reload_config();
    qm::Run run = make_run();

    EXPECT_EQ(error_message([&] { run.generate("本文", "no_such_preset"); }),
              "サポートされていないプロバイダー: gemini");

    isolated.environment->set("AI_PROVIDER", "anthropic");
    context.config().reload_config();
    try {
        run.generate("本文", "no_such_preset");
        // Without this line the test would pass if generate returned normally, as the only other
        // check sits in the catch block.
        ADD_FAILURE() << "no failure";
    } catch (const qm::PresetNotFoundError& e) {
        EXPECT_THAT(e.what(), HasSubstr("プリセット 'no_such_preset' が見つかりません。"));
    }
    EXPECT_TRUE(stages.empty());
}

// A token set before a stage starts stops it with that stage's message, before it reports.
TEST_F(RunTest, EveryStageStopsOnceTheTokenIsSet) {
    const fs::path letter = dir.write("letter.txt", kLetter);
    qm::SummaryResult result;
    // No error is set in this result: save returns empty for a failed one, and the empty directory
    // checked below would then prove nothing about the token.
    result.preset_name = "病歴欄用";
    result.content = "本文";
    qm::Run run = make_run();
    cancel->cancel();

    EXPECT_EQ(error_message([&] { run.read_and_mask({letter}); }), "読み込みを中止しました");
    EXPECT_EQ(error_message([&] { run.generate("本文", "format_only"); }), "生成を中止しました");
    // Saving has no message of its own for a stop; it uses the one of generation.
    EXPECT_EQ(error_message([&] { run.save(result); }), "生成を中止しました");
    EXPECT_TRUE(stages.empty());
    // fs::is_empty throws for a path that does not exist, so this also relies on the output
    // directory being there before anything is saved.
    EXPECT_TRUE(fs::is_empty(output_dir()));
}

TEST_F(RunTest, CancellingDuringTheRequestThrowsCancelled) {
    qm::test::FakeProviderServer server;
    isolated.environment->set("ANTHROPIC_BASE_URL", server.base_url());
    const qm::test::ScopedEnvironment no_proxy("no_proxy", "127.0.0.1"); // read by libcurl
    auto slow = qm::test::anthropic_message("遅い回答");
    // The answer is held back far longer than the 100 ms the stopper waits, so the token is set
    // while the request is still pending.
    slow.delay = 30s;
    server.add(slow);
    isolated.environment->set("ANTHROPIC_API_KEY", kAnthropicKey);
    context.config().reload_config();
    qm::Run run = make_run();
    std::thread stopper([&] {
        std::this_thread::sleep_for(100ms);
        cancel->cancel();
    });

    bool cancelled = false;
    try {
        run.generate("本文", "medical_history");
    } catch (const qm::Cancelled& e) {
        cancelled = std::string(e.what()) == "生成を中止しました";
    }
    stopper.join();
    EXPECT_TRUE(cancelled);
}

// The run's stop reaches a PDF in the middle of its one page (forms that draw each other a
// hundred million times), as the window's close or stop does.
TEST_F(RunTest, CancellingDuringAPdfPageThrowsCancelled) {
    qm::Run run = make_run();
    // The wait lets the reading begin, so that the token is set in mid-page and not before the
    // stage starts, which EveryStageStopsOnceTheTokenIsSet covers.
    std::thread stopper([&] {
        std::this_thread::sleep_for(200ms);
        cancel->cancel();
    });
    std::string outcome = "no failure";
    try {
        run.read_and_mask({qm::test::fixture("reader/pdf/nested_forms.pdf")});
    } catch (const qm::Cancelled& e) {
        outcome = e.what();
    } catch (const std::exception& e) {
        // Other exceptions are caught too so that join is reached: destroying a thread that is
        // still joinable would end the whole test program.
        outcome = std::string("another failure: ") + e.what();
    }
    stopper.join();
    EXPECT_EQ(outcome, "読み込みを中止しました");
}

TEST_F(RunTest, ASaveFailureIsAnErrorWithTheDirectory) {
    const fs::path output = output_dir();
    fs::remove_all(output);
    // A regular file in the directory's place makes the save fail whatever rights the user has.
    // The path is made relative because dir.write takes names within the temporary directory.
    dir.write(fs::relative(output, dir.path()).string(), "a file where the directory was");
    qm::SummaryResult result;
    result.preset_name = "病歴欄用";
    result.content = "本文";
    qm::Run run = make_run();

    // The operating system's reason in Japanese, then the folder.
    const std::string message = error_message([&] { run.save(result); });
    EXPECT_THAT(message, testing::StartsWith("結果ファイルを保存できませんでした: "));
    // Only the beginning and the end are compared, as the system's reason between them differs
    // between platforms.
    EXPECT_THAT(message, testing::EndsWith(": " + output.string()));
}
