// The review assist on the review screen: the suspects panel on a real masked letter, choosing
// a row to search it, removing every occurrence and what then reaches the provider, the empty
// panel, the editor's marks (non-BMP text before them, edits after them) and stale results.
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTextCursor>

#include "gui/palette.h"
#include "gui/suspects_panel.h"
#include "gui_test_support.h"

using qm::test::DesktopHarness;
using qm::test::text_colour;
namespace fs = std::filesystem;

namespace {

constexpr int kWaitMs = 20000;

// A row of the panel: its kind and its text.
struct Row {
    QString kind;
    QString text;
    QWidget* widget;
};

std::vector<Row> rows(qm::gui::SuspectsPanel* panel) {
    std::vector<Row> found;
    for (QWidget* row : panel->findChildren<QWidget*>("suspect_row"))
        found.push_back({row->property("suspect_kind").toString(),
                         row->property("suspect_text").toString(), row});
    return found;
}

// The text of every mark in the editor.
QStringList marked_texts(QPlainTextEdit* editor) {
    QStringList texts;
    for (const auto& selection : editor->extraSelections())
        texts << selection.cursor.selectedText();
    return texts;
}

} // namespace

class TestSuspectsPanel : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { qm::test::set_up_gui_tests(); }
    void init();
    void cleanup() { harness.reset(); }
    void sampleLetterListsWhatTheRulesMissed();
    void choosingARowSearchesIt();
    void deletingFromThePanelKeepsItFromTheProvider();
    void deleteAll_data();
    void deleteAll();
    void noSuspects();
    void marksCountCodePoints();
    void staleResultsAreDropped();

private:
    std::unique_ptr<DesktopHarness> harness;
    qm::gui::MedicalSummarizerApp& app() { return harness->app(); }
    // Opens the review screen on the shipped sample letter through a real run.
    void review_sample();
    // Waits until the panel shows the suspects of the editor's current text.
    bool wait_for_suspects(QSignalSpy& spy);
    QWidget* row_widget(const QString& kind, const QString& text);
    QWidget* row_containing(const QString& kind, const QString& part);
};

void TestSuspectsPanel::init() {
    harness = std::make_unique<DesktopHarness>();
    harness->configure();
    harness->start();
}

bool TestSuspectsPanel::wait_for_suspects(QSignalSpy& spy) {
    return spy.count() > 0 || spy.wait(kWaitMs);
}

void TestSuspectsPanel::review_sample() {
    const fs::path sample = fs::path(QM_SOURCE_DIR) / "samples" / "referral_letter.txt";
    app()._on_file_picker_result(QStringList{QString::fromStdString(sample.string())});
    QVERIFY(app().confirmation_mode);
    QSignalSpy shown(&app(), &qm::gui::MedicalSummarizerApp::suspects_updated);
    app()._on_process();
    QVERIFY(harness->wait_for_run());
    QVERIFY(app().masked_text_field);
    QVERIFY(wait_for_suspects(shown));
}

QWidget* TestSuspectsPanel::row_widget(const QString& kind, const QString& text) {
    for (const Row& row : rows(app().suspects_panel))
        if (row.kind == kind && row.text == text)
            return row.widget;
    return nullptr;
}

QWidget* TestSuspectsPanel::row_containing(const QString& kind, const QString& part) {
    for (const Row& row : rows(app().suspects_panel))
        if (row.kind == kind && row.text.contains(part))
            return row.widget;
    return nullptr;
}

void TestSuspectsPanel::sampleLetterListsWhatTheRulesMissed() {
    review_sample();
    const QString masked = app().masked_text_field->toPlainText();
    QVERIFY(masked.contains(QStringLiteral("山本 美咲")));
    QVERIFY(masked.contains(QStringLiteral("]-6789")));

    QWidget* name = row_widget("name", QStringLiteral("山本 美咲"));
    QVERIFY(name);
    QWidget* number = row_containing("number", "6789");
    QVERIFY(number);
    QVERIFY(!number->property("suspect_text").toString().contains('['));
    QCOMPARE(name->findChild<QLabel*>("suspect_count")->text(),
             QStringLiteral("%1回").arg(masked.count(QStringLiteral("山本 美咲"))));

    // The title counts the rows; each kind has one heading, in the panel's order.
    const auto all = rows(app().suspects_panel);
    QCOMPARE(app().suspects_panel->title()->text(),
             QStringLiteral("見落としの可能性（%1件）").arg(all.size()));
    QStringList headings;
    for (QLabel* heading : app().suspects_panel->findChildren<QLabel*>("suspect_kind_heading"))
        headings << heading->text();
    QVERIFY(headings.contains(QStringLiteral("人名")));
    QVERIFY(headings.contains(QStringLiteral("番号")));
    QCOMPARE(headings.removeDuplicates(), 0);

    // Every suspect is marked in the editor, in the light background.
    const QStringList marks = marked_texts(app().masked_text_field);
    QVERIFY(marks.contains(QStringLiteral("山本 美咲")));
    QVERIFY(marks.contains(number->property("suspect_text").toString()));
    const auto selections = app().masked_text_field->extraSelections();
    QCOMPARE(selections.front().format.background().color(), QColor(qm::gui::kSuspectHighlight));
    // Buttons that look alike are told apart by their accessible names.
    auto* remove = name->findChild<QPushButton*>("suspect_delete_all");
    QCOMPARE(remove->text(), QStringLiteral("すべて削除"));
    QCOMPARE(remove->accessibleName(), QStringLiteral("「山本 美咲」をすべて削除"));
}

