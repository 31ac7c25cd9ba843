// The review screen: the removal summary and the masked text in an editor, with search, stepping
// through the hits and deleting them; confirming hands the edited text to generation.
#include <utility>

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextDocumentLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "base/display_text.h"
#include "gui/labelled_field.h"
#include "gui/medical_summarizer_app.h"
#include "gui/page.h"
#include "gui/palette.h"
#include "gui/request_preview_dialog.h"
#include "gui/result_card.h"
#include "gui/review_search.h"
#include "gui/suspects_panel.h"
#include "gui/widgets_util.h"
#include "run/run.h"

namespace qm::gui {

namespace {

const QString kInstructions =
    QStringLiteral("⚠️ "
                   "下記のテキストを確認し、必要に応じて手動で個人情報を削除してください。\n"
                   "検索機能を使って特定の文字列を探すことができます。\n"
                   "確認が完了したら「確認完了して要約作成」ボタンを押してください。");

constexpr int kMinLines = 10;
constexpr int kMaxLines = 20;

// Grows the editor with its text from 10 to 20 lines; longer text scrolls inside it.
void fit_editor_height(QPlainTextEdit* editor) {
    const auto lines =
        static_cast<int>(editor->document()->documentLayout()->documentSize().height());
    const int shown = std::clamp(lines, kMinLines, kMaxLines);
    const int line_height = editor->fontMetrics().lineSpacing();
    const int frame =
        2 * editor->frameWidth() + static_cast<int>(2 * editor->document()->documentMargin()) + 4;
    editor->setFixedHeight(shown * line_height + frame);
}

// What the send confirmation says about removed texts the reviewer put back.
QString restored_note(const QStringList& texts) {
    QStringList quoted;
    for (const QString& text : texts)
        quoted << QStringLiteral("「%1」").arg(text);
    return QStringLiteral("元に戻した元の文字列 %1件が、このメッセージに含まれて送信されます: %2")
        .arg(texts.size())
        .arg(quoted.join(QStringLiteral("、")));
}

} // namespace

QString MedicalSummarizerApp::editor_text() const {
    if (!masked_text_field)
        return {};
    // The raw text keeps every character as typed (no-break spaces included); block
    // boundaries are line feeds.
    QString text = masked_text_field->document()->toRawText();
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    return text;
}

void MedicalSummarizerApp::set_search_line(const QString& text, const QColor& colour) {
    if (search_result_text)
        set_label(search_result_text, text, colour);
}

// The buttons of the search bar, for the tab order.
struct MedicalSummarizerApp::SearchBar {
    QPushButton* search = nullptr;
    QToolButton* previous = nullptr;
    QToolButton* next = nullptr;
    QPushButton* remove = nullptr;
};

void MedicalSummarizerApp::_show_masked_text_with_summary(const QString& masked_text,
                                                          const QString& report) {
    clear_result_area();
    if (!result_container)
        return;
    // A new review starts without hits: positions of an earlier text mean nothing here.
    search_results.clear();
    current_search_index = 0;
    QLayout* area = result_container->layout();

    ResultCard* summary = build_removal_summary(report);
    area->addWidget(summary);
    SuspectsPanel* suspects = build_suspects_panel();
    SearchBar bar;
    QWidget* review = build_review_panel(masked_text, bar);
    // The way back from the replacements, once the editor it writes to exists.
    restore_panel = new RestorePanel(std::exchange(masked_places_, {}), masked_text_field,
                                     [this] { return editor_text(); });
    area->addWidget(restore_panel);
    area->addWidget(suspects);
    area->addWidget(review);
    page->scroll_into_view(status_text);
    chain_review_tab_order(summary, bar);
    page->refresh();
}

// What the rules removed, as a result card of its own colour.
ResultCard* MedicalSummarizerApp::build_removal_summary(const QString& report) {
    auto* summary = _create_result_card(QStringLiteral("🔒 個人情報削除サマリー"), report,
                                        surface::kRemovalSummary.background);
    summary->setObjectName("removal_summary_card");
    return summary;
}

// The review assist: what the rules may have missed; filled once the detector has looked.
SuspectsPanel* MedicalSummarizerApp::build_suspects_panel() {
    suspects_panel = new SuspectsPanel;
    connect(suspects_panel, &SuspectsPanel::search_requested, this,
            &MedicalSummarizerApp::_on_suspect_chosen);
    connect(suspects_panel, &SuspectsPanel::delete_all_requested, this,
            &MedicalSummarizerApp::_on_delete_all_suspect);
    return suspects_panel;
}

// The heading, the instructions, the search bar, the editor and the confirm button.
QWidget* MedicalSummarizerApp::build_review_panel(const QString& masked_text, SearchBar& bar) {
    auto* panel = new QFrame;
    panel->setObjectName("review_panel");
    apply_surface(panel, QStringLiteral("#review_panel"), surface::kReviewPanel,
                  QStringLiteral("border-radius: 10px;"));
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(15, 15, 15, 15);
    column->setSpacing(10);

    auto* heading = make_label(QStringLiteral("📝 マスク済み文字起こし（編集可能）"), 18, true);
    heading->setObjectName("review_heading");
    column->addWidget(heading);
    column->addWidget(make_divider());
    auto* instructions = make_label(kInstructions, 14, true, colour::kError);
    instructions->setObjectName("review_instructions");
    instructions->setWordWrap(true);
    column->addWidget(instructions);
    column->addLayout(build_search_bar(bar));
    column->addWidget(make_divider());
    column->addWidget(build_masked_text_editor(masked_text));
    column->addWidget(build_preview_button());
    column->addWidget(build_confirm_button());
    return panel;
}

// The search field, its four buttons and the search result line.
QLayout* MedicalSummarizerApp::build_search_bar(SearchBar& bar) {
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    search_field = new QLineEdit;
    search_field->setObjectName("search_field");
    search_field->setFixedWidth(300);
    search_field->setMinimumHeight(40);
    search_field->setPlaceholderText(QStringLiteral("検索ワード（氏名、住所など）"));
    search_field->setAccessibleName(QStringLiteral("検索ワード（氏名、住所など）"));
    search_field->setAttribute(Qt::WA_InputMethodEnabled);
    style_field(search_field, QStringLiteral("QLineEdit"),
                QStringLiteral("border: 1px solid %1; border-radius: 4px; padding: 0 8px;")
                    .arg(colour::kPrimary));
    row->addWidget(search_field);
    bar.search = make_raised_button(QStringLiteral("🔍 検索"), QString(), surface::kPrimaryButton);
    bar.search->setObjectName("search_button");
    connect(bar.search, &QPushButton::clicked, this, &MedicalSummarizerApp::_on_search);
    row->addWidget(bar.search);
    bar.previous = make_icon_button("arrow_back", QStringLiteral("前の結果"), QColor());
    bar.previous->setObjectName("previous_hit_button");
    connect(bar.previous, &QToolButton::clicked, this, &MedicalSummarizerApp::_on_prev_search);
    row->addWidget(bar.previous);
    bar.next = make_icon_button("arrow_forward", QStringLiteral("次の結果"), QColor());
    bar.next->setObjectName("next_hit_button");
    connect(bar.next, &QToolButton::clicked, this, &MedicalSummarizerApp::_on_next_search);
    row->addWidget(bar.next);
    bar.remove =
        make_raised_button(QStringLiteral("❌ この箇所を削除"), QString(), surface::kDangerButton);
    bar.remove->setObjectName("delete_hit_button");
    connect(bar.remove, &QPushButton::clicked, this,
            &MedicalSummarizerApp::_on_delete_current_match);
    row->addWidget(bar.remove);
    search_result_text = make_label(QString(), 12, false, colour::kSecondary);
    search_result_text->setObjectName("search_result_text");
    search_result_text->setWordWrap(true);
    search_result_text->setAccessibleDescription(QStringLiteral("search_result_text"));
    search_result_text->setMinimumWidth(120);
    row->addWidget(search_result_text, 1);
    return row;
}

// The masked text, freely editable, 10 to 20 lines high; the review assist marks its suspects.
QWidget* MedicalSummarizerApp::build_masked_text_editor(const QString& masked_text) {
    masked_text_field = new QPlainTextEdit;
    masked_text_field->setObjectName("masked_text_field");
    masked_text_field->setAccessibleName(QStringLiteral("📝 マスク済み文字起こし（編集可能）"));
    style_field(masked_text_field, QStringLiteral("QPlainTextEdit"),
                QStringLiteral("border: 1px solid %1; border-radius: 4px;").arg(colour::kPrimary));
    masked_text_field->setTabChangesFocus(true);
    masked_text_field->setPlainText(masked_text);
    fit_editor_height(masked_text_field);
    QPlainTextEdit* editor = masked_text_field;
    connect(editor->document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged,
            editor, [editor] { fit_editor_height(editor); });
    auto* assist = new SuspectsReview(suspect_detector_, masked_text_field, suspects_panel,
                                      [this] { return editor_text(); });
    connect(assist, &SuspectsReview::updated, this, &MedicalSummarizerApp::suspects_updated);
    assist->update_now();
    return masked_text_field;
}

QWidget* MedicalSummarizerApp::build_preview_button() {
    auto* preview =
        make_raised_button(QStringLiteral("送信内容を確認"), "visibility", surface::kPrimaryButton);
    preview->setObjectName("preview_request_button");
    connect(preview, &QPushButton::clicked, this, &MedicalSummarizerApp::_on_preview_request);
    preview_button_ = preview;
    return preview;
}

QWidget* MedicalSummarizerApp::build_confirm_button() {
    create_summary_button = make_raised_button(QStringLiteral("✅ 確認完了して要約作成"),
                                               "check_circle", surface::kConfirmButton, 50);
    create_summary_button->setObjectName("create_summary_button");
    connect(create_summary_button, &QPushButton::clicked, this,
            &MedicalSummarizerApp::_on_create_summary_after_confirmation);
    create_summary_button->setEnabled(!run_under_way());
    return create_summary_button;
}

// After the process button: the summary's copy button and text, the replacements' list and its
// button, the suspects' rows, the search
// bar, the editor, the confirm button.
void MedicalSummarizerApp::chain_review_tab_order(ResultCard* summary, const SearchBar& bar) {
    auto* copy = summary->findChild<QToolButton*>("result_card_copy");
    auto* summary_text = summary->findChild<QWidget*>("result_card_content");
    if (process_button)
        QWidget::setTabOrder(process_button, copy);
    QWidget::setTabOrder(copy, summary_text);
    QWidget::setTabOrder(summary_text, restore_panel->list());
    QWidget::setTabOrder(restore_panel->list(), restore_panel->restore_button());
    QWidget::setTabOrder(restore_panel->restore_button(), search_field);
    suspects_panel->set_focus_predecessor(restore_panel->restore_button());
    QWidget::setTabOrder(search_field, bar.search);
    QWidget::setTabOrder(bar.search, bar.previous);
    QWidget::setTabOrder(bar.previous, bar.next);
    QWidget::setTabOrder(bar.next, bar.remove);
    QWidget::setTabOrder(bar.remove, masked_text_field);
    QWidget::setTabOrder(masked_text_field, preview_button_);
    QWidget::setTabOrder(preview_button_, create_summary_button);
}

void MedicalSummarizerApp::_on_search() {
    if (!search_field || !masked_text_field)
        return;
    const QString word = search_field->text();
    if (word.isEmpty()) {
        set_search_line(QStringLiteral("検索ワードを入力してください"), QColor(colour::kError));
        page->refresh();
        return;
    }
    search_results = ReviewSearch::find_occurrences(editor_text(), word);
    if (search_results.empty()) {
        set_search_line(QStringLiteral("「%1」は見つかりませんでした").arg(word),
                        QColor(colour::kSecondary));
        page->refresh();
        return;
    }
    current_search_index = 0;
    _show_search_result();
}

void MedicalSummarizerApp::_show_search_result() {
    if (search_results.empty() || !search_field || !masked_text_field)
        return;
    const CodePointText text(editor_text());
    const QString word = search_field->text();
    ReviewSearch::refresh(text, word, search_results, current_search_index);
    const auto view = ReviewSearch::view(text, word, search_results, current_search_index);
    if (!view) {
        // The text or the word changed since the search, and the word no longer occurs.
        if (word.isEmpty())
            set_search_line(QStringLiteral("検索ワードを入力してください"), QColor(colour::kError));
        else
            set_search_line(QStringLiteral("「%1」は見つかりませんでした").arg(word),
                            QColor(colour::kSecondary));
        page->refresh();
        return;
    }
    set_search_line(ReviewSearch::describe(*view), QColor(colour::kPrimary));
    // Select the hit in the editor and bring it into view.
    QTextCursor cursor(masked_text_field->document());
    cursor.setPosition(static_cast<int>(text.utf16_offset(view->position)));
    cursor.setPosition(static_cast<int>(text.utf16_offset(view->position + code_point_count(word))),
                       QTextCursor::KeepAnchor);
    masked_text_field->setTextCursor(cursor);
    masked_text_field->ensureCursorVisible();
    page->refresh();
}

void MedicalSummarizerApp::_on_prev_search() {
    if (search_results.empty())
        return;
    const auto count = static_cast<long long>(search_results.size());
    current_search_index = ((current_search_index - 1) % count + count) % count;
    _show_search_result();
}

void MedicalSummarizerApp::_on_next_search() {
    if (search_results.empty())
        return;
    const auto count = static_cast<long long>(search_results.size());
    current_search_index = ((current_search_index + 1) % count + count) % count;
    _show_search_result();
}

void MedicalSummarizerApp::_on_delete_current_match() {
    if (!search_field || !masked_text_field)
        return;
    if (search_results.empty()) {
        set_search_line(QStringLiteral("検索結果がありません"), QColor(colour::kError));
        page->refresh();
        return;
    }
    const QString word = search_field->text();
    const CodePointText text(editor_text());
    if (ReviewSearch::refresh(text, word, search_results, current_search_index)) {
        // The hits were stale: nothing is deleted that the user has not been shown. The
        // refreshed current hit is shown instead, to be deleted by the next press.
        if (search_results.empty()) {
            set_search_line(QStringLiteral("検索結果がありません"), QColor(colour::kError));
            page->refresh();
        } else {
            _show_search_result();
        }
        return;
    }
    const ReviewSearch::Removal removal =
        ReviewSearch::remove_current(text, word, search_results, current_search_index);
    QTextCursor cursor(masked_text_field->document());
    cursor.setPosition(static_cast<int>(removal.utf16_start));
    cursor.setPosition(static_cast<int>(removal.utf16_start + removal.utf16_length),
                       QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    // Overlapping hits that moved off their occurrences are searched again.
    ReviewSearch::refresh(CodePointText(editor_text()), word, search_results, current_search_index);
    if (search_results.empty()) {
        set_search_line(QStringLiteral("✅「%1」はすべて削除されました").arg(word),
                        QColor(colour::kSuccess));
        page->refresh();
        return;
    }
    _show_search_result();
    if (search_result_text)
        search_result_text->setText(search_result_text->text() +
                                    QStringLiteral("\n✅ 削除しました"));
    page->refresh();
}

void MedicalSummarizerApp::_on_suspect_chosen(const QString& text) {
    if (!search_field)
        return;
    search_field->setText(text);
    _on_search();
}

void MedicalSummarizerApp::_on_delete_all_suspect(const QString& text) {
    if (!search_field || !masked_text_field || text.isEmpty())
        return;
    // Removing one occurrence can join its neighbours into a new one ("田田中中"), so the text
    // is searched again until none is left. Each pass removes non-overlapping occurrences from
    // the end, so that the earlier offsets stay valid; the whole removal is one undo step.
    QTextCursor cursor(masked_text_field->document());
    cursor.beginEditBlock();
    for (;;) {
        const QString current = editor_text();
        std::vector<qsizetype> starts;
        for (qsizetype at = current.indexOf(text); at >= 0;
             at = current.indexOf(text, at + text.size()))
            starts.push_back(at);
        if (starts.empty())
            break;
        for (auto start = starts.rbegin(); start != starts.rend(); ++start) {
            cursor.setPosition(static_cast<int>(*start));
            cursor.setPosition(static_cast<int>(*start + text.size()), QTextCursor::KeepAnchor);
            cursor.removeSelectedText();
        }
    }
    cursor.endEditBlock();

    // The hit list is that of the search word in the new text.
    const QString word = search_field->text();
    search_results = word.isEmpty() ? std::vector<long long>{}
                                    : ReviewSearch::find_occurrences(editor_text(), word);
    current_search_index = 0;
    const QString done = QStringLiteral("✅「%1」はすべて削除されました").arg(text);
    if (search_results.empty()) {
        set_search_line(done, QColor(colour::kSuccess));
        page->refresh();
        return;
    }
    _show_search_result();
    if (search_result_text)
        search_result_text->setText(search_result_text->text() + QLatin1Char('\n') + done);
    page->refresh();
}

void MedicalSummarizerApp::_on_preview_request() {
    std::optional<SentRequest> request;
    QString note;
    try {
        // What confirming now would send: the editor's text in the chosen preset's prompt.
        Run run(context_);
        request = run.preview(editor_text().toStdString(), current_preset_key());
        if (!request)
            note = QStringLiteral("このプリセットは改行の整形だけを行い、AIには何も送信しません。");
        else if (restore_panel && !restore_panel->restored_texts().isEmpty())
            note = restored_note(restore_panel->restored_texts());
    } catch (const std::exception& e) {
        note = QString::fromStdString(with_visible_controls(e.what()));
    }
    auto* dialog = new RequestPreviewDialog(request, note, page);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
}

void MedicalSummarizerApp::_on_create_summary_after_confirmation() {
    if (run_under_way() || !masked_text_field)
        return;
    cleaned_text = editor_text().toStdString();
    clear_result_area();
    page->refresh();
    _execute_summary_generation();
}

} // namespace qm::gui
