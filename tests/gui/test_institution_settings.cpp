// The API settings tab with an institution's own server, on the offscreen platform: the
// server's models listed into the drop-down, a model typed freely, an empty key accepted, a
// plain http:// address outside the private network refused, the fields the administrator
// locked shown read-only, and the privacy line naming where masked text goes.
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <nlohmann/json.hpp>

#include "fake_provider_server.h"
#include "scoped_environment.h"
#include "settings_fixture.h"
#include "test_ca.h"

using namespace qm;
using qm::test::choose;
using qm::test::type_into;
using qm::test::Window;

namespace {

// A plain answer with a status and a body.
qm::test::ScriptedResponse plain_answer(int status, std::string body) {
    qm::test::ScriptedResponse response;
    response.status = status;
    response.body = std::move(body);
    return response;
}

void open_api_tab(Window& w) {
    QTest::mouseClick(w.find<QToolButton>("settings_button"), Qt::LeftButton);
    w.settle();
    QVERIFY(w.find("api_settings_content"));
}

std::string settings_for(const std::string& url) {
    return nlohmann::ordered_json{
        {"ai_provider", "openai"}, {"ai_model", "elyza-jp-8b"}, {"openai_base_url", url}}
        .dump();
}

QStringList model_ids(QComboBox* combo) {
    QStringList ids;
    for (int i = 0; i < combo->count(); ++i)
        ids << combo->itemData(i).toString();
    return ids;
}

} // namespace

class InstitutionSettingsTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        qm::test::clear_provider_environment();
        qunsetenv("OPENAI_BASE_URL");
        qputenv("no_proxy", "127.0.0.1");
    }
    void lists_the_servers_models_takes_free_text_and_no_key();
    void a_failed_listing_says_why();
    void a_public_plain_http_address_is_refused();
    void locked_fields_are_read_only();
    void administrators_presets_are_read_only();
    void the_privacy_line_names_the_destination();
    void the_servers_fields_show_under_openai_only();
    void a_whole_run_with_the_servers_model_through_the_proxy();
};