void TestSuspectsPanel::choosingARowSearchesIt() {
    review_sample();
    QWidget* name = row_widget("name", QStringLiteral("山本 美咲"));
    QVERIFY(name);
    QTest::mouseClick(name->findChild<QPushButton*>("suspect_entry"), Qt::LeftButton);
    QCOMPARE(app().search_field->text(), QStringLiteral("山本 美咲"));
    const QString masked = app().masked_text_field->toPlainText();
    const auto first = masked.indexOf(QStringLiteral("山本 美咲"));
    QVERIFY(first >= 0);
    QVERIFY(!app().search_results.empty());
    // The sample is in the Basic Multilingual Plane: UTF-16 offsets are code points there.
    QCOMPARE(app().search_results.front(), static_cast<long long>(first));
    QVERIFY(
        app().search_result_text->text().startsWith(QStringLiteral("🔍 1/%1件目\n位置: %2文字目\n")
                                                        .arg(app().search_results.size())
                                                        .arg(first)));
    QCOMPARE(app().masked_text_field->textCursor().selectedText(), QStringLiteral("山本 美咲"));
    // The step and delete controls work on it.
    app()._on_delete_current_match();
    QCOMPARE(masked.count(QStringLiteral("山本 美咲")) - 1,
             app().masked_text_field->toPlainText().count(QStringLiteral("山本 美咲")));
}

void TestSuspectsPanel::deletingFromThePanelKeepsItFromTheProvider() {
    harness->server().add(qm::test::anthropic_message("要約です。"));
    review_sample();
    QWidget* name = row_widget("name", QStringLiteral("山本 美咲"));
    QWidget* number = row_containing("number", "6789");
    QVERIFY(name);
    QVERIFY(number);
    const QString number_text = number->property("suspect_text").toString();
    QSignalSpy updated(&app(), &qm::gui::MedicalSummarizerApp::suspects_updated);

    QTest::mouseClick(name->findChild<QPushButton*>("suspect_delete_all"), Qt::LeftButton);
    QVERIFY(!app().masked_text_field->toPlainText().contains(QStringLiteral("山本 美咲")));
    QCOMPARE(app().search_result_text->text(),
             QStringLiteral("✅「山本 美咲」はすべて削除されました"));
    QCOMPARE(text_colour(app().search_result_text), QString(qm::gui::colour::kSuccess));
    QVERIFY(app().search_results.empty());
    QTest::mouseClick(number->findChild<QPushButton*>("suspect_delete_all"), Qt::LeftButton);
    QVERIFY(!app().masked_text_field->toPlainText().contains(number_text));

    // Once the edits settle, the panel lists neither.
    QVERIFY(updated.wait(kWaitMs));
    QVERIFY(!row_widget("name", QStringLiteral("山本 美咲")));
    QVERIFY(!row_widget("number", number_text));

    QTest::mouseClick(app().create_summary_button, Qt::LeftButton);
    QVERIFY(harness->wait_for_run());
    const auto requests = harness->server().requests();
    QCOMPARE(requests.size(), std::size_t{1});
    const std::string& body = requests.front().body;
    QVERIFY(body.find("山本 美咲") == std::string::npos);
    QVERIFY(body.find(number_text.toStdString()) == std::string::npos);
    QVERIFY(body.find("6789") == std::string::npos);
    QVERIFY(body.find("セルトラリン") != std::string::npos); // the rest of the letter went
}

