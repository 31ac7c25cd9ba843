#pragma once

#include <QMainWindow>
#include <QPointer>

#include "gui/snack_bar.h"

class QScrollArea;
class QVBoxLayout;

namespace qm::gui {

// The window and its one page: a column of controls, top to bottom, inside a scroll area, so
// the page scrolls when it is taller than the window. A screen is what the page holds;
// changing screens clears the page and adds the new screen's controls.
class Page : public QMainWindow {
    Q_OBJECT
public:
    explicit Page(QWidget* parent = nullptr);

    // Removes every control of the page (and any notification showing).
    void clear();
    // Adds a control below the others.
    void add(QWidget* control);
    // Shows changed properties at once (Qt repaints by itself; this flushes pending layout).
    void refresh();
    // Scrolls the page, once it has been laid out, so the control is at the top of the window.
    void scroll_into_view(QWidget* control);
    // Replaces any notification still showing with one holding the message.
    void show_snack_bar(const QString& message);
    SnackBar* snack_bar() const { return snack_bar_; }

    QWidget* content() const { return content_; }
    QScrollArea* scroll_area() const { return scroll_; }

signals:
    // The user asked to close the window; emitted before it closes.
    void closing();

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QScrollArea* scroll_;
    QWidget* content_;
    QVBoxLayout* column_;
    QPointer<SnackBar> snack_bar_;
};

} // namespace qm::gui
