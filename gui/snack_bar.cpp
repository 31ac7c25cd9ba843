/*
 * Shows one message as a child of the window. The constructor builds the label and a single-shot
 * timer; open() sets the geometry, brings the bar above its siblings, starts the timer and
 * announces the label to screen readers. When the timer fires, the bar hides and deletes itself,
 * so a pointer kept to it does not stay valid.
 */
#include "gui/snack_bar.h"

#include <QAccessible>
#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>

#include "gui/palette.h"

namespace qm::gui {

namespace {
constexpr int kMargin = 10;
} // namespace

SnackBar::SnackBar(const QString& message, QWidget* window)
    : QFrame(window) {
    setObjectName("snack_bar");
    setStyleSheet(QStringLiteral("#snack_bar { background: %1; color: %2; border-radius: 4px; }"
                                 "#snack_bar_message { color: %2; }")
                      .arg(surface::kNotification.background, surface::kNotification.text));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 14, 16, 14);
    label_ = new QLabel(message, this);
    label_->setObjectName("snack_bar_message");
    label_->setTextFormat(Qt::PlainText);
    label_->setWordWrap(true);
    QFont font = label_->font();
    font.setPixelSize(14);
    label_->setFont(font);
    label_->setAccessibleDescription("notification");
    row->addWidget(label_);
    timer_ = new QTimer(this);
    timer_->setSingleShot(true);
    connect(timer_, &QTimer::timeout, this, [this] {
        hide();
        deleteLater();
    });
}

QString SnackBar::message() const {
    return label_->text();
}

void SnackBar::open() {
    place();
    show();
    raise();
    timer_->start(kDurationMs);
    QAccessibleEvent event(label_, QAccessible::Alert);
    QAccessible::updateAccessibility(&event);
}

void SnackBar::place() {
    QWidget* window = parentWidget();
    if (!window)
        return;
    const int width = window->width() - 2 * kMargin;
    // The 32 is the row's left and right margin of 16 each: in a window 400 wide the bar gets 380
    // and the label at most 348.
    label_->setMaximumWidth(width - 32);
    // heightForWidth() is negative when the height does not depend on the width; the size hint
    // serves then.
    const int height = heightForWidth(width) > 0 ? heightForWidth(width) : sizeHint().height();
    setGeometry(kMargin, window->height() - height - kMargin, width, height);
}

} // namespace qm::gui
