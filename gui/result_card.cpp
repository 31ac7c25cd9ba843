#include "gui/result_card.h"

#include "base/display_text.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

#include "gui/material_icon.h"
#include "gui/palette.h"
#include "gui/review_search.h"
#include "gui/widgets_util.h"

namespace qm::gui {

QString character_count_line(const QString& text) {
    return QStringLiteral("(%1文字)").arg(code_point_count(text));
}

ResultCard::ResultCard(const QString& title, const QString& content, const QString& background,
                       QWidget* parent)
    : QFrame(parent)
    , title_(title)
    , content_(content) {
    setObjectName("result_card");
    // Matched by a property, not the object name, so a card keeps its looks when renamed.
    setProperty("qm_card", true);
    // The text on the card is drawn in the colour that reads on its background.
    apply_surface(this, QStringLiteral("[qm_card=\"true\"]"), QColor(background),
                  text_colour_on(QColor(background)), QStringLiteral("border-radius: 10px;"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(15, 15, 15, 15);
    column->setSpacing(10);

    auto* row = new QHBoxLayout;
    auto* title_label = make_label(title, 18, true);
    title_label->setObjectName("result_card_title");
    row->addWidget(title_label, 1);
    auto* copy = make_icon_button("content_copy", QStringLiteral("コピー"), QColor());
    copy->setObjectName("result_card_copy");
    copy->setAccessibleDescription(title); // what is copied
    connect(copy, &QToolButton::clicked, this, &ResultCard::copy_requested);
    row->addWidget(copy);
    column->addLayout(row);
    column->addWidget(make_divider());

    // Control characters of a provider's answer are shown as visible escapes; the copy button
    // and the count take the content as it came.
    auto* text =
        make_label(QString::fromStdString(with_visible_controls(content.toStdString())), 14);
    text->setObjectName("result_card_content");
    text->setWordWrap(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    text->setFocusPolicy(Qt::StrongFocus);
    text->setAccessibleDescription(title);
    column->addWidget(text);

    auto* count = make_label(character_count_line(content), 12, false, colour::kCount);
    count->setObjectName("result_card_count");
    count->setAccessibleDescription("char_count");
    column->addWidget(count);
}

void ResultCard::set_usage(const QString& usage) {
    if (usage.isEmpty())
        return;
    auto* line = make_label(usage, 12, false, colour::kCount);
    line->setObjectName("result_card_usage");
    line->setAccessibleDescription("token_usage");
    layout()->addWidget(line);
}

} // namespace qm::gui
