#pragma once

#include <QColor>
#include <QString>

#include "gui/palette.h"

class QFrame;
class QLayout;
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
// A raised button in the colours of a button role (surface::kPrimaryButton, ...).
QPushButton* make_raised_button(const QString& text, const QString& icon, const Surface& role,
                                int height = 40);
// The stylesheet of a raised button: background and label colour, its hover, focus ring and
// disabled looks, and the corner radius (half the height, at most 20).
QString raised_button_style(const QColor& background, const QColor& text_colour, int height);
// A round button showing only a Material icon; its tooltip is also its accessible name.
QToolButton* make_icon_button(const QString& icon, const QString& tooltip, const QColor& colour);

// Paints a container in a surface role: the stylesheet rule `selector { background; color;
// rest }`. (Its child widgets take their colours from the application's palette, which
// set_up_application makes the screens' light one.)
void apply_surface(QWidget* box, const QString& selector, const Surface& role,
                   const QString& rest = QString());
void apply_surface(QWidget* box, const QString& selector, const QColor& background,
                   const QColor& text, const QString& rest = QString());
// The text colour for a background given by the caller: dark on light, white on dark.
QColor text_colour_on(const QColor& background);

// How clear_layout disposes of the widgets it takes out.
enum class Disposal {
    // Hidden and out of the widget tree at once (findChild no longer finds them), deleted once
    // the event that led here has been handled: safe from a handler of one of the widgets.
    later,
    // Deleted at once; only from the event loop, never inside a signal of one of them.
    now,
};

// Empties a layout from its first item on, keeping the last `keep_last` items (a closing
// stretch). Nested layouts are emptied too; spacers go.
void clear_layout(QLayout* layout, Disposal disposal = Disposal::later, int keep_last = 0);

} // namespace qm::gui
