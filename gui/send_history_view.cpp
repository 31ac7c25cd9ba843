#include "gui/send_history_view.h"

#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>
#include <QVBoxLayout>

#include "base/display_text.h"
#include "base/file_bytes.h"
#include "gui/palette.h"
#include "gui/widgets_util.h"
#include "run/send_history.h"

namespace qm::gui {
namespace {

QString shown(const std::string& text) {
    return QString::fromStdString(with_visible_controls(text));
}

QString outcome_text(const SendRecord& record) {
    if (record.outcome == "success")
        return QStringLiteral("成功");
    if (record.outcome == "cancelled")
        return QStringLiteral("中止");
    QString text = QStringLiteral("失敗");
    if (record.failure) {
        text += QStringLiteral("（%1").arg(shown(*record.failure));
        if (record.http_status)
            text += QStringLiteral(" %1").arg(*record.http_status);
        text += QStringLiteral("）");
    }
    return text;
}

} // namespace

SendHistoryView::SendHistoryView(const std::filesystem::path& settings_dir, QWidget* parent)
    : QWidget(parent) {
    setObjectName("send_history_view");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto* heading = make_label(QStringLiteral("📜 送信履歴"), 16, true);
    heading->setObjectName("send_history_heading");
    column->addWidget(heading);

    const SendHistory history(settings_dir);
    auto* note = make_label(QStringLiteral("AIに送信した要求の記録です（新しい順、最新 %1 "
                                           "件まで）。本文とAPIキーは記録しません。\n%2")
                                .arg(SendHistory::kMaxSendHistoryLines)
                                .arg(QString::fromStdString(path_text(history.file()))),
                            12, false, colour::kCount);
    note->setObjectName("send_history_note");
    note->setWordWrap(true);
    note->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(note);

    std::vector<SendRecord> records;
    QString failure;
    try {
        records = history.records();
    } catch (const std::exception& e) {
        failure = QStringLiteral("送信履歴を読み込めません: %1").arg(QString::fromUtf8(e.what()));
    }
    if (records.empty()) {
        auto* empty =
            make_label(failure.isEmpty() ? QStringLiteral("（送信履歴はまだありません）") : failure,
                       14, false, failure.isEmpty() ? colour::kPlaceholder : colour::kError);
        empty->setObjectName("send_history_empty");
        column->addWidget(empty);
        return;
    }

    const QStringList headers{
        QStringLiteral("日時"),   QStringLiteral("提供元"),     QStringLiteral("送信先"),
        QStringLiteral("モデル"), QStringLiteral("プリセット"), QStringLiteral("文字数"),
        QStringLiteral("結果"),   QStringLiteral("トークン"),   QStringLiteral("結果ファイル")};
    auto* table = new QTableWidget(static_cast<int>(records.size()), headers.size());
    table->setObjectName("send_history_table");
    table->setAccessibleName(QStringLiteral("送信履歴"));
    table->setHorizontalHeaderLabels(headers);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->verticalHeader()->setVisible(false);
    table->setMinimumHeight(220);
    int row = 0;
    for (auto record = records.rbegin(); record != records.rend(); ++record, ++row) {
        const QStringList cells{
            shown(record->time),
            shown(record->provider),
            shown(record->host),
            shown(record->model),
            shown(record->preset),
            QString::number(record->characters),
            outcome_text(*record),
            QString::fromStdString(token_usage_text(record->input_tokens, record->output_tokens)),
            shown(record->result_file.value_or("")),
        };
        for (int column_index = 0; column_index < cells.size(); ++column_index) {
            auto* item = new QTableWidgetItem(cells[column_index]);
            item->setToolTip(QStringLiteral("SHA-256: %1").arg(shown(record->sha256)));
            table->setItem(row, column_index, item);
        }
    }
    table->resizeColumnsToContents();
    column->addWidget(table);
}

} // namespace qm::gui
