// The initial setup screen and the API settings tab, on the offscreen platform: what they show,
// what they store through the settings store (the real secret service for saves that succeed,
// the in-memory store for failures) and what the effective configuration holds afterwards.
#include <QAccessible>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "settings/model_catalogue.h"
#include "settings_fixture.h"

using namespace qm;
using qm::test::choose;
using qm::test::type_into;
using qm::test::Window;

namespace {

constexpr const char* kWithKeys =
    R"({"ai_provider": "anthropic", "ai_model": "claude-haiku-5-5", "current_preset": "summary"})";

std::shared_ptr<InMemoryCredentialStore> memory_store(const char* anthropic = "sk-ant-FAKE-old",
                                                      const char* openai = "sk-proj-FAKE-old") {
    auto store = std::make_shared<InMemoryCredentialStore>();
    if (anthropic)
        store->entries[ConfigManager::kAnthropicKeyEntry] = anthropic;
    if (openai)
        store->entries[ConfigManager::kOpenaiKeyEntry] = openai;
    return store;
}

void open_api_tab(Window& w) {
    QTest::mouseClick(w.find<QToolButton>("settings_button"), Qt::LeftButton);
    w.settle();
    QVERIFY(w.find("api_settings_content"));
}

QString model_of(Window& w) {
    return w.find<QComboBox>("model_dropdown")->currentData().toString();
}

QStringList model_ids(QComboBox* combo) {
    QStringList ids;
    for (int i = 0; i < combo->count(); ++i)
        ids << combo->itemData(i).toString();
    return ids;
}

QStringList catalogue_ids(const char* provider) {
    QStringList ids;
    for (const ModelInfo& model : current_models(provider))
        ids << QString::fromStdString(model.id);
    return ids;
}

} // namespace

class SettingsScreenTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { qm::test::clear_provider_environment(); }

    void setup_screen_shows_its_controls();
    void setup_refuses_a_missing_key_data();
    void setup_refuses_a_missing_key();
    void setup_switches_the_key_field_with_the_provider();
    void setup_saves_and_opens_the_main_screen_data();
    void setup_saves_and_opens_the_main_screen();
    void key_fields_hide_keys_unless_revealed();
    void failed_save_keeps_the_screen_and_stores_nothing();
    void api_tab_shows_the_stored_settings();
    void models_follow_the_provider_with_fallback();
    void stored_retired_model_shows_as_its_replacement_data();
    void stored_retired_model_shows_as_its_replacement();
    void api_save_stores_trimmed_keys_and_reloads();
    void key_fields_of_the_other_provider_data();
    void key_fields_of_the_other_provider();
    void back_without_saving_changes_nothing();
    void tabs_rebuild_their_content();
    void tab_order_and_accessible_names();
};

void SettingsScreenTest::setup_screen_shows_its_controls() {
    Window w(memory_store(nullptr, nullptr));
    QCOMPARE(w.find<QLabel>("setup_title")->text(), QStringLiteral("Quillmere - 初期設定"));
    auto* description = w.find<QLabel>("setup_description");
    QVERIFY(description->openExternalLinks());
    const QString text = description->text();
    QVERIFY(text.contains(
        QStringLiteral("このアプリを使用するには、AIプロバイダーのAPIキーが必要です。")));
    QVERIFY(text.contains(
        QStringLiteral("Anthropic: <a href=\"https://platform.claude.com/settings/keys\"")));
    QVERIFY(text.contains(QStringLiteral(
        "OpenAI: <a href=\"https://platform.openai.com/settings/organization/api-keys\"")));

    auto* provider = w.find<QComboBox>("provider_dropdown");
    QCOMPARE(provider->count(), 2);
    QCOMPARE(provider->itemText(0), QStringLiteral("Anthropic (Claude)"));
    QCOMPARE(provider->itemData(0).toString(), QStringLiteral("anthropic"));
    QCOMPARE(provider->itemText(1), QStringLiteral("OpenAI (GPT)"));
    QCOMPARE(provider->itemData(1).toString(), QStringLiteral("openai"));
    QCOMPARE(provider->currentData().toString(), QStringLiteral("anthropic"));
    QCOMPARE(provider->width(), 500);

    auto* anthropic = w.find<QLineEdit>("anthropic_key_field");
    auto* openai = w.find<QLineEdit>("openai_key_field");
    QCOMPARE(anthropic->placeholderText(), QStringLiteral("sk-ant-..."));
    QCOMPARE(openai->placeholderText(), QStringLiteral("sk-proj-..."));
    QCOMPARE(anthropic->width(), 500);
    QVERIFY(anthropic->isVisible());
    QVERIFY(!openai->isVisible());

    auto* save = w.find<QPushButton>("setup_save_button");
    QCOMPARE(save->text(), QStringLiteral("保存して開始"));
    QCOMPARE(save->property("qm_icon").toString(), QStringLiteral("check"));
    QCOMPARE(save->height(), 50);
}

