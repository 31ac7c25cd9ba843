// "元に戻す" on the review screen after a real masking run: a click puts a removal back at its
// token after earlier edits, undo takes it away again, an edited token is refused; the keyboard
// path (Tab, arrows, Enter/Space); the accessible texts; and the send confirmation naming what
// was put back.
#include <QAccessible>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTextCursor>
#include <QTreeWidget>

#include "gui/restore_panel.h"
#include "gui_test_support.h"

using qm::test::DesktopHarness;

namespace {

const std::string kRecord = "氏名：田中 太郎\n"
                            "住所：東京都渋谷区神南1-2-3\n"
                            "８５歳　男性\n"
                            "経過良好。";

} // namespace

class TestRestorePanel : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { qm::test::set_up_gui_tests(); }
    void init();
    void cleanup() { harness.reset(); }
    void listsEveryReplacementAndMarksOverMasking();
    void clickPutsTheRemovalBackAfterEarlierEdits();
    void anEditedTokenIsRefused();
    void keyboardPath();
    void accessibleTexts();
    void sendConfirmationNamesWhatWasPutBack();

private:
    std::unique_ptr<DesktopHarness> harness;
    qm::gui::MedicalSummarizerApp& app() { return harness->app(); }
    qm::gui::RestorePanel* panel() { return app().restore_panel; }
    QString editor() { return app().masked_text_field->toPlainText(); }
    void choose(int row) { panel()->list()->setCurrentItem(panel()->list()->topLevelItem(row)); }
};

void TestRestorePanel::init() {
    harness = std::make_unique<DesktopHarness>();
    harness->configure();
    harness->start();
    app()._on_file_picker_result(
        QStringList{QString::fromStdString(harness->write_file("記録.txt", kRecord).string())});
    QTest::mouseClick(app().process_button, Qt::LeftButton);
    QVERIFY(harness->wait_for_run());
    QVERIFY(app().masked_text_field);
    QVERIFY(panel());
}

void TestRestorePanel::listsEveryReplacementAndMarksOverMasking() {
    QTreeWidget* list = panel()->list();
    QCOMPARE(list->topLevelItemCount(), 3);
    const QStringList tokens = {"[氏名]", "住所：[住所]", "[氏名]"};
    const QStringList removed = {"田中 太郎", "住所：東京都渋谷区神南1-2-3", "歳　男性"};
    for (int row = 0; row < 3; ++row) {
        QCOMPARE(list->topLevelItem(row)->text(0), tokens[row]);
        QCOMPARE(list->topLevelItem(row)->text(1), removed[row]);
    }
    QCOMPARE(list->topLevelItem(0)->text(2), QString());
    QCOMPARE(list->topLevelItem(2)->text(2), QStringLiteral("過剰な削除の可能性"));
    QCOMPARE(panel()->findChild<QLabel*>("restore_title")->text(),
             QStringLiteral("置き換えた箇所（3件）　過剰な削除の可能性 1件"));
    // Showing the list put nothing back, and selected no token that typing would replace.
    QVERIFY(!app().masked_text_field->textCursor().hasSelection());
    QVERIFY(editor().contains(QStringLiteral("８５[氏名]")));
    QVERIFY(!editor().contains(QStringLiteral("田中")));
}

void TestRestorePanel::clickPutsTheRemovalBackAfterEarlierEdits() {
    QTextCursor cursor(app().masked_text_field->document());
    cursor.setPosition(0);
    cursor.insertText(QStringLiteral("[氏名]追記。\n")); // a token of the reviewer's own, first
    const QString before = editor();
    const auto line =
        before.left(before.indexOf(QStringLiteral("８５[氏名]"))).count(QLatin1Char('\n')) + 1;
    choose(2);
    QTest::mouseClick(panel()->restore_button(), Qt::LeftButton);
    QString expected = before;
    expected.replace(QStringLiteral("８５[氏名]"), QStringLiteral("８５歳　男性"));
    QCOMPARE(editor(), expected);
    QCOMPARE(panel()->list()->topLevelItem(2)->text(2), QStringLiteral("元に戻しました"));
    QVERIFY(!panel()->restore_button()->isEnabled());
    QCOMPARE(
        panel()->status_line()->text(),
        QStringLiteral("%1行目の「[氏名]」を「歳　男性」に戻しました。この文字列は送信されます。")
            .arg(line));
    // One ordinary edit: undo takes it away, and the row can be put back again.
    app().masked_text_field->undo();
    QCOMPARE(editor(), before);
    QVERIFY(panel()->restore_button()->isEnabled());
    QCOMPARE(panel()->list()->topLevelItem(2)->text(2), QStringLiteral("過剰な削除の可能性"));
    app().masked_text_field->redo();
    QCOMPARE(editor(), expected);
    QCOMPARE(panel()->list()->topLevelItem(2)->text(2), QStringLiteral("元に戻しました"));
}

