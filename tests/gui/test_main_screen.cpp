// The application shell and the main screen, driven through the real handlers with real core
// objects: the first screen, the file selection, whole runs with and without review, failures,
// the preset choice across restarts, one run at a time, closing during a run, the result card
// and the notification, rebuilds, accessibility and keyboard order.
#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include "base/file_write.h"
#include "gui/palette.h"
#include "gui/result_card.h"
#include "gui/snack_bar.h"
#include "gui/toggle_switch.h"
#include "gui_test_support.h"

using qm::test::DesktopHarness;
using qm::test::text_colour;
namespace colour = qm::gui::colour;
namespace fs = std::filesystem;

namespace {

// Keeps order and duplicates as given; addingAndRemovingFiles() relies on that to hand in one file
// twice.
QStringList paths(const std::vector<fs::path>& files) {
    QStringList list;
    for (const auto& file : files)
        list << QString::fromStdString(file.string());
    return list;
}

// Reads the labels on screen and not selected_files, so that a test can compare what is shown with
// what is stored.
QStringList shown_file_names(qm::gui::MedicalSummarizerApp& app) {
    QStringList names;
    for (const QLabel* label : app.file_list->findChildren<QLabel*>("file_name"))
        names << label->text();
    return names;
}

// Status texts with the colour each was shown in.
struct ColouredStatus {
    // The two lists run in parallel: the colour at an index belongs to the text at the same index,
    // so they must be appended to together.
    QStringList texts;
    QStringList colours;
};

} // namespace

// Each test gets its own harness but starts it itself, because what is stored before start()
// decides the first screen. Most runs go through run_and_record(), which returns the sequence of
// status texts with their colours; the outcome is then checked on the widgets, the result files
// and the requests that reached the scripted server.
class TestMainScreen : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { qm::test::set_up_gui_tests(); }
    // Only builds the harness. A test calls configure() and start() itself, in that order, or
    // writes other settings in between.
    void init() { harness = std::make_unique<DesktopHarness>(); }
    void cleanup() { harness.reset(); }

    void firstScreen_data();
    void firstScreen();
    void addingAndRemovingFiles();
    void runWithoutConfirmation_data();
    void runWithoutConfirmation();
    void runWithConfirmation();
    void failedRun_data();
    void failedRun();
    void providerControlsShownAsEscapes();
    void presetChoiceOutlivesARestart();
    void oneRunAtATime();
    void closingDuringARun();
    void resultCard_data();
    void resultCard();
    void notificationReplacesOneStillShowing();
    void rebuildShowsRetainedSelectionAndMode();
    void controlsAreNamedAndInTabOrder();
    void windowIcon_data();
    void windowIcon();

private:
    std::unique_ptr<DesktopHarness> harness;
    qm::gui::MedicalSummarizerApp& app() { return harness->app(); }
    // Writes the sample letter into the harness's folder at each call; it needs no started
    // program.
    fs::path letter() const { return harness->write_file("紹介状.txt", qm::test::kLetter); }
    // Starts a run from the process button and records the status line until it ends.
    ColouredStatus run_and_record();
};

ColouredStatus TestMainScreen::run_and_record() {
    ColouredStatus status;
    // Samples the line instead of listening to it, so it has to run after the program has updated
    // the text for a stage. Repeats are dropped, since two signals may find the same text.
    auto record = [&] {
        // The status line may be missing while a screen is being exchanged.
        const QString text = app().status_text ? app().status_text->text() : QString();
        if (status.texts.isEmpty() || status.texts.back() != text) {
            status.texts << text;
            status.colours << text_colour(app().status_text);
        }
    };
    // Connected before the click, so that the first stage cannot be missed.
    QMetaObject::Connection stages =
        connect(&app().worker(), &qm::gui::RunWorker::stage_started, this, record);
    QMetaObject::Connection finished =
        connect(&app(), &qm::gui::MedicalSummarizerApp::run_finished, this, record);
    QTest::mouseClick(app().process_button, Qt::LeftButton);
    // Picks up the text set by the click itself, 処理中..., before the first stage replaces it.
    record();
    // QVERIFY contains a plain return, which does not compile in a function with a result, hence
    // the lambda. When the wait fails, the failure is recorded and the texts gathered so far are
    // still returned.
    [&] { QVERIFY(harness->wait_for_run()); }();
    // The lambda refers to the local `status`; left connected, the next run would write to an
    // object that is gone.
    disconnect(stages);
    disconnect(finished);
    return status;
}

