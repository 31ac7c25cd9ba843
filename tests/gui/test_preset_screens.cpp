// The custom preset tab and the preset editor on the offscreen platform: the list, creating,
// editing and deleting records in the settings store, the registry reloads, and what the main
// screen shows afterwards.
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "settings_fixture.h"

using namespace qm;
using qm::test::type_into;
using qm::test::Window;

namespace {

constexpr const char* kSettings = R"({"ai_provider": "anthropic", "current_preset": "summary"})";

std::shared_ptr<InMemoryCredentialStore> keys() {
    auto store = std::make_shared<InMemoryCredentialStore>();
    store->entries[ConfigManager::kAnthropicKeyEntry] = "sk-ant-FAKE";
    return store;
}

std::string with_presets(const std::string& presets) {
    return R"({"ai_provider": "anthropic", "current_preset": "summary", "custom_presets": )" +
           presets + "}";
}

void open_preset_tab(Window& w) {
    w.app->_show_settings_screen(QStringLiteral("preset"));
    w.settle();
    QVERIFY(w.find("custom_preset_content"));
}

QList<QFrame*> cards(Window& w) {
    return w.page->findChildren<QFrame*>("preset_card");
}

void open_new_editor(Window& w) {
    QTest::mouseClick(w.find<QPushButton>("new_preset_button"), Qt::LeftButton);
    w.settle();
    QVERIFY(w.find("preset_editor"));
}

void fill_editor(Window& w, const QString& name, const QString& description, const QString& target,
                 const QString& limit, const QString& prompt) {
    type_into(w.find<QLineEdit>("preset_name_field"), name);
    type_into(w.find<QLineEdit>("preset_description_field"), description);
    type_into(w.find<QLineEdit>("preset_target_field"), target);
    type_into(w.find<QLineEdit>("preset_max_tokens_field"), limit);
    w.find<QPlainTextEdit>("preset_prompt_field")->setPlainText(prompt);
}

void save_editor(Window& w) {
    QTest::mouseClick(w.find<QPushButton>("preset_save_button"), Qt::LeftButton);
    w.settle();
}

} // namespace

class PresetScreensTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { qm::test::clear_provider_environment(); }

    void empty_tab_shows_the_placeholder();
    void cards_show_stored_records();
    void new_preset_is_stored_as_typed_data();
    void new_preset_is_stored_as_typed();
    void refused_save_leaves_the_editor_data();
    void refused_save_leaves_the_editor();
    void presets_saved_in_the_same_second_both_stay();
    void clock_set_back_never_replaces_a_preset();
    void edit_keeps_key_position_and_current_preset();
    void editing_a_vanished_record_stores_it_again();
    void failed_save_keeps_the_editor();
    void cancel_stores_nothing();
    void delete_removes_the_card_and_the_registry_entry();
    void delete_of_a_vanished_record_fails();
    void deleted_current_preset_fails_at_the_next_run();
    void editor_fields_take_japanese_input_and_keep_tab_order();
};

void PresetScreensTest::empty_tab_shows_the_placeholder() {
    Window w(keys(), kSettings);
    open_preset_tab(w);
    auto* create = w.find<QPushButton>("new_preset_button");
    QCOMPARE(create->text(), QStringLiteral("新規プリセット作成"));
    QCOMPARE(create->property("qm_icon").toString(), QStringLiteral("add"));
    QCOMPARE(w.find<QLabel>("preset_list_heading")->text(),
             QStringLiteral("カスタムプリセット一覧"));
    QCOMPARE(w.find<QLabel>("preset_list_empty")->text(),
             QStringLiteral("カスタムプリセットがありません"));
    QCOMPARE(w.find("preset_list")->findChildren<QWidget*>().size(), 1);
    QVERIFY(cards(w).isEmpty());
}

