#pragma once

#include <QFrame>

class QLabel;
class QTimer;

namespace qm::gui {

// The transient notification: a dark bar along the bottom of the window with one message in
// plain text, closing by itself after a few seconds. The window shows at most one.
class SnackBar : public QFrame {
    Q_OBJECT
public:
    static constexpr int kDurationMs = 4000;

    SnackBar(const QString& message, QWidget* window);
    QString message() const;
    void open();
    // Keeps the bar at the bottom of the window.
    void place();

private:
    QLabel* label_;
    QTimer* timer_;
};

} // namespace qm::gui