void TestMainScreen::firstScreen_data() {
    QTest::addColumn<bool>("configured");
    QTest::addColumn<QString>("provider");
    QTest::addColumn<bool>("main_screen");
    QTest::newRow("no settings, no keys") << false << "" << false;
    // The test stores a key for Anthropic only, so choosing openai leaves the chosen provider
    // without one.
    QTest::newRow("provider without its key") << true << "openai" << false;
    QTest::newRow("configured") << true << "anthropic" << true;
}

void TestMainScreen::firstScreen() {
    QFETCH(bool, configured);
    QFETCH(QString, provider);
    QFETCH(bool, main_screen);
    if (configured) {
        // Writes to the settings folder the program will read, and is destroyed before start(), so
        // the program sees just what was stored.
        qm::ConfigManager store(harness->credentials, harness->root.path() / "settings");
        store.save_api_settings(std::string(qm::test::kAnthropicKey), std::nullopt,
                                provider.toStdString());
    }
    harness->start();
    QCOMPARE(harness->page().windowTitle(), QStringLiteral("Quillmere"));
    QCOMPARE(harness->page().size(), QSize(900, 700));
    if (!main_screen) {
        // The main screen's widgets do not exist yet while the initial setup is showing.
        QVERIFY(!app().process_button);
        QVERIFY(!harness->context().config().validate_config().empty());
        // The initial setup screen; its own tests are in test_settings_screen.
        QVERIFY(harness->page().findChild<QWidget*>("initial_setup"));
        return;
    }
    QVERIFY(app().process_button);
    // Without a selected file there is nothing to process.
    QVERIFY(!app().process_button->isEnabled());
    QCOMPARE(app().process_button->text(), QStringLiteral("🔍 個人情報削除を確認"));
    // At the first start the list is quite empty; the line saying that no file is selected comes
    // only after the last file has been removed, as addingAndRemovingFiles() shows.
    QVERIFY(app().file_list->findChildren<QWidget*>().isEmpty());
    QCOMPARE(app().preset_dropdown->currentText(), QStringLiteral("病歴欄用（200~300文字）"));
    // The five built-in presets take the indexes 0 to 4, so the first custom one comes at 5.
    QCOMPARE(app().preset_dropdown->count(), 5);
    // The review is on by default, so other tests click the toggle once to run without it.
    QVERIFY(app().confirmation_toggle->isChecked());
    QCOMPARE(app().status_text->text(), QString());
    QCOMPARE(text_colour(app().status_text), QString(colour::kSecondary));
}

void TestMainScreen::addingAndRemovingFiles() {
    harness->configure();
    harness->start();
    const fs::path a = harness->write_file("a.txt", "一");
    const fs::path b = harness->write_file("b.txt", "二");
    const fs::path missing = harness->root.path() / "input" / "missing.txt";

    // Of these three only one is kept: the second `a` is a duplicate and the last path does not
    // exist.
    app()._on_file_picker_result(paths({a, a, missing}));
    QCOMPARE(shown_file_names(app()), QStringList{"a.txt"});
    // `b` is added at the end and `a` is already selected, so the order stays that of first
    // selection: a, b.
    app()._on_file_picker_result(paths({b, a}));
    QCOMPARE(shown_file_names(app()), (QStringList{"a.txt", "b.txt"}));
    QCOMPARE(app().selected_files, (std::vector<fs::path>{a, b}));
    app()._on_file_picker_result(std::nullopt); // cancelled
    QCOMPARE(app().selected_files.size(), std::size_t{2});
    QVERIFY(app().process_button->isEnabled());

    auto removes = app().file_list->findChildren<QToolButton*>("remove_file_button");
    QCOMPARE(removes.size(), 2);
    QCOMPARE(removes.front()->toolTip(), QStringLiteral("削除"));
    QTest::mouseClick(removes.front(), Qt::LeftButton);
    QCOMPARE(shown_file_names(app()), QStringList{"b.txt"});
    // Looked up afresh, because the buttons in `removes` belong to the list as it was before the
    // first removal.
    QTest::mouseClick(app().file_list->findChild<QToolButton*>("remove_file_button"),
                      Qt::LeftButton);
    QCoreApplication::processEvents();
    QVERIFY(app().selected_files.empty());
    const auto* empty = app().file_list->findChild<QLabel*>("file_list_empty");
    QVERIFY(empty);
    QCOMPARE(empty->text(), QStringLiteral("（ファイルが選択されていません）"));
    QCOMPARE(text_colour(empty), QString(colour::kPlaceholder));
    QVERIFY(!app().process_button->isEnabled());
}

