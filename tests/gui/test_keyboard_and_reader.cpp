// The window as a screen-reader and keyboard user meets it: tabs that are tabs, where the focus
// goes after a run, the tab order of a rebuilt main screen, names without icon glyphs, hints as
// descriptions, the shortcuts; and what a failed or finished run tells the user.
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QDesktopServices>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QUrl>

#include "gui/snack_bar.h"
#include "gui_test_support.h"

using qm::test::DesktopHarness;
namespace fs = std::filesystem;

namespace {

// fromStdString() reads the bytes as UTF-8, so a name such as 紹介状.txt comes through whole only
// where string() yields UTF-8.
QStringList paths(const std::vector<fs::path>& files) {
    QStringList list;
    for (const auto& file : files)
        list << QString::fromStdString(file.string());
    return list;
}

// Every text that assistive technology is given for the interface and all below it.
void collect_texts(QAccessibleInterface* node, QStringList& texts, int depth = 0) {
    // Takes null, so the recursion can pass on whatever child() returns. The depth limit ends the
    // walk in a tree that never bottoms out.
    if (!node || depth > 40)
        return;
    // Empty texts are added too: each interface gives exactly four entries, and a caller can judge
    // from the length of the list how much of the tree was reached.
    for (QAccessible::Text which :
         {QAccessible::Name, QAccessible::Description, QAccessible::Value, QAccessible::Help})
        texts << node->text(which);
    for (int i = 0; i < node->childCount(); ++i)
        collect_texts(node->child(i), texts, depth + 1);
}

// Works on whole code points, because in UTF-16 the private planes from U+F0000 appear as
// surrogates, which lie below 0xE000 and would slip through a test of single units. Ordinary emoji
// pass: 📝 is U+1F4DD, between the two ranges.
bool has_private_use(const QString& text) {
    for (const char32_t point : text.toUcs4())
        if ((point >= 0xE000 && point <= 0xF8FF) || point >= 0xF0000)
            return true;
    return false;
}

// The stops Tab visits from `first` round to it again, each as "role: name (description)".
QStringList tab_stops(QWidget* window, QWidget* first) {
    QStringList stops;
    QWidget* widget = first;
    // The focus chain also links widgets that Tab passes over, so the loop filters it the way Tab
    // does: by focus policy, visibility and enabled state. The chain is a ring, and the walk ends
    // on meeting `first` again; the cap of 100 stops is a second bound.
    do {
        if ((widget->focusPolicy() & Qt::TabFocus) && widget->isVisibleTo(window) &&
            widget->isEnabled()) {
            QAccessibleInterface* node = QAccessible::queryAccessibleInterface(widget);
            // Object name, accessible name and description, parted by bars. The caller splits at
            // the bar and reads by position, so none of the three may contain one.
            stops << QStringLiteral("%1|%2|%3")
                         .arg(widget->objectName(), node->text(QAccessible::Name),
                              node->text(QAccessible::Description));
        }
        widget = widget->nextInFocusChain();
    } while (widget && widget != first && stops.size() < 100);
    return stops;
}

} // namespace

// Each test starts with a configured program on its main screen, in an active window. The tests
// bring about a state by calling the program's handlers, act through keys, clicks or accessible
// actions, and read the result from widgets found by object name. After a screen is replaced,
// settle() has to run before find() can be believed.
class KeyboardAndReaderTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { qm::test::set_up_gui_tests(); }
    // The settings are written before start(), since the first screen is chosen then and would
    // otherwise be the initial setup. The window must be active: without that,
    // QApplication::focusWidget() is null and the focus checks mean nothing.
    void init() {
        harness = std::make_unique<DesktopHarness>();
        harness->configure();
        harness->start();
        harness->page().activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&harness->page()));
    }
    // Qt Test calls this after a failed test too, so no window or server is carried over into the
    // next one.
    void cleanup() { harness.reset(); }

    void settingsTabsArePageTabs();
    void focusAfterARunIsOnTheStatusOrTheAnswer();
    void rebuiltMainScreenTabsTopToBottomWithNamedStops();
    void noIconGlyphReachesAssistiveTechnology();
    void hintsAreDescriptions();
    void shortcuts();
    void failedGenerationSaysWhatToDo();
    void savedFileShowsItsFolder();
    void installedProgramKeepsResultsInTheDocumentsFolder();

    // Called by name through QDesktopServices, so it has to be a slot. Qt Test runs private slots
    // without parameters as tests; the parameter keeps this one from being taken for a test.
    void open_url(const QUrl& url) { opened << url; }

