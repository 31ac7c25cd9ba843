/*
 * Builds a read-only view of one request, of a note, or of both, entirely in the constructor;
 * nothing is updated later, so the dialog shows the request as it was when opened. Short values go
 * through value_label, which converts the text for display, while the message is shown from the
 * request's own string. Closing is the only action offered, so the dialog itself sends nothing.
 */
#include "gui/request_preview_dialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include "base/display_text.h"
#include "base/unicode.h"
#include "gui/widgets_util.h"

namespace qm::gui {
namespace {

// Selectable by keyboard as well as by mouse, so a value can be copied without a pointing device.
QLabel* value_label(const std::string& text, const char* name) {
    auto* label = make_label(QString::fromStdString(with_visible_controls(text)), 14);
    label->setObjectName(name);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    return label;
}

} // namespace

RequestPreviewDialog::RequestPreviewDialog(const std::optional<SentRequest>& request,
                                           const QString& note, QWidget* parent)
    : QDialog(parent) {
    setObjectName("request_preview_dialog");
    setWindowTitle(QStringLiteral("送信内容を確認"));
    resize(760, 560);
    auto* column = new QVBoxLayout(this);
    // Without a request the whole form and the message box are left out, and the dialog consists
    // of the note, if there is one, and the close button.
    if (request) {
        auto* form = new QFormLayout;
        form->addRow(QStringLiteral("送信先の提供元:"),
                     value_label(request->provider, "request_preview_provider"));
        form->addRow(QStringLiteral("モデル:"),
                     value_label(request->model, "request_preview_model"));
        form->addRow(QStringLiteral("送信先ホスト:"),
                     value_label(request->host, "request_preview_host"));
        // Counts code points, not bytes or UTF-16 units: "薬A" counts as 2 although it takes 4
        // bytes in UTF-8, and an emoji outside the basic plane counts as 1 although QString stores
        // 2 units.
        form->addRow(QStringLiteral("文字数:"),
                     value_label(std::to_string(count_code_points(request->message)) + "文字",
                                 "request_preview_count"));
        column->addLayout(form);
        auto* heading = make_label(
            QStringLiteral("送信するメッセージ（この内容がそのまま送られます）:"), 14, true);
        column->addWidget(heading);
        auto* message = new QPlainTextEdit;
        message->setObjectName("request_preview_message");
        message->setReadOnly(true);
        message->setPlainText(QString::fromStdString(request->message));
        message->setAccessibleName(heading->text());
        column->addWidget(message, 1);
    }
    if (!note.isEmpty()) {
        auto* line = make_label(note, 14);
        line->setObjectName("request_preview_note");
        line->setWordWrap(true);
        column->addWidget(line);
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close);
    // Qt gives the Close button the reject role, so a click arrives as rejected and not as
    // accepted.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    column->addWidget(buttons);
}

} // namespace qm::gui
