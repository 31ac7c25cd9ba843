// The send step in the window: the answer appears in the result area as it streams in, the
// cancel button stops the request at once and saves nothing, the review screen shows what will
// be sent, and the settings screen lists what was sent, newest first.
#include <QAbstractButton>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include "gui/generation_card.h"
#include "gui/result_card.h"
#include "gui_test_support.h"
#include "run/send_history.h"

using namespace std::chrono_literals;
using qm::test::DesktopHarness;
namespace fs = std::filesystem;

// Drives the desktop window against a scripted local provider server and checks what the user sees
// from the click on the process button to the saved result. Qt Test runs init and cleanup around
// each test slot, so every test gets a fresh harness with its own server, settings folder and
// window. A test sets up configuration, scripted answers or past records first, then starts the
// window and acts through its widgets. Since the run goes on beside the test, progress is polled
// with the QTRY macros, while plain checks cover what must already hold at that moment.
class TestGeneration : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { qm::test::set_up_gui_tests(); }
    void init() { harness = std::make_unique<DesktopHarness>(); }
    void cleanup() { harness.reset(); }

    void answerAppearsAsItArrives();
    void cancelStopsTheRequestAtOnce();
    void reviewShowsWhatWillBeSent();
    void settingsListTheRecordNewestFirst();

private:
    std::unique_ptr<DesktopHarness> harness;
    // The tests reach for the app only after harness->start().
    qm::gui::MedicalSummarizerApp& app() { return harness->app(); }
    // Starts a run without review on the letter.
    void start_direct_run() {
        harness->configure();
        harness->start();
        // The chosen path goes straight to the picker's handler, so no file dialog has to be
        // operated.
        app()._on_file_picker_result(QStringList{
            QString::fromStdString(harness->write_file("紹介状.txt", qm::test::kLetter).string())});
        // The click must come before the process button's: it takes the review stop out of the
        // run, which then goes from masking to sending by itself.
        app().confirmation_toggle->click();
        QTest::mouseClick(app().process_button, Qt::LeftButton);
    }
    // Looked up anew on each call, because the card exists only while an answer is being
    // generated; null before and after that.
    qm::gui::GenerationCard* generation_card() {
        return app().result_container
                   ? app().result_container->findChild<qm::gui::GenerationCard*>("generation_card")
                   : nullptr;
    }
    // Gives an empty string when there is no card, so the polling macros can call it at any time
    // without a null check.
    QString card_text() {
        auto* card = generation_card();
        return card ? card->findChild<QLabel*>("generation_text")->text() : QString();
    }
};

void TestGeneration::answerAppearsAsItArrives() {
    // The model thinks for a second and a half, writes two pieces, and ends two seconds later.
    auto steps = qm::test::anthropic_stream_events({"うつ病。", "2023年春より抑うつ。"}, "end_turn",
                                                   /*thinking=*/true);
    // This pause keeps the card without text long enough for the placeholder to be checked.
    steps[2].delay = 1500ms;            // the thinking block starts after a while
    // Counted from the end, so the index does not depend on the number of text pieces. The two
    // seconds hold the run open after the full text is shown, which the checks on the running
    // state rely on.
    steps[steps.size() - 3].delay = 2s; // the text block ends much later
    harness->server().add(qm::test::event_stream(steps));
    start_direct_run();

    QTRY_VERIFY_WITH_TIMEOUT(generation_card(), 20000);
    QCOMPARE(card_text(), QStringLiteral("生成中…"));
    QTRY_COMPARE_WITH_TIMEOUT(card_text(), QStringLiteral("うつ病。2023年春より抑うつ。"), 20000);
    // The text is there while the stream still runs.
    QVERIFY(app().run_under_way());
    // A result file is written only once the stream has ended, not piece by piece.
    QVERIFY(harness->result_files().empty());

    QVERIFY(harness->wait_for_run());
    QVERIFY(!generation_card());
    auto* result = app().result_container->findChild<qm::gui::ResultCard*>("result_card");
    QVERIFY(result);
    QCOMPARE(result->content(), QStringLiteral("うつ病。2023年春より抑うつ。"));
    QCOMPARE(result->findChild<QLabel*>("result_card_usage")->text(),
             QStringLiteral("入力 412 / 出力 187 トークン"));
    QCOMPARE(harness->result_files().size(), std::size_t{1});
}

void TestGeneration::cancelStopsTheRequestAtOnce() {
    // Fifty pieces, one every 200 ms: ten seconds of answer.
    harness->server().add(qm::test::event_stream(qm::test::anthropic_stream_events(
        std::vector<std::string>(50, "文"), "end_turn", false, 200ms)));
    start_direct_run();
    // Only the start is compared, as the number of pieces that have arrived by now depends on
    // timing. Waiting for one makes sure the cancel falls in the middle of the stream.
    QTRY_VERIFY_WITH_TIMEOUT(card_text().startsWith(QStringLiteral("文")), 20000);

    auto* cancel = generation_card()->findChild<QPushButton*>("cancel_generation_button");
    QCOMPARE(cancel->text(), QStringLiteral("キャンセル"));
    QTest::mouseClick(cancel, Qt::LeftButton);
    // Checked without polling: the click itself must remove the card, before the request has
    // ended. The cancel button belongs to that card, so it is not used after this.
    QVERIFY(!generation_card());
    QVERIFY(app().status_text->text().contains(QStringLiteral("生成を中止しました")));
    QVERIFY(app().status_text->text().contains(QStringLiteral("保存していません")));
    // The request and its thread end within a second, far before the answer would.
    QTRY_VERIFY_WITH_TIMEOUT(!app().run_under_way(), 1000);
    QVERIFY(app().worker().wait(1000ms));
    QVERIFY(harness->result_files().empty());
    QVERIFY(!app().result_container->findChild<qm::gui::ResultCard*>("result_card"));
    // A cancelled request still leaves its one record, although it leaves no result file.
    const auto records =
        qm::SendHistory(harness->context().config_manager().config_dir()).records();
    QCOMPARE(records.size(), std::size_t{1});
    QCOMPARE(QString::fromStdString(records[0].outcome), QStringLiteral("cancelled"));
    QVERIFY(app().process_button->isEnabled());
}