void TestMainScreen::runWithoutConfirmation_data() {
    QTest::addColumn<QString>("preset");
    QTest::addColumn<QString>("stage_text");
    QTest::addColumn<bool>("asks_provider");
    // Each row names the stage shown after masking and whether that stage asks the provider.
    QTest::newRow("generation") << "medical_history"
                                << "🤖 AI要約を生成中..." << true;
    QTest::newRow("format only") << "format_only"
                                 << "📝 テキストを整形中..." << false;
}

void TestMainScreen::runWithoutConfirmation() {
    QFETCH(QString, preset);
    QFETCH(QString, stage_text);
    QFETCH(bool, asks_provider);
    const std::string answer = "うつ病。2023年春頃より抑うつ気分が出現し、同年6月に初診した。";
    // Scripted for the format-only row too: a request made by mistake would be answered, and the
    // check for zero requests would then catch it.
    harness->server().add(qm::test::anthropic_message(answer));
    harness->configure();
    harness->start();
    // A text file, a PDF and a scan.
    app()._on_file_picker_result(paths({letter(), qm::test::fixture("reader/pdf/report.PDF"),
                                        qm::test::fixture("reader/image/scan.png")}));
    // Selected by key and not by label, so the test does not depend on the wording in the
    // drop-down.
    app().preset_dropdown->setCurrentIndex(app().preset_dropdown->findData(preset));
    app().confirmation_toggle->click();
    QCOMPARE(app().process_button->text(), QStringLiteral("個人情報を削除して要約作成"));

    const ColouredStatus status = run_and_record();
    // The entire sequence is compared, so a stage that is skipped, repeated or out of order fails.
    // Three input files give one result, hence 1件 at the end.
    QCOMPARE(status.texts,
             (QStringList{"処理中...", "📖 ファイルを読み込み中...", "🔒 個人情報を削除中...",
                          stage_text, "✅ 完了しました！ (1件のファイルを保存)"}));
    QCOMPARE(status.colours.back(), QString(colour::kSuccess));
    QVERIFY(app().process_button->isEnabled());

    const auto files = harness->result_files();
    QCOMPARE(files.size(), std::size_t{1});
    const auto* card = app().result_container->findChild<qm::gui::ResultCard*>("result_card");
    QVERIFY(card);
    // The file holds the card's text in the platform's line endings.
    QCOMPARE(qm::to_platform_line_endings(card->content().toStdString()),
             qm::test::read_bytes(files.front()));
    QCOMPARE(card->title().toStdString(), app().summary_result->preset_name);
    // Counted in code points, as the card does; the size of a QString would count a character
    // outside the BMP twice.
    QCOMPARE(card->findChild<QLabel*>("result_card_count")->text(),
             QStringLiteral("(%1文字)").arg(card->content().toUcs4().size()));
    if (asks_provider) {
        QCOMPARE(card->content().toStdString(), answer);
        const auto requests = harness->server().requests();
        QCOMPARE(requests.size(), std::size_t{1});
        // Family name and given name are looked for separately, so a name masked only in part
        // fails as well.
        for (const char* secret : {"山田", "太郎", "03-1234-5678", "昭和45年3月15日"})
            QVERIFY2(requests.front().body.find(secret) == std::string::npos, secret);
    } else {
        // Formatting happens without the provider: the card holds the masked letter itself,
        // recognised by a phrase from its text.
        QVERIFY(harness->server().requests().empty());
        QVERIFY(card->content().contains(QStringLiteral("抑うつ気分が出現し")));
    }
}

