/*
 * Searches the editor's text for suspects on a pool thread and shows them twice: as grouped rows
 * in the panel and as background marks in the editor. An edit restarts the settle timer, whose
 * timeout calls update_now(); this takes a copy of the text and hands it to the worker.
 * on_finished() receives the outcome on the GUI thread and either displays it or, if the text has
 * moved on, starts another search. The panel's buttons only emit signals carrying the suspect's
 * text, so acting on them is left to whoever connects.
 */
#include "gui/suspects_panel.h"

#include <algorithm>
#include <map>
#include <optional>
#include <utility>

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextCursor>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include "gui/palette.h"
#include "gui/review_search.h"
#include "gui/widgets_util.h"

namespace qm::gui {

namespace {

// Sets the order of the groups in the panel. group_suspects() visits just the kinds listed here,
// so a kind left out would get no row although its suspects would still be marked in the editor.
constexpr SuspectKind kKindOrder[] = {
    SuspectKind::Name,    SuspectKind::Organization, SuspectKind::Place, SuspectKind::Number,
    SuspectKind::Contact, SuspectKind::Date,         SuspectKind::Age,
};

QString kind_label(SuspectKind kind) {
    const std::string_view label = suspect_kind_label(kind);
    return QString::fromUtf8(label.data(), static_cast<qsizetype>(label.size()));
}

// A suspect's text on one line of the panel.
QString one_line(QString text) {
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    text.replace(QLatin1Char('\t'), QLatin1Char(' '));
    return text;
}

} // namespace

std::vector<SuspectEntry> group_suspects(const QString& text,
                                         const std::vector<Suspect>& suspects) {
    std::map<SuspectKind, std::vector<SuspectEntry>> groups;
    for (const Suspect& suspect : suspects) {
        auto& rows = groups[suspect.kind];
        const QString entry_text = QString::fromStdString(suspect.text);
        // Texts are compared within one kind only. If the same text is found as a Name twice and
        // as a Place once, it gives two rows, one under each kind.
        const bool known = std::any_of(rows.begin(), rows.end(), [&](const SuspectEntry& row) {
            return row.text == entry_text;
        });
        if (!known)
            rows.push_back({suspect.kind, entry_text, 0});
    }
    std::vector<SuspectEntry> entries;
    for (SuspectKind kind : kKindOrder) {
        auto found = groups.find(kind);
        if (found == groups.end())
            continue;
        for (SuspectEntry& row : found->second) {
            // Counted by searching the text, not by counting suspects, so the number can differ
            // from how often the detector reported it. Rows of different kinds with the same text
            // show the same count.
            row.occurrences =
                static_cast<long long>(ReviewSearch::find_occurrences(text, row.text).size());
            entries.push_back(std::move(row));
        }
    }
    return entries;
}

SuspectsPanel::SuspectsPanel(QWidget* parent)
    : QFrame(parent)
    , title_(make_label(QStringLiteral("見落としの可能性"), 16, true, colour::kPrimary))
    , body_(new QWidget)
    , body_layout_(new QVBoxLayout(body_)) {
    setObjectName("suspects_panel");
    apply_surface(
        this, QStringLiteral("#suspects_panel"), surface::kSuspectsPanel,
        QStringLiteral("border: 1px solid %1; border-radius: 10px;").arg(colour::kBorder));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(15, 15, 15, 15);
    column->setSpacing(8);
    title_->setObjectName("suspects_title");
    // The title carries the count, so it keeps its text as what a screen reader announces.
    title_->setAccessibleDescription(QStringLiteral("suspects_title"));
    column->addWidget(title_);
    column->addWidget(make_divider());
    body_layout_->setContentsMargins(0, 0, 0, 0);
    body_layout_->setSpacing(4);
    column->addWidget(body_);
}

void SuspectsPanel::clear_body() {
    // Rows are only rebuilt from the event loop (never inside one of their own signals), so
    // they can go at once and are never found or shown after their text has changed.
    clear_layout(body_layout_, Disposal::now);
}

void SuspectsPanel::show_entries(const std::vector<SuspectEntry>& entries) {
    clear_body();
    if (entries.empty()) {
        title_->setText(QStringLiteral("見落としの可能性（0件）"));
        auto* empty = make_label(QStringLiteral("見落としの可能性は見つかりませんでした"), 14,
                                 false, colour::kSecondary);
        empty->setObjectName("suspects_empty");
        body_layout_->addWidget(empty);
        return;
    }
    title_->setText(QStringLiteral("見落としの可能性（%1件）").arg(entries.size()));
    std::vector<QWidget*> focus_order;
    std::optional<SuspectKind> kind;
    for (const SuspectEntry& entry : entries) {
        // The empty optional differs from every kind, so the first entry gets a heading too.
        // Entries must arrive already grouped: Name, Place, Name would produce two Name headings.
        if (kind != entry.kind) {
            kind = entry.kind;
            auto* heading = make_label(kind_label(entry.kind), 14, true);
            heading->setObjectName("suspect_kind_heading");
            if (body_layout_->count() > 0)
                body_layout_->addSpacing(6);
            body_layout_->addWidget(heading);
        }
        auto* row = new QWidget;
        row->setObjectName("suspect_row");
        row->setProperty("suspect_text", entry.text);
        row->setProperty("suspect_kind", QString::fromUtf8(suspect_kind_id(entry.kind).data()));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(12, 0, 0, 0);
        line->setSpacing(10);

        auto* choose = new QPushButton(one_line(entry.text));
        choose->setObjectName("suspect_entry");
        choose->setCursor(Qt::PointingHandCursor);
        choose->setFlat(true);
        choose->setAccessibleName(one_line(entry.text));
        choose->setAccessibleDescription(QStringLiteral("「%1」を検索").arg(one_line(entry.text)));
        choose->setToolTip(QStringLiteral("クリックで検索"));
        choose->setStyleSheet(
            QStringLiteral("QPushButton { background: %1; color: %2; border: none;"
                           " border-radius: 4px; padding: 4px 10px; font-size: 14px;"
                           " text-align: left; }"
                           "QPushButton:hover { background: %3; }"
                           "QPushButton:focus { border: 2px solid %4; }")
                .arg(surface::kSuspectEntry.background, surface::kSuspectEntry.text,
                     colour::kLightBlue, colour::kFocusRing));
        // The signals carry the original text, not the one_line() form on the button: a suspect
        // containing a line break would otherwise be searched for with a space in its place. The
        // lambdas hold a copy because the entries may be gone by the time of a click.
        const QString text = entry.text;
        connect(choose, &QPushButton::clicked, this, [this, text] { emit search_requested(text); });
        line->addWidget(choose);
        focus_order.push_back(choose);

        auto* count =
            make_label(QStringLiteral("%1回").arg(entry.occurrences), 12, false, colour::kCount);
        count->setObjectName("suspect_count");
        count->setAccessibleDescription(QStringLiteral("suspect_count"));
        line->addWidget(count);
        line->addStretch(1);

        auto* remove = new QPushButton(QStringLiteral("すべて削除"));
        remove->setObjectName("suspect_delete_all");
        remove->setCursor(Qt::PointingHandCursor);
        remove->setAccessibleName(QStringLiteral("「%1」をすべて削除").arg(one_line(entry.text)));
        remove->setFixedHeight(28);
        remove->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2;"
                                             " border: none; border-radius: 4px;"
                                             " padding: 0 12px; font-size: 12px; }"
                                             "QPushButton:focus { border: 2px solid %3; }")
                                  .arg(surface::kDangerButton.background,
                                       surface::kDangerButton.text, colour::kFocusRing));
        connect(remove, &QPushButton::clicked, this,
                [this, text] { emit delete_all_requested(text); });
        line->addWidget(remove);
        focus_order.push_back(remove);
        body_layout_->addWidget(row);
    }
    // Once in the window, the rows take their place in the tab order.
    if (QWidget* previous = focus_predecessor_) {
        for (QWidget* widget : focus_order) {
            QWidget::setTabOrder(previous, widget);
            previous = widget;
        }
    }
}

