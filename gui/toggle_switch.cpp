/*
 * Draws a check box as a sliding switch. QCheckBox keeps the checked state and handles the input;
 * the code here replaces the size, the clickable area and the painting. sizeHint and paintEvent
 * share the track constants and must use them alike for the label to fit.
 */
#include "gui/toggle_switch.h"

#include <QPainter>
#include <QStyleOptionFocusRect>

#include "gui/palette.h"

namespace qm::gui {

namespace {
constexpr int kTrackWidth = 40;
constexpr int kTrackHeight = 20;
constexpr int kKnob = 16;
constexpr int kGap = 10;
} // namespace

ToggleSwitch::ToggleSwitch(const QString& label, const QColor& on_colour, QWidget* parent)
    : QCheckBox(label, parent)
    , on_colour_(on_colour) {
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(label);
}

QSize ToggleSwitch::sizeHint() const {
    const QFontMetrics metrics(font());
    // The label is drawn from x = 50 (40 + 10), so 4 pixels stay free to its right.
    return {kTrackWidth + kGap + metrics.horizontalAdvance(text()) + 4,
            std::max(kTrackHeight + 8, metrics.height() + 4)};
}

// The whole widget takes clicks, the gap and the label included, instead of the area the style
// reserves for a check box.
bool ToggleSwitch::hitButton(const QPoint& pos) const {
    return rect().contains(pos);
}

void ToggleSwitch::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track(1, (height() - kTrackHeight) / 2.0, kTrackWidth, kTrackHeight);
    const bool on = isChecked();
    QColor track_colour = on ? on_colour_ : QColor(colour::kSwitchOff);
    if (!isEnabled())
        track_colour.setAlpha(90);
    painter.setPen(Qt::NoPen);
    painter.setBrush(track_colour);
    painter.drawRoundedRect(track, kTrackHeight / 2.0, kTrackHeight / 2.0);
    const qreal inset = (kTrackHeight - kKnob) / 2.0;
    // The inset is (20 - 16) / 2 = 2 and the track runs from 1 to 41, so the knob's left edge is
    // at 3 when off and at 23 when on.
    const qreal knob_x = on ? track.right() - inset - kKnob : track.left() + inset;
    painter.setBrush(QColor(colour::kSwitchKnob));
    painter.drawEllipse(QRectF(knob_x, track.top() + inset, kKnob, kKnob));

    const QRect text_rect(kTrackWidth + kGap, 0, width() - kTrackWidth - kGap, height());
    painter.setPen(
        palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
    painter.drawText(text_rect, Qt::AlignVCenter | Qt::AlignLeft, text());
    if (hasFocus()) {
        QPen pen(on_colour_);
        pen.setWidthF(1.5);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(track.adjusted(-2, -2, 2, 2), kTrackHeight / 2.0 + 2,
                                kTrackHeight / 2.0 + 2);
    }
}

} // namespace qm::gui