void PresetScreensTest::cards_show_stored_records() {
    Window w(keys(), with_presets(R"({"preset_1": {"name": "意見書", "description": "介護用"},
                                      "preset_2": {"prompt": "{text}"}})"));
    open_preset_tab(w);
    const auto list = cards(w);
    QCOMPARE(list.size(), 2);
    QCOMPARE(list[0]->property("qm_record_key").toString(), QStringLiteral("preset_1"));
    QCOMPARE(list[0]->findChild<QLabel*>("preset_card_name")->text(), QStringLiteral("意見書"));
    QCOMPARE(list[0]->findChild<QLabel*>("preset_card_description")->text(),
             QStringLiteral("介護用"));
    // Without "name" and "description".
    QCOMPARE(list[1]->findChild<QLabel*>("preset_card_name")->text(), QStringLiteral("無題"));
    QCOMPARE(list[1]->findChild<QLabel*>("preset_card_description")->text(), QString());
    auto* edit = list[1]->findChild<QToolButton*>("edit_preset_button");
    auto* remove = list[1]->findChild<QToolButton*>("delete_preset_button");
    QCOMPARE(edit->accessibleName(), QStringLiteral("編集"));
    QCOMPARE(remove->accessibleName(), QStringLiteral("削除"));
    QCOMPARE(remove->property("qm_icon").toString(), QStringLiteral("delete"));
}

void PresetScreensTest::new_preset_is_stored_as_typed_data() {
    QTest::addColumn<QString>("limit");
    QTest::addColumn<qlonglong>("stored");
    QTest::newRow("empty") << "" << 600LL;
    QTest::newRow("full-width digits") << QStringLiteral("２０４８") << 2048LL;
    QTest::newRow("blanks and sign") << QStringLiteral("　+1000 ") << 1000LL;
    QTest::newRow("negative") << "-5" << -5LL;
}

void PresetScreensTest::new_preset_is_stored_as_typed() {
    QFETCH(QString, limit);
    QFETCH(qlonglong, stored);
    Window w(keys(), kSettings);
    open_preset_tab(w);
    open_new_editor(w);
    QCOMPARE(w.find<QLabel>("editor_title")->text(), QStringLiteral("新規プリセット作成"));
    QCOMPARE(w.find<QLineEdit>("preset_max_tokens_field")->text(), QStringLiteral("600"));
    fill_editor(w, QStringLiteral("　 紹介状要約 "), QString(), QStringLiteral(" 約400字 \n"),
                limit, QStringLiteral("\n  次の文書を要約:\n{text}\n  "));
    save_editor(w);

    QCOMPARE(w.snack(), QStringLiteral("プリセットを保存しました"));
    QVERIFY(w.find("custom_preset_content"));
    QVERIFY(w.find<QPushButton>("preset_tab_button")->isChecked());
    const std::string key = "preset_" + std::to_string(w.clock->seconds);
    const Document records = w.store().get_custom_presets();
    QCOMPARE(records.size(), std::size_t(1));
    const Document& record = records.at(key);
    QCOMPARE(record.at("name").get<std::string>(), std::string("紹介状要約"));
    QCOMPARE(record.at("description").get<std::string>(), std::string());
    QCOMPARE(record.at("target_chars").get<std::string>(), std::string(" 約400字 \n"));
    QCOMPARE(record.at("prompt").get<std::string>(),
             std::string("\n  次の文書を要約:\n{text}\n  "));
    QCOMPARE(record.at("max_tokens").get<long long>(), stored);

    // The registry was reloaded: an empty description stays empty there.
    const PresetConfig preset = w.context->presets().get_preset("custom_" + key);
    QCOMPARE(preset.name, std::string("紹介状要約"));
    QCOMPARE(preset.description, std::string());
    QCOMPARE(preset.max_tokens, stored);
    // The main screen, built again, lists it.
    QTest::mouseClick(w.find<QPushButton>("back_button"), Qt::LeftButton);
    w.settle();
    auto* presets = w.app->preset_dropdown.data();
    QCOMPARE(presets->itemText(presets->count() - 1), QStringLiteral("📝 紹介状要約"));
    QCOMPARE(presets->itemData(presets->count() - 1).toString(),
             QString::fromStdString("custom_" + key));
}

void PresetScreensTest::refused_save_leaves_the_editor_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("limit");
    QTest::addColumn<QString>("message");
    // The name comes first: with both wrong only its message shows.
    QTest::newRow("empty name, bad limit") << ""
                                           << "1.5"
                                           << "プリセット名を入力してください";
    QTest::newRow("blank name") << QStringLiteral(" 　") << "600"
                                << "プリセット名を入力してください";
    QTest::newRow("decimal number") << "要約"
                                    << "600.0"
                                    << "最大トークン数は数値で入力してください";
    QTest::newRow("letters") << "要約"
                             << "abc"
                             << "最大トークン数は数値で入力してください";
    QTest::newRow("blanks only") << "要約"
                                 << "   "
                                 << "最大トークン数は数値で入力してください";
    QTest::newRow("kanji numeral")
        << "要約" << QStringLiteral("六百") << "最大トークン数は数値で入力してください";
}

