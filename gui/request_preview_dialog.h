#pragma once

#include <optional>
#include <string>

#include <QDialog>

#include "generate/summarizer.h"

namespace qm::gui {

// "送信内容を確認": what the confirm button would send, before it is sent: the provider, the
// model, the host it goes to and the exact text of the request's one message (the preset's
// prompt with the reviewed text in it). No key is shown; the request does not hold one. Without
// a request (the format-only preset) or when none can be made, `note` says why.
class RequestPreviewDialog : public QDialog {
    Q_OBJECT
public:
    RequestPreviewDialog(const std::optional<SentRequest>& request, const QString& note,
                         QWidget* parent = nullptr);
};

} // namespace qm::gui
