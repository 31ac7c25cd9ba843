#pragma once

#include <QColor>
#include <QString>

class QFrame;
class QLabel;
class QPushButton;
class QToolButton;
class QWidget;

namespace qm::gui {

// Small builders for the controls the screens share.

// A label in plain text with the given pixel size, weight and colour (none: the default).
QLabel* make_label(const QString& text, int pixel_size, bool bold = false,
                   const QColor& colour = QColor());
// Sets a label's text and colour.
void set_label(QLabel* label, const QString& text, const QColor& colour);
void set_text_colour(QWidget* widget, const QColor& colour);
// A thin horizontal line across the column.
QFrame* make_divider();
// A raised button: the label, an optional Material icon, both in text_colour, on background.
QPushButton* make_raised_button(const QString& text, const QString& icon, const QColor& background,
                                const QColor& text_colour, int height = 40);
void set_button_icon(QPushButton* button, const QString& icon, const QColor& colour);
// A round button showing only a Material icon; its tooltip is also its accessible name.
QToolButton* make_icon_button(const QString& icon, const QString& tooltip, const QColor& colour);

} // namespace qm::gui