private:
    std::unique_ptr<DesktopHarness> harness;
    // Belongs to the test object and is not emptied by init(): a second test that opens URLs would
    // have to clear it first.
    QList<QUrl> opened;
    // Asks the harness at each call, so it stays right when a test replaces the harness.
    qm::gui::MedicalSummarizerApp& app() { return harness->app(); }
    // Returns null when no such widget exists, which the tests use to show that a screen is gone.
    // Hidden widgets are found as well, and so are those still waiting for deletion.
    QWidget* find(const char* name) { return harness->page().findChild<QWidget*>(name); }
    fs::path letter() const { return harness->write_file("紹介状.txt", qm::test::kLetter); }
    // processEvents() alone leaves deleteLater() requests pending here, hence the explicit
    // DeferredDelete pass. The first call lets pending events queue their deletions, the last one
    // handles what the deletions set off.
    void settle() {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
};

void KeyboardAndReaderTest::settingsTabsArePageTabs() {
    app()._show_settings_screen(QStringLiteral("api"));
    settle();
    // These interfaces are read again after both switches, so the tab buttons must outlive the
    // exchange of the content below them.
    QAccessibleInterface* api = QAccessible::queryAccessibleInterface(find("api_tab_button"));
    QAccessibleInterface* preset = QAccessible::queryAccessibleInterface(find("preset_tab_button"));
    QAccessibleInterface* row = QAccessible::queryAccessibleInterface(find("settings_tab_row"));
    QCOMPARE(row->role(), QAccessible::PageTabList);
    QCOMPARE(api->role(), QAccessible::PageTab);
    QCOMPARE(preset->role(), QAccessible::PageTab);
    QCOMPARE(preset->text(QAccessible::Name), QStringLiteral("📝 カスタムプリセット"));
    QVERIFY(api->state().selected && !preset->state().selected);
    // A tab tells which one is current by "selected"; were it checkable as well, a screen reader
    // would present it as a toggle.
    QVERIFY(!api->state().checkable && !preset->state().checkable);

    // The one action of a tab switches to it.
    QAccessibleActionInterface* action = preset->actionInterface();
    QVERIFY(action);
    QCOMPARE(action->actionNames(), QStringList{QAccessibleActionInterface::pressAction()});
    action->doAction(QAccessibleActionInterface::pressAction());
    settle();
    QVERIFY(find("custom_preset_content"));
    // The content of the other tab has to be deleted, not just hidden, because find() would still
    // see it.
    QVERIFY(!find("api_settings_content"));
    QVERIFY(preset->state().selected && !api->state().selected);
    api->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    settle();
    QVERIFY(find("api_settings_content"));
    QVERIFY(api->state().selected && !preset->state().selected);
}

void KeyboardAndReaderTest::focusAfterARunIsOnTheStatusOrTheAnswer() {
    // One answer is enough for two runs: the first stops at the review without asking the
    // provider, the second fetches the summary.
    harness->server().add(
        qm::test::anthropic_message("うつ病。2023年春頃より抑うつ気分が出現した。"));
    app()._on_file_picker_result(paths({letter()}));
    // Pressed from the keyboard: the button disables itself while the run is under way.
    app().process_button->setFocus();
    QTest::keyClick(app().process_button, Qt::Key_Space);
    QVERIFY(harness->wait_for_run());
    // Disabling a focused button makes Qt move the focus away, so the program has to place it on
    // purpose once the run ends.
    QCOMPARE(QApplication::focusWidget(), app().status_text.data());
    QCOMPARE(QApplication::focusWidget()->accessibleName(), QString()); // read by its text
    QVERIFY(app().create_summary_button);

    app().create_summary_button->setFocus();
    QTest::keyClick(app().create_summary_button, Qt::Key_Space);
    QVERIFY(harness->wait_for_run());
    // The review screen with the pressed button has been replaced by the result card, so the focus
    // must have been moved to the answer itself.
    QWidget* focused = QApplication::focusWidget();
    QVERIFY(focused);
    QCOMPARE(focused->objectName(), QStringLiteral("result_card_content"));
    QVERIFY(find("remove_file_button")); // the file is still selected
}