void TestSuspectsPanel::deleteAll_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("word"); // in the search field beforehand
    QTest::addColumn<QString>("removed");
    QTest::addColumn<QString>("expected_text");
    QTest::addColumn<QString>("expected_line");
    QTest::addColumn<QList<long long>>("expected_hits");

    QTest::newRow("the searched word") << "田中さんと田中"
                                       << "田中"
                                       << "田中"
                                       << "さんと"
                                       << "✅「田中」はすべて削除されました" << QList<long long>{};
    QTest::newRow("another word: its hits searched again")
        << "田中と鈴木と田中と鈴木"
        << "鈴木"
        << "田中"
        << "と鈴木とと鈴木"
        << "🔍 1/2件目\n位置: 1文字目\n周辺: ...と鈴木とと鈴木...\n"
           "✅「田中」はすべて削除されました"
        << QList<long long>{1, 5};
    QTest::newRow("another word that went with it")
        << "田中一郎と田中"
        << "一郎"
        << "田中一郎"
        << "と田中"
        << "✅「田中一郎」はすべて削除されました" << QList<long long>{};
    QTest::newRow("overlapping occurrences")
        << "あああ"
        << ""
        << "ああ"
        << "あ"
        << "✅「ああ」はすべて削除されました" << QList<long long>{};
    QTest::newRow("an occurrence formed by the removal")
        << "田田中中です"
        << ""
        << "田中"
        << "です"
        << "✅「田中」はすべて削除されました" << QList<long long>{};
    QTest::newRow("non-BMP text around it") << "𠮷野😀090-1234と𠮷野"
                                            << "𠮷野"
                                            << "090-1234"
                                            << "𠮷野😀と𠮷野"
                                            << "🔍 1/2件目\n位置: 0文字目\n周辺: ...𠮷野😀と𠮷野...\n"
                                               "✅「090-1234」はすべて削除されました"
                                            << QList<long long>{0, 4};
    QTest::newRow("across lines") << "山本\n美咲\n山本\n美咲"
                                  << ""
                                  << "山本\n美咲"
                                  << "\n"
                                  << "✅「山本\n美咲」はすべて削除されました" << QList<long long>{};
}

void TestSuspectsPanel::deleteAll() {
    QFETCH(QString, text);
    QFETCH(QString, word);
    QFETCH(QString, removed);
    QFETCH(QString, expected_text);
    QFETCH(QString, expected_line);
    QFETCH(QList<long long>, expected_hits);
    app()._show_masked_text_with_summary(text, "report");
    app().search_field->setText(word);
    if (!word.isEmpty())
        app()._on_search();
    app()._on_delete_all_suspect(removed);
    QCOMPARE(app().masked_text_field->toPlainText(), expected_text);
    QCOMPARE(app().search_result_text->text(), expected_line);
    QCOMPARE(QList<long long>(app().search_results.begin(), app().search_results.end()),
             expected_hits);
    // One undo step brings every occurrence back.
    app().masked_text_field->undo();
    QCOMPARE(app().masked_text_field->toPlainText(), text);
}

void TestSuspectsPanel::noSuspects() {
    QSignalSpy updated(&app(), &qm::gui::MedicalSummarizerApp::suspects_updated);
    app()._show_masked_text_with_summary(
        QStringLiteral("患者は[氏名]。既往歴に特記事項なし。\n抑うつ気分と不眠が続いている。"),
        "report");
    QVERIFY(wait_for_suspects(updated));
    QVERIFY(rows(app().suspects_panel).empty());
    auto* empty = app().suspects_panel->findChild<QLabel*>("suspects_empty");
    QVERIFY(empty);
    QCOMPARE(empty->text(), QStringLiteral("見落としの可能性は見つかりませんでした"));
    QVERIFY(app().masked_text_field->extraSelections().isEmpty());
}

void TestSuspectsPanel::marksCountCodePoints() {
    // Characters outside the Basic Multilingual Plane take two UTF-16 units each.
    QSignalSpy updated(&app(), &qm::gui::MedicalSummarizerApp::suspects_updated);
    app()._show_masked_text_with_summary(
        QStringLiteral("𠮷野家の😀メモ𩸽。緊急連絡先：山本 美咲（妻）\n"), "report");
    QVERIFY(wait_for_suspects(updated));
    QVERIFY(row_widget("name", QStringLiteral("山本 美咲")));
    QVERIFY(marked_texts(app().masked_text_field).contains(QStringLiteral("山本 美咲")));

    // The marks follow edits before the suspects are found again.
    QTextCursor cursor(app().masked_text_field->document());
    cursor.insertText(QStringLiteral("🏥追記。"));
    QVERIFY(marked_texts(app().masked_text_field).contains(QStringLiteral("山本 美咲")));
    updated.clear();
    QVERIFY(updated.wait(kWaitMs));
    QVERIFY(marked_texts(app().masked_text_field).contains(QStringLiteral("山本 美咲")));
}

void TestSuspectsPanel::staleResultsAreDropped() {
    QSignalSpy updated(&app(), &qm::gui::MedicalSummarizerApp::suspects_updated);
    app()._show_masked_text_with_summary(QStringLiteral("緊急連絡先：山本 美咲（妻）"), "report");
    // Replaced before the first detection can report: only the new text's suspects are shown.
    app().masked_text_field->setPlainText(QStringLiteral("既往歴に特記事項なし。"));
    QVERIFY(wait_for_suspects(updated));
    QCOMPARE(updated.count(), 1);
    QVERIFY(rows(app().suspects_panel).empty());
    QVERIFY(app().suspects_panel->findChild<QLabel*>("suspects_empty"));
    QVERIFY(app().masked_text_field->extraSelections().isEmpty());
}

QTEST_MAIN(TestSuspectsPanel)
#include "test_suspects_panel.moc"