void TestMainScreen::runWithConfirmation() {
    // Not used by the first run, which ends at the review; it answers the generation after the
    // confirmation.
    harness->server().add(qm::test::anthropic_message("要約です。"));
    harness->configure();
    harness->start();
    app()._on_file_picker_result(paths({letter()}));
    const ColouredStatus masking = run_and_record();
    QCOMPARE(masking.texts,
             (QStringList{"処理中...", "📖 ファイルを読み込み中...", "🔒 個人情報を削除中...",
                          "✅ 個人情報の削除が完了しました（確認してください）"}));
    // The primary colour and not that of success, since the run is waiting for the user to look at
    // the result.
    QCOMPARE(masking.colours.back(), QString(colour::kPrimary));
    QVERIFY(app().process_button->isEnabled());
    // Nothing may leave for the provider before the user has confirmed.
    QVERIFY(harness->server().requests().empty());

    // The review screen: the masker's report and the masked text.
    const auto* summary =
        app().result_container->findChild<qm::gui::ResultCard*>("removal_summary_card");
    QVERIFY(summary);
    QCOMPARE(summary->title(), QStringLiteral("🔒 個人情報削除サマリー"));
    QVERIFY(!summary->content().isEmpty());
    QVERIFY(app().masked_text_field);
    const QString masked = app().masked_text_field->toPlainText();
    // The field must show exactly the text that the program holds for the generation, so that the
    // user reviews what will be sent.
    QCOMPARE(masked.toStdString(), app().cleaned_text);
    QVERIFY(!masked.contains(QStringLiteral("山田")));
    // Masking takes out the personal data and leaves the clinical content; a field that was
    // blanked altogether would fail here.
    QVERIFY(masked.contains(QStringLiteral("抑うつ気分が出現し")));
    QVERIFY(app().create_summary_button->isEnabled());

    // Confirming: the generation's progress keeps the colour of the last outcome.
    ColouredStatus generation;
    connect(&app().worker(), &qm::gui::RunWorker::stage_started, this, [&] {
        generation.texts << app().status_text->text();
        generation.colours << text_colour(app().status_text);
    });
    QTest::mouseClick(app().create_summary_button, Qt::LeftButton);
    QVERIFY(harness->wait_for_run());
    // The first stage after confirming is already the generation: the files are not read or masked
    // again.
    QCOMPARE(generation.texts.front(), QStringLiteral("🤖 AI要約を生成中..."));
    QCOMPARE(generation.colours.front(), QString(colour::kPrimary));
    QCOMPARE(app().status_text->text(), QStringLiteral("✅ 完了しました！ (1件のファイルを保存)"));
    QCOMPARE(harness->result_files().size(), std::size_t{1});
}

void TestMainScreen::failedRun_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("provider_error"); // empty: the provider is not reached
    QTest::addColumn<QString>("message_part");
    // A file with an image suffix whose reading fails, so the run ends before there is any text to
    // send.
    QTest::newRow("no file readable") << "reader/image/not_an_image.png"
                                      << ""
                                      << "OCR処理エラー";
    // With no file named, the test falls back to the sample letter, which can be read, and the
    // failure comes from the provider.
    QTest::newRow("provider error") << ""
                                    << "prompt is too long"
                                    << "Claude API エラー: ";
}

