#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QFrame>
#include <QFutureWatcher>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include "gui/palette.h"
#include "review/suspect_detector.h"
#include "run/app_context.h"

class QLabel;
class QPlainTextEdit;
class QVBoxLayout;

namespace qm::gui {

// The background that marks a suspect in the editor: a light yellow that none of the screens
// uses for a meaning of its own.
inline constexpr const char* kSuspectHighlight = colour::kSuspectHighlight;

// One row of the panel: a distinct suspect text of one kind and how often the text occurs.
struct SuspectEntry {
    SuspectKind kind = SuspectKind::Name;
    QString text;
    long long occurrences = 0; // occurrences of the text in the whole editor text
};

// The rows of the panel for the suspects of `text`: grouped by kind in the order of the kinds,
// within a kind in the order the texts first appear; one row per distinct text.
std::vector<SuspectEntry> group_suspects(const QString& text, const std::vector<Suspect>& suspects);

// The panel under the removal summary: what the masking may have missed, grouped by kind.
// Choosing a row asks for its text to be searched; its "すべて削除" button asks for every
// occurrence to be removed. The panel itself never changes the text.
class SuspectsPanel : public QFrame {
    Q_OBJECT
public:
    explicit SuspectsPanel(QWidget* parent = nullptr);

    void show_entries(const std::vector<SuspectEntry>& entries);
    // The detector could not run (its dictionary is missing): the reason instead of a list.
    void show_failure(const QString& message);

    QLabel* title() const { return title_; }
    // The rows come right after this widget in the tab order.
    void set_focus_predecessor(QWidget* widget) { focus_predecessor_ = widget; }

signals:
    void search_requested(const QString& text);
    void delete_all_requested(const QString& text);

private:
    void clear_body();

    QLabel* title_;
    QWidget* body_;
    QVBoxLayout* body_layout_;
    QPointer<QWidget> focus_predecessor_;
};

// Keeps the panel and the editor's highlights in step with the editor's text: the suspects are
// found again on the thread pool once edits have settled (kSettle after the last change), and
// a result whose text no longer matches the editor is dropped.
class SuspectsReview : public QObject {
    Q_OBJECT
public:
    static constexpr int kSettleMs = 500;

    // `text_of_editor` gives the editor's text as the searches see it. Lives as long as the
    // panel (its parent).
    SuspectsReview(std::shared_ptr<SharedSuspectDetector> detector, QPlainTextEdit* editor,
                   SuspectsPanel* panel, std::function<QString()> text_of_editor);

    // Finds the suspects of the current text now (without waiting for edits to settle).
    void update_now();

signals:
    // The panel and the highlights show the suspects of the editor's current text.
    void updated();

private:
    struct Outcome {
        QString text;
        std::vector<Suspect> suspects;
        std::vector<SuspectEntry> entries;
        QString failure;
    };
    void on_finished();
    void highlight(const QString& text, const std::vector<Suspect>& suspects);

    std::shared_ptr<SharedSuspectDetector> detector_;
    QPointer<QPlainTextEdit> editor_;
    SuspectsPanel* panel_;
    std::function<QString()> text_of_editor_;
    QTimer settle_;
    QFutureWatcher<Outcome> watcher_;
    bool again_ = false; // the text changed while a detection was running
};

} // namespace qm::gui
