/*
 * Builds the labelled controls as unparented boxes: a column with the label on top, to which each
 * maker adds its control and then hands back pointers to the parts. The makers share one way of
 * styling through style_field, so the colours come from the field surface and the callers add
 * borders and padding. Behaviour that lasts after building, such as revealing a password or
 * growing with the text, hangs on signal connections that end with the control.
 */
#include "gui/labelled_field.h"

#include <algorithm>

#include <QAbstractTextDocumentLayout>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <QToolButton>
#include <QVBoxLayout>

#include "gui/material_icon.h"
#include "gui/palette.h"
#include "gui/widgets_util.h"

namespace qm::gui {

namespace {

constexpr int kFieldHeight = 44;
constexpr int kRevealSize = 36;

// Returns the label through the reference because its buddy can be set once the caller has made
// the control. The caller adds that control through the box's layout, below the label.
QWidget* make_box(const QString& label_text, QLabel*& label) {
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    label = make_label(label_text, 12, false, colour::kPrimary);
    label->setObjectName("field_label");
    column->addWidget(label);
    return box;
}

// The type name serves twice, as the selector of the base rule and of the focus rule, so it must
// be the widget's Qt class name.
void style_outlined(QWidget* field, const char* type) {
    const QString name = QString::fromLatin1(type);
    style_field(field, name,
                QStringLiteral("border: 1px solid %1; border-radius: 4px; padding: 6px 10px;"
                               " font-size: 14px;")
                    .arg(colour::kPrimary),
                QStringLiteral("%1:focus { border: 2px solid %2; }").arg(name, colour::kPrimary));
}

// Echo mode, icon, tooltip and accessible name change together here so they cannot disagree. Icon
// and tip tell what the next click does: while the characters are visible they offer hiding.
void show_revealed(QLineEdit* edit, QToolButton* reveal, bool on) {
    edit->setEchoMode(on ? QLineEdit::Normal : QLineEdit::Password);
    const QString tip = on ? QStringLiteral("APIキーを隠す") : QStringLiteral("APIキーを表示");
    reveal->setIcon(material_icon(on ? "visibility_off" : "visibility", QColor(colour::kPrimary)));
    reveal->setProperty("qm_icon", on ? "visibility_off" : "visibility");
    reveal->setToolTip(tip);
    reveal->setAccessibleName(tip);
}

} // namespace

TextField make_text_field(const QString& label_text, const QString& hint, int width,
                          bool password) {
    QLabel* label = nullptr;
    TextField field;
    field.box = make_box(label_text, label);
    field.edit = new QLineEdit;
    field.edit->setPlaceholderText(hint);
    field.edit->setAccessibleName(label_text);
    // The hint disappears once something is typed; assistive technology keeps it.
    field.edit->setAccessibleDescription(hint);
    field.edit->setFixedHeight(kFieldHeight);
    style_outlined(field.edit, "QLineEdit");
    // With a width of 0 no fixed width is set and the column decides.
    if (width > 0)
        field.edit->setFixedWidth(width);
    label->setBuddy(field.edit);
    field.box->layout()->addWidget(field.edit);
    if (password) {
        field.edit->setEchoMode(QLineEdit::Password);
        auto* reveal = make_icon_button("visibility", QString(), QColor(colour::kPrimary));
        // The button is a child of the field and sits in no layout, so its size and place are set
        // by hand below.
        reveal->setParent(field.edit);
        reveal->show();
        reveal->setObjectName("reveal_button");
        reveal->setCheckable(true);
        reveal->setFixedSize(kRevealSize, kRevealSize);
        reveal->setStyleSheet(
            QStringLiteral(
                "QToolButton { border: none; border-radius: 18px; background: transparent; }"
                "QToolButton:hover { background: %1; }"
                "QToolButton:focus { background: %2; }")
                .arg(colour::kHover, colour::kIconFocus));
        // For a width of 300 the button goes to x = 300 - 36 - 4 = 260 and y = (44 - 36) / 2 = 4,
        // centred in the height.
        reveal->move((width > 0 ? width : 500) - kRevealSize - 4, (kFieldHeight - kRevealSize) / 2);
        // Keeps the typed text from running under the button.
        field.edit->setTextMargins(0, 0, kRevealSize, 0);
        // toggled is not emitted for the initial state, so the icon and texts are set once
        // directly.
        show_revealed(field.edit, reveal, false);
        QObject::connect(reveal, &QToolButton::toggled, field.edit,
                         [edit = field.edit, reveal](bool on) { show_revealed(edit, reveal, on); });
        field.reveal = reveal;
    }
    return field;
}

Dropdown make_dropdown(const QString& label_text, int width) {
    QLabel* label = nullptr;
    Dropdown dropdown;
    dropdown.box = make_box(label_text, label);
    dropdown.combo = new QComboBox;
    dropdown.combo->setFixedWidth(width);
    dropdown.combo->setMinimumHeight(40);
    dropdown.combo->setAccessibleDescription(label_text);
    // The button part takes no frame of its own (the style's sat inside the field's rounded
    // border, a second edge at its right end); its arrow is the icon font's, at the right.
    style_field(dropdown.combo, QStringLiteral("QComboBox"),
                QStringLiteral("border: 1px solid %1; border-radius: 4px; padding: 4px 10px;")
                    .arg(colour::kSecondary),
                QStringLiteral(" QComboBox::drop-down { border: none; width: 32px; }"
                               " QComboBox::down-arrow { image: none; }"));
    // A layout on the combo box itself lays the arrow over the drop-down part, whose own arrow
    // image the style removes.
    auto* arrow_row = new QHBoxLayout(dropdown.combo);
    arrow_row->setContentsMargins(0, 0, 6, 0);
    arrow_row->addStretch(1);
    auto* arrow =
        new MaterialIconLabel(QStringLiteral("arrow_drop_down"), 24, QColor(colour::kSecondary));
    arrow->setObjectName("dropdown_arrow");
    // Clicks on the arrow pass through to the combo box, which would otherwise not open there.
    arrow->setAttribute(Qt::WA_TransparentForMouseEvents);
    arrow_row->addWidget(arrow, 0, Qt::AlignVCenter);
    label->setBuddy(dropdown.combo);
    dropdown.box->layout()->addWidget(dropdown.combo);
    return dropdown;
}

MultiLineField make_multi_line_field(const QString& label_text, const QString& hint, int min_lines,
                                     int max_lines) {
    QLabel* label = nullptr;
    MultiLineField field;
    field.box = make_box(label_text, label);
    auto* edit = new QPlainTextEdit;
    field.edit = edit;
    edit->setPlaceholderText(hint);
    edit->setAccessibleName(label_text);
    edit->setAccessibleDescription(hint);
    // Tab leaves the field instead of typing a tab character, so keyboard users are not caught in
    // it.
    edit->setTabChangesFocus(true);
    style_outlined(edit, "QPlainTextEdit");
    // The vertical policy is fixed because fit sets the height; the layout stretches the width
    // alone.
    edit->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    label->setBuddy(edit);
    field.box->layout()->addWidget(edit);
    // The visible lines follow the text: never fewer than min_lines, never more than max_lines.
    auto fit = [edit, min_lines, max_lines] {
        const int line = edit->fontMetrics().lineSpacing();
        // A plain text edit's layout gives the document height in lines, not pixels, so it can be
        // clamped directly. With limits 3 and 8, one line gives 3, five give 5 and twenty give 8.
        const int lines =
            std::clamp(static_cast<int>(edit->document()->size().height()), min_lines, max_lines);
        // What surrounds the lines is added on top of them; without it the last visible line would
        // be cut off.
        const int frame = 2 * edit->frameWidth() + edit->contentsMargins().top() +
                          edit->contentsMargins().bottom() +
                          static_cast<int>(2 * edit->document()->documentMargin()) + 14;
        edit->setFixedHeight(lines * line + frame);
    };
    // The signal also comes when a change of width wraps the text differently, so the height
    // follows that too.
    QObject::connect(edit->document()->documentLayout(),
                     &QAbstractTextDocumentLayout::documentSizeChanged, edit, fit);
    // Sets the height for the text present now, before any size change is signalled.
    fit();
    return field;
}

// The declarations must end with a semicolon, since the background follows them in the same block.
// Background and colour come last and so win over the same properties in the declarations; further
// rules stand outside the block and need selectors of their own.
void style_field(QWidget* field, const QString& type, const QString& declarations,
                 const QString& further_rules) {
    field->setStyleSheet(QStringLiteral("%1 { %2 background: %3; color: %4; }%5")
                             .arg(type, declarations, surface::kField.background,
                                  surface::kField.text, further_rules));
}

QWidget* make_spacer(int height) {
    auto* spacer = new QWidget;
    spacer->setObjectName("spacer");
    spacer->setFixedHeight(height);
    return spacer;
}

} // namespace qm::gui