void TestMainScreen::failedRun() {
    QFETCH(QString, file);
    QFETCH(QString, provider_error);
    QFETCH(QString, message_part);
    // The error is scripted only for the row that gets as far as the provider.
    if (!provider_error.isEmpty())
        harness->server().add(
            qm::test::anthropic_error(400, "invalid_request_error", provider_error.toStdString()));
    harness->configure();
    harness->start();
    app()._on_file_picker_result(
        paths({file.isEmpty() ? letter() : qm::test::fixture(file.toStdString())}));
    app().confirmation_toggle->click();
    const ColouredStatus status = run_and_record();
    QVERIFY2(status.texts.back().startsWith(QStringLiteral("❌ エラー: ")),
             qPrintable(status.texts.back()));
    QVERIFY2(status.texts.back().contains(message_part), qPrintable(status.texts.back()));
    QCOMPARE(status.colours.back(), QString(colour::kError));
    // After a failure the button must be usable again, otherwise the user could not retry.
    QVERIFY(app().process_button->isEnabled());
    QVERIFY(harness->result_files().empty());

    // The next run's progress is shown in the colour of that failure.
    const ColouredStatus again = run_and_record();
    // Index 0 is the text set by the click, index 1 the first stage. How this second run ends is
    // not looked at, so it needs no scripted answer of its own.
    QCOMPARE(again.texts.at(1), QStringLiteral("📖 ファイルを読み込み中..."));
    QCOMPARE(again.colours.at(1), QString(colour::kError));
}

// A failure that quotes a provider's bytes (a proxy's plain-text page, say) shows its control
// characters as escapes in the status line, never raw.
void TestMainScreen::providerControlsShownAsEscapes() {
    // Built by hand because the helper for provider errors gives a structured error, and this case
    // needs a body of plain text.
    qm::test::ScriptedResponse raw;
    raw.status = 400;
    raw.headers = {{"content-type", "text/plain"}};
    // Holds three control characters: ESC before the ], BEL after the word, and ESC before the [.
    // A terminal would take them as commands.
    raw.body = "Bad Request \x1b]0;owned\x07\x1b[2J";
    harness->server().add(raw);
    harness->configure();
    harness->start();
    app()._on_file_picker_result(paths({letter()}));
    app().confirmation_toggle->click();
    const ColouredStatus status = run_and_record();
    const QString shown = status.texts.back();
    // Each control character has become four visible ones, so ESC reads as a backslash followed by
    // x1b; the text between them is unchanged.
    QVERIFY2(shown.contains(QStringLiteral("Bad Request \\x1b]0;owned\\x07\\x1b[2J")),
             qPrintable(shown));
    // A line feed is the one control character allowed, since a message may run over several
    // lines.
    for (const QChar c : shown)
        QVERIFY2(c.unicode() >= 0x20 || c == QLatin1Char('\n'), qPrintable(shown));
}

void TestMainScreen::presetChoiceOutlivesARestart() {
    harness->configure();
    {
        // Lives only in this block, so the preset is stored and the store closed before the
        // program starts and fills its drop-down.
        qm::ConfigManager store(harness->credentials, harness->root.path() / "settings");
        QVERIFY(store.save_custom_preset("1700000000", "紹介状まとめ", "説明", "要約: {text}"));
    }
    harness->start();
    // The drop-down and the stored choice use the preset's id with custom_ in front; saving and
    // deleting take the bare id.
    const QString key = QStringLiteral("custom_1700000000");
    const int index = app().preset_dropdown->findData(key);
    QCOMPARE(index, 5);
    QCOMPARE(app().preset_dropdown->itemText(index), QStringLiteral("📝 紹介状まとめ"));
    app().preset_dropdown->setCurrentIndex(index);
    // The choice is stored as soon as it changes, not at exit.
    QCOMPARE(harness->context().config_manager().get_current_preset(), key.toStdString());

    harness->stop();
    harness->start();
    QCOMPARE(app().preset_dropdown->currentData().toString(), key);

    // Once the preset is gone, the drop-down still holds its key and the run reports it.
    harness->context().config_manager().delete_custom_preset("1700000000");
    harness->stop();
    harness->start();
    // -1 means that no entry is selected. The program must not quietly fall back to another
    // preset, which would give the user a summary of a kind they did not choose.
    QCOMPARE(app().preset_dropdown->currentIndex(), -1);
    app()._on_file_picker_result(paths({letter()}));
    app().confirmation_toggle->click();
    const ColouredStatus status = run_and_record();
    QVERIFY2(status.texts.back().startsWith(QStringLiteral("❌ エラー: ")),
             qPrintable(status.texts.back()));
    // The message names the missing key, and the run stops before any request is made.
    QVERIFY(status.texts.back().contains(key));
    QVERIFY(harness->server().requests().empty());
}