void SettingsScreenTest::setup_refuses_a_missing_key_data() {
    QTest::addColumn<QString>("provider");
    QTest::addColumn<QString>("anthropic");
    QTest::addColumn<QString>("openai");
    QTest::addColumn<QString>("message");
    QTest::newRow("anthropic, empty") << "anthropic"
                                      << ""
                                      << "sk-proj-FAKE"
                                      << "Anthropic APIキーを入力してください";
    QTest::newRow("anthropic, blanks only") << "anthropic" << QStringLiteral(" 　\t") << ""
                                            << "Anthropic APIキーを入力してください";
    QTest::newRow("openai, empty") << "openai"
                                   << "sk-ant-FAKE"
                                   << ""
                                   << "OpenAI APIキーを入力してください";
    QTest::newRow("openai, blanks only") << "openai"
                                         << ""
                                         << "   "
                                         << "OpenAI APIキーを入力してください";
}

void SettingsScreenTest::setup_refuses_a_missing_key() {
    QFETCH(QString, provider);
    QFETCH(QString, anthropic);
    QFETCH(QString, openai);
    QFETCH(QString, message);
    auto store = memory_store(nullptr, nullptr);
    Window w(store);
    // Both fields are read, the hidden one as well: type before switching.
    type_into(w.find<QLineEdit>("anthropic_key_field"), anthropic);
    choose(w.find<QComboBox>("provider_dropdown"), "openai");
    type_into(w.find<QLineEdit>("openai_key_field"), openai);
    choose(w.find<QComboBox>("provider_dropdown"), provider);
    QTest::mouseClick(w.find<QPushButton>("setup_save_button"), Qt::LeftButton);

    QCOMPARE(w.snack(), message);
    QVERIFY(!w.app->api_settings_save_under_way());
    QVERIFY(!w.store().config_exists());
    QVERIFY(store->entries.empty());
    QVERIFY(w.find("initial_setup"));
}

void SettingsScreenTest::setup_switches_the_key_field_with_the_provider() {
    Window w(memory_store(nullptr, nullptr));
    auto* provider = w.find<QComboBox>("provider_dropdown");
    auto* anthropic = w.find<QLineEdit>("anthropic_key_field");
    auto* openai = w.find<QLineEdit>("openai_key_field");
    type_into(anthropic, "sk-ant-FAKE-typed");
    choose(provider, "openai");
    QVERIFY(!anthropic->isVisible());
    QVERIFY(openai->isVisible());
    choose(provider, "anthropic");
    QVERIFY(anthropic->isVisible());
    QVERIFY(!openai->isVisible());
    QCOMPARE(anthropic->text(), QStringLiteral("sk-ant-FAKE-typed"));
}

void SettingsScreenTest::setup_saves_and_opens_the_main_screen_data() {
    QTest::addColumn<QString>("provider");
    QTest::addColumn<QString>("anthropic");
    QTest::addColumn<QString>("openai");
    QTest::addColumn<QString>("stored_anthropic");
    QTest::addColumn<QString>("stored_openai");
    QTest::newRow("anthropic, key with blanks around it")
        << "anthropic" << QStringLiteral("  sk-ant-FAKE-1\t") << ""
        << "sk-ant-FAKE-1"
        << "";
    // The key typed into the hidden Anthropic field is saved as well.
    QTest::newRow("openai, both typed")
        << "openai"
        << "sk-ant-FAKE-2" << QStringLiteral("　sk-proj-FAKE-2 ") << "sk-ant-FAKE-2"
        << "sk-proj-FAKE-2";
}