void PresetScreensTest::refused_save_leaves_the_editor() {
    QFETCH(QString, name);
    QFETCH(QString, limit);
    QFETCH(QString, message);
    Window w(keys(), kSettings);
    const std::string before = w.file_bytes();
    open_preset_tab(w);
    open_new_editor(w);
    fill_editor(w, name, QStringLiteral("説明"), QStringLiteral("200字"), limit,
                QStringLiteral("{text}"));
    save_editor(w);
    QCOMPARE(w.snack(), message);
    QVERIFY(w.find("preset_editor"));
    QCOMPARE(w.find<QLineEdit>("preset_name_field")->text(), name);
    QCOMPARE(w.find<QLineEdit>("preset_max_tokens_field")->text(), limit);
    QCOMPARE(w.find<QLineEdit>("preset_description_field")->text(), QStringLiteral("説明"));
    QCOMPARE(w.file_bytes(), before);
}

void PresetScreensTest::presets_saved_in_the_same_second_both_stay() {
    Window w(keys(), kSettings);
    for (const QString& name :
         {QStringLiteral("一つ目"), QStringLiteral("二つ目"), QStringLiteral("三つ目")}) {
        open_preset_tab(w);
        open_new_editor(w);
        fill_editor(w, name, QString(), QString(), QString(), QStringLiteral("{text}"));
        save_editor(w);
        QCOMPARE(w.snack(), QStringLiteral("プリセットを保存しました"));
    }
    const std::string base = "preset_" + std::to_string(w.clock->seconds);
    const Document records = w.store().get_custom_presets();
    QCOMPARE(records.size(), std::size_t(3));
    QCOMPARE(records.at(base).at("name").get<std::string>(), std::string("一つ目"));
    QCOMPARE(records.at(base + "_2").at("name").get<std::string>(), std::string("二つ目"));
    QCOMPARE(records.at(base + "_3").at("name").get<std::string>(), std::string("三つ目"));
    QCOMPARE(cards(w).size(), 3);
}

void PresetScreensTest::clock_set_back_never_replaces_a_preset() {
    Window w(keys(), with_presets(R"({"preset_1700000000": {"name": "以前の"}})"));
    w.clock->seconds = 1700000000;
    open_preset_tab(w);
    open_new_editor(w);
    fill_editor(w, QStringLiteral("新しい"), QString(), QString(), QString(), QString());
    save_editor(w);
    const Document records = w.store().get_custom_presets();
    QCOMPARE(records.at("preset_1700000000").at("name").get<std::string>(), std::string("以前の"));
    QCOMPARE(records.at("preset_1700000000_2").at("name").get<std::string>(),
             std::string("新しい"));
}

void PresetScreensTest::edit_keeps_key_position_and_current_preset() {
    Window w(keys(), R"({"ai_provider": "anthropic", "current_preset": "custom_preset_2",
                         "custom_presets": {
                           "preset_1": {"name": "A", "description": "", "prompt": "{text}",
                                        "max_tokens": 100, "target_chars": ""},
                           "preset_2": {"name": "B", "description": "b", "prompt": "B:{text}",
                                        "max_tokens": 2048, "target_chars": "約1000字"},
                           "preset_3": {"name": "C"}}})");
    open_preset_tab(w);
    QTest::mouseClick(cards(w)[1]->findChild<QToolButton*>("edit_preset_button"), Qt::LeftButton);
    w.settle();
    QCOMPARE(w.find<QLabel>("editor_title")->text(), QStringLiteral("プリセットを編集"));
    QCOMPARE(w.find<QLineEdit>("preset_name_field")->text(), QStringLiteral("B"));
    QCOMPARE(w.find<QLineEdit>("preset_description_field")->text(), QStringLiteral("b"));
    QCOMPARE(w.find<QLineEdit>("preset_target_field")->text(), QStringLiteral("約1000字"));
    QCOMPARE(w.find<QLineEdit>("preset_max_tokens_field")->text(), QStringLiteral("2048"));
    QCOMPARE(w.find<QPlainTextEdit>("preset_prompt_field")->toPlainText(),
             QStringLiteral("B:{text}"));
    type_into(w.find<QLineEdit>("preset_name_field"), QStringLiteral("B2"));
    save_editor(w);

    const Document records = w.store().get_custom_presets();
    std::vector<std::string> order;
    for (const auto& [key, record] : records.items())
        order.push_back(key);
    QCOMPARE(order, (std::vector<std::string>{"preset_1", "preset_2", "preset_3"}));
    QCOMPARE(records.at("preset_2").at("name").get<std::string>(), std::string("B2"));
    QCOMPARE(cards(w)[1]->findChild<QLabel*>("preset_card_name")->text(), QStringLiteral("B2"));
    QTest::mouseClick(w.find<QPushButton>("back_button"), Qt::LeftButton);
    w.settle();
    QCOMPARE(w.app->preset_dropdown->currentData().toString(), QStringLiteral("custom_preset_2"));
    QCOMPARE(w.app->preset_dropdown->currentText(), QStringLiteral("📝 B2"));
}