void TestMainScreen::oneRunAtATime() {
    auto slow = qm::test::anthropic_message("一つ目");
    // The answer takes 1.5 seconds, which leaves time to try a second start while the run is still
    // going.
    slow.delay = std::chrono::milliseconds(1500);
    harness->server().add(slow);
    // Answers are ready for further runs, so one started by mistake would succeed and show up in
    // the counts of requests and files.
    harness->server().add(qm::test::anthropic_message("二つ目"));
    harness->server().add(qm::test::anthropic_message("三つ目"));
    harness->configure();
    harness->start();
    app()._on_file_picker_result(paths({letter()}));
    app().confirmation_toggle->click();

    // From the keyboard.
    app().process_button->setFocus();
    QTest::keyClick(app().process_button, Qt::Key_Space);
    QVERIFY(app().run_under_way());
    QVERIFY(!app().process_button->isEnabled());
    // Waits until the run is at the slow answer, so the attempts below surely fall within it.
    QTRY_VERIFY(app().status_text->text() == QStringLiteral("🤖 AI要約を生成中..."));
    // Calls the handler directly, which the disabled button does not cover: the handler has to
    // refuse by itself.
    app()._on_process();
    QTest::keyClick(app().process_button, Qt::Key_Space);
    QVERIFY(harness->wait_for_run());
    QCOMPARE(harness->server().requests().size(), std::size_t{1});
    QCOMPARE(harness->result_files().size(), std::size_t{1});

    // A generation from the review screen: neither button starts another one meanwhile.
    auto slow_again = qm::test::anthropic_message("四つ目");
    slow_again.delay = std::chrono::milliseconds(1500);
    harness->server().add(slow_again);
    // Switches the review back on, so the next run stops at the review screen.
    app().confirmation_toggle->click();
    run_and_record();
    QVERIFY(app().create_summary_button);
    QPushButton* confirm = app().create_summary_button;
    confirm->click();
    QVERIFY(app().run_under_way());
    QVERIFY(!app().process_button->isEnabled());
    // Tries both ways to start a run, the one from the main screen and the one from the review.
    app()._on_process();
    app()._on_create_summary_after_confirmation();
    QVERIFY(harness->wait_for_run());
    // Both counts cover the whole test: one from the first run and one from the confirmed
    // generation. Masking alone adds neither a request nor a file.
    QCOMPARE(harness->server().requests().size(), std::size_t{2});
    QCOMPARE(harness->result_files().size(), std::size_t{2});
}

void TestMainScreen::closingDuringARun() {
    auto never = qm::test::anthropic_message("遅すぎる答え");
    // Far longer than the test waits, so the run can only end in time by being stopped.
    never.delay = std::chrono::seconds(30);
    harness->server().add(never);
    harness->configure();
    harness->start();
    app()._on_file_picker_result(paths({letter()}));
    app().confirmation_toggle->click();
    QTest::mouseClick(app().process_button, Qt::LeftButton);
    // Closes only once the request is on its way; before that, the run would not be stuck waiting
    // for the provider.
    QTRY_VERIFY(app().status_text->text() == QStringLiteral("🤖 AI要約を生成中..."));
    harness->page().close();
    // The run stops within the two seconds the program gives it before leaving.
    QVERIFY(app().worker().wait(std::chrono::milliseconds(2000)));
    // Delivers what the stopped run may still have queued for the window, so that a result saved
    // late would be seen by the next check.
    QCoreApplication::processEvents();
    QVERIFY(harness->result_files().empty());
}

void TestMainScreen::resultCard_data() {
    QTest::addColumn<QString>("content");
    QTest::addColumn<QString>("count");
    QTest::newRow("250 Japanese characters") << QStringLiteral("診").repeated(250) << "(250文字)";
    // Three characters but five UTF-16 units: 𠮷 and 😀 take two each, 野 takes one. A count of units
    // would show 5.
    QTest::newRow("outside the BMP") << QStringLiteral("𠮷野😀") << "(3文字)";
    QTest::newRow("ASCII") << QStringLiteral("abc") << "(3文字)";
}

