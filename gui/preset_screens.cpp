// The custom preset tab of the settings screen (the list with edit and delete buttons) and the
// preset editor. Both read and write the settings store's custom_presets records; after every
// save or delete the preset registry reloads them.
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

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

#include "gui/labelled_field.h"
#include "gui/material_icon.h"
#include "gui/medical_summarizer_app.h"
#include "gui/page.h"
#include "gui/palette.h"
#include "gui/widgets_util.h"
#include "prompt/custom_preset_form.h"
#include "run/app_context.h"

namespace qm::gui {

namespace {

// Shared by the four single-line fields of the editor; the prompt field takes its size from its
// own arguments.
constexpr int kFieldWidth = 500;

} // namespace

// Returns the tab's content without a parent, so the caller has to put it into a layout or widget
// that takes ownership. The controls inside belong to the box through its column layout.
QWidget* MedicalSummarizerApp::_create_custom_preset_content() {
    auto* box = new QWidget;
    box->setObjectName("custom_preset_content");
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(10);

    auto* create =
        make_raised_button(QStringLiteral("新規プリセット作成"), "add", surface::kPrimaryButton);
    create->setObjectName("new_preset_button");
    // An empty key asks the editor for a new preset; the edit button of a card passes the key of
    // its record instead.
    connect(create, &QPushButton::clicked, this, [this] { _show_preset_editor(std::nullopt); });
    column->addWidget(create, 0, Qt::AlignLeft);
    // Locked presets are the administrator's list: the store takes no preset of the user's.
    if (context_.config_manager().system_defaults().is_locked(
            ConfigManager::kCustomPresetsMember)) {
        // The button stays visible but cannot be clicked. The reason is given twice: as the
        // button's accessible description for screen readers and as a visible note below it.
        create->setEnabled(false);
        create->setAccessibleDescription(QString::fromUtf8(kSetByAdministrator));
        auto* note = make_label(QString::fromUtf8(kSetByAdministrator), 12, false, colour::kCount);
        note->setObjectName("new_preset_locked_note");
        column->addWidget(note);
    }
    column->addWidget(make_divider());

    auto* heading = make_label(QStringLiteral("カスタムプリセット一覧"), 16, true);
    heading->setObjectName("preset_list_heading");
    column->addWidget(heading);

    // The cards get a container of their own, so a deletion can rebuild them without touching the
    // create button or the heading. Its layout must be installed before rebuild_preset_list runs,
    // because that method fetches it from the widget and uses it without a null check.
    auto* list = new QWidget;
    list->setObjectName("preset_list");
    auto* list_layout = new QVBoxLayout(list);
    list_layout->setContentsMargins(0, 0, 0, 0);
    list_layout->setSpacing(10);
    column->addWidget(list);
    rebuild_preset_list(list);
    return box;
}

// Fills the list when the tab is built and again after a successful deletion. The entries are read
// from the configuration manager on each call, so the cards follow what it holds at that moment
// and no list of presets is kept in the window.
void MedicalSummarizerApp::rebuild_preset_list(QWidget* list) {
    QLayout* layout = list->layout();
    // A card's delete button may be the sender: the cards go once its click is handled.
    clear_layout(layout);
    const std::vector<CustomPresetEntry> entries = custom_preset_entries(context_.config_manager());
    // An empty list shows one placeholder label, so the area under the heading is not blank.
    if (entries.empty()) {
        auto* empty = make_label(QStringLiteral("カスタムプリセットがありません"), 14, false,
                                 colour::kPlaceholder);
        empty->setObjectName("preset_list_empty");
        layout->addWidget(empty);
        return;
    }
    for (const CustomPresetEntry& entry : entries)
        layout->addWidget(build_preset_card(entry, list));
}

// The icon, name and description, and the card's edit and delete buttons.
QWidget* MedicalSummarizerApp::build_preset_card(const CustomPresetEntry& entry, QWidget* list) {
    // A copy, because the click handlers below run long after the entry is gone: it is an element
    // of a vector local to rebuild_preset_list.
    const std::string record_key = entry.record_key;
    auto* card = new QFrame;
    card->setObjectName("preset_card");
    // All cards share one object name, so this property is what ties a given card to its record.
    card->setProperty("qm_record_key", QString::fromStdString(record_key));
    apply_surface(card, QStringLiteral("#preset_card"), surface::kPresetCard,
                  QStringLiteral("border-radius: 5px;"));
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(10, 10, 10, 10);
    row->setSpacing(10);
    row->addWidget(new MaterialIconLabel("edit_note", 20, QColor(colour::kPrimary)));

    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    const QString name = QString::fromStdString(entry.name);
    auto* name_label = make_label(name, 14, true);
    name_label->setObjectName("preset_card_name");
    texts->addWidget(name_label);
    auto* description =
        make_label(QString::fromStdString(entry.description), 12, false, colour::kCount);
    description->setObjectName("preset_card_description");
    description->setWordWrap(true);
    texts->addWidget(description);
    // The stretch of 1 gives the texts the spare width, which keeps the buttons at the right edge
    // whatever the length of the name.
    row->addLayout(texts, 1);

    if (entry.set_by_administrator) {
        // The administrator's preset: shown, not for the user to change or delete.
        auto* note = make_label(QString::fromUtf8(kSetByAdministrator), 12, false, colour::kCount);
        note->setObjectName("preset_card_locked_note");
        // The card's one tab stop, so a reader hears the preset and who set it.
        note->setFocusPolicy(Qt::TabFocus);
        note->setAccessibleName(name);
        note->setAccessibleDescription(QString::fromUtf8(kSetByAdministrator));
        texts->addWidget(note);
        // Leaving here means the edit and delete buttons are never created for such a card, so no
        // click on it can reach the editor or the deletion.
        return card;
    }
    auto* edit = make_icon_button("edit", QStringLiteral("編集"), QColor(colour::kPrimary));
    edit->setObjectName("edit_preset_button");
    // The edit buttons of all cards have the same label, so the preset's name is added for a
    // screen reader to tell them apart.
    edit->setAccessibleDescription(name);
    connect(edit, &QToolButton::clicked, this,
            [this, record_key] { _show_preset_editor(record_key); });
    row->addWidget(edit);
    auto* remove = make_icon_button("delete", QStringLiteral("削除"), QColor(colour::kRemoveIcon));
    remove->setObjectName("delete_preset_button");
    remove->setAccessibleDescription(name);
    // The handler keeps the raw list pointer. That holds because the card is placed in the list's
    // layout and so becomes a child of the list: the button cannot outlive the widget it points
    // to.
    connect(remove, &QToolButton::clicked, this,
            [this, record_key, list] { delete_custom_preset(record_key, list); });
    row->addWidget(remove);
    return card;
}

// Deletes at once, without a confirmation step; the stored current preset stays as it is.
void MedicalSummarizerApp::delete_custom_preset(const std::string& record_key, QWidget* list) {
    // The qm:: prefix selects the free function that changes the stored records; without it the
    // name would find this method. On failure the cards are left as they are and only the message
    // appears.
    if (!qm::delete_custom_preset(context_.config_manager(), context_.presets(), record_key)) {
        _show_snack_bar(QStringLiteral("削除に失敗しました"));
        return;
    }
    rebuild_preset_list(list);
    page->refresh();
    _show_snack_bar(QStringLiteral("プリセットを削除しました"));
}

// The fields of the preset editor.
struct MedicalSummarizerApp::PresetEditorFields {
    // The widgets belong to the editor's box, not to this struct, so copies of it are cheap but
    // usable only while the editor exists. The save handler holds such a copy.
    QLineEdit* name = nullptr;
    QLineEdit* description = nullptr;
    QLineEdit* target = nullptr;
    QLineEdit* limit = nullptr;
    QPlainTextEdit* prompt = nullptr;