void KeyboardAndReaderTest::rebuiltMainScreenTabsTopToBottomWithNamedStops() {
    // A file is selected because the process button is disabled without one, and tab_stops() would
    // then leave it out.
    app()._on_file_picker_result(paths({letter()}));
    // Going to the settings and back builds the main screen anew. Qt links widgets into the focus
    // chain as they are created, so it is the rebuilt screen whose order needs checking.
    app()._show_settings_screen(QStringLiteral("api"));
    settle();
    QTest::mouseClick(static_cast<QPushButton*>(find("back_button")), Qt::LeftButton);
    settle();
    const QStringList stops = tab_stops(&harness->page(), find("settings_button"));
    QStringList names;
    for (const QString& stop : stops) {
        const QStringList parts = stop.split(QLatin1Char('|'));
        names << parts[0];
        // Every stop is named: by its name, or a drop-down by its description.
        QVERIFY2(!parts[1].isEmpty() || !parts[2].isEmpty(), qPrintable(stop));
    }
    // The whole list is compared, so a missing, additional or swapped stop fails alike.
    QCOMPARE(names, (QStringList{"settings_button", "remove_file_button", "pick_files_button",
                                 "confirmation_toggle", "preset_dropdown", "process_button"}));
    // A QScrollArea accepts Tab by default; left that way it would be one more stop, without a
    // control behind it.
    QVERIFY(!(harness->page().scroll_area()->focusPolicy() & Qt::TabFocus));
}

void KeyboardAndReaderTest::noIconGlyphReachesAssistiveTechnology() {
    // A failed check leaves only this lambda: the failure is recorded and the remaining screens
    // are still visited.
    auto check = [this](const char* screen) {
        settle();
        QStringList texts;
        collect_texts(QAccessible::queryAccessibleInterface(&harness->page()), texts);
        // Guards against a tree that was hardly read, where the loop below would pass for want of
        // texts. At four texts an interface, 20 would be five interfaces, so at least six are
        // needed.
        QVERIFY2(texts.size() > 20, screen);
        for (const QString& text : texts)
            QVERIFY2(!has_private_use(text),
                     qPrintable(QStringLiteral("%1: %2").arg(QString::fromLatin1(screen), text)));
    };
    app()._on_file_picker_result(paths({letter()}));
    check("main screen with a file");
    app()._show_masked_text_with_summary(QStringLiteral("本文"), QStringLiteral("報告"));
    check("review screen");
    app()._show_settings_screen(QStringLiteral("api"));
    check("API settings");
    // Stored first, so that the preset list has an entry to show and the editor an existing preset
    // to open.
    harness->context().config_manager().save_custom_preset("preset_1", "一", "説明", "{text}", 600,
                                                           "");
    app()._show_settings_screen(QStringLiteral("preset"));
    check("custom presets");
    app()._show_preset_editor(std::string("preset_1"));
    check("preset editor");
    app()._show_initial_setup();
    check("initial setup");
}

void KeyboardAndReaderTest::hintsAreDescriptions() {
    // nullopt opens the editor without a stored preset, so the fields still show their hints.
    app()._show_preset_editor(std::nullopt);
    settle();
    const struct {
        const char* field;
        QString hint;
    } cases[] = {
        {"preset_prompt_field",
         QStringLiteral("「{text}」を含めることで、文書の内容が挿入されます")},
        {"preset_description_field", QStringLiteral("例: 自立支援医療申請用（200~300文字）")},
        {"preset_max_tokens_field", QStringLiteral("例: 600（約200~300文字）、2048（約1000文字）")},
    };
    for (const auto& c : cases) {
        QAccessibleInterface* field = QAccessible::queryAccessibleInterface(find(c.field));
        QCOMPARE(field->text(QAccessible::Description), c.hint);
    }
    // Typed text replaces the visible hint; the description stays.
    QTest::keyClicks(find("preset_prompt_field"), "{text}");
    // Asked for again after typing, because a description taken from the visible hint could vanish
    // along with it.
    QCOMPARE(QAccessible::queryAccessibleInterface(find("preset_prompt_field"))
                 ->text(QAccessible::Description),
             cases[0].hint);
}