void SuspectsPanel::show_failure(const QString& message) {
    clear_body();
    title_->setText(QStringLiteral("見落としの可能性"));
    auto* failure = make_label(message, 14, false, colour::kError);
    failure->setObjectName("suspects_failure");
    failure->setWordWrap(true);
    body_layout_->addWidget(failure);
}

SuspectsReview::SuspectsReview(std::shared_ptr<SharedSuspectDetector> detector,
                               QPlainTextEdit* editor, SuspectsPanel* panel,
                               std::function<QString()> text_of_editor)
    : QObject(panel)
    , detector_(std::move(detector))
    , editor_(editor)
    , panel_(panel)
    , text_of_editor_(std::move(text_of_editor)) {
    settle_.setSingleShot(true);
    settle_.setInterval(kSettleMs);
    connect(&settle_, &QTimer::timeout, this, &SuspectsReview::update_now);
    connect(&watcher_, &QFutureWatcher<Outcome>::finished, this, &SuspectsReview::on_finished);
    // start() restarts a running timer, so changes at 0, 300 and 600 ms lead to one search at 1100
    // ms. Extra selections are not part of the document, so highlighting does not trigger this
    // again.
    connect(editor->document(), &QTextDocument::contentsChanged, this, [this] { settle_.start(); });
}

