#pragma once

#include <functional>
#include <vector>

#include <QFrame>
#include <QPointer>
#include <QString>
#include <QStringList>

#include "review/masked_places.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace qm::gui {

// "元に戻す": the replacements the rules made, one row each in text order, with the text each
// removed; a row can be put back into the editor, in place of its token. Rows whose removal
// looks like more than personal information are marked "過剰な削除の可能性". Nothing goes back
// without the reviewer's press of the button, or of Enter or Space on a row; each restore is one
// undoable edit of the editor.
class RestorePanel : public QFrame {
    Q_OBJECT
public:
    // `text_of_editor` gives the editor's text as the editor counts its positions.
    RestorePanel(MaskedPlaces places, QPlainTextEdit* editor,
                 std::function<QString()> text_of_editor, QWidget* parent = nullptr);

    QTreeWidget* list() const { return list_; }
    QPushButton* restore_button() const { return button_; }
    QLabel* status_line() const { return status_; }

    // The removed texts that stand in the editor again, in text order: part of what a send
    // would hold.
    QStringList restored_texts() const;

    // Puts row `row` back, or says in the status line why it cannot be.
    void restore(int row);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void on_contents_change(int position, int removed, int added);
    void update_row(int row);
    // The button's state and description for the current row; `show_in_editor` also selects
    // the row's token in the editor.
    void on_current_row_changed(bool show_in_editor = true);
    QString where(int row) const;

    RestoreTracker tracker_;
    std::size_t unplaced_;
    QPointer<QPlainTextEdit> editor_;
    std::function<QString()> text_of_editor_;
    QTreeWidget* list_;
    QPushButton* button_;
    QLabel* status_;
    std::vector<RestoreTracker::State> shown_states_;
};

} // namespace qm::gui