void TestMainScreen::resultCard() {
    QFETCH(QString, content);
    QFETCH(QString, count);
    harness->configure();
    harness->start();
    auto* card = app()._create_result_card(QStringLiteral("病歴欄用"), content, colour::kLightBlue);
    // The layout gives the card a parent in the page, which then owns it and shows it.
    app().result_container->layout()->addWidget(card);
    QCOMPARE(card->findChild<QLabel*>("result_card_count")->text(), count);
    const auto* text = card->findChild<QLabel*>("result_card_content");
    QCOMPARE(text->text(), content);
    QVERIFY(text->textInteractionFlags() & Qt::TextSelectableByMouse);
    auto* copy = card->findChild<QToolButton*>("result_card_copy");
    QCOMPARE(copy->toolTip(), QStringLiteral("コピー"));
    QTest::mouseClick(copy, Qt::LeftButton);
    // The clipboard gets the bare content, without the title or the count.
    QCOMPARE(QGuiApplication::clipboard()->text(), content);
    QVERIFY(harness->page().snack_bar());
    QCOMPARE(harness->page().snack_bar()->message(),
             QStringLiteral("病歴欄用をクリップボードにコピーしました"));
}

void TestMainScreen::notificationReplacesOneStillShowing() {
    harness->configure();
    harness->start();
    app()._show_snack_bar(QStringLiteral("一つ目"));
    app()._show_snack_bar(QStringLiteral("二つ目"));
    // A replaced bar may be waiting for deferred deletion, and findChildren() would still count
    // it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const auto bars = harness->page().findChildren<qm::gui::SnackBar*>();
    QCOMPARE(bars.size(), 1);
    QVERIFY(bars.front()->isVisible());
    QCOMPARE(bars.front()->message(), QStringLiteral("二つ目"));
}

void TestMainScreen::rebuildShowsRetainedSelectionAndMode() {
    harness->configure();
    harness->start();
    app()._on_file_picker_result(paths({letter()}));
    app().confirmation_toggle->click();
    QTest::mouseClick(harness->page().findChild<QToolButton*>("settings_button"), Qt::LeftButton);
    // Once the settings are open, the button may be deleted or only hidden; either will do.
    QVERIFY(!app().process_button || !app().process_button->isVisible());
    QTest::mouseClick(harness->page().findChild<QPushButton*>("back_button"), Qt::LeftButton);
    // Removes the remains of the earlier screens, so that the checks below see the rebuilt one
    // alone.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(shown_file_names(app()), QStringList{"紹介状.txt"});
    QVERIFY(app().process_button->isEnabled());
    QVERIFY(!app().confirmation_toggle->isChecked());
    // The label has to follow the retained mode: the toggle is off, so the text is the one without
    // a review.
    QCOMPARE(app().process_button->text(), QStringLiteral("個人情報を削除して要約作成"));
    // Selection and mode are kept over a rebuild, the status text is not.
    QCOMPARE(app().status_text->text(), QString());
}