void SuspectsReview::update_now() {
    // A direct call also covers the edits still waiting to settle, which would otherwise cause a
    // second search of the same text.
    settle_.stop();
    if (!editor_)
        return;
    // One search runs at a time. Requests made meanwhile, however many, collapse into this flag,
    // and on_finished() answers them with a single new run.
    if (watcher_.isRunning()) {
        again_ = true;
        return;
    }
    again_ = false;
    const QString text = text_of_editor_();
    // The worker captures the detector and the text by value and never touches this object or a
    // widget, so it can finish even if the panel is closed first. The shared pointer keeps the
    // detector alive until then.
    watcher_.setFuture(QtConcurrent::run([detector = detector_, text]() -> Outcome {
        Outcome outcome{text, {}, {}, {}};
        try {
            outcome.suspects = detector->get().find_suspects(text.toStdString());
            outcome.entries = group_suspects(text, outcome.suspects);
        } catch (const std::exception& e) {
            outcome.failure = QString::fromUtf8(e.what());
        }
        return outcome;
    }));
}

void SuspectsReview::on_finished() {
    if (!editor_)
        return;
    const Outcome outcome = watcher_.result();
    // Both tests are needed. The flag records a request made during the run; the comparison
    // catches an edit whose settle timer has not fired yet, for example one made 100 ms before the
    // search ended.
    const bool stale = again_ || outcome.text != text_of_editor_();
    if (stale) {
        // Edits arrived meanwhile: only the suspects of the current text are shown.
        update_now();
        return;
    }
    if (!outcome.failure.isEmpty()) {
        panel_->show_failure(outcome.failure);
        // The old marks belong to an earlier result, so they go when there is no new one.
        editor_->setExtraSelections({});
    } else {
        panel_->show_entries(outcome.entries);
        highlight(outcome.text, outcome.suspects);
    }
    emit updated();
}

void SuspectsReview::highlight(const QString& text, const std::vector<Suspect>& suspects) {
    // Suspects are measured in code points, while QTextCursor counts UTF-16 units. In "😀山田" the
    // suspect "山田" has start 1 and length 2; the emoji takes two units, so the cursor must select
    // 2 to 4. The offsets are applied to the document directly, so text_of_editor_ has to return
    // text whose positions match the document's.
    const CodePointText positions(text);
    QTextCharFormat format;
    format.setBackground(QColor(kSuspectHighlight));
    QList<QTextEdit::ExtraSelection> selections;
    selections.reserve(static_cast<qsizetype>(suspects.size()));
    for (const Suspect& suspect : suspects) {
        const auto start = static_cast<qsizetype>(suspect.start);
        const auto end = static_cast<qsizetype>(suspect.start + suspect.length);
        // An end equal to the size is valid: it is the position after the last character. Only
        // ranges reaching past the text are skipped.
        if (end > positions.size())
            continue;
        // The cursors move with the document, so the marks follow edits until the next update.
        QTextCursor cursor(editor_->document());
        cursor.setPosition(static_cast<int>(positions.utf16_offset(start)));
        cursor.setPosition(static_cast<int>(positions.utf16_offset(end)), QTextCursor::KeepAnchor);
        selections.push_back({cursor, format});
    }
    // Replaces the whole previous set, so an empty list removes all marks.
    editor_->setExtraSelections(selections);
}

} // namespace qm::gui