void TestGeneration::reviewShowsWhatWillBeSent() {
    harness->configure();
    harness->start();
    app()._on_file_picker_result(QStringList{
        QString::fromStdString(harness->write_file("紹介状.txt", qm::test::kLetter).string())});
    QTest::mouseClick(app().process_button, Qt::LeftButton);
    QVERIFY(harness->wait_for_run());
    QVERIFY(app().masked_text_field);
    // Replaces the masked text with an edited one, so the preview is shown to use what stands in
    // the field now.
    app().masked_text_field->setPlainText(QStringLiteral("[氏名]様は2023年春頃より抑うつ気分。"));

    auto* preview = harness->page().findChild<QPushButton*>("preview_request_button");
    QVERIFY(preview);
    QCOMPARE(preview->text(), QStringLiteral("送信内容を確認"));
    QTest::mouseClick(preview, Qt::LeftButton);
    QWidget* dialog = nullptr;
    // The assignment sits inside the polled condition, so the dialog pointer is set by the same
    // lookup that ends the wait.
    QTRY_VERIFY((dialog = harness->page().findChild<QWidget*>("request_preview_dialog")));
    const auto value = [&](const char* name) { return dialog->findChild<QLabel*>(name)->text(); };
    QCOMPARE(value("request_preview_provider"), QStringLiteral("anthropic"));
    QCOMPARE(value("request_preview_model").toStdString(),
             *harness->context().config().snapshot().ai_model);
    QCOMPARE(value("request_preview_host"),
             QStringLiteral("127.0.0.1:%1").arg(harness->server().port()));
    const QString message =
        dialog->findChild<QPlainTextEdit*>("request_preview_message")->toPlainText();
    const qm::PresetConfig preset = harness->context().presets().get_preset("medical_history");
    // The expected message is the preset's prompt filled with the edited text, built by
    // format_prompt.
    QCOMPARE(message.toStdString(), qm::PresetManager::format_prompt(
                                        *preset.prompt, "[氏名]様は2023年春頃より抑うつ気分。"));
    // Nothing went out, and the dialog shows no key.
    QVERIFY(harness->server().requests().empty());
    for (QLabel* label : dialog->findChildren<QLabel*>())
        QVERIFY(!label->text().contains(QString::fromLatin1(qm::test::kAnthropicKey)));
    QVERIFY(!message.contains(QString::fromLatin1(qm::test::kAnthropicKey)));
}

void TestGeneration::settingsListTheRecordNewestFirst() {
    harness->configure();
    const qm::SendHistory history(harness->root.path() / "settings");
    qm::SendRecord older;
    older.time = "2025-01-30T09:00:00";
    older.provider = "openai";
    older.host = "api.openai.com";
    older.model = "gpt-6.2-sol";
    older.preset = "summary";
    older.characters = 1200;
    older.outcome = "failed";
    older.failure = "status";
    older.http_status = 429;
    // A copy of the older record, so the failure and the 429 have to be reset for a success; host,
    // model, preset and character count stay the same.
    qm::SendRecord newer = older;
    newer.time = "2025-01-31T14:25:01";
    newer.provider = "anthropic";
    newer.outcome = "success";
    newer.failure.reset();
    newer.http_status.reset();
    newer.input_tokens = 1234;
    newer.output_tokens = 456;
    newer.result_file = "病歴欄用_20250131_142501.txt";
    // Appended oldest first, so the table has to turn the order round: row 0 is the record of 31
    // January.
    history.append(older);
    history.append(newer);
    harness->start();
    app()._show_settings_screen(QStringLiteral("api"));

    auto* table = harness->page().findChild<QTableWidget*>("send_history_table");
    QVERIFY(table);
    QCOMPARE(table->rowCount(), 2);
    QCOMPARE(table->item(0, 0)->text(), QStringLiteral("2025-01-31T14:25:01"));
    QCOMPARE(table->item(0, 6)->text(), QStringLiteral("成功"));
    // Token counts are grouped by thousands: 1234 becomes 1,234, while 456 stays as it is.
    QCOMPARE(table->item(0, 7)->text(), QStringLiteral("入力 1,234 / 出力 456 トークン"));
    QCOMPARE(table->item(0, 8)->text(), QStringLiteral("病歴欄用_20250131_142501.txt"));
    QCOMPARE(table->item(1, 1)->text(), QStringLiteral("openai"));
    // A failure shows its kind and the HTTP status together, here "status" and 429.
    QCOMPARE(table->item(1, 6)->text(), QStringLiteral("失敗（status 429）"));
}

QTEST_MAIN(TestGeneration)
#include "test_generation.moc"