void TestMainScreen::controlsAreNamedAndInTabOrder() {
    harness->configure();
    harness->start();
    app()._on_file_picker_result(paths({letter()}));
    // With a suspect, so that the suspects panel's rows are among the controls.
    QSignalSpy suspects(&app(), &qm::gui::MedicalSummarizerApp::suspects_updated);
    // Builds the review screen without a run, from a text with a person's name in it for the
    // suspects panel to find.
    app()._show_masked_text_with_summary(QStringLiteral("緊急連絡先：山本 美咲（妻）"),
                                         QStringLiteral("報告"));
    // The suspects arrive some time after the screen is shown; the spy is created before the call
    // so that the signal cannot be missed.
    QVERIFY(suspects.wait(20000));
    QVERIFY(harness->page().findChild<QWidget*>("suspect_delete_all"));
    QCoreApplication::processEvents();
    const QWidget& page = harness->page();
    QList<QWidget*> controls;
    for (QWidget* widget : page.findChildren<QWidget*>()) {
        // Keeps what Tab can reach on this screen; a control that takes only mouse focus is no
        // part of the keyboard order.
        if (!widget->isVisibleTo(&page) || !(widget->focusPolicy() & Qt::TabFocus))
            continue;
        if (qobject_cast<QAbstractButton*>(widget) || qobject_cast<QLineEdit*>(widget) ||
            qobject_cast<QComboBox*>(widget) || qobject_cast<QPlainTextEdit*>(widget))
            controls << widget;
    }
    // A lower bound, so the loops below cannot pass because hardly any control was found.
    QVERIFY(controls.size() >= 12);
    for (const QWidget* control : controls) {
        QVERIFY2(!control->objectName().isEmpty(), control->metaObject()->className());
        // A drop-down is checked by its description, every other kind of control by its name.
        const bool named = qobject_cast<const QComboBox*>(control)
                               ? !control->accessibleDescription().isEmpty()
                               : !control->accessibleName().isEmpty();
        QVERIFY2(named, qPrintable(control->objectName()));
    }
    // Labels with changing text keep it as their name and describe their role.
    QVERIFY(app().status_text->accessibleName().isEmpty());
    QCOMPARE(app().status_text->accessibleDescription(), QStringLiteral("status_text"));

    // Tab runs through the controls from top to bottom (left to right within a row).
    QWidget* first = page.findChild<QToolButton*>("settings_button");
    QList<QWidget*> order;
    QWidget* widget = first;
    // Follows the focus chain once round and notes the wanted controls in the order in which Tab
    // meets them.
    do {
        if (controls.contains(widget) && !order.contains(widget))
            order << widget;
        widget = widget->nextInFocusChain();
    } while (widget && widget != first);
    // Equal sizes mean that each control was reached on the way round.
    QCOMPARE(order.size(), controls.size());
    for (int i = 1; i < order.size(); ++i) {
        // Positions are mapped to the page, because controls with different parents have
        // coordinates that cannot be compared.
        const QPoint before = order[i - 1]->mapTo(&page, QPoint(0, 0));
        const QPoint after = order[i]->mapTo(&page, QPoint(0, 0));
        // Two controls share a row if their tops differ by less than either height. With heights
        // of 30 and 24, tops at 100 and 103 are one row, so x must grow; tops at 100 and 140 are
        // two rows, so y must grow.
        const bool same_row = std::abs(before.y() - after.y()) < order[i]->height() &&
                              std::abs(before.y() - after.y()) < order[i - 1]->height();
        QVERIFY2(same_row ? before.x() < after.x() : before.y() < after.y(),
                 qPrintable(QStringLiteral("%1 (%2, %3) -> %4 (%5, %6)")
                                .arg(order[i - 1]->objectName())
                                .arg(before.x())
                                .arg(before.y())
                                .arg(order[i]->objectName())
                                .arg(after.x())
                                .arg(after.y())));
    }
}

void TestMainScreen::windowIcon_data() {
    QTest::addColumn<bool>("icon_present");
    QTest::newRow("icon.ico present") << true;
    QTest::newRow("no icon.ico") << false;
}

void TestMainScreen::windowIcon() {
    QFETCH(bool, icon_present);
    harness->configure();
    // The current directory belongs to the whole process, so it is remembered here and put back
    // right after the start, before any later check can fail and leave the test.
    const QString cwd = QDir::currentPath();
    const fs::path dir = harness->root.path() / "cwd";
    fs::create_directories(dir);
    if (icon_present) {
        QImage image(16, 16, QImage::Format_ARGB32);
        image.fill(Qt::blue);
        // The format is named because save() would otherwise choose it by the suffix; the file
        // thus holds PNG data under the name icon.ico.
        QVERIFY(image.save(QString::fromStdString((dir / "icon.ico").string()), "PNG"));
    }
    // The icon is looked for in the current directory during the start, so the change must come
    // before start().
    QDir::setCurrent(QString::fromStdString(dir.string()));
    harness->start();
    QDir::setCurrent(cwd);
    // An icon without an image has no sizes, so one comparison serves both rows.
    QCOMPARE(!harness->page().windowIcon().availableSizes().isEmpty(), icon_present);
}

// Provides main() with a QApplication, which the widgets need; the .moc file below brings in the
// generated code for the class above.
QTEST_MAIN(TestMainScreen)
#include "test_main_screen.moc"
