#pragma once

#include <QFrame>

class QLabel;
class QToolButton;

namespace qm::gui {

// A card that shows one text: a title row with a copy button, a divider, the text (selectable)
// and its length in characters. What the copy button does is the owner's business (signal
// copy_requested).
class ResultCard : public QFrame {
    Q_OBJECT
public:
    ResultCard(const QString& title, const QString& content, const QString& background,
               QWidget* parent = nullptr);

    const QString& title() const { return title_; }
    const QString& content() const { return content_; }
    // Adds the line of tokens used ("入力 1,234 / 出力 456 トークン") under the count.
    void set_usage(const QString& usage);

signals:
    void copy_requested();

private:
    QString title_;
    QString content_;
};

// "({count}文字)" with count = code points of the text.
QString character_count_line(const QString& text);

} // namespace qm::gui
