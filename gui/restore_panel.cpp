/*
 * Lists the places where text was replaced by tokens and puts an original text back into the
 * editor on request. The tracker holds each place's position and state; the panel keeps only the
 * states it last displayed, to see which rows need redrawing. A restore asks the tracker for a
 * decision and applies it as an ordinary document edit. The document's change signal then carries
 * that edit, like typing or undo, to the tracker and on to the rows. Row numbers serve as indexes
 * into the tracker's places, so the list must keep their order.
 */
#include "gui/restore_panel.h"

#include <QEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTextBlock>
#include <QTextCursor>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "gui/palette.h"
#include "gui/widgets_util.h"

namespace qm::gui {

namespace {

// Unscoped so the values serve directly as column numbers. They must match the header labels, and
// update_row loops from the first to the last.
enum Column { kToken, kRemoved, kMark };

QString from(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// A removed text on one line of the list.
QString one_line(QString text) {
    // Keeps every row one line high, which the list's uniform row heights rely on: "A", a line
    // break and "B" show as "A↵B". For display only; the text put back into the document comes
    // from the tracker's decision.
    text.replace(QLatin1Char('\n'), QStringLiteral("↵"));
    text.replace(QLatin1Char('\t'), QLatin1Char(' '));
    return text;
}

std::u16string_view units(const QString& text) {
    // A view into the string's own buffer, not a copy. The QString must stay alive and unchanged
    // while the view is in use, which is why callers keep it in a local variable.
    return {reinterpret_cast<const char16_t*>(text.utf16()), static_cast<std::size_t>(text.size())};
}

} // namespace

RestorePanel::RestorePanel(MaskedPlaces places, QPlainTextEdit* editor,
                           std::function<QString()> text_of_editor, QWidget* parent)
    : QFrame(parent)
    , tracker_(std::move(places.places))
    , unplaced_(places.unplaced)
    , editor_(editor)
    , text_of_editor_(std::move(text_of_editor))
    , list_(new QTreeWidget)
    , button_(make_raised_button(QStringLiteral("元に戻す"), "undo", surface::kPrimaryButton))
    , status_(make_label(QString(), 12, false, colour::kSecondary)) {
    setObjectName("restore_panel");
    apply_surface(
        this, QStringLiteral("#restore_panel"), surface::kSuspectsPanel,
        QStringLiteral("border: 1px solid %1; border-radius: 10px;").arg(colour::kBorder));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(15, 15, 15, 15);
    column->setSpacing(8);

    // Refers to the tracker's list, since the one in the argument has been moved away.
    const auto& all = tracker_.places();
    const auto suspected = std::count_if(all.begin(), all.end(), [](const MaskedPlace& place) {
        return place.possibly_over_masked;
    });
    // With 5 places, 2 of them suspected, the heading gives 5件 and then the over-masking label
    // with 2件; with none suspected the second part is left out.
    QString heading = QStringLiteral("置き換えた箇所（%1件）").arg(all.size());
    if (suspected > 0)
        heading += QStringLiteral("　%1 %2件").arg(from(kPossibleOverMasking)).arg(suspected);
    auto* title = make_label(heading, 16, true, colour::kPrimary);
    title->setObjectName("restore_title");
    column->addWidget(title);
    QString help = QStringLiteral(
        "行を選んで「元に戻す」（または Enter / Space）を押すと、その置き換えの元の文字列が"
        "本文の同じ位置に戻り、送信される内容に含まれます。Ctrl+Z で取り消せます。");
    if (unplaced_ > 0)
        help +=
            QStringLiteral("\n位置を特定できない置き換え %1件は元に戻せません。").arg(unplaced_);
    auto* help_label = make_label(help, 12, false, colour::kSecondary);
    help_label->setObjectName("restore_help");
    help_label->setWordWrap(true);
    column->addWidget(help_label);

    list_->setObjectName("restore_list");
    list_->setColumnCount(3);
    list_->setHeaderLabels(
        {QStringLiteral("置き換え"), QStringLiteral("元の文字列"), QStringLiteral("注意")});
    list_->setRootIsDecorated(false);
    list_->setUniformRowHeights(true);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setAccessibleName(QStringLiteral("置き換えた箇所"));
    list_->setAccessibleDescription(help);
    list_->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    list_->setMaximumHeight(220);
    for (const MaskedPlace& place : all) {
        // Passing the list as parent appends the item, so row numbers equal place indexes.
        auto* item = new QTreeWidgetItem(list_);
        item->setText(kToken, from(place.token));
        item->setText(kRemoved, one_line(from(place.removed)));
    }
    // Must be sized before the loop below, because update_row writes into it by index.
    shown_states_.assign(all.size(), RestoreTracker::State::masked);
    for (int row = 0; row < static_cast<int>(all.size()); ++row)
        update_row(row);
    // The list has the keyboard focus and handles key presses itself, so Enter and Space have to
    // be caught before they reach it.
    list_->installEventFilter(this);
    column->addWidget(list_);

    button_->setObjectName("restore_button");
    button_->setAccessibleName(QStringLiteral("元に戻す"));
    column->addWidget(button_, 0, Qt::AlignLeft);
    status_->setObjectName("restore_status");
    status_->setWordWrap(true);
    column->addWidget(status_);

    connect(button_, &QPushButton::clicked, this, [this] {
        if (QTreeWidgetItem* item = list_->currentItem())
            restore(list_->indexOfTopLevelItem(item));
    });
    connect(list_, &QTreeWidget::currentItemChanged, this, [this] { on_current_row_changed(); });
    // Listens to the document and not just to the panel's own restores, so typing, pasting and
    // undo also reach the tracker and positions do not go stale.
    if (editor_)
        connect(editor_->document(), &QTextDocument::contentsChange, this,
                &RestorePanel::on_contents_change);
    if (all.empty()) {
        list_->setEnabled(false);
        button_->setEnabled(false);
    } else {
        // The first row is current without selecting its token in the editor: typing there
        // must not replace a token the reviewer has not chosen.
        const QSignalBlocker quiet(list_);
        list_->setCurrentItem(list_->topLevelItem(0));
    }
    // Signals were blocked while the first row was made current, so the button's state and
    // description are set by this direct call. False keeps the editor's cursor where it is.
    on_current_row_changed(false);
}

// Asks the tracker for the present state of each place, so one that has left the restored state is
// not reported. The texts keep their line breaks, unlike those shown in the list.
QStringList RestorePanel::restored_texts() const {
    QStringList texts;
    for (std::size_t i = 0; i < tracker_.places().size(); ++i)
        if (tracker_.state(i) == RestoreTracker::State::restored)
            texts << from(tracker_.places()[i].removed);
    return texts;
}

// The line the place stands on now, counted from 1.
QString RestorePanel::where(int row) const {
    const auto index = static_cast<std::size_t>(row);
    int line = static_cast<int>(tracker_.places()[index].line);
    if (editor_)
        line =
            editor_->document()->findBlock(static_cast<int>(tracker_.start(index))).blockNumber() +
            1;
    return QStringLiteral("%1行目").arg(line);
}

// Sets the parts of a row that depend on its state: the mark, its colour and the accessible texts.
// The first two columns are filled once in the constructor.
void RestorePanel::update_row(int row) {
    QTreeWidgetItem* item = list_->topLevelItem(row);
    const auto index = static_cast<std::size_t>(row);
    const MaskedPlace& place = tracker_.places()[index];
    const QString token = from(place.token);
    const QString removed = one_line(from(place.removed));
    QString mark;
    QString state;
    switch (tracker_.state(index)) {
    case RestoreTracker::State::masked:
        mark = place.possibly_over_masked ? from(kPossibleOverMasking) : QString();
        state = QStringLiteral("元に戻すと「%1」が「%2」の位置に入り、送信されます。")
                    .arg(removed, token);
        break;
    case RestoreTracker::State::restored:
        mark = QStringLiteral("元に戻しました");
        state = QStringLiteral("元に戻しました。「%1」は送信されます。").arg(removed);
        break;
    case RestoreTracker::State::gone:
        mark = QStringLiteral("編集で変わったため戻せません");
        state = mark;
        break;
    }
    item->setText(kMark, mark);
    item->setForeground(kMark, QColor(tracker_.state(index) == RestoreTracker::State::masked
                                          ? colour::kError
                                          : colour::kSecondary));
    // The one call with four arguments replaces all placeholders in a single pass. Chained calls
    // would treat a removed text such as "%3" as a placeholder for a later argument.
    const QString name =
        QStringLiteral("%1「%2」、%3の%4").arg(from(place.category), removed, where(row), token);
    QString description = state;
    if (place.possibly_over_masked && tracker_.state(index) == RestoreTracker::State::masked)
        description = from(kPossibleOverMasking) + QStringLiteral("。") + description;
    for (int column = kToken; column <= kMark; ++column) {
        item->setData(column, Qt::AccessibleTextRole, name);
        item->setData(column, Qt::AccessibleDescriptionRole, description);
    }
    // Recording the displayed state is what stops on_contents_change from redrawing this row at
    // the next edit.
    shown_states_[index] = tracker_.state(index);
}

void RestorePanel::on_current_row_changed(bool show_in_editor) {
    QTreeWidgetItem* item = list_->currentItem();
    if (!item) {
        button_->setEnabled(false);
        button_->setAccessibleDescription(QString());
        return;
    }
    const int row = list_->indexOfTopLevelItem(item);
    const auto index = static_cast<std::size_t>(row);
    const MaskedPlace& place = tracker_.places()[index];
    const bool masked = tracker_.state(index) == RestoreTracker::State::masked;
    button_->setEnabled(masked);
    button_->setAccessibleDescription(
        QStringLiteral("%1の「%2」に「%3」を戻します")
            .arg(where(row), from(place.token), one_line(from(place.removed))));
    // The place in view in the editor, selected as a search hit is.
    if (editor_ && masked && show_in_editor) {
        // Positions count UTF-16 units, as the document does: start 10 and length 4 select from 10
        // to 14. The selection becomes the editor's own, so typing there would replace the token.
        QTextCursor cursor(editor_->document());
        cursor.setPosition(static_cast<int>(tracker_.start(index)));
        cursor.setPosition(static_cast<int>(tracker_.start(index) + place.length),
                           QTextCursor::KeepAnchor);
        editor_->setTextCursor(cursor);
        editor_->ensureCursorVisible();
    }
}

void RestorePanel::restore(int row) {
    if (row < 0 || row >= list_->topLevelItemCount() || !editor_)
        return;
    const auto index = static_cast<std::size_t>(row);
    const QString text = text_of_editor_();
    // The tracker gets the current text and decides; a refusal shows its message and leaves the
    // document unchanged.
    const RestoreTracker::Decision decision = tracker_.restore(index, units(text));
    const MaskedPlace& place = tracker_.places()[index];
    if (!decision.allowed) {
        set_label(status_, from(decision.message), QColor(colour::kError));
        return;
    }
    // Read before the edit, so the message names the line where the token stood.
    const QString line = where(row);
    // A separate cursor leaves the editor's own selection alone. Inserting over the selected token
    // is one undoable step, and its change signal runs on_contents_change before insertText
    // returns.
    QTextCursor cursor(editor_->document());
    cursor.setPosition(static_cast<int>(decision.restore.start));
    cursor.setPosition(static_cast<int>(decision.restore.start + decision.restore.length),
                       QTextCursor::KeepAnchor);
    cursor.insertText(QString::fromStdU16String(decision.restore.text));
    set_label(status_,
              QStringLiteral("%1の「%2」を「%3」に戻しました。この文字列は送信されます。")
                  .arg(line, from(place.token), one_line(from(place.removed))),
              QColor(colour::kPrimary));
    // The tracker has seen the edit by now, so this brings the button in line with the row's new
    // state.
    on_current_row_changed();
}

void RestorePanel::on_contents_change(int position, int removed, int added) {
    // Negative values would turn into huge ones in the unsigned conversions below.
    if (position < 0 || removed < 0 || added < 0)
        return;
    // The editor's text is read only for an edit that touches a place.
    const auto at = static_cast<std::size_t>(position);
    const auto gone = static_cast<std::size_t>(removed);
    // Avoids copying the whole text at every keystroke; for an edit away from all places the
    // tracker gets an empty text. The question must come before on_change, while the stored
    // positions still describe the document before the edit.
    const QString text = tracker_.touches(at, gone) ? text_of_editor_() : QString();
    tracker_.on_change(at, gone, static_cast<std::size_t>(added), units(text));
    for (int row = 0; row < static_cast<int>(shown_states_.size()); ++row)
        if (shown_states_[static_cast<std::size_t>(row)] !=
            tracker_.state(static_cast<std::size_t>(row)))
            update_row(row);
    // Only the button is updated. Calling on_current_row_changed here would select the token in
    // the editor while the user is typing.
    if (list_->currentItem())
        button_->setEnabled(tracker_.state(static_cast<std::size_t>(list_->indexOfTopLevelItem(
                                list_->currentItem()))) == RestoreTracker::State::masked);
}

bool RestorePanel::eventFilter(QObject* watched, QEvent* event) {
    if (watched == list_ && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter ||
             key->key() == Qt::Key_Space) &&
            key->modifiers() == Qt::NoModifier && list_->currentItem()) {
            // Returning true afterwards keeps the list from acting on the same press; other keys
            // and presses with a modifier go on to it.
            restore(list_->indexOfTopLevelItem(list_->currentItem()));
            return true;
        }
    }
    return QFrame::eventFilter(watched, event);
}

} // namespace qm::gui
