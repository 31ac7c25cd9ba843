/*
 * Creates and restyles the shared controls. Labels are coloured through their palette; buttons,
 * dividers and containers through stylesheets. The make_ functions return widgets without a
 * parent, which the caller must place in a layout or delete. Buttons with an icon also carry its
 * name in the "qm_icon" property. clear_layout takes widgets out of a layout again and disposes of
 * them.
 */
#include "gui/widgets_util.h"

#include <QFrame>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QToolButton>

#include "gui/material_icon.h"

namespace qm::gui {

QLabel* make_label(const QString& text, int pixel_size, bool bold, const QColor& colour) {
    auto* label = new QLabel(text);
    // By default QLabel guesses the format, and a text that looks like HTML would be rendered as
    // markup.
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setPixelSize(pixel_size);
    font.setBold(bold);
    label->setFont(font);
    if (colour.isValid())
        set_text_colour(label, colour);
    return label;
}

// Sets two roles because widget classes differ in the one they draw text with: a label uses
// WindowText, an entry field Text. The change is made on a copy of the current palette, so the
// other roles keep their colours.
void set_text_colour(QWidget* widget, const QColor& colour) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::Text, colour);
    widget->setPalette(palette);
}

void set_label(QLabel* label, const QString& text, const QColor& colour) {
    label->setText(text);
    set_text_colour(label, colour);
}

QFrame* make_divider() {
    auto* line = new QFrame;
    line->setObjectName("divider");
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background: %1; border: none;").arg(colour::kDivider));
    line->setFocusPolicy(Qt::NoFocus);
    return line;
}

void set_button_icon(QPushButton* button, const QString& icon, const QColor& colour) {
    button->setProperty("qm_icon", icon);
    // An empty name removes the icon without asking material_icon for one.
    button->setIcon(icon.isEmpty() ? QIcon() : material_icon(icon, colour, 18));
    button->setIconSize(QSize(18, 18));
}

QString raised_button_style(const QColor& background, const QColor& text_colour, int height) {
    // Each arg call fills the lowest numbered markers still left, so the calls must keep the order
    // %1 to %7: two colours, the radius, then four colours. A height of 30 gives radius 15;
    // heights of 40 and 60 both give 20.
    return QStringLiteral("QPushButton { background: %1; color: %2; border: none;"
                          " border-radius: %3px; padding: 0 20px; font-size: 14px;"
                          " font-weight: 500; }"
                          "QPushButton:hover { background: %4; }"
                          "QPushButton:focus { border: 2px solid %5; }"
                          "QPushButton:disabled { background: %6; color: %7; }")
        .arg(background.name(), text_colour.name())
        .arg(std::min(height / 2, 20))
        .arg(background.darker(112).name(), colour::kFocusRing, surface::kDisabledButton.background,
             surface::kDisabledButton.text);
}

QPushButton* make_raised_button(const QString& text, const QString& icon, const QColor& background,
                                const QColor& text_colour, int height) {
    auto* button = new QPushButton(text);
    button->setCursor(Qt::PointingHandCursor);
    button->setFixedHeight(height);
    button->setStyleSheet(raised_button_style(background, text_colour, height));
    button->setAccessibleName(text);
    if (!icon.isEmpty())
        set_button_icon(button, icon, text_colour);
    return button;
}

QPushButton* make_raised_button(const QString& text, const QString& icon, const Surface& role,
                                int height) {
    return make_raised_button(text, icon, QColor(role.background), QColor(role.text), height);
}

QToolButton* make_icon_button(const QString& icon, const QString& tooltip, const QColor& colour) {
    auto* button = new QToolButton;
    button->setCursor(Qt::PointingHandCursor);
    button->setProperty("qm_icon", icon);
    // An invalid colour falls back to the standard icon colour.
    button->setIcon(material_icon(icon, colour.isValid() ? colour : QColor(colour::kIcon), 24));
    button->setIconSize(QSize(24, 24));
    button->setFixedSize(40, 40);
    button->setToolTip(tooltip);
    button->setAccessibleName(tooltip);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::StrongFocus);
    // The 20 pixel radius is half the fixed size of 40, which makes the hover and focus
    // backgrounds circles.
    button->setStyleSheet(
        QStringLiteral("QToolButton { border: none; border-radius: 20px; background: transparent; }"
                       "QToolButton:hover { background: %1; }"
                       "QToolButton:focus { background: %2; }")
            .arg(colour::kHover, colour::kIconFocus));
    return button;
}

void apply_surface(QWidget* box, const QString& selector, const Surface& role,
                   const QString& rest) {
    apply_surface(box, selector, QColor(role.background), QColor(role.text), rest);
}

void apply_surface(QWidget* box, const QString& selector, const QColor& background,
                   const QColor& text, const QString& rest) {
    // Replaces any stylesheet the box had. The four texts go in with one arg call, so a percent
    // marker inside selector or rest is not filled in by a later one.
    box->setStyleSheet(QStringLiteral("%1 { background: %2; color: %3;%4 }")
                           .arg(selector, background.name(), text.name(),
                                rest.isEmpty() ? QString() : QLatin1Char(' ') + rest));
}

QColor text_colour_on(const QColor& background) {
    // Light backgrounds (HSL lightness from one half up) take the dark text.
    return background.lightnessF() >= 0.5 ? QColor(colour::kText) : QColor(colour::kWhite);
}

// Takes items from the front: with 5 items and keep_last 1, the first four go. takeAt hands the
// item over to this function, but a widget's item does not own the widget, so the two are disposed
// of separately.
void clear_layout(QLayout* layout, Disposal disposal, int keep_last) {
    while (layout->count() > keep_last) {
        QLayoutItem* item = layout->takeAt(0);
        if (QWidget* widget = item->widget()) {
            if (disposal == Disposal::now) {
                delete widget;
            } else {
                // A widget without a parent is a window of its own, so it is hidden before it
                // leaves its parent.
                widget->hide();
                widget->setParent(nullptr);
                widget->deleteLater();
            }
        } else if (QLayout* nested = item->layout()) {
            // keep_last is not passed on, so a nested layout is emptied completely. The layout is
            // itself the item, and the delete below frees it.
            clear_layout(nested, disposal);
        }
        delete item;
    }
}

} // namespace qm::gui