void SettingsScreenTest::setup_saves_and_opens_the_main_screen() {
    QFETCH(QString, provider);
    QFETCH(QString, anthropic);
    QFETCH(QString, openai);
    QFETCH(QString, stored_anthropic);
    QFETCH(QString, stored_openai);
    auto store = qm::test::private_keychain("setup_saves");
    REQUIRE_KEYCHAIN(store);
    Window w(store);
    QVERIFY(w.find("initial_setup"));
    type_into(w.find<QLineEdit>("anthropic_key_field"), anthropic);
    choose(w.find<QComboBox>("provider_dropdown"), "openai");
    type_into(w.find<QLineEdit>("openai_key_field"), openai);
    choose(w.find<QComboBox>("provider_dropdown"), provider);
    QTest::mouseClick(w.find<QPushButton>("setup_save_button"), Qt::LeftButton);
    WAIT_FOR_SAVE(w);
    w.settle();

    QCOMPARE(w.snack(), QStringLiteral("設定を保存しました"));
    QVERIFY(w.find("preset_dropdown"));
    QVERIFY(!w.find("initial_setup"));
    QCOMPARE(QString::fromStdString(w.store().get_ai_provider()), provider);
    QCOMPARE(w.store().get_ai_model(), default_model(provider.toStdString()));
    QCOMPARE(QString::fromStdString(w.store().get_anthropic_api_key().value_or("")),
             stored_anthropic);
    QCOMPARE(QString::fromStdString(w.store().get_openai_api_key().value_or("")), stored_openai);
    // The keys never reach the settings file.
    QVERIFY(w.file_bytes().find("FAKE") == std::string::npos);
    // The effective configuration was derived again: the next generation uses it.
    QVERIFY(w.context->config().validate_config().empty());
    QCOMPARE(QString::fromStdString(w.context->config().snapshot().ai_provider.value_or("")),
             provider);
    QCOMPARE(QString::fromStdString(w.context->config().snapshot().anthropic_api_key.value_or("")),
             stored_anthropic);
    w.store().delete_config();
}

void SettingsScreenTest::key_fields_hide_keys_unless_revealed() {
    Window w(memory_store(), kWithKeys);
    open_api_tab(w);
    for (const char* name : {"anthropic_key", "openai_key"}) {
        auto* field = w.find<QLineEdit>((std::string(name) + "_field").c_str());
        auto* reveal = w.find<QToolButton>((std::string(name) + "_reveal").c_str());
        QVERIFY(!field->text().isEmpty());
        QCOMPARE(field->echoMode(), QLineEdit::Password);
        QVERIFY(field->displayText() != field->text());
        QCOMPARE(reveal->accessibleName(), QStringLiteral("APIキーを表示"));
        QTest::mouseClick(reveal, Qt::LeftButton);
        QCOMPARE(field->echoMode(), QLineEdit::Normal);
        QCOMPARE(field->displayText(), field->text());
        QCOMPARE(reveal->accessibleName(), QStringLiteral("APIキーを隠す"));
        QTest::keyClick(reveal, Qt::Key_Space);
        QCOMPARE(field->echoMode(), QLineEdit::Password);
    }
}

// The store refuses (unreachable, locked): the notification, the entries stay, nothing saved.
void SettingsScreenTest::failed_save_keeps_the_screen_and_stores_nothing() {
    {
        auto store = memory_store(nullptr, nullptr);
        store->fail_writes = true;
        Window w(store);
        type_into(w.find<QLineEdit>("anthropic_key_field"), "sk-ant-FAKE-new");
        QTest::mouseClick(w.find<QPushButton>("setup_save_button"), Qt::LeftButton);
        WAIT_FOR_SAVE(w);
        // The notification says why: the credential store's reason.
        QCOMPARE(w.snack(), QStringLiteral("設定の保存に失敗しました: ") +
                                QString::fromStdString(store->failure_text));
        QVERIFY(w.find("initial_setup"));
        QCOMPARE(w.find<QLineEdit>("anthropic_key_field")->text(),
                 QStringLiteral("sk-ant-FAKE-new"));
        QVERIFY(w.find<QPushButton>("setup_save_button")->isEnabled());
        QVERIFY(!w.store().config_exists());
    }
    {
        auto store = memory_store();
        Window w(store, kWithKeys);
        open_api_tab(w);
        const std::string before = w.file_bytes();
        store->fail_writes = true;
        choose(w.find<QComboBox>("provider_dropdown"), "openai");
        type_into(w.find<QLineEdit>("openai_key_field"), "sk-proj-FAKE-new");
        QTest::mouseClick(w.find<QPushButton>("api_save_button"), Qt::LeftButton);
        WAIT_FOR_SAVE(w);
        QCOMPARE(w.snack(), QStringLiteral("設定の保存に失敗しました: ") +
                                QString::fromStdString(store->failure_text));
        QCOMPARE(w.file_bytes(), before);
        QCOMPARE(store->entries[ConfigManager::kOpenaiKeyEntry], std::string("sk-proj-FAKE-old"));
        QCOMPARE(w.find<QComboBox>("provider_dropdown")->currentData().toString(),
                 QStringLiteral("openai"));
        for (const char* button : {"api_save_button", "back_button", "api_tab_button"})
            QVERIFY2(w.find<QPushButton>(button)->isEnabled(), button);
        QCOMPARE(w.context->config().snapshot().ai_provider.value_or(""), std::string("anthropic"));
    }
}

