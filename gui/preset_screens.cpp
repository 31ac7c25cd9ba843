// The custom preset tab of the settings screen (the list with edit and delete buttons) and the
// preset editor. Both read and write the settings store's custom_presets records; after every
// save or delete the preset registry reloads them.
#include <optional>
#include <string>

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "base/unicode.h"
#include "gui/labelled_field.h"
#include "gui/material_icon.h"
#include "gui/medical_summarizer_app.h"
#include "gui/page.h"
#include "gui/palette.h"
#include "gui/widgets_util.h"
#include "prompt/token_limit.h"
#include "run/app_context.h"
#include "settings/record_key.h"

namespace qm::gui {

namespace {

constexpr int kFieldWidth = 500;

// A text field of a record, or nothing when the record has no such text.
std::optional<QString> record_text(const Document& record, const char* field) {
    auto it = record.find(field);
    if (it == record.end() || !it->is_string())
        return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

QString record_limit(const Document& record) {
    auto it = record.find("max_tokens");
    if (it != record.end() && it->is_number_integer())
        return QString::number(it->get<long long>());
    return QString::number(kDefaultTokenLimit);
}

void clear_layout(QLayout* layout) {
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
}

} // namespace

QWidget* MedicalSummarizerApp::_create_custom_preset_content() {
    auto* box = new QWidget;
    box->setObjectName("custom_preset_content");
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(10);

    auto* create = make_raised_button(QStringLiteral("新規プリセット作成"), "add", colour::kPrimary,
                                      colour::kWhite);
    create->setObjectName("new_preset_button");
    connect(create, &QPushButton::clicked, this, [this] { _show_preset_editor(std::nullopt); });
    column->addWidget(create, 0, Qt::AlignLeft);
    column->addWidget(make_divider());

    auto* heading = make_label(QStringLiteral("カスタムプリセット一覧"), 16, true);
    heading->setObjectName("preset_list_heading");
    column->addWidget(heading);

    auto* list = new QWidget;
    list->setObjectName("preset_list");
    auto* list_layout = new QVBoxLayout(list);
    list_layout->setContentsMargins(0, 0, 0, 0);
    list_layout->setSpacing(10);
    column->addWidget(list);
    rebuild_preset_list(list);
    return box;
}

void MedicalSummarizerApp::rebuild_preset_list(QWidget* list) {
    QLayout* layout = list->layout();
    clear_layout(layout);
    const Document records = context_.config_manager().get_custom_presets();
    if (records.empty()) {
        auto* empty = make_label(QStringLiteral("カスタムプリセットがありません"), 14, false,
                                 colour::kPlaceholder);
        empty->setObjectName("preset_list_empty");
        layout->addWidget(empty);
        return;
    }
    for (const auto& [key, record] : records.items()) {
        const std::string record_key = key;
        auto* card = new QFrame;
        card->setObjectName("preset_card");
        card->setProperty("qm_record_key", QString::fromStdString(record_key));
        card->setStyleSheet(QStringLiteral("#preset_card { background: %1; border-radius: 5px; }")
                                .arg(colour::kLightBlue));
        auto* row = new QHBoxLayout(card);
        row->setContentsMargins(10, 10, 10, 10);
        row->setSpacing(10);
        row->addWidget(new MaterialIconLabel("edit_note", 20, QColor(colour::kPrimary)));

        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        const QString name = record_text(record, "name").value_or(QStringLiteral("無題"));
        auto* name_label = make_label(name, 14, true);
        name_label->setObjectName("preset_card_name");
        texts->addWidget(name_label);
        auto* description = make_label(record_text(record, "description").value_or(QString()), 12,
                                       false, colour::kCount);
        description->setObjectName("preset_card_description");
        description->setWordWrap(true);
        texts->addWidget(description);
        row->addLayout(texts, 1);

        auto* edit = make_icon_button("edit", QStringLiteral("編集"), QColor(colour::kPrimary));
        edit->setObjectName("edit_preset_button");
        edit->setAccessibleDescription(name);
        connect(edit, &QToolButton::clicked, this,
                [this, record_key] { _show_preset_editor(record_key); });
        row->addWidget(edit);
        auto* remove =
            make_icon_button("delete", QStringLiteral("削除"), QColor(colour::kRemoveIcon));
        remove->setObjectName("delete_preset_button");
        remove->setAccessibleDescription(name);
        connect(remove, &QToolButton::clicked, this,
                [this, record_key, list] { delete_custom_preset(record_key, list); });
        row->addWidget(remove);
        layout->addWidget(card);
    }
}

// Deletes at once, without a confirmation step; the stored current preset stays as it is.
void MedicalSummarizerApp::delete_custom_preset(const std::string& record_key, QWidget* list) {
    if (!context_.config_manager().delete_custom_preset(record_key)) {
        _show_snack_bar(QStringLiteral("削除に失敗しました"));
        return;
    }
    context_.presets().reload_custom_presets();
    rebuild_preset_list(list);
    page->refresh();
    _show_snack_bar(QStringLiteral("プリセットを削除しました"));
}

void MedicalSummarizerApp::_show_preset_editor(const std::optional<std::string>& record_key) {
    if (run_under_way() || api_settings_save_under_way())
        return;
    // An edit starts from the stored record; one that has meanwhile vanished, and a new
    // preset, start empty.
    Document record = Document::object();
    if (record_key) {
        const Document records = context_.config_manager().get_custom_presets();
        if (auto it = records.find(*record_key); it != records.end())
            record = *it;
    }

    page->clear();
    clear_result_area();

    auto* box = new QWidget;
    box->setObjectName("preset_editor");
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(40, 40, 40, 40);
    column->setSpacing(10);

    auto* title = make_label(record_key ? QStringLiteral("プリセットを編集")
                                        : QStringLiteral("新規プリセット作成"),
                             24, true, colour::kPrimary);
    title->setObjectName("editor_title");
    column->addWidget(title);
    column->addWidget(make_divider());

    TextField name = make_text_field(QStringLiteral("プリセット名"), QString(), kFieldWidth);
    name.edit->setObjectName("preset_name_field");
    name.edit->setText(record_text(record, "name").value_or(QString()));
    column->addWidget(name.box);
    column->addWidget(make_spacer(10));

    TextField description =
        make_text_field(QStringLiteral("説明"),
                        QStringLiteral("例: 自立支援医療申請用（200~300文字）"), kFieldWidth);
    description.edit->setObjectName("preset_description_field");
    description.edit->setText(record_text(record, "description").value_or(QString()));
    column->addWidget(description.box);
    column->addWidget(make_spacer(10));

    TextField target = make_text_field(QStringLiteral("目標文字数（表示用）"),
                                       QStringLiteral("例: 200~300文字"), kFieldWidth);
    target.edit->setObjectName("preset_target_field");
    target.edit->setText(record_text(record, "target_chars").value_or(QString()));
    column->addWidget(target.box);
    column->addWidget(make_spacer(10));

    TextField limit = make_text_field(
        QStringLiteral("最大トークン数"),
        QStringLiteral("例: 600（約200~300文字）、2048（約1000文字）"), kFieldWidth);
    limit.edit->setObjectName("preset_max_tokens_field");
    limit.edit->setText(record_limit(record));
    column->addWidget(limit.box);
    column->addWidget(make_spacer(10));

    MultiLineField prompt = make_multi_line_field(
        QStringLiteral("プロンプトテンプレート"),
        QStringLiteral("「{text}」を含めることで、文書の内容が挿入されます"), 10, 20);
    prompt.edit->setObjectName("preset_prompt_field");
    prompt.edit->setPlainText(record_text(record, "prompt").value_or(QString()));
    column->addWidget(prompt.box);
    column->addWidget(make_spacer(20));

    auto* buttons = new QWidget;
    buttons->setObjectName("editor_buttons");
    auto* row = new QHBoxLayout(buttons);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    auto* save =
        make_raised_button(QStringLiteral("保存"), "save", colour::kPrimary, colour::kWhite);
    save->setObjectName("preset_save_button");
    auto* cancel = make_raised_button(QStringLiteral("キャンセル"), "cancel", colour::kLightBlue,
                                      colour::kPrimary);
    cancel->setObjectName("preset_cancel_button");
    row->addWidget(save);
    row->addWidget(cancel);
    row->addStretch(1);
    column->addWidget(buttons);

    connect(save, &QPushButton::clicked, this,
            [this, record_key, name = name.edit, description = description.edit,
             target = target.edit, limit = limit.edit, prompt = prompt.edit] {
                // The name first: with an empty name and a malformed limit only the name's
                // message shows. A refused save leaves the editor as it is.
                const std::string typed_name = name->text().toStdString();
                const std::string trimmed_name(trim_white_space(typed_name));
                if (trimmed_name.empty()) {
                    _show_snack_bar(QStringLiteral("プリセット名を入力してください"));
                    return;
                }
                const std::optional<long long> max_tokens =
                    parse_token_limit(limit->text().toStdString());
                if (!max_tokens) {
                    _show_snack_bar(QStringLiteral("最大トークン数は数値で入力してください"));
                    return;
                }
                ConfigManager& store = context_.config_manager();
                // Editing keeps the record key; a new preset never takes a stored one.
                const std::string key =
                    record_key ? *record_key
                               : new_custom_preset_key(store.get_custom_presets(),
                                                       context_.clock().unix_seconds());
                const std::string typed_description = description->text().toStdString();
                const bool saved = store.save_custom_preset(
                    key, trimmed_name, std::string(trim_white_space(typed_description)),
                    prompt->toPlainText().toStdString(), *max_tokens, target->text().toStdString());
                if (!saved) {
                    _show_snack_bar(QStringLiteral("保存に失敗しました"));
                    return;
                }
                context_.presets().reload_custom_presets();
                _show_settings_screen(QStringLiteral("preset"));
                _show_snack_bar(QStringLiteral("プリセットを保存しました"));
            });
    connect(cancel, &QPushButton::clicked, this,
            [this] { _show_settings_screen(QStringLiteral("preset")); });

    page->add(box);
    QWidget::setTabOrder(name.edit, description.edit);
    QWidget::setTabOrder(description.edit, target.edit);
    QWidget::setTabOrder(target.edit, limit.edit);
    QWidget::setTabOrder(limit.edit, prompt.edit);
    QWidget::setTabOrder(prompt.edit, save);
    QWidget::setTabOrder(save, cancel);
    // No field has the focus when the editor opens.
    if (QWidget* focused = QApplication::focusWidget())
        focused->clearFocus();
    page->scroll_area()->verticalScrollBar()->setValue(0);
    page->refresh();
}

} // namespace qm::gui
