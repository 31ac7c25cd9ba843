// The review screen driven through its handlers: search, step, delete (code points, overlapping
// and non-BMP hits, stale positions) and confirming, which sends the edited text.
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTextCursor>

#include "gui/palette.h"
#include "gui_test_support.h"

using qm::test::DesktopHarness;
using qm::test::text_colour;

class TestReviewScreen : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { qm::test::set_up_gui_tests(); }
    void init();
    void cleanup() { harness.reset(); }
    void handlers_data();
    void handlers();
    void keepsNoBreakSpacesAndLineBreaks();
    void confirmingSendsTheEditedText();
    void largeTextStaysSearchable();
    void inputMethodTextReachesTheFields();

private:
    std::unique_ptr<DesktopHarness> harness;
    qm::gui::MedicalSummarizerApp& app() { return harness->app(); }
    void act(const QString& step);
};

void TestReviewScreen::init() {
    harness = std::make_unique<DesktopHarness>();
    harness->configure();
    harness->start();
}

// One step of a script: a handler, or what a user does in the fields.
void TestReviewScreen::act(const QString& step) {
    if (step == "search")
        app()._on_search();
    else if (step == "prev")
        app()._on_prev_search();
    else if (step == "next")
        app()._on_next_search();
    else if (step == "delete")
        app()._on_delete_current_match();
    else if (step.startsWith("word:"))
        app().search_field->setText(step.mid(5));
    else if (step.startsWith("type:")) {
        // Typed at the start of the editor.
        QTextCursor cursor(app().masked_text_field->document());
        cursor.setPosition(0);
        cursor.insertText(step.mid(5));
    } else
        QFAIL(qPrintable("unknown step " + step));
}

void TestReviewScreen::handlers_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("script");
    QTest::addColumn<QString>("expected_text");
    QTest::addColumn<QString>("expected_line");
    QTest::addColumn<QString>("expected_colour");
    using qm::gui::colour::kError;
    using qm::gui::colour::kPrimary;
    using qm::gui::colour::kSecondary;
    using qm::gui::colour::kSuccess;
    const QString both = "田中さんと田中";

    QTest::newRow("first hit") << both << QStringList{"word:田中", "search"} << both
                               << "🔍 1/2件目\n位置: 0文字目\n周辺: ...田中さんと田中..."
                               << kPrimary;
    QTest::newRow("back from the first wraps")
        << both << QStringList{"word:田中", "search", "prev"} << both
        << "🔍 2/2件目\n位置: 5文字目\n周辺: ...田中さんと田中..." << kPrimary;
    QTest::newRow("forward from the last wraps")
        << both << QStringList{"word:田中", "search", "next", "next"} << both
        << "🔍 1/2件目\n位置: 0文字目\n周辺: ...田中さんと田中..." << kPrimary;
    QTest::newRow("delete the first")
        << both << QStringList{"word:田中", "search", "delete"} << "さんと田中"
        << "🔍 1/1件目\n位置: 3文字目\n周辺: ...さんと田中...\n✅ 削除しました" << kPrimary;
    QTest::newRow("delete the last shows the one before")
        << "田中a田中b田中" << QStringList{"word:田中", "search", "prev", "delete"} << "田中a田中b"
        << "🔍 2/2件目\n位置: 3文字目\n周辺: ...田中a田中b...\n✅ 削除しました" << kPrimary;
    QTest::newRow("delete the only hit")
        << "田中さん" << QStringList{"word:田中", "search", "delete"} << "さん"
        << "✅「田中」はすべて削除されました" << kSuccess;
    QTest::newRow("empty word keeps the hits")
        << both << QStringList{"word:田中", "search", "word:", "search"} << both
        << "検索ワードを入力してください" << kError;
    QTest::newRow("not found") << "ABC" << QStringList{"word:abc", "search"} << "ABC"
                               << "「abc」は見つかりませんでした" << kSecondary;
    QTest::newRow("full width not found")
        << "ＡＢＣ" << QStringList{"word:ABC", "search"} << "ＡＢＣ"
        << "「ABC」は見つかりませんでした" << kSecondary;
    QTest::newRow("delete without hits")
        << both << QStringList{"word:田中", "delete"} << both << "検索結果がありません" << kError;
    QTest::newRow("step without hits changes nothing")
        << both << QStringList{"word:田中", "next", "prev"} << both << "" << kSecondary;
    QTest::newRow("overlapping: one deletion removes both")
        << "あああ" << QStringList{"word:ああ", "search", "delete"} << "あ"
        << "✅「ああ」はすべて削除されました" << kSuccess;
    QTest::newRow("overlapping: the remaining occurrence is shown")
        << "ああああ" << QStringList{"word:ああ", "search", "delete"} << "ああ"
        << "🔍 1/1件目\n位置: 0文字目\n周辺: ...ああ...\n✅ 削除しました" << kPrimary;
    QTest::newRow("non-BMP positions")
        << "𠮷野😀さんと𠮷野" << QStringList{"word:𠮷野", "search", "next"} << "𠮷野😀さんと𠮷野"
        << "🔍 2/2件目\n位置: 6文字目\n周辺: ...𠮷野😀さんと𠮷野..." << kPrimary;
    QTest::newRow("non-BMP deletion")
        << "𠮷野😀さんと𠮷野" << QStringList{"word:𠮷野", "search", "next", "delete"}
        << "𠮷野😀さんと"
        << "🔍 1/1件目\n位置: 0文字目\n周辺: ...𠮷野😀さんと...\n✅ 削除しました" << kPrimary;
    // Stale positions: nothing is removed that was not shown; the hits are searched again and
    // the current one is shown, the next press deletes it.
    QTest::newRow("edited text: shown again, not deleted")
        << both << QStringList{"word:田中", "search", "type:XY", "delete"} << "XY田中さんと田中"
        << "🔍 1/2件目\n位置: 2文字目\n周辺: ...XY田中さんと田中..." << kPrimary;
    QTest::newRow("edited text: deleted by the next press")
        << both << QStringList{"word:田中", "search", "type:XY", "delete", "delete"}
        << "XYさんと田中"
        << "🔍 1/1件目\n位置: 5文字目\n周辺: ...XYさんと田中...\n✅ 削除しました" << kPrimary;
    QTest::newRow("changed word no longer occurs")
        << both << QStringList{"word:田中", "search", "word:鈴木", "delete"} << both
        << "検索結果がありません" << kError;
    QTest::newRow("changed word when stepping")
        << both << QStringList{"word:田中", "search", "word:鈴木", "next"} << both
        << "「鈴木」は見つかりませんでした" << kSecondary;
    QTest::newRow("changed word: shown, then deleted")
        << "田中" << QStringList{"word:田中", "search", "word:中", "delete", "delete"} << "田"
        << "✅「中」はすべて削除されました" << kSuccess;
}