void SettingsScreenTest::api_tab_shows_the_stored_settings() {
    Window w(memory_store(), kWithKeys);
    open_api_tab(w);
    QCOMPARE(w.find<QPushButton>("api_tab_button")->isChecked(), true);
    QCOMPARE(w.find<QPushButton>("preset_tab_button")->isChecked(), false);
    QCOMPARE(w.find<QLabel>("settings_title")->text(), QStringLiteral("設定"));
    QCOMPARE(w.find<QComboBox>("provider_dropdown")->currentData().toString(),
             QStringLiteral("anthropic"));
    QCOMPARE(w.find<QLineEdit>("anthropic_key_field")->text(), QStringLiteral("sk-ant-FAKE-old"));
    QCOMPARE(w.find<QLineEdit>("openai_key_field")->text(), QStringLiteral("sk-proj-FAKE-old"));
    // Both key fields show whatever the provider.
    QVERIFY(w.find("openai_key_field")->isVisible());
    auto* models = w.find<QComboBox>("model_dropdown");
    QCOMPARE(model_ids(models), catalogue_ids("anthropic"));
    for (int i = 0; i < models->count(); ++i)
        QCOMPARE(models->itemText(i),
                 QString::fromStdString(current_models("anthropic")[std::size_t(i)].label));
    QCOMPARE(model_of(w), QStringLiteral("claude-haiku-5-5"));
    const QString path = QString::fromStdU16String(w.store().config_file().u16string());
    QCOMPARE(w.find<QLabel>("config_file_text")->text(), QStringLiteral("設定ファイル: ") + path);
}

void SettingsScreenTest::models_follow_the_provider_with_fallback() {
    Window w(memory_store(), kWithKeys);
    open_api_tab(w);
    auto* provider = w.find<QComboBox>("provider_dropdown");
    auto* models = w.find<QComboBox>("model_dropdown");
    QCOMPARE(model_of(w), QStringLiteral("claude-haiku-5-5"));
    choose(provider, "openai");
    QCOMPARE(model_ids(models), catalogue_ids("openai"));
    QCOMPARE(model_of(w), QString::fromStdString(current_models("openai").front().id));
    choose(models, QString::fromStdString(current_models("openai").back().id));
    // Back to the first provider: its fallback, not the model chosen before.
    choose(provider, "anthropic");
    QCOMPARE(model_ids(models), catalogue_ids("anthropic"));
    QCOMPARE(model_of(w), QString::fromStdString(current_models("anthropic").front().id));
}

void SettingsScreenTest::stored_retired_model_shows_as_its_replacement_data() {
    QTest::addColumn<QString>("provider");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("shown");
    // Shut down on 2026-12-11; the test's clock says 2026-12-20.
    QTest::newRow("gpt-5-mini") << "openai"
                                << "gpt-5-mini"
                                << "gpt-6-luna";
    QTest::newRow("gpt-5") << "openai"
                           << "gpt-5"
                           << "gpt-6.2-sol";
    QTest::newRow("claude-3-5-haiku") << "anthropic"
                                      << "claude-3-5-haiku-20241022"
                                      << "claude-haiku-5-5";
    // Another provider's model is no option: the fallback.
    QTest::newRow("other provider's model")
        << "anthropic"
        << "gpt-4o" << QString::fromStdString(default_model("anthropic"));
    QTest::newRow("current model") << "openai"
                                   << "gpt-6.2-astra"
                                   << "gpt-6.2-astra";
}

