/*
 * Builds the card that fills the result area while an answer streams in. set_text swaps the
 * placeholder for the text so far, and the cancel button reports the wish to stop through a
 * signal, leaving it to the receiver to end the request and remove the card.
 */
#include "gui/generation_card.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QVBoxLayout>

#include "base/display_text.h"
#include "gui/palette.h"
#include "gui/widgets_util.h"

namespace qm::gui {

GenerationCard::GenerationCard(const QString& title, const QString& background, QWidget* parent)
    : QFrame(parent) {
    setObjectName("generation_card");
    // The style rule below selects on this property, so it is set before the rule is applied.
    setProperty("qm_card", true);
    // The text on the card is drawn in the colour that reads on its background.
    apply_surface(this, QStringLiteral("[qm_card=\"true\"]"), QColor(background),
                  text_colour_on(QColor(background)), QStringLiteral("border-radius: 10px;"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(15, 15, 15, 15);
    column->setSpacing(10);

    auto* row = new QHBoxLayout;
    auto* title_label = make_label(title, 18, true);
    title_label->setObjectName("generation_card_title");
    row->addWidget(title_label, 1);
    cancel_ = make_raised_button(QStringLiteral("キャンセル"), "stop", surface::kDangerButton);
    cancel_->setObjectName("cancel_generation_button");
    // Disabling comes before the signal: a second click cannot ask again, and nothing here enables
    // the button afterwards.
    connect(cancel_, &QPushButton::clicked, this, [this] {
        cancel_->setEnabled(false);
        emit cancel_requested();
    });
    row->addWidget(cancel_);
    column->addLayout(row);
    column->addWidget(make_divider());

    text_ = make_label(QStringLiteral("生成中…"), 14, false, QColor(colour::kSecondary));
    text_->setObjectName("generation_text");
    text_->setWordWrap(true);
    text_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    text_->setAccessibleDescription(QStringLiteral("generation_text"));
    column->addWidget(text_);
}

// Replaces the whole text and never appends, so callers pass everything received so far. An empty
// text changes nothing, which keeps the placeholder up.
void GenerationCard::set_text(const QString& text) {
    if (text.isEmpty())
        return;
    // The answer takes the card's own text colour once it arrives.
    text_->setPalette(QPalette());
    text_->setText(QString::fromStdString(with_visible_controls(text.toStdString())));
}

// Returns the label's text, with escapes in it, not the raw answer.
QString GenerationCard::shown_text() const {
    return text_->text();
}

} // namespace qm::gui