void PresetScreensTest::editing_a_vanished_record_stores_it_again() {
    Window w(keys(), with_presets(R"({"preset_9": {"name": "消える"}})"));
    open_preset_tab(w);
    auto* edit = cards(w)[0]->findChild<QToolButton*>("edit_preset_button");
    QVERIFY(w.store().delete_custom_preset("preset_9"));
    QTest::mouseClick(edit, Qt::LeftButton);
    w.settle();
    QCOMPARE(w.find<QLabel>("editor_title")->text(), QStringLiteral("プリセットを編集"));
    QCOMPARE(w.find<QLineEdit>("preset_name_field")->text(), QString());
    QCOMPARE(w.find<QLineEdit>("preset_max_tokens_field")->text(), QStringLiteral("600"));
    type_into(w.find<QLineEdit>("preset_name_field"), QStringLiteral("戻った"));
    save_editor(w);
    const Document records = w.store().get_custom_presets();
    QCOMPARE(records.size(), std::size_t(1));
    QCOMPARE(records.at("preset_9").at("name").get<std::string>(), std::string("戻った"));
}

// Writing fails (here: a first settings file whose credential entries cannot be cleared).
void PresetScreensTest::failed_save_keeps_the_editor() {
    auto store = keys();
    store->fail_writes = true;
    Window w(store);
    w.app->_show_preset_editor(std::nullopt);
    w.settle();
    fill_editor(w, QStringLiteral("名前"), QStringLiteral("説明"), QString(), QStringLiteral("700"),
                QStringLiteral("{text}"));
    save_editor(w);
    QCOMPARE(w.snack(), QStringLiteral("保存に失敗しました"));
    QVERIFY(w.find("preset_editor"));
    QCOMPARE(w.find<QLineEdit>("preset_name_field")->text(), QStringLiteral("名前"));
    QCOMPARE(w.find<QLineEdit>("preset_max_tokens_field")->text(), QStringLiteral("700"));
    QVERIFY(w.store().get_custom_presets().empty());
    QVERIFY(!w.context->presets().get_all_presets().contains("custom_preset_" +
                                                             std::to_string(w.clock->seconds)));
}

void PresetScreensTest::cancel_stores_nothing() {
    Window w(keys(), kSettings);
    const std::string before = w.file_bytes();
    open_preset_tab(w);
    open_new_editor(w);
    fill_editor(w, QStringLiteral("保存しない"), QString(), QString(), QString(), QString());
    QTest::mouseClick(w.find<QPushButton>("preset_cancel_button"), Qt::LeftButton);
    w.settle();
    QVERIFY(w.find("custom_preset_content"));
    QVERIFY(w.find<QPushButton>("preset_tab_button")->isChecked());
    QCOMPARE(w.snack(), QString());
    QCOMPARE(w.file_bytes(), before);
}

void PresetScreensTest::delete_removes_the_card_and_the_registry_entry() {
    Window w(keys(),
             with_presets(R"({"preset_1": {"name": "残す"}, "preset_2": {"name": "消す"}})"));
    QVERIFY(w.context->presets().get_all_presets().contains("custom_preset_2"));
    open_preset_tab(w);
    QTest::mouseClick(cards(w)[1]->findChild<QToolButton*>("delete_preset_button"), Qt::LeftButton);
    w.settle();
    QCOMPARE(w.snack(), QStringLiteral("プリセットを削除しました"));
    QVERIFY(w.find("custom_preset_content"));
    QCOMPARE(cards(w).size(), 1);
    QCOMPARE(cards(w)[0]->findChild<QLabel*>("preset_card_name")->text(), QStringLiteral("残す"));
    QVERIFY(!w.store().get_custom_presets().contains("preset_2"));
    QVERIFY(!w.context->presets().get_all_presets().contains("custom_preset_2"));
    QVERIFY(w.context->presets().get_all_presets().contains("custom_preset_1"));
    // The last one: the list shows its placeholder.
    QTest::mouseClick(cards(w)[0]->findChild<QToolButton*>("delete_preset_button"), Qt::LeftButton);
    w.settle();
    QVERIFY(cards(w).isEmpty());
    QVERIFY(w.find("preset_list_empty"));
}