void SettingsScreenTest::stored_retired_model_shows_as_its_replacement() {
    QFETCH(QString, provider);
    QFETCH(QString, stored);
    QFETCH(QString, shown);
    Window w(memory_store(), QStringLiteral(R"({"ai_provider": "%1", "ai_model": "%2"})")
                                 .arg(provider, stored)
                                 .toStdString());
    open_api_tab(w);
    QCOMPARE(model_of(w), shown);
    QCOMPARE(
        w.find<QComboBox>("model_dropdown")->currentText(),
        QString::fromStdString(find_model(provider.toStdString(), shown.toStdString())->label));
}

void SettingsScreenTest::api_save_stores_trimmed_keys_and_reloads() {
    auto store = qm::test::private_keychain("api_save");
    REQUIRE_KEYCHAIN(store);
    store->store(ConfigManager::kAnthropicKeyEntry, "sk-ant-FAKE-old");
    Window w(store, kWithKeys);
    open_api_tab(w);
    choose(w.find<QComboBox>("provider_dropdown"), "openai");
    type_into(w.find<QLineEdit>("openai_key_field"), QStringLiteral(" sk-proj-FAKE-new　"));
    const QString model = QString::fromStdString(current_models("openai")[1].id);
    choose(w.find<QComboBox>("model_dropdown"), model);
    QTest::mouseClick(w.find<QPushButton>("api_save_button"), Qt::LeftButton);
    WAIT_FOR_SAVE(w);

    QCOMPARE(w.snack(), QStringLiteral("設定を保存しました"));
    QVERIFY(w.find("api_settings_content"));
    QCOMPARE(w.store().get_ai_provider(), std::string("openai"));
    QCOMPARE(QString::fromStdString(w.store().get_ai_model()), model);
    QCOMPARE(w.store().get_openai_api_key(), std::optional<std::string>("sk-proj-FAKE-new"));
    QCOMPARE(w.store().get_anthropic_api_key(), std::optional<std::string>("sk-ant-FAKE-old"));
    QCOMPARE(w.store().get_current_preset(), std::string("summary"));
    QCOMPARE(w.context->config().snapshot().ai_provider, std::optional<std::string>("openai"));
    QCOMPARE(QString::fromStdString(w.context->config().snapshot().ai_model.value_or("")), model);
    QCOMPARE(w.context->config().snapshot().openai_api_key,
             std::optional<std::string>("sk-proj-FAKE-new"));
    w.store().delete_config();
}

void SettingsScreenTest::key_fields_of_the_other_provider_data() {
    QTest::addColumn<QString>("openai_text");
    QTest::addColumn<bool>("kept");
    // An empty field gives nothing: the stored key stays.
    QTest::newRow("cleared") << "" << true;
    // White space only is not empty: its trimmed value, the empty text, removes the key.
    QTest::newRow("blanks only") << QStringLiteral("  　") << false;
}

void SettingsScreenTest::key_fields_of_the_other_provider() {
    QFETCH(QString, openai_text);
    QFETCH(bool, kept);
    auto store = qm::test::private_keychain("other_provider");
    REQUIRE_KEYCHAIN(store);
    store->store(ConfigManager::kAnthropicKeyEntry, "sk-ant-FAKE-old");
    store->store(ConfigManager::kOpenaiKeyEntry, "sk-proj-FAKE-old");
    Window w(store, kWithKeys);
    open_api_tab(w);
    type_into(w.find<QLineEdit>("openai_key_field"), openai_text);
    QTest::mouseClick(w.find<QPushButton>("api_save_button"), Qt::LeftButton);
    WAIT_FOR_SAVE(w);
    QCOMPARE(w.snack(), QStringLiteral("設定を保存しました"));
    QCOMPARE(w.store().get_openai_api_key(),
             kept ? std::optional<std::string>("sk-proj-FAKE-old") : std::nullopt);
    QCOMPARE(w.store().get_anthropic_api_key(), std::optional<std::string>("sk-ant-FAKE-old"));
    w.store().delete_config();
}

void SettingsScreenTest::back_without_saving_changes_nothing() {
    auto store = memory_store();
    Window w(store, kWithKeys);
    const std::string before = w.file_bytes();
    open_api_tab(w);
    choose(w.find<QComboBox>("provider_dropdown"), "openai");
    type_into(w.find<QLineEdit>("anthropic_key_field"), "sk-ant-FAKE-unsaved");
    type_into(w.find<QLineEdit>("openai_key_field"), "");
    QTest::mouseClick(w.find<QPushButton>("back_button"), Qt::LeftButton);
    w.settle();
    QVERIFY(w.find("preset_dropdown"));
    QVERIFY(!w.find("settings_screen"));
    QCOMPARE(w.file_bytes(), before);
    QCOMPARE(store->entries[ConfigManager::kAnthropicKeyEntry], std::string("sk-ant-FAKE-old"));
    QCOMPARE(store->entries[ConfigManager::kOpenaiKeyEntry], std::string("sk-proj-FAKE-old"));
}

