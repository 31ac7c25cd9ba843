#pragma once

#include <QFrame>

class QLabel;
class QPushButton;

namespace qm::gui {

// The result area while an answer is being generated: the preset's name, "生成中…" until the
// first text arrives and then the answer so far, and a cancel button ("キャンセル") that stops
// the request (signal cancel_requested).
class GenerationCard : public QFrame {
    Q_OBJECT
public:
    explicit GenerationCard(const QString& title, const QString& background,
                            QWidget* parent = nullptr);

    // The answer so far, as it came (control characters are shown as escapes).
    void set_text(const QString& text);
    QString shown_text() const;

signals:
    void cancel_requested();

private:
    QLabel* text_;
    QPushButton* cancel_;
};

} // namespace qm::gui
