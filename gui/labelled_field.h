#pragma once

#include <QString>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QToolButton;
class QWidget;

namespace qm::gui {

// The labelled input controls of the settings screens: the label above the control, in the
// outline colour, as the control's buddy and accessible name.

struct TextField {
    QWidget* box = nullptr;        // the label and the field, to add to a column
    QLineEdit* edit = nullptr;     // the field
    QToolButton* reveal = nullptr; // for a password field: shows the typed characters while on
};

// A one-line field with the given label and hint (placeholder); width 0 lets it span the
// column. A password field hides what is typed; its reveal button, inside the field's right
// end and next in the tab order, shows it in the clear only while the button is on.
TextField make_text_field(const QString& label, const QString& hint, int width,
                          bool password = false);

struct Dropdown {
    QWidget* box = nullptr;
    QComboBox* combo = nullptr;
};

// A drop-down with its label; a combo box is read out by its current item, so the label is
// also its accessible description.
Dropdown make_dropdown(const QString& label, int width);

struct MultiLineField {
    QWidget* box = nullptr;
    QPlainTextEdit* edit = nullptr;
};

// A multi-line field spanning the column that grows with its text from min_lines to
// max_lines visible lines and scrolls beyond that.
MultiLineField make_multi_line_field(const QString& label, const QString& hint, int min_lines,
                                     int max_lines);

// Draws a text field or drop-down on the field surface (white, dark text; the hint is drawn
// in the text colour at half strength), whatever the palette: the rule `type { declarations
// background; color }`, then any further rules (`:focus`, ...).
void style_field(QWidget* field, const QString& type, const QString& declarations,
                 const QString& further_rules = QString());

// A fixed gap in a column.
QWidget* make_spacer(int height);

} // namespace qm::gui
