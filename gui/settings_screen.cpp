// The initial setup screen, the settings screen's frame with its two tabs, and the API
// settings tab: provider, both API keys and the model, saved through the settings store.
#include <optional>
#include <string>
#include <vector>

#include <QComboBox>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include "generate/http_client.h"
#include "generate/openai_client.h"
#include "gui/accessibility.h"
#include "gui/labelled_field.h"
#include "gui/medical_summarizer_app.h"
#include "gui/page.h"
#include "gui/palette.h"
#include "gui/send_history_view.h"
#include "gui/widgets_util.h"
#include "run/app_context.h"
#include "settings/api_settings_entry.h"
#include "settings/model_catalogue.h"
#include "settings/providers.h"

namespace qm::gui {

namespace {

constexpr int kFieldWidth = 500;
const QString kAnthropicKeyPage = QStringLiteral("https://platform.claude.com/settings/keys");
const QString kOpenaiKeyPage =
    QStringLiteral("https://platform.openai.com/settings/organization/api-keys");
const QString kAnthropicHint = QStringLiteral("sk-ant-...");
const QString kOpenaiHint = QStringLiteral("sk-proj-...");

QString from_view(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QComboBox* add_provider_options(QComboBox* combo, const QString& value) {
    for (const ProviderChoice& provider : kProviderChoices)
        combo->addItem(from_view(provider.label), from_view(provider.key));
    const int index = combo->findData(value);
    combo->setCurrentIndex(index >= 0 ? index : 0);
    return combo;
}

QString provider_of(const QComboBox* combo) {
    return combo->currentData().toString();
}

// The model options of the provider, in the catalogue's order. The drop-down keeps its value
// when the new list holds it; otherwise the list's first model, the provider's fallback, is
// chosen.
void fill_model_options(QComboBox* models, const QString& provider) {
    const QString value = models->count() > 0 ? models->currentData().toString()
                                              : models->property("qm_value").toString();
    const QSignalBlocker blocker(models);
    models->clear();
    for (const ModelInfo& model : current_models(provider.toStdString()))
        models->addItem(QString::fromStdString(model.label), QString::fromStdString(model.id));
    const int index = models->findData(value);
    models->setCurrentIndex(index >= 0 ? index : 0);
    models->setProperty("qm_value", models->currentData());
}

// What the screen holds: the chosen provider and both key fields as typed.
ApiSettingsEntry entry_of(const QComboBox* provider, const QLineEdit* anthropic,
                          const QLineEdit* openai, const std::optional<QString>& model) {
    ApiSettingsEntry entry;
    entry.provider = provider_of(provider).toStdString();
    entry.anthropic_key = anthropic->text().toStdString();
    entry.openai_key = openai->text().toStdString();
    if (model)
        entry.model = model->toStdString();
    return entry;
}

QString rich_escaped(const QString& text) {
    return text.toHtmlEscaped();
}

QString link(const QString& address) {
    return QStringLiteral("<a href=\"%1\" style=\"color: %2;\">%1</a>")
        .arg(rich_escaped(address), colour::kPrimary);
}

// A raised button as a tab: active white on the primary colour, inactive the reverse on the
// light blue. Checked while active, so assistive technology reads the state as well.
void style_tab_button(QPushButton* button, bool active) {
    const Surface& role = active ? surface::kActiveTab : surface::kInactiveTab;
    button->setStyleSheet(
        raised_button_style(QColor(role.background), QColor(role.text), button->height()));
    const bool changed = button->isChecked() != active;
    button->setChecked(active);
    button->setProperty("qm_active", active);
    if (changed)
        announce_tab_state(button);
}

// The focusable controls below root, in the order of the screen (depth first). A control's
// own parts (a drop-down's list, a field's scroll bars) are left to it, except the reveal
// button inside a key field, which comes right after its field.
QList<QWidget*> focus_chain(QWidget* root) {
    QList<QWidget*> chain;
    for (QObject* child : root->children()) {
        auto* widget = qobject_cast<QWidget*>(child);
        if (!widget || widget->isWindow())
            continue;
        if (widget->focusPolicy() & Qt::TabFocus) {
            chain << widget;
            for (auto* button : widget->findChildren<QToolButton*>(Qt::FindDirectChildrenOnly))
                chain << button;
            continue;
        }
        chain << focus_chain(widget);
    }
    return chain;
}

void chain_tab_order(QList<QWidget*> widgets) {
    for (int i = 1; i < widgets.size(); ++i)
        QWidget::setTabOrder(widgets[i - 1], widgets[i]);
}

void set_enabled(const std::vector<QPointer<QWidget>>& widgets, bool enabled) {
    for (const QPointer<QWidget>& widget : widgets)
        if (widget)
            widget->setEnabled(enabled);
}

// Where masked text goes, as the screens say it: the institution's server alone, or the
// provider's service.
QString privacy_statement(const QString& provider, const QString& server_url) {
    if (provider == from_view(kOpenaiProvider) && !server_url.trimmed().isEmpty())
        return QStringLiteral("マスク済みのテキストは接続先のサーバー（%1）にだけ送信されます。"
                              "OpenAIには送信されません。")
            .arg(server_url.trimmed());
    return QStringLiteral("マスク済みのテキストは選択したAIプロバイダー（%1）に送信されます。"
                          "マスクは決められた規則によるもので、規則にない氏名などは確認画面で"
                          "確かめてください。")
        .arg(provider == from_view(kOpenaiProvider) ? QStringLiteral("OpenAI")
                                                    : QStringLiteral("Anthropic"));
}

// The note under the server address: the warning of a plain connection, or why it is refused.
void show_url_note(QLabel* note, const QString& url) {
    const QString trimmed = url.trimmed();
    if (trimmed.isEmpty()) {
        note->setVisible(false);
        return;
    }
    const ServerUrlCheck check = check_server_url(trimmed.toStdString());
    note->setText(QString::fromStdString(check.message));
    note->setVisible(!check.message.empty());
}

// Gives the note its text and shows it.
void show_note(QLabel* note, const QString& text) {
    note->setText(text);
    note->setVisible(true);
}

// A field the administrator has set: read-only, with the note beside it.
void mark_locked(QWidget* field, QVBoxLayout* column, const char* name) {
    // A read-only text field stays a tab stop and says, instead of its hint, why it cannot be
    // changed; a drop-down (disabled) keeps its label as well.
    const QString note_text = QString::fromUtf8(kSetByAdministrator);
    if (auto* edit = qobject_cast<QLineEdit*>(field)) {
        edit->setReadOnly(true);
        edit->setAccessibleDescription(note_text);
        // Greyed, so it does not look like a field to type into.
        edit->setStyleSheet(edit->styleSheet() +
                            QStringLiteral(" QLineEdit { background: %1; color: %2; border-color: "
                                           "%3; }")
                                .arg(surface::kLockedField.background, surface::kLockedField.text,
                                     colour::kDisabledText));
    } else {
        field->setEnabled(false);
        field->setAccessibleDescription(field->accessibleDescription() + QStringLiteral("、") +
                                        note_text);
    }
    auto* note = make_label(QString::fromUtf8(kSetByAdministrator), 12, false, colour::kCount);
    note->setObjectName(QString::fromLatin1(name) + QStringLiteral("_locked_note"));
    column->addWidget(note);
}

// The environment's proxy variables as libcurl reads them, for the line under the proxy field.
QString environment_proxy_text() {
    QStringList parts;
    for (const char* name : {"https_proxy", "HTTPS_PROXY", "all_proxy", "no_proxy", "NO_PROXY"}) {
        const QString value = qEnvironmentVariable(name);
        if (!value.isEmpty())
            parts << QStringLiteral("%1=%2").arg(QString::fromLatin1(name), value);
    }
    return parts.isEmpty()
               ? QStringLiteral("環境変数のプロキシ: なし")
               : QStringLiteral("環境変数のプロキシ: ") + parts.join(QStringLiteral(", "));
}

// The model the drop-down names: a listed model's ID, or the text typed into an editable one.
QString chosen_model(const QComboBox* models) {
    if (models->isEditable()) {
        const QString typed = models->currentText().trimmed();
        const int index = models->findText(typed);
        return index >= 0 ? models->itemData(index).toString() : typed;
    }
    return models->currentData().toString();
}

} // namespace

bool MedicalSummarizerApp::api_settings_save_under_way() const {
    return saving_api_settings_;
}

// Saves provider, keys and model through the settings store and re-derives the effective
// configuration. The credential store answers on the UI thread (its jobs belong to the thread
// of the application object) and bounds each wait, while the window keeps repainting; the
// screen's buttons stay disabled until the outcome is known.
ApiSettingsSaveResult
MedicalSummarizerApp::save_api_settings(const ApiSettingsEntry& entry,
                                        const std::vector<QPointer<QWidget>>& busy) {
    saving_api_settings_ = true;
    set_enabled(busy, false);
    ApiSettingsSaveResult result =
        save_api_settings_entry(context_.config_manager(), context_.config(), entry);
    set_enabled(busy, true);
    saving_api_settings_ = false;
    return result;
}

void MedicalSummarizerApp::_show_initial_setup() {
    page->clear();
    clear_result_area();

    auto* box = new QWidget;
    box->setObjectName("initial_setup");
    auto* outer = new QVBoxLayout(box);
    outer->setContentsMargins(40, 40, 40, 40);
    outer->setAlignment(Qt::AlignCenter);
    auto* column = new QVBoxLayout;
    column->setSpacing(10);
    column->setAlignment(Qt::AlignHCenter);
    outer->addLayout(column);

    auto* title = make_label(QStringLiteral("Quillmere - 初期設定"), 28, true, colour::kPrimary);
    title->setObjectName("setup_title");
    column->addWidget(title, 0, Qt::AlignHCenter);
    column->addWidget(make_divider());

    auto* description = make_label(QString(), 14, false, colour::kSecondary);
    description->setObjectName("setup_description");
    description->setTextFormat(Qt::RichText);
    description->setText(rich_escaped(QStringLiteral(
                             "このアプリを使用するには、AIプロバイダーのAPIキーが必要です。")) +
                         QStringLiteral("<br>Anthropic: ") + link(kAnthropicKeyPage) +
                         QStringLiteral("<br>OpenAI: ") + link(kOpenaiKeyPage));
    description->setOpenExternalLinks(true);
    description->setTextInteractionFlags(Qt::TextBrowserInteraction);
    description->setFocusPolicy(Qt::TabFocus);
    column->addWidget(description, 0, Qt::AlignHCenter);
    column->addWidget(make_spacer(20));

    Dropdown provider = make_dropdown(QStringLiteral("AIプロバイダー"), kFieldWidth);
    provider.combo->setObjectName("provider_dropdown");
    add_provider_options(provider.combo, from_view(kAnthropicProvider));
    column->addWidget(provider.box, 0, Qt::AlignHCenter);
    column->addWidget(make_spacer(10));

    TextField anthropic =
        make_text_field(QStringLiteral("Anthropic APIキー"), kAnthropicHint, kFieldWidth, true);
    anthropic.box->setObjectName("anthropic_key_box");
    anthropic.edit->setObjectName("anthropic_key_field");
    anthropic.reveal->setObjectName("anthropic_key_reveal");
    column->addWidget(anthropic.box, 0, Qt::AlignHCenter);

    TextField openai =
        make_text_field(QStringLiteral("OpenAI APIキー"), kOpenaiHint, kFieldWidth, true);
    openai.box->setObjectName("openai_key_box");
    openai.edit->setObjectName("openai_key_field");
    openai.reveal->setObjectName("openai_key_reveal");
    openai.box->setVisible(false);
    column->addWidget(openai.box, 0, Qt::AlignHCenter);

    // The institution's own server (empty: the public service); with one, no key is needed.
    TextField server = make_text_field(QStringLiteral("接続先URL（OpenAI互換サーバー）"),
                                       QStringLiteral("https://llm.example.jp/v1"), kFieldWidth);
    server.box->setObjectName("openai_base_url_box");
    server.edit->setObjectName("openai_base_url_field");
    server.edit->setText(QString::fromStdString(
        context_.config_manager().get_connection_settings().openai_base_url));
    server.box->setVisible(false);
    column->addWidget(server.box, 0, Qt::AlignHCenter);
    auto* privacy = make_label(privacy_statement(from_view(kAnthropicProvider), QString()), 12,
                               false, colour::kSecondary);
    privacy->setObjectName("privacy_text");
    privacy->setWordWrap(true);
    privacy->setFixedWidth(kFieldWidth);
    column->addWidget(privacy, 0, Qt::AlignHCenter);
    column->addWidget(make_spacer(20));

    auto* save =
        make_raised_button(QStringLiteral("保存して開始"), "check", surface::kPrimaryButton, 50);
    save->setObjectName("setup_save_button");
    column->addWidget(save, 0, Qt::AlignHCenter);

    // Only the chosen provider's field shows; a hidden field keeps what was typed into it.
    const auto update = [this, combo = provider.combo, a = anthropic.box, o = openai.box,
                         server_box = server.box, url = server.edit, privacy] {
        const bool anthropic_chosen = provider_of(combo) == from_view(kAnthropicProvider);
        a->setVisible(anthropic_chosen);
        o->setVisible(!anthropic_chosen);
        server_box->setVisible(!anthropic_chosen);
        privacy->setText(privacy_statement(provider_of(combo), url->text()));
        page->refresh();
    };
    connect(provider.combo, &QComboBox::currentIndexChanged, this, update);
    connect(server.edit, &QLineEdit::textChanged, this, update);

    connect(save, &QPushButton::clicked, this,
            [this, combo = provider.combo, a = anthropic.edit, o = openai.edit, url = server.edit,
             save] {
                if (api_settings_save_under_way())
                    return;
                ApiSettingsEntry entry = entry_of(combo, a, o, std::nullopt);
                if (entry.provider == kOpenaiProvider) {
                    // Only the address is asked for here; the CA and proxy stay as stored.
                    ConnectionSettings connection =
                        context_.config_manager().get_connection_settings();
                    connection.openai_base_url = url->text().toStdString();
                    entry.connection = connection;
                }
                if (auto message = missing_key_message(entry)) {
                    _show_snack_bar(QString::fromStdString(*message));
                    return;
                }
                const ApiSettingsSaveResult result = save_api_settings(entry, {save});
                if (result.outcome != ApiSettingsSave::saved) {
                    _show_snack_bar(QString::fromStdString(result.message));
                    return;
                }
                page->clear();
                _build_ui();
                _show_snack_bar(QString::fromStdString(result.message));
            });

    page->add(box);
    chain_tab_order({description, provider.combo, anthropic.edit, anthropic.reveal, openai.edit,
                     openai.reveal, server.edit, save});
    page->scroll_area()->verticalScrollBar()->setValue(0);
    page->refresh();
}

void MedicalSummarizerApp::_show_settings_screen(const QString& tab) {
    if (run_under_way() || api_settings_save_under_way())
        return;
    page->clear();
    clear_result_area();

    const bool api = tab == QLatin1String("api");
    QWidget* content = api ? _create_api_settings_content() : _create_custom_preset_content();

    auto* box = new QWidget;
    box->setObjectName("settings_screen");
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(40, 40, 40, 40);
    column->setSpacing(10);

    auto* title_row = new QWidget;
    title_row->setObjectName("settings_title_row");
    auto* title_layout = new QHBoxLayout(title_row);
    title_layout->setContentsMargins(0, 0, 0, 0);
    auto* title = make_label(QStringLiteral("設定"), 28, true, colour::kPrimary);
    title->setObjectName("settings_title");
    title_layout->addWidget(title);
    title_layout->addStretch(1);
    auto* back =
        make_raised_button(QStringLiteral("戻る"), "arrow_back", surface::kSecondaryButton);
    back->setObjectName("back_button");
    title_layout->addWidget(back);
    column->addWidget(title_row);
    column->addWidget(make_divider());

    auto* tab_row = new QWidget;
    tab_row->setObjectName("settings_tab_row");
    make_tab_list(tab_row);
    tab_row->setAccessibleName(QStringLiteral("設定の種類"));
    auto* tab_layout = new QHBoxLayout(tab_row);
    tab_layout->setContentsMargins(0, 0, 0, 0);
    tab_layout->setSpacing(10);
    api_tab_button_ =
        make_raised_button(QStringLiteral("⚙️ API設定"), QString(), surface::kActiveTab);
    api_tab_button_->setObjectName("api_tab_button");
    api_tab_button_->setCheckable(true);
    make_tab(api_tab_button_);
    preset_tab_button_ =
        make_raised_button(QStringLiteral("📝 カスタムプリセット"), QString(), surface::kActiveTab);
    preset_tab_button_->setObjectName("preset_tab_button");
    preset_tab_button_->setCheckable(true);
    make_tab(preset_tab_button_);
    style_tab_button(api_tab_button_, api);
    style_tab_button(preset_tab_button_, !api);
    tab_layout->addWidget(api_tab_button_);
    tab_layout->addWidget(preset_tab_button_);
    tab_layout->addStretch(1);
    column->addWidget(tab_row);
    column->addWidget(make_divider());

    settings_content_ = new QWidget;
    settings_content_->setObjectName("settings_content");
    auto* content_layout = new QVBoxLayout(settings_content_);
    content_layout->setContentsMargins(0, 0, 0, 0);
    content_layout->addWidget(content);
    column->addWidget(settings_content_, 1);

    connect(back, &QPushButton::clicked, this, [this] {
        if (api_settings_save_under_way())
            return;
        page->clear();
        _build_ui();
        page->refresh();
    });
    // Every click builds the tab anew, also the one already shown: unsaved entries go.
    connect(api_tab_button_, &QPushButton::clicked, this,
            [this] { set_settings_tab(QStringLiteral("api")); });
    connect(preset_tab_button_, &QPushButton::clicked, this,
            [this] { set_settings_tab(QStringLiteral("preset")); });

    page->add(box);
    chain_tab_order(QList<QWidget*>{back, api_tab_button_, preset_tab_button_} +
                    focus_chain(content));
    // A new screen starts at its top.
    page->scroll_area()->verticalScrollBar()->setValue(0);
    page->refresh();
}

void MedicalSummarizerApp::set_settings_tab(const QString& tab) {
    if (!settings_content_ || !api_tab_button_ || !preset_tab_button_ ||
        api_settings_save_under_way())
        return;
    const bool api = tab == QLatin1String("api");
    style_tab_button(api_tab_button_, api);
    style_tab_button(preset_tab_button_, !api);
    QLayout* layout = settings_content_->layout();
    clear_layout(layout);
    QWidget* content = api ? _create_api_settings_content() : _create_custom_preset_content();
    layout->addWidget(content);
    chain_tab_order(QList<QWidget*>{preset_tab_button_} + focus_chain(content));
    page->refresh();
}

QWidget* MedicalSummarizerApp::_create_api_settings_content() {
    ConfigManager& store = context_.config_manager();
    const QString stored_anthropic =
        QString::fromStdString(store.get_anthropic_api_key().value_or(std::string()));
    const QString stored_openai =
        QString::fromStdString(store.get_openai_api_key().value_or(std::string()));
    const QString stored_provider = QString::fromStdString(store.get_ai_provider());
    std::string stored_model = store.get_ai_model();
    // A model the provider has shut down shows as its replacement.
    if (auto migration = migrate_retired_model(stored_provider.toStdString(), stored_model,
                                               context_.clock().local_time()))
        stored_model = migration->replacement;

    auto* box = new QWidget;
    box->setObjectName("api_settings_content");
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(10);

    Dropdown provider = make_dropdown(QStringLiteral("AIプロバイダー"), kFieldWidth);
    provider.combo->setObjectName("provider_dropdown");
    add_provider_options(provider.combo, stored_provider);
    column->addWidget(provider.box);
    column->addWidget(make_spacer(10));

    TextField anthropic =
        make_text_field(QStringLiteral("Anthropic APIキー"), kAnthropicHint, kFieldWidth, true);
    anthropic.box->setObjectName("anthropic_key_box");
    anthropic.edit->setObjectName("anthropic_key_field");
    anthropic.reveal->setObjectName("anthropic_key_reveal");
    anthropic.edit->setText(stored_anthropic);
    column->addWidget(anthropic.box);
    column->addWidget(make_spacer(10));

    TextField openai =
        make_text_field(QStringLiteral("OpenAI APIキー"), kOpenaiHint, kFieldWidth, true);
    openai.box->setObjectName("openai_key_box");
    openai.edit->setObjectName("openai_key_field");
    openai.reveal->setObjectName("openai_key_reveal");
    openai.edit->setText(stored_openai);
    column->addWidget(openai.box);
    column->addWidget(make_spacer(10));

    const ConnectionSettings stored_connection = store.get_connection_settings();
    const SystemDefaults& defaults = store.system_defaults();

    // The institution's server: its address and the button that lists its models belong to
    // the OpenAI provider only, and take no room under another.
    auto* server_section = new QWidget;
    server_section->setObjectName("openai_server_section");
    auto* server_column = new QVBoxLayout(server_section);
    server_column->setContentsMargins(0, 0, 0, 0);
    server_column->setSpacing(10);
    TextField server = make_text_field(QStringLiteral("接続先URL（OpenAI互換サーバー）"),
                                       QStringLiteral("https://llm.example.jp/v1"), kFieldWidth);
    server.box->setObjectName("openai_base_url_box");
    server.edit->setObjectName("openai_base_url_field");
    server.edit->setText(QString::fromStdString(stored_connection.openai_base_url));
    server_column->addWidget(server.box);
    if (defaults.is_locked(kOpenaiBaseUrlMember))
        mark_locked(server.edit, server_column, "openai_base_url");
    auto* url_note = make_label(QString(), 12, false, colour::kError);
    url_note->setObjectName("openai_base_url_note");
    url_note->setWordWrap(true);
    server_column->addWidget(url_note);
    show_url_note(url_note, server.edit->text());
    server_column->addWidget(make_spacer(10));
    column->addWidget(server_section);

    Dropdown model = make_dropdown(QStringLiteral("AIモデル"), kFieldWidth);
    model.box->setObjectName("model_box");
    model.combo->setObjectName("model_dropdown");
    model.combo->setProperty("qm_value", QString::fromStdString(stored_model));
    fill_model_options(model.combo, provider_of(provider.combo));
    // With the institution's server any model ID may be typed, also one its list lacks.
    const bool own_server = !stored_connection.openai_base_url.empty();
    if (own_server && provider_of(provider.combo) == from_view(kOpenaiProvider)) {
        model.combo->setEditable(true);
        model.combo->setCurrentText(QString::fromStdString(stored_model));
    }
    column->addWidget(model.box);
    if (defaults.is_locked("ai_model"))
        mark_locked(model.combo, column, "model");
    if (defaults.is_locked("ai_provider"))
        mark_locked(provider.combo, column, "provider");

    auto* fetch_section = new QWidget;
    fetch_section->setObjectName("fetch_models_section");
    auto* fetch_column = new QVBoxLayout(fetch_section);
    fetch_column->setContentsMargins(0, 0, 0, 0);
    fetch_column->setSpacing(10);
    auto* fetch = make_raised_button(QStringLiteral("サーバーのモデル一覧を取得"), "refresh",
                                     surface::kSecondaryButton);
    fetch->setObjectName("fetch_models_button");
    fetch_column->addWidget(fetch, 0, Qt::AlignLeft);
    auto* fetch_status = make_label(QString(), 12, false, colour::kCount);
    fetch_status->setObjectName("model_list_status");
    fetch_status->setWordWrap(true);
    fetch_status->setVisible(false); // shown with its first message
    fetch_column->addWidget(fetch_status);
    column->addWidget(fetch_section);
    column->addWidget(make_spacer(10));

    TextField ca = make_text_field(QString::fromUtf8(kCaBundleLabel),
                                   QStringLiteral("/etc/hospital/ca.pem"), kFieldWidth);
    ca.box->setObjectName("ca_bundle_box");
    ca.edit->setObjectName("ca_bundle_field");
    ca.edit->setText(QString::fromStdString(stored_connection.ca_bundle));
    column->addWidget(ca.box);
    if (defaults.is_locked(kCaBundleMember))
        mark_locked(ca.edit, column, "ca_bundle");
    column->addWidget(make_spacer(10));

    TextField proxy = make_text_field(QString::fromUtf8(kProxyLabel),
                                      QStringLiteral("http://proxy.example.jp:8080"), kFieldWidth);
    proxy.box->setObjectName("proxy_box");
    proxy.edit->setObjectName("proxy_field");
    proxy.edit->setText(QString::fromStdString(stored_connection.proxy));
    column->addWidget(proxy.box);
    if (defaults.is_locked(kProxyMember))
        mark_locked(proxy.edit, column, "proxy");
    auto* environment_proxy = make_label(environment_proxy_text(), 12, false, colour::kCount);
    environment_proxy->setObjectName("environment_proxy_text");
    environment_proxy->setWordWrap(true);
    column->addWidget(environment_proxy);
    column->addWidget(make_spacer(20));

    auto* save = make_raised_button(QStringLiteral("保存"), "save", surface::kPrimaryButton);
    save->setObjectName("api_save_button");
    column->addWidget(save, 0, Qt::AlignLeft);
    column->addWidget(make_spacer(20));

    auto* privacy = make_label(privacy_statement(provider_of(provider.combo), server.edit->text()),
                               12, false, colour::kSecondary);
    privacy->setObjectName("privacy_text");
    privacy->setWordWrap(true);
    column->addWidget(privacy);

    const QString path = QString::fromStdU16String(store.config_file().u16string());
    auto* file_line =
        make_label(QStringLiteral("設定ファイル: %1").arg(path), 12, false, colour::kCount);
    file_line->setObjectName("config_file_text");
    file_line->setWordWrap(true);
    file_line->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(file_line);

    const auto update_destination = [this, combo = provider.combo, url = server.edit,
                                     models = model.combo, privacy, url_note, server_section,
                                     fetch_section] {
        const bool openai = provider_of(combo) == from_view(kOpenaiProvider);
        server_section->setVisible(openai);
        fetch_section->setVisible(openai);
        const bool own = !url->text().trimmed().isEmpty() && openai;
        if (models->isEditable() != own) {
            const QSignalBlocker blocker(models);
            models->setEditable(own);
        }
        privacy->setText(privacy_statement(provider_of(combo), url->text()));
        show_url_note(url_note, url->text());
        page->refresh();
    };
    connect(provider.combo, &QComboBox::currentIndexChanged, this,
            [this, combo = provider.combo, models = model.combo, update_destination] {
                fill_model_options(models, provider_of(combo));
                update_destination();
            });
    connect(server.edit, &QLineEdit::textChanged, this, update_destination);
    connect(model.combo, &QComboBox::currentIndexChanged, this,
            [models = model.combo] { models->setProperty("qm_value", models->currentData()); });
    const bool openai_chosen = provider_of(provider.combo) == from_view(kOpenaiProvider);
    server_section->setVisible(openai_chosen);
    fetch_section->setVisible(openai_chosen);

    // The server's own list, asked for off the UI thread with what the fields hold now.
    auto* watcher = new QFutureWatcher<std::pair<std::vector<std::string>, QString>>(box);
    connect(fetch, &QPushButton::clicked, this,
            [this, watcher, fetch, fetch_status, url = server.edit, o = openai.edit, c = ca.edit,
             p = proxy.edit] {
                if (watcher->isRunning())
                    return;
                ApiSettingsEntry entry;
                entry.connection = ConnectionSettings{
                    url->text().toStdString(), c->text().toStdString(), p->text().toStdString()};
                const ConnectionSettings connection = connection_to_save(*entry.connection);
                if (connection.openai_base_url.empty()) {
                    show_note(fetch_status, QStringLiteral("接続先URLを入力してください"));
                    return;
                }
                if (auto problem = server_url_problem(entry)) {
                    show_note(fetch_status, QString::fromStdString(*problem));
                    return;
                }
                fetch->setEnabled(false);
                show_note(fetch_status, QStringLiteral("モデル一覧を取得しています..."));
                const std::optional<std::string> key = key_to_save(o->text().toStdString());
                watcher->setFuture(
                    QtConcurrent::run([connection, key, &environment = context_.environment()]()
                                          -> std::pair<std::vector<std::string>, QString> {
                        try {
                            ConnectionSettings own = connection;
                            const OpenAIClient client(key, {}, environment, own);
                            return {client.list_models(), QString()};
                        } catch (const std::exception& e) {
                            return {{}, QString::fromUtf8(e.what())};
                        }
                    }));
            });
    connect(watcher, &QFutureWatcherBase::finished, this,
            [watcher, fetch, fetch_status, models = model.combo] {
                fetch->setEnabled(true);
                const auto [ids, failure] = watcher->result();
                if (!failure.isEmpty()) {
                    show_note(fetch_status, failure);
                    return;
                }
                const QString typed = chosen_model(models);
                const QSignalBlocker blocker(models);
                models->clear();
                for (const std::string& id : ids)
                    models->addItem(QString::fromStdString(id), QString::fromStdString(id));
                models->setEditable(true);
                const int index = models->findData(typed);
                if (index >= 0)
                    models->setCurrentIndex(index);
                else
                    models->setCurrentText(typed);
                show_note(fetch_status,
                          QStringLiteral("%1件のモデルを取得しました").arg(ids.size()));
            });

    connect(save, &QPushButton::clicked, this,
            [this, combo = provider.combo, a = anthropic.edit, o = openai.edit, m = model.combo,
             url = server.edit, c = ca.edit, p = proxy.edit, save] {
                if (api_settings_save_under_way())
                    return;
                ApiSettingsEntry entry = entry_of(combo, a, o, chosen_model(m));
                entry.connection = ConnectionSettings{
                    url->text().toStdString(), c->text().toStdString(), p->text().toStdString()};
                if (auto message = missing_key_message(entry)) {
                    _show_snack_bar(QString::fromStdString(*message));
                    return;
                }
                // The frame's buttons stay still too: leaving or rebuilding would drop the
                // screen whose outcome is on its way.
                const std::vector<QPointer<QWidget>> busy{
                    save, api_tab_button_.data(), preset_tab_button_.data(),
                    page->content()->findChild<QPushButton*>("back_button")};
                _show_snack_bar(QString::fromStdString(save_api_settings(entry, busy).message));
            });
    column->addWidget(make_divider());
    column->addWidget(new SendHistoryView(context_.config_manager().config_dir()));
    return box;
}

} // namespace qm::gui