void KeyboardAndReaderTest::shortcuts() {
    QWidget* window = &harness->page();
    // Ctrl+Enter processes; on the review screen Ctrl+F goes to the search field and
    // Ctrl+Enter confirms.
    harness->server().add(qm::test::anthropic_message("要約。"));
    app()._on_file_picker_result(paths({letter()}));
    QTest::keyClick(window, Qt::Key_Return, Qt::ControlModifier);
    // The run may already have reached the review screen by now; its button then proves that the
    // shortcut started it.
    QVERIFY(app().run_under_way() || app().create_summary_button);
    QVERIFY(harness->wait_for_run());
    QVERIFY(app().search_field);
    QTest::keyClick(window, Qt::Key_F, Qt::ControlModifier);
    QCOMPARE(QApplication::focusWidget(), app().search_field.data());
    app().masked_text_field->setFocus();
    // Key_Enter is the key of the numeric pad, Key_Return above was the main one; both must work.
    // It is sent to the text field to show that the shortcut also holds while the focus is in an
    // editor.
    QTest::keyClick(app().masked_text_field, Qt::Key_Enter, Qt::ControlModifier);
    QVERIFY(harness->wait_for_run());
    QTRY_VERIFY(find("result_card"));
    // The pointer to the masked text goes back to null when the review screen makes way for the
    // result.
    QVERIFY(!app().masked_text_field);

    // Esc goes back: from the preset editor to the settings screen, from there to the main one.
    app()._show_preset_editor(std::nullopt);
    settle();
    // Sent to a line edit inside the editor, so Esc must take effect from within a field; the next
    // one goes to the window itself.
    QTest::keyClick(find("preset_name_field"), Qt::Key_Escape);
    settle();
    QVERIFY(find("custom_preset_content"));
    QTest::keyClick(window, Qt::Key_Escape);
    settle();
    QVERIFY(find("preset_dropdown"));
    QVERIFY(!find("settings_screen"));

    // Ctrl+O: the file dialog.
    QTest::keyClick(window, Qt::Key_O, Qt::ControlModifier);
    QTRY_VERIFY(app().file_picker->isVisible());
    // Closed here so that cleanup() does not take the window down with a dialog open.
    app().file_picker->reject();
}

void KeyboardAndReaderTest::failedGenerationSaysWhatToDo() {
    harness->server().add(
        qm::test::anthropic_error(401, "authentication_error", "invalid x-api-key"));
    app()._on_file_picker_result(paths({letter()}));
    // Switches the review off, so that one click takes the run all the way to the provider.
    app().confirmation_toggle->click();
    app().process_button->click();
    QVERIFY(harness->wait_for_run());
    // The same label is used for the whole test: the later failure changes its text and the later
    // success hides it.
    auto* advice = harness->page().findChild<QLabel*>("error_explanation");
    QVERIFY(advice && advice->isVisible());
    QCOMPARE(advice->text(),
             QStringLiteral("APIキーが正しくないか、使えなくなっています。右上の「設定」でAPIキー"
                            "を確認してください。"));
    QLabel* status = app().status_text;
    // The status line keeps the provider's own words, while the advice above it is the program's
    // text for this kind of error.
    QVERIFY(
        status->text().startsWith(QStringLiteral("❌ エラー: Claude API エラー: Error code: 401")));
    QVERIFY(status->text().contains(QStringLiteral("invalid x-api-key")));
    // Above the line, the whole message wrapped and selectable, both in view.
    QVERIFY(advice->mapTo(&harness->page(), QPoint()).y() <
            status->mapTo(&harness->page(), QPoint()).y());
    QVERIFY(status->wordWrap());
    QVERIFY(status->textInteractionFlags() & Qt::TextSelectableByMouse);
    // At 400 pixels of height instead of 700 the messages may lie outside the view, so the page
    // has to bring them into it.
    harness->page().resize(900, 400);
    harness->server().add(qm::test::anthropic_error(403, "permission_error", "forbidden"));
    app()._on_process(); // a second failure, on a short window
    QVERIFY(harness->wait_for_run());
    // Leaves the event loop a moment for layout and scrolling before positions are measured.
    QTest::qWait(50);
    QWidget* viewport = harness->page().scroll_area()->viewport();
    const QRect shown = viewport->rect();
    // Both rectangles are in viewport coordinates: a label scrolled out at the top gets a negative
    // y, and contains() fails unless the whole label is in view.
    const QRect line(status->mapTo(viewport, QPoint()), status->size());
    const QRect above(advice->mapTo(viewport, QPoint()), advice->size());
    QVERIFY2(shown.contains(line) && shown.contains(above),
             qPrintable(QStringLiteral("%1 %2").arg(line.y()).arg(above.y())));
    QVERIFY(advice->text().contains(QStringLiteral("「設定」でAPIキーを確認")));

    // A run that succeeds hides the advice.
    harness->server().add(qm::test::anthropic_message("要約。"));
    app()._on_process();
    QVERIFY(harness->wait_for_run());
    QVERIFY(!advice->isVisible());
}