    // Reads the widgets at the moment of the call. The values are matched to CustomPresetForm by
    // position and all five are strings, so a swapped pair would compile and silently store one
    // field in another. The token limit is passed on as typed; no number is parsed here.
    CustomPresetForm form() const {
        return {name->text().toStdString(), description->text().toStdString(),
                target->text().toStdString(), limit->text().toStdString(),
                prompt->toPlainText().toStdString()};
    }
};

// Opens the editor for the record with the given key, or for a new preset when there is no key.
// During a run or while API settings are being saved it returns at once and the current screen
// stays.
void MedicalSummarizerApp::_show_preset_editor(const std::optional<std::string>& record_key) {
    if (run_under_way() || api_settings_save_under_way())
        return;
    // An edit starts from the stored record; one that has meanwhile vanished, and a new
    // preset, start empty.
    const CustomPresetForm form = load_custom_preset_form(context_.config_manager(), record_key);

    // The form has been loaded by now, so clearing the page cannot affect the values the fields
    // start with.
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
    // The fields have to exist before the buttons, because the save handler copies their pointers
    // when it is connected.
    const PresetEditorFields fields = build_preset_fields(column, form);
    column->addWidget(make_spacer(20));
    QWidget* buttons = build_preset_editor_buttons(record_key, fields);
    column->addWidget(buttons);

    page->add(box);
    // Chains the tab order as name, description, target, limit, prompt, save, cancel. The two
    // buttons are looked up by the object names given in build_preset_editor_buttons; renaming one
    // only there would put a null pointer into the chain.
    QWidget* previous = fields.name;
    for (QWidget* next : std::initializer_list<QWidget*>{
             fields.description, fields.target, fields.limit, fields.prompt,
             buttons->findChild<QWidget*>("preset_save_button"),
             buttons->findChild<QWidget*>("preset_cancel_button")}) {
        QWidget::setTabOrder(previous, next);
        previous = next;
    }
    // No field has the focus when the editor opens.
    if (QWidget* focused = QApplication::focusWidget())
        focused->clearFocus();
    // The scroll area outlives the screens, so it may still be scrolled down from the previous
    // one; the editor should open at its title.
    page->scroll_area()->verticalScrollBar()->setValue(0);
    page->refresh();
}

// The five fields with the gaps between them, filled from the form.
MedicalSummarizerApp::PresetEditorFields
MedicalSummarizerApp::build_preset_fields(QVBoxLayout* column, const CustomPresetForm& form) {
    PresetEditorFields fields;
    // Adds one labelled line and a gap below it, and returns only the edit widget; the surrounding
    // box goes to the column. The order of the calls below is therefore the order on screen.
    auto add_line = [column](const QString& label, const QString& hint, const char* name,
                             const std::string& value) {
        TextField field = make_text_field(label, hint, kFieldWidth);
        field.edit->setObjectName(name);
        field.edit->setText(QString::fromStdString(value));
        column->addWidget(field.box);
        column->addWidget(make_spacer(10));
        return field.edit;
    };
    fields.name =
        add_line(QStringLiteral("プリセット名"), QString(), "preset_name_field", form.name);
    fields.description =
        add_line(QStringLiteral("説明"), QStringLiteral("例: 自立支援医療申請用（200~300文字）"),
                 "preset_description_field", form.description);
    fields.target =
        add_line(QStringLiteral("目標文字数（表示用）"), QStringLiteral("例: 200~300文字"),
                 "preset_target_field", form.target_chars);
    // A plain line edit that takes any text. Whether the value is acceptable is settled when the
    // form is saved.
    fields.limit = add_line(QStringLiteral("最大トークン数"),
                            QStringLiteral("例: 600（約200~300文字）、2048（約1000文字）"),
                            "preset_max_tokens_field", form.max_tokens);

    // Built apart from the other four because it is a multi-line field of another type. It adds no
    // gap after itself; the caller puts a wider one before the buttons.
    MultiLineField prompt = make_multi_line_field(
        QStringLiteral("プロンプトテンプレート"),
        QStringLiteral("「{text}」を含めることで、文書の内容が挿入されます"), 10, 20);
    prompt.edit->setObjectName("preset_prompt_field");
    prompt.edit->setPlainText(QString::fromStdString(form.prompt));
    column->addWidget(prompt.box);
    fields.prompt = prompt.edit;
    return fields;
}

// Save and cancel. A refused or failed save leaves the editor as it is.
QWidget*
MedicalSummarizerApp::build_preset_editor_buttons(const std::optional<std::string>& record_key,
                                                  const PresetEditorFields& fields) {
    auto* buttons = new QWidget;
    buttons->setObjectName("editor_buttons");
    auto* row = new QHBoxLayout(buttons);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    auto* save = make_raised_button(QStringLiteral("保存"), "save", surface::kPrimaryButton);
    save->setObjectName("preset_save_button");
    auto* cancel =
        make_raised_button(QStringLiteral("キャンセル"), "cancel", surface::kSecondaryButton);
    cancel->setObjectName("preset_cancel_button");
    row->addWidget(save);
    row->addWidget(cancel);
    row->addStretch(1);

    // Captures the key and the fields by value, since both are references to objects that no
    // longer exist when the button is clicked. The widgets behind the copied pointers do still
    // exist, so form() picks up the latest input, not the text the editor opened with.
    connect(save, &QPushButton::clicked, this, [this, record_key, fields] {
        const CustomPresetSaveResult result =
            save_custom_preset_form(context_.config_manager(), context_.presets(), context_.clock(),
                                    record_key, fields.form());
        const std::string_view text = custom_preset_save_message(result.outcome);
        const QString message = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
        // Only a successful save leaves the editor. For any other outcome the page is not rebuilt,
        // so the input remains for correction and the message below gives the outcome.
        if (result.outcome == CustomPresetSave::saved)
            _show_settings_screen(QStringLiteral("preset"));
        // Has to follow the screen change: clearing the page also removes a notification, so a
        // message shown earlier would disappear with the editor.
        _show_snack_bar(message);
    });
    // Leaves without reading the fields, so edits are dropped without a question and the stored
    // record keeps its values.
    connect(cancel, &QPushButton::clicked, this,
            [this] { _show_settings_screen(QStringLiteral("preset")); });
    return buttons;
}

} // namespace qm::gui