void TestReviewScreen::handlers() {
    QFETCH(QString, text);
    QFETCH(QStringList, script);
    QFETCH(QString, expected_text);
    QFETCH(QString, expected_line);
    QFETCH(QString, expected_colour);
    app()._show_masked_text_with_summary(text, "report");
    QVERIFY(app().masked_text_field);
    for (const QString& step : script)
        act(step);
    QCOMPARE(app().masked_text_field->toPlainText(), expected_text);
    QCOMPARE(app().search_result_text->text(), expected_line);
    QCOMPARE(text_colour(app().search_result_text), expected_colour);
}

void TestReviewScreen::keepsNoBreakSpacesAndLineBreaks() {
    harness->server().add(qm::test::anthropic_message("要約です。"));
    const QString text = QStringLiteral("一行目\n田中\u00a0太郎\n\n三行目");
    app()._show_masked_text_with_summary(text, "report");
    app().search_field->setText(QStringLiteral("\u00a0太郎"));
    app()._on_search();
    app()._on_delete_current_match();
    app()._on_create_summary_after_confirmation();
    QVERIFY(harness->wait_for_run());
    QCOMPARE(QString::fromStdString(app().cleaned_text), QStringLiteral("一行目\n田中\n\n三行目"));
}

void TestReviewScreen::confirmingSendsTheEditedText() {
    harness->server().add(qm::test::anthropic_message("要約です。"));
    app()._show_masked_text_with_summary(QStringLiteral("患者は[氏名]。田中医師より紹介。"),
                                         "report");
    app().search_field->setText(QStringLiteral("田中"));
    app()._on_search();
    app()._on_delete_current_match();
    QTextCursor cursor(app().masked_text_field->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(QStringLiteral("追記。"));
    QTest::mouseClick(app().create_summary_button, Qt::LeftButton);
    QVERIFY(harness->wait_for_run());
    const auto requests = harness->server().requests();
    QCOMPARE(requests.size(), std::size_t{1});
    const std::string prompt = requests.front().body;
    QVERIFY(prompt.find("患者は[氏名]。医師より紹介。追記。") != std::string::npos);
    QVERIFY(prompt.find("田中") == std::string::npos);
    QVERIFY(!app().masked_text_field); // the review screen has left
    QCOMPARE(app().status_text->text(), QStringLiteral("✅ 完了しました！ (1件のファイルを保存)"));
}

void TestReviewScreen::largeTextStaysSearchable() {
    // About 5 MB of UTF-8: a line of 99 Japanese characters, many times over.
    const QString line = QStringLiteral("既往歴に特記事項なし。").repeated(9) + "\n";
    QString text = line.repeated(17000);
    text.insert(text.size() / 2, QStringLiteral("𠮷田"));
    QVERIFY(text.toUtf8().size() > 5'000'000);
    app()._show_masked_text_with_summary(text, "report");
    app().search_field->setText(QStringLiteral("𠮷田"));
    app()._on_search();
    QCOMPARE(app().search_results.size(), std::size_t{1});
    app()._on_delete_current_match();
    QCOMPARE(app().search_result_text->text(), QStringLiteral("✅「𠮷田」はすべて削除されました"));
    QCOMPARE(app().masked_text_field->document()->characterCount() - 1, line.size() * 17000);
}

void TestReviewScreen::inputMethodTextReachesTheFields() {
    app()._show_masked_text_with_summary(QStringLiteral("本文"), "report");
    QWidget* fields[] = {app().search_field, app().masked_text_field};
    for (QWidget* field : fields) {
        QVERIFY(field->testAttribute(Qt::WA_InputMethodEnabled));
        field->setFocus();
        // What an input method sends: the reading being composed, then the converted text.
        QInputMethodEvent composing(QStringLiteral("たなか"), {});
        QCoreApplication::sendEvent(field, &composing);
        QInputMethodEvent commit;
        commit.setCommitString(QStringLiteral("田中"));
        QCoreApplication::sendEvent(field, &commit);
    }
    QCOMPARE(app().search_field->text(), QStringLiteral("田中"));
    QVERIFY(app().masked_text_field->toPlainText().contains(QStringLiteral("田中")));
    QVERIFY(!app().masked_text_field->toPlainText().contains(QStringLiteral("たなか")));
}

QTEST_MAIN(TestReviewScreen)
#include "test_review_screen.moc"