void InstitutionSettingsTest::lists_the_servers_models_takes_free_text_and_no_key() {
    qm::test::FakeProviderServer server(
        {qm::test::openai_model_listing({"elyza-jp-8b", "qwen2.5:14b"})});
    Window w(std::make_shared<InMemoryCredentialStore>(), settings_for(server.base_url() + "/v1"));
    // No key and the institution's server: the configuration is usable, the main screen shows.
    QVERIFY(!w.find("initial_setup"));
    open_api_tab(w);
    QCOMPARE(w.find<QLineEdit>("openai_base_url_field")->text(),
             QString::fromStdString(server.base_url() + "/v1"));
    auto* models = w.find<QComboBox>("model_dropdown");
    QVERIFY(models->isEditable());
    QCOMPARE(models->currentText(), QStringLiteral("elyza-jp-8b"));

    QTest::mouseClick(w.find<QPushButton>("fetch_models_button"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(w.find<QLabel>("model_list_status")->text(),
                              QStringLiteral("2件のモデルを取得しました"), 10000);
    QCOMPARE(model_ids(models), (QStringList{"elyza-jp-8b", "qwen2.5:14b"}));
    QCOMPARE(models->currentText(), QStringLiteral("elyza-jp-8b"));
    QVERIFY(!server.requests().at(0).header("authorization"));

    // A model the list does not show, typed in; the key field stays empty.
    models->setCurrentText(QStringLiteral("elyza-jp-8b-instruct-finetuned"));
    QVERIFY(w.find<QLineEdit>("openai_key_field")->text().isEmpty());
    QTest::mouseClick(w.find<QPushButton>("api_save_button"), Qt::LeftButton);
    WAIT_FOR_SAVE(w);

    QCOMPARE(w.snack(), QStringLiteral("設定を保存しました"));
    QCOMPARE(w.store().get_ai_model(), std::string("elyza-jp-8b-instruct-finetuned"));
    QCOMPARE(w.store().get_connection_settings().openai_base_url, server.base_url() + "/v1");
    QVERIFY(w.context->config().validate_config().empty());
}

void InstitutionSettingsTest::a_failed_listing_says_why() {
    qm::test::FakeProviderServer server({plain_answer(404, R"({"detail":"Not Found"})")});
    Window w(std::make_shared<InMemoryCredentialStore>(), settings_for(server.base_url() + "/v1"));
    open_api_tab(w);
    QTest::mouseClick(w.find<QPushButton>("fetch_models_button"), Qt::LeftButton);
    auto* status = w.find<QLabel>("model_list_status");
    QTRY_VERIFY_WITH_TIMEOUT(
        status->text().startsWith(QStringLiteral("モデル一覧を取得できませんでした: ")), 10000);
    QVERIFY(status->text().contains(QStringLiteral("404")));
    // The drop-down still offers what it did, and free text.
    QVERIFY(w.find<QComboBox>("model_dropdown")->isEditable());
}

void InstitutionSettingsTest::a_public_plain_http_address_is_refused() {
    Window w(std::make_shared<InMemoryCredentialStore>(), settings_for("http://127.0.0.1:9/v1"));
    open_api_tab(w);
    auto* note = w.find<QLabel>("openai_base_url_note");
    QCOMPARE(note->text(), QString::fromUtf8(kUnencryptedWarning));
    const std::string before = w.file_bytes();

    type_into(w.find<QLineEdit>("openai_base_url_field"), QStringLiteral("http://203.0.113.7/v1"));
    QVERIFY(note->text().contains(QStringLiteral("https://")));
    QTest::mouseClick(w.find<QPushButton>("api_save_button"), Qt::LeftButton);
    WAIT_FOR_SAVE(w);
    QVERIFY(w.snack().contains(QStringLiteral("http://203.0.113.7/v1")));
    QCOMPARE(w.file_bytes(), before);
}

void InstitutionSettingsTest::locked_fields_are_read_only() {
    Window w(std::make_shared<InMemoryCredentialStore>(), R"({"ai_provider": "openai"})",
             std::make_shared<qm::test::SettableClock>(),
             R"({"openai_base_url": "https://llm.hospital.example.jp/v1",
                 "proxy": "http://proxy.hospital.example.jp:8080",
                 "locked": ["openai_base_url", "proxy"]})");
    open_api_tab(w);

    auto* url = w.find<QLineEdit>("openai_base_url_field");
    QCOMPARE(url->text(), QStringLiteral("https://llm.hospital.example.jp/v1"));
    QVERIFY(url->isReadOnly());
    QVERIFY(w.find<QLineEdit>("proxy_field")->isReadOnly());
    QVERIFY(!w.find<QLineEdit>("ca_bundle_field")->isReadOnly());
    for (const char* note : {"openai_base_url_locked_note", "proxy_locked_note"})
        QCOMPARE(w.find<QLabel>(note)->text(), QStringLiteral("管理者が設定しています"));
    // A reader on the field hears it too, instead of the field's hint.
    QCOMPARE(url->accessibleDescription(), QStringLiteral("管理者が設定しています"));
    QVERIFY(url->focusPolicy() & Qt::TabFocus);
    QCOMPARE(w.find("ca_bundle_field")->accessibleDescription(),
             QStringLiteral("/etc/hospital/ca.pem"));
    // Greyed, unlike a field that takes typing.
    auto inside = [](QWidget* field) {
        return field->grab().toImage().pixelColor(4, field->height() / 2);
    };
    QCOMPARE(inside(url), QColor("#e0e0e0"));
    QCOMPARE(inside(w.find("proxy_field")), QColor("#e0e0e0"));
    QCOMPARE(inside(w.find("ca_bundle_field")), QColor("#ffffff"));
    QVERIFY(!w.find<QLabel>("ca_bundle_locked_note"));
}

// A preset of the system-wide defaults is the administrator's: its card says so and offers no
// edit or delete button (a delete would fail: the user's document has no such record). The
// user's own presets, also one that replaces an administrator's record of the same key, keep
// theirs. With the presets locked, no new preset can be made either.
void InstitutionSettingsTest::administrators_presets_are_read_only() {
    const struct {
        const char* name;
        bool locked;
        QStringList read_only; // record keys of the cards without buttons
        QStringList editable;
    } cases[] = {
        {"open", false, {"hospital_letter"}, {"hospital_summary", "mine"}},
        {"locked", true, {"hospital_letter", "hospital_summary"}, {}},
    };
    for (const auto& c : cases) {
        const nlohmann::ordered_json preset = {{"name", "院内様式"}, {"prompt", "{text}"}};
        nlohmann::ordered_json defaults = {
            {"custom_presets", {{"hospital_letter", preset}, {"hospital_summary", preset}}}};
        if (c.locked)
            defaults["locked"] = {"custom_presets"};
        const nlohmann::ordered_json settings = {
            {"ai_provider", "anthropic"},
            {"custom_presets", {{"hospital_summary", preset}, {"mine", preset}}}};
        Window w(std::make_shared<InMemoryCredentialStore>(), settings.dump(),
                 std::make_shared<qm::test::SettableClock>(), defaults.dump());
        w.app->_show_settings_screen(QStringLiteral("preset"));
        w.settle();

        QStringList read_only, editable;
        for (QWidget* card : w.page->findChildren<QWidget*>("preset_card")) {
            const QString key = card->property("qm_record_key").toString();
            auto* note = card->findChild<QLabel*>("preset_card_locked_note");
            const bool edit = card->findChild<QWidget*>("edit_preset_button");
            const bool remove = card->findChild<QWidget*>("delete_preset_button");
            if (note && !edit && !remove) {
                QCOMPARE(note->text(), QStringLiteral("管理者が設定しています"));
                // The card's one tab stop: the preset's name and who set it.
                QVERIFY(note->focusPolicy() & Qt::TabFocus);
                QCOMPARE(note->accessibleName(), QStringLiteral("院内様式"));
                QCOMPARE(note->accessibleDescription(), QStringLiteral("管理者が設定しています"));
                read_only << key;
            } else if (!note && edit && remove) {
                editable << key;
            } else {
                QFAIL(qPrintable(QStringLiteral("%1: %2").arg(c.name, key)));
            }
        }
        QCOMPARE(read_only, c.read_only);
        QCOMPARE(editable, c.editable);
        auto* create = w.find<QPushButton>("new_preset_button");
        QCOMPARE(create->isEnabled(), !c.locked);
        QCOMPARE(bool(w.find<QLabel>("new_preset_locked_note")), c.locked);
    }
}

void InstitutionSettingsTest::the_privacy_line_names_the_destination() {
    Window w(std::make_shared<InMemoryCredentialStore>(),
             settings_for("https://llm.hospital.example.jp/v1"));
    open_api_tab(w);
    auto* privacy = w.find<QLabel>("privacy_text");
    QVERIFY(privacy->text().contains(
        QStringLiteral("接続先のサーバー（https://llm.hospital.example.jp/v1）にだけ")));
    w.find<QLineEdit>("openai_base_url_field")->clear();
    QVERIFY(privacy->text().contains(QStringLiteral("選択したAIプロバイダー（OpenAI）")));
}

// The server's address and its model list belong to the OpenAI provider: under Anthropic they
// are neither shown nor in the tab order, and leave no gap (the drop-down follows the key fields
// as the key fields follow each other).
void InstitutionSettingsTest::the_servers_fields_show_under_openai_only() {
    Window w(std::make_shared<InMemoryCredentialStore>(),
             R"({"ai_provider": "anthropic", "ai_model": "claude-haiku-5-5"})");
    w.store().save_api_settings(std::string(qm::test::kAnthropicKey), std::nullopt, "anthropic");
    w.context->config().reload_config();
    w.app->_show_settings_screen(QStringLiteral("api"));
    w.settle();
    w.page->resize(900, 1400);
    w.settle();
    auto top = [&](const char* name) { return w.find(name)->mapTo(w.page.get(), QPoint()).y(); };
    auto bottom = [&](const char* name) { return top(name) + w.find(name)->height(); };
    auto shown = [&](const char* name) { return w.find(name)->isVisibleTo(w.page.get()); };
    const char* const server_parts[] = {"openai_base_url_field", "fetch_models_button",
                                        "model_list_status", "openai_base_url_note"};

    for (const char* name : server_parts)
        QVERIFY2(!shown(name), name);
    const int between_keys = top("openai_key_box") - bottom("anthropic_key_box");
    QCOMPARE(top("model_box") - bottom("openai_key_box"), between_keys);
    QStringList stops; // what Tab reaches from the provider drop-down round to it again
    QWidget* first = w.find("provider_dropdown");
    for (QWidget* widget = first->nextInFocusChain(); widget && widget != first;
         widget = widget->nextInFocusChain())
        if ((widget->focusPolicy() & Qt::TabFocus) && widget->isVisibleTo(w.page.get()) &&
            widget->isEnabled())
            stops << widget->objectName();
    QVERIFY(stops.contains(QStringLiteral("model_dropdown")));
    QVERIFY(!stops.contains(QStringLiteral("openai_base_url_field")));
    QVERIFY(!stops.contains(QStringLiteral("fetch_models_button")));

    choose(w.find<QComboBox>("provider_dropdown"), QStringLiteral("openai"));
    w.settle();
    QVERIFY(shown("openai_base_url_field"));
    QVERIFY(shown("fetch_models_button"));
    QVERIFY(!shown("model_list_status")); // nothing to say yet
    QVERIFY(top("openai_base_url_field") > bottom("openai_key_box"));
    QVERIFY(top("model_box") > bottom("openai_base_url_field"));
    QVERIFY(top("fetch_models_button") > bottom("model_box"));
    QTest::mouseClick(w.find<QPushButton>("fetch_models_button"), Qt::LeftButton);
    QVERIFY(shown("model_list_status"));
    QCOMPARE(w.find<QLabel>("model_list_status")->text(),
             QStringLiteral("接続先URLを入力してください"));

    choose(w.find<QComboBox>("provider_dropdown"), QStringLiteral("anthropic"));
    w.settle();
    QVERIFY(!shown("openai_base_url_field"));
    QVERIFY(!shown("fetch_models_button"));
    QCOMPARE(top("model_box") - bottom("openai_key_box"), between_keys);
}

// The hospital's case from the window: its server behind TLS signed by its own authority,
// reached through its proxy (CONNECT), no key. The model is picked from the server's own list on
// the API settings tab and saved; a run from the main screen then sends the masked letter to
// that server with that model, without an Authorization header, and saves the answer.
void InstitutionSettingsTest::a_whole_run_with_the_servers_model_through_the_proxy() {
    qm::test::ScopedEnvironment no_proxy[] = {{"no_proxy", std::nullopt},
                                              {"NO_PROXY", std::nullopt},
                                              {"https_proxy", std::nullopt},
                                              {"HTTPS_PROXY", std::nullopt}};
    // The stream comes chunked, as the servers such as vLLM and llama.cpp's send it.
    auto stream = qm::test::event_stream(
        qm::test::openai_stream_chunks({"2023年春頃より", "抑うつ気分が出現した。"}));
    stream.chunked = true;
    qm::test::FakeProviderServer server(
        {qm::test::openai_model_listing({"elyza-jp-8b", "qwen2.5:14b"}), std::move(stream)});
    qm::test::TestCertificateAuthority authority;
    qm::test::TlsFrontend tls(authority, server.port());
    qm::test::ConnectProxy proxy;
    qm::test::TempDir ca_dir;
    const nlohmann::ordered_json settings = {
        {"ai_provider", "openai"},
        {"ai_model", "elyza-jp-8b"},
        {"openai_base_url", tls.base_url() + "/v1"},
        {"ca_bundle", qm::test::write_pem(ca_dir.path(), authority.certificate_pem()).string()},
        {"proxy", proxy.url()}};
    Window w(std::make_shared<InMemoryCredentialStore>(), settings.dump());
    QVERIFY(!w.find("initial_setup"));

    open_api_tab(w);
    QTest::mouseClick(w.find<QPushButton>("fetch_models_button"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(w.find<QLabel>("model_list_status")->text(),
                              QStringLiteral("2件のモデルを取得しました"), 15000);
    choose(w.find<QComboBox>("model_dropdown"), QStringLiteral("qwen2.5:14b"));
    QTest::mouseClick(w.find<QPushButton>("api_save_button"), Qt::LeftButton);
    WAIT_FOR_SAVE(w);
    QCOMPARE(w.snack(), QStringLiteral("設定を保存しました"));
    QTest::mouseClick(w.find<QPushButton>("back_button"), Qt::LeftButton);
    w.settle();

    const auto letter = w.dir.write("紹介状.txt", "患者氏名：山田 太郎 様\n"
                                                  "2023年春頃より抑うつ気分が出現した。\n");
    w.app->_on_file_picker_result(QStringList{QString::fromStdString(letter.string())});
    w.app->confirmation_toggle->click(); // straight through, without the review stop
    QSignalSpy finished(w.app.get(), &gui::MedicalSummarizerApp::run_finished);
    w.app->process_button->click();
    QVERIFY(finished.wait(30000));

    QCOMPARE(w.find<QLabel>("result_card_content")->text(),
             QStringLiteral("2023年春頃より抑うつ気分が出現した。"));
    const auto requests = server.requests();
    QCOMPARE(requests.size(), std::size_t{2});
    QCOMPARE(QString::fromStdString(requests[0].path), QStringLiteral("/v1/models"));
    QCOMPARE(QString::fromStdString(requests[1].path), QStringLiteral("/v1/chat/completions"));
    for (const auto& request : requests)
        QVERIFY(!request.header("authorization"));
    QCOMPARE(requests[1].json().at("model").get<std::string>(), std::string("qwen2.5:14b"));
    QVERIFY(requests[1].body.find("山田") == std::string::npos);
    const std::string target = "127.0.0.1:" + std::to_string(tls.port());
    QCOMPARE(proxy.targets(), (std::vector<std::string>{target, target}));
    QCOMPARE(tls.handshakes(), 2);

    std::vector<std::filesystem::path> saved;
    for (const auto& entry : std::filesystem::directory_iterator(w.dir.path() / "base" / "output"))
        saved.push_back(entry.path());
    QCOMPARE(saved.size(), std::size_t{1});
    QCOMPARE(qm::test::read_bytes(saved[0]), std::string("2023年春頃より抑うつ気分が出現した。"));
}

QTEST_MAIN(InstitutionSettingsTest)
#include "test_institution_settings.moc"