void SettingsScreenTest::tabs_rebuild_their_content() {
    Window w(memory_store(), kWithKeys);
    w.app->_show_settings_screen(QStringLiteral("preset"));
    w.settle();
    auto* api = w.find<QPushButton>("api_tab_button");
    auto* preset = w.find<QPushButton>("preset_tab_button");
    QVERIFY(w.find("custom_preset_content"));
    QVERIFY(preset->isChecked());
    QVERIFY(!api->isChecked());
    QCOMPARE(api->styleSheet().contains(QStringLiteral("background: #e3f2fd; color: #1976d2")),
             true);
    QCOMPARE(preset->styleSheet().contains(QStringLiteral("background: #1976d2; color: #ffffff")),
             true);

    QTest::mouseClick(api, Qt::LeftButton);
    w.settle();
    QVERIFY(api->isChecked());
    QVERIFY(!preset->isChecked());
    auto* field = w.find<QLineEdit>("anthropic_key_field");
    type_into(field, "sk-ant-FAKE-unsaved");
    // A click on the tab already shown reads the store again: the unsaved entry is gone.
    const QPointer<QLineEdit> old_field = field;
    QTest::mouseClick(api, Qt::LeftButton);
    w.settle();
    QVERIFY(!old_field);
    QCOMPARE(w.find<QLineEdit>("anthropic_key_field")->text(), QStringLiteral("sk-ant-FAKE-old"));
}

void SettingsScreenTest::tab_order_and_accessible_names() {
    Window w(memory_store(), kWithKeys);
    open_api_tab(w);
    // The server's address and its model listing are stops under the OpenAI provider only.
    const QStringList anthropic_order = {
        "back_button",         "api_tab_button",       "preset_tab_button", "provider_dropdown",
        "anthropic_key_field", "anthropic_key_reveal", "openai_key_field",  "openai_key_reveal",
        "model_dropdown",      "ca_bundle_field",      "proxy_field",       "api_save_button"};
    const QStringList openai_order = {
        "back_button",           "api_tab_button",       "preset_tab_button",   "provider_dropdown",
        "anthropic_key_field",   "anthropic_key_reveal", "openai_key_field",    "openai_key_reveal",
        "openai_base_url_field", "model_dropdown",       "fetch_models_button", "ca_bundle_field",
        "proxy_field",           "api_save_button"};
    for (const QStringList* order : {&anthropic_order, &openai_order}) {
        if (order == &openai_order) {
            auto* provider = w.find<QComboBox>("provider_dropdown");
            provider->setCurrentIndex(provider->findData(QStringLiteral("openai")));
            w.settle();
        }
        QWidget* widget = w.find(qPrintable(order->at(0)));
        for (qsizetype i = 1; i < order->size(); ++i) {
            widget = widget->nextInFocusChain();
            while (!(widget->focusPolicy() & Qt::TabFocus) || !widget->isVisible())
                widget = widget->nextInFocusChain();
            QCOMPARE(widget->objectName(), order->at(i));
        }
    }
    QCOMPARE(w.find("anthropic_key_field")->accessibleName(), QStringLiteral("Anthropic APIキー"));
    QCOMPARE(w.find("openai_key_field")->accessibleName(), QStringLiteral("OpenAI APIキー"));
    QCOMPARE(w.find("provider_dropdown")->accessibleDescription(),
             QStringLiteral("AIプロバイダー"));
    QCOMPARE(w.find("model_dropdown")->accessibleDescription(), QStringLiteral("AIモデル"));
    QCOMPARE(w.find("back_button")->accessibleName(), QStringLiteral("戻る"));
    // A password field never gives its key to assistive technology.
    QAccessibleInterface* field =
        QAccessible::queryAccessibleInterface(w.find("anthropic_key_field"));
    QVERIFY(field);
    QVERIFY(!field->text(QAccessible::Value).contains(QStringLiteral("FAKE")));
}

QTEST_MAIN(SettingsScreenTest)
#include "test_settings_screen.moc"