void PresetScreensTest::delete_of_a_vanished_record_fails() {
    Window w(keys(), with_presets(R"({"preset_1": {"name": "一"}})"));
    open_preset_tab(w);
    QVERIFY(w.store().delete_custom_preset("preset_1"));
    QTest::mouseClick(cards(w)[0]->findChild<QToolButton*>("delete_preset_button"), Qt::LeftButton);
    w.settle();
    QCOMPARE(w.snack(), QStringLiteral("削除に失敗しました"));
    QCOMPARE(cards(w).size(), 1);
}

void PresetScreensTest::deleted_current_preset_fails_at_the_next_run() {
    Window w(keys(), R"({"ai_provider": "anthropic", "current_preset": "custom_preset_5",
                         "custom_presets": {"preset_5": {"name": "消える", "prompt": "{text}"}}})");
    const auto document = w.dir.write("letter.txt", "経過：安定している。\n");
    QCOMPARE(w.app->preset_dropdown->currentData().toString(), QStringLiteral("custom_preset_5"));
    open_preset_tab(w);
    QTest::mouseClick(cards(w)[0]->findChild<QToolButton*>("delete_preset_button"), Qt::LeftButton);
    w.settle();
    QCOMPARE(w.store().get_current_preset(), std::string("custom_preset_5"));
    QTest::mouseClick(w.find<QPushButton>("back_button"), Qt::LeftButton);
    w.settle();
    QCOMPARE(w.app->preset_dropdown->currentIndex(), -1);

    w.app->_on_toggle_confirmation_mode(false);
    w.app->_on_file_picker_result(QStringList{QString::fromStdU16String(document.u16string())});
    QTest::mouseClick(w.app->process_button, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!w.app->run_under_way(), 60000);
    const QString status = w.app->status_text->text();
    QVERIFY2(status.startsWith(
                 QStringLiteral("❌ エラー: プリセット 'custom_preset_5' が見つかりません。")),
             qPrintable(status));
}

void PresetScreensTest::editor_fields_take_japanese_input_and_keep_tab_order() {
    Window w(keys(), kSettings);
    w.app->_show_preset_editor(std::nullopt);
    w.settle();
    const char* fields[] = {"preset_name_field", "preset_description_field", "preset_target_field",
                            "preset_max_tokens_field", "preset_prompt_field"};
    for (const char* name : fields) {
        QWidget* field = w.find(name);
        QVERIFY2(field->testAttribute(Qt::WA_InputMethodEnabled), name);
        QVERIFY2(!field->hasFocus(), name);
        // An input method composes, then commits.
        QInputMethodEvent composing(QStringLiteral("かるて"), {});
        QCoreApplication::sendEvent(field, &composing);
        QInputMethodEvent commit;
        commit.setCommitString(QStringLiteral("カルテ"));
        QCoreApplication::sendEvent(field, &commit);
        const QString text = qobject_cast<QLineEdit*>(field)
                                 ? qobject_cast<QLineEdit*>(field)->text()
                                 : qobject_cast<QPlainTextEdit*>(field)->toPlainText();
        QVERIFY2(text.endsWith(QStringLiteral("カルテ")), name);
    }
    QCOMPARE(w.find("preset_name_field")->accessibleName(), QStringLiteral("プリセット名"));
    QCOMPARE(w.find("preset_prompt_field")->accessibleName(),
             QStringLiteral("プロンプトテンプレート"));
    QWidget* widget = w.find(fields[0]);
    for (const char* next :
         {"preset_description_field", "preset_target_field", "preset_max_tokens_field",
          "preset_prompt_field", "preset_save_button", "preset_cancel_button"}) {
        do
            widget = widget->nextInFocusChain();
        while (!(widget->focusPolicy() & Qt::TabFocus) || !widget->isVisible());
        QCOMPARE(widget->objectName(), QString::fromLatin1(next));
    }
}

QTEST_MAIN(PresetScreensTest)
#include "test_preset_screens.moc"