void KeyboardAndReaderTest::savedFileShowsItsFolder() {
    harness->server().add(qm::test::anthropic_message("要約。"));
    // Kept in a variable because its folder is compared with the file dialog's at the end.
    const fs::path file = letter();
    app()._on_file_picker_result(paths({file}));
    app().confirmation_toggle->click();
    app().process_button->click();
    QVERIFY(harness->wait_for_run());
    const auto files = harness->result_files();
    QCOMPARE(files.size(), std::size_t{1});
    auto* path = harness->page().findChild<QLabel*>("saved_path_text");
    QVERIFY(path && path->isVisible());
    QCOMPARE(path->text(), QStringLiteral("保存先: ") + QString::fromStdString(files[0].string()));
    // The path line is no tab stop; the button it belongs to says it.
    QCOMPARE(find("open_folder_button")->accessibleDescription(), path->text());
    QCOMPARE(find("result_card_copy")->accessibleDescription(), QStringLiteral("病歴欄用"));
    // Catches file URLs so that no file manager opens. The handler is registered for the whole
    // process and points to this object, so it is removed right after the click.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "open_url");
    QTest::mouseClick(static_cast<QPushButton*>(find("open_folder_button")), Qt::LeftButton);
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    // The button opens the folder, not the saved file.
    QCOMPARE(opened, QList<QUrl>{QUrl::fromLocalFile(
                         QString::fromStdString(harness->output_dir().string()))});

    // The file dialog opens where the last files came from, also on a rebuilt screen.
    app()._show_settings_screen(QStringLiteral("api"));
    settle();
    QTest::mouseClick(static_cast<QPushButton*>(find("back_button")), Qt::LeftButton);
    settle();
    QTest::mouseClick(static_cast<QPushButton*>(find("pick_files_button")), Qt::LeftButton);
    QTRY_VERIFY(app().file_picker->isVisible());
    // Compared as paths and not as strings, since Qt writes separators as slashes on every
    // platform.
    QCOMPARE(fs::path(app().file_picker->directory().absolutePath().toStdString()),
             file.parent_path());
    app().file_picker->reject();
}

// An installed program writes nothing beside itself: the results go to "Quillmere" in the
// documents folder, and the first main screen of the start that made that folder says where,
// once; a later start, the folder being there, says nothing.
void KeyboardAndReaderTest::installedProgramKeepsResultsInTheDocumentsFolder() {
    // init() has already started an ordinary program, and the two settings below must be in place
    // before start(). Resetting first takes the old one down before its successor is built.
    harness.reset();
    harness = std::make_unique<DesktopHarness>();
    harness->configure();
    harness->installed = true;
    harness->documents_dir = harness->root.path() / "ドキュメント";
    const fs::path folder = harness->documents_dir / "Quillmere";
    const QString notice = QStringLiteral("結果は次のフォルダに保存します: ") +
                           QString::fromStdString(folder.string());
    harness->start();
    QVERIFY(harness->page().snack_bar());
    QCOMPARE(harness->page().snack_bar()->message(), notice);

    harness->server().add(qm::test::anthropic_message("要約。"));
    app()._on_file_picker_result(paths({letter()}));
    app().confirmation_toggle->click();
    app().process_button->click();
    QVERIFY(harness->wait_for_run());
    std::vector<fs::path> saved;
    // Lists the documents folder directly, so a result written elsewhere cannot be counted.
    for (const auto& entry : fs::directory_iterator(folder))
        saved.push_back(entry.path());
    QCOMPARE(saved.size(), std::size_t{1});
    // The answer has no line break, so the bytes are the same whatever line endings the platform
    // uses.
    QCOMPARE(qm::test::read_bytes(saved[0]), std::string("要約。"));
    QCOMPARE(harness->page().findChild<QLabel*>("saved_path_text")->text(),
             QStringLiteral("保存先: ") + QString::fromStdString(saved[0].string()));
    QVERIFY(!fs::exists(harness->output_dir()));

    // A rebuilt main screen does not say it again, nor does the next start.
    app()._show_settings_screen(QStringLiteral("api"));
    settle();
    QTest::mouseClick(static_cast<QPushButton*>(find("back_button")), Qt::LeftButton);
    settle();
    // Another message may be showing, or no bar at all; only the notice itself must not come back.
    QVERIFY(!harness->page().snack_bar() || harness->page().snack_bar()->message() != notice);
    // The harness is kept, and with it the folder made by the first start, so this start finds it
    // in place.
    harness->stop();
    harness->start();
    QVERIFY(!harness->page().snack_bar() || harness->page().snack_bar()->message() != notice);
    QCOMPARE(harness->context().config().output_dir(), folder);
}

// Provides main() with a QApplication. The .moc file is included below because a Q_OBJECT class
// defined in a .cpp file needs its generated code in the same unit.
QTEST_MAIN(KeyboardAndReaderTest)
#include "test_keyboard_and_reader.moc"
