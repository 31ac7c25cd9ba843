#pragma once

#include <filesystem>

#include <QWidget>

namespace qm::gui {

// The record of transmissions (送信履歴) of the settings folder, newest first: time, provider,
// host, model, preset, characters, outcome, tokens and the result file of each request, with
// the message's SHA-256 as the row's tooltip. Read once when built.
class SendHistoryView : public QWidget {
    Q_OBJECT
public:
    explicit SendHistoryView(const std::filesystem::path& settings_dir, QWidget* parent = nullptr);
};

} // namespace qm::gui
