#include "gui/widgets_util.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>

#include "gui/material_icon.h"

namespace qm::gui {

QLabel* make_label(const QString& text, int pixel_size, bool bold, const QColor& colour) {
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setPixelSize(pixel_size);
    font.setBold(bold);
    label->setFont(font);
    if (colour.isValid())
        set_text_colour(label, colour);
    return label;
}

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
    line->setStyleSheet("background: #e0e0e0; border: none;");
    line->setFocusPolicy(Qt::NoFocus);
    return line;
}

void set_button_icon(QPushButton* button, const QString& icon, const QColor& colour) {
    button->setProperty("qm_icon", icon);
    button->setIcon(icon.isEmpty() ? QIcon() : material_icon(icon, colour, 18));
    button->setIconSize(QSize(18, 18));
}

QPushButton* make_raised_button(const QString& text, const QString& icon, const QColor& background,
                                const QColor& text_colour, int height) {
    auto* button = new QPushButton(text);
    button->setCursor(Qt::PointingHandCursor);
    button->setFixedHeight(height);
    button->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: none;"
                                         " border-radius: %3px; padding: 0 20px; font-size: 14px;"
                                         " font-weight: 500; }"
                                         "QPushButton:hover { background: %4; }"
                                         "QPushButton:focus { border: 2px solid #0d47a1; }"
                                         "QPushButton:disabled { background: #e0e0e0;"
                                         " color: #9e9e9e; }")
                              .arg(background.name(), text_colour.name())
                              .arg(std::min(height / 2, 20))
                              .arg(background.darker(112).name()));
    button->setAccessibleName(text);
    if (!icon.isEmpty())
        set_button_icon(button, icon, text_colour);
    return button;
}

QToolButton* make_icon_button(const QString& icon, const QString& tooltip, const QColor& colour) {
    auto* button = new QToolButton;
    button->setCursor(Qt::PointingHandCursor);
    button->setProperty("qm_icon", icon);
    button->setIcon(material_icon(icon, colour.isValid() ? colour : QColor("#424242"), 24));
    button->setIconSize(QSize(24, 24));
    button->setFixedSize(40, 40);
    button->setToolTip(tooltip);
    button->setAccessibleName(tooltip);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::StrongFocus);
    button->setStyleSheet(
        "QToolButton { border: none; border-radius: 20px; background: transparent; }"
        "QToolButton:hover { background: rgba(0, 0, 0, 0.08); }"
        "QToolButton:focus { background: rgba(25, 118, 210, 0.16); }");
    return button;
}

} // namespace qm::gui