void TestRestorePanel::anEditedTokenIsRefused() {
    // The reviewer typed into the first name token: it is no longer that token.
    const int at = static_cast<int>(editor().indexOf(QStringLiteral("[氏名]")));
    QTextCursor cursor(app().masked_text_field->document());
    cursor.setPosition(at + 1);
    cursor.insertText(QStringLiteral("患者"));
    const QString before = editor();
    choose(0);
    panel()->restore(0);
    QCOMPARE(editor(), before);
    QCOMPARE(panel()->status_line()->text(),
             QStringLiteral("「[氏名]」が編集で変わったため、元の位置が分からず元に戻せません。"));
    QCOMPARE(panel()->list()->topLevelItem(0)->text(2),
             QStringLiteral("編集で変わったため戻せません"));
    // The other name token is still where it was, and goes back there.
    panel()->restore(2);
    QVERIFY(editor().contains(QStringLiteral("８５歳　男性")));
    QVERIFY(editor().contains(QStringLiteral("[患者氏名]")));
}

void TestRestorePanel::keyboardPath() {
    // From the report's text, Tab reaches the list, then its button.
    auto* summary_text = app().result_container->findChild<QWidget*>("result_card_content");
    QVERIFY(summary_text);
    summary_text->setFocus(Qt::TabFocusReason);
    QTest::keyClick(summary_text, Qt::Key_Tab);
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(panel()->list()));
    QTest::keyClick(panel()->list(), Qt::Key_Down);
    QCOMPARE(panel()->list()->currentItem(), panel()->list()->topLevelItem(1));
    QTest::keyClick(panel()->list(), Qt::Key_Space);
    QVERIFY(editor().contains(QStringLiteral("住所：東京都渋谷区神南1-2-3")));
    QTest::keyClick(panel()->list(), Qt::Key_Up);
    QTest::keyClick(panel()->list(), Qt::Key_Return);
    QVERIFY(editor().startsWith(QStringLiteral("氏名：田中 太郎")) ||
            editor().contains(QStringLiteral("\n氏名：田中 太郎")));
    QTest::keyClick(panel()->list(), Qt::Key_Down);
    QTest::keyClick(panel()->list(), Qt::Key_Down);
    QTest::keyClick(panel()->list(), Qt::Key_Tab);
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(panel()->restore_button()));
    QTest::keyClick(panel()->restore_button(), Qt::Key_Space);
    QVERIFY(editor().contains(QStringLiteral("８５歳　男性")));
    QVERIFY(!editor().contains(QStringLiteral("[氏名]")));
}

void TestRestorePanel::accessibleTexts() {
    choose(0);
    QAccessibleInterface* button = QAccessible::queryAccessibleInterface(panel()->restore_button());
    QVERIFY(button);
    QCOMPARE(button->text(QAccessible::Name), QStringLiteral("元に戻す"));
    const int line =
        static_cast<int>(
            editor().left(editor().indexOf(QStringLiteral("[氏名]"))).count(QLatin1Char('\n'))) +
        1;
    QCOMPARE(button->text(QAccessible::Description),
             QStringLiteral("%1行目の「[氏名]」に「田中 太郎」を戻します").arg(line));
    choose(2);
    QCOMPARE(button->text(QAccessible::Description),
             QStringLiteral("%1行目の「[氏名]」に「歳　男性」を戻します").arg(line + 2));
    // The row itself, as a screen reader reads its cells.
    QTreeWidgetItem* row = panel()->list()->topLevelItem(2);
    QCOMPARE(row->data(1, Qt::AccessibleTextRole).toString(),
             QStringLiteral("氏名「歳　男性」、%1行目の[氏名]").arg(line + 2));
    QCOMPARE(row->data(1, Qt::AccessibleDescriptionRole).toString(),
             QStringLiteral("過剰な削除の可能性。元に戻すと「歳　男性」が「[氏名]」の位置に入り、"
                            "送信されます。"));
    QAccessibleInterface* tree = QAccessible::queryAccessibleInterface(panel()->list());
    QVERIFY(tree);
    bool found = false;
    for (int i = 0; i < tree->childCount(); ++i) {
        QAccessibleInterface* cell = tree->child(i);
        if (cell && cell->text(QAccessible::Name) == row->data(1, Qt::AccessibleTextRole))
            found = true;
    }
    QVERIFY(found);
}

void TestRestorePanel::sendConfirmationNamesWhatWasPutBack() {
    panel()->restore(0);
    auto* preview = harness->page().findChild<QPushButton*>("preview_request_button");
    QTest::mouseClick(preview, Qt::LeftButton);
    QWidget* dialog = nullptr;
    QTRY_VERIFY((dialog = harness->page().findChild<QWidget*>("request_preview_dialog")));
    const QString message =
        dialog->findChild<QPlainTextEdit*>("request_preview_message")->toPlainText();
    QVERIFY(message.contains(QStringLiteral("氏名：田中 太郎")));
    QCOMPARE(dialog->findChild<QLabel*>("request_preview_note")->text(),
             QStringLiteral("元に戻した元の文字列 1件が、このメッセージに含まれて送信されます: "
                            "「田中 太郎」"));
    QVERIFY(harness->server().requests().empty());
}

QTEST_MAIN(TestRestorePanel)
#include "test_restore_panel.moc"
