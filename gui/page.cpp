#include "gui/page.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QLayoutItem>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include "gui/snack_bar.h"
#include "gui/widgets_util.h"

namespace qm::gui {

namespace {
constexpr int kPagePadding = 20;
constexpr int kControlSpacing = 10;
} // namespace

Page::Page(QWidget* parent)
    : QMainWindow(parent) {
    setObjectName("window");
    scroll_ = new QScrollArea(this);
    scroll_->setObjectName("page_scroll");
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    content_ = new QWidget;
    content_->setObjectName("page");
    column_ = new QVBoxLayout(content_);
    column_->setContentsMargins(kPagePadding, kPagePadding, kPagePadding, kPagePadding);
    column_->setSpacing(kControlSpacing);
    // The page is never squeezed below what its controls need: the scroll area scrolls instead.
    column_->setSizeConstraint(QLayout::SetMinimumSize);
    column_->addStretch(1);
    scroll_->setWidget(content_);
    setCentralWidget(scroll_);
}

void Page::clear() {
    if (snack_bar_)
        snack_bar_->deleteLater();
    // The closing stretch stays.
    clear_layout(column_, Disposal::later, 1);
}

void Page::add(QWidget* control) {
    // Keep the stretch last, so the controls stay at the top of a short page.
    column_->insertWidget(column_->count() - 1, control);
}

void Page::refresh() {
    column_->activate();
    // Let the scroll area take the page's new height now, so it scrolls instead of squeezing.
    QEvent request(QEvent::LayoutRequest);
    QCoreApplication::sendEvent(scroll_, &request);
}

void Page::scroll_into_view(QWidget* control) {
    QPointer<QWidget> target(control);
    QTimer::singleShot(0, this, [this, target] {
        if (!target)
            return;
        // The control at the top of the window, as far as the page allows.
        const int top = target->mapTo(content_, QPoint(0, 0)).y();
        scroll_->verticalScrollBar()->setValue(top - kControlSpacing);
    });
}

void Page::show_snack_bar(const QString& message) {
    if (snack_bar_) {
        snack_bar_->hide();
        snack_bar_->deleteLater();
    }
    snack_bar_ = new SnackBar(message, this);
    snack_bar_->open();
}

void Page::closeEvent(QCloseEvent* event) {
    emit closing();
    QMainWindow::closeEvent(event);
}

void Page::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    if (snack_bar_)
        snack_bar_->place();
}

} // namespace qm::gui
