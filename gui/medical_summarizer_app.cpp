/*
 * Sets up the window, connects the worker's signals to the screens and picks the first screen from
 * the configuration check. When a job finishes, the handler here either starts the generation that
 * was waiting for it or ends the run. Closing the page cancels the work and waits a limited time
 * for it.
 */
#include "gui/medical_summarizer_app.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QIcon>
#include <QLabel>
#include <QPushButton>

#include "base/app_paths.h"
#include "gui/page.h"
#include "gui/result_card.h"
#include "gui/run_worker.h"
#include "gui/suspects_panel.h"
#include "run/app_context.h"

namespace qm::gui {

namespace fs = std::filesystem;

MedicalSummarizerApp::MedicalSummarizerApp(Page* page_, AppContext& context, QObject* parent)
    : QObject(parent)
    , page(page_)
    , context_(context)
    , worker_(new RunWorker(context, this))
    , suspect_detector_(context.shared_suspect_detector()) {
    page->setWindowTitle(QStringLiteral("Quillmere"));
    page->resize(900, 700);
    const fs::path icon = resource_file(
        fs::path(QCoreApplication::applicationFilePath().toStdU16String()), "icon.ico");
    // With the error code overload, a failed lookup gives false instead of throwing, and the
    // window keeps its default icon.
    std::error_code error;
    if (fs::is_regular_file(icon, error))
        page->setWindowIcon(QIcon(QString::fromStdU16String(icon.u16string())));

    connect(worker_, &RunWorker::stage_started, this, &MedicalSummarizerApp::on_stage_started);
    connect(worker_, &RunWorker::failed, this, &MedicalSummarizerApp::on_run_failed);
    connect(worker_, &RunWorker::job_finished, this, [this] {
        if (pending_generation_) {
            // Cleared before the generation starts, so that the next job_finished takes the other
            // path and ends the run instead of generating again.
            pending_generation_ = false;
            _execute_summary_generation();
            return;
        }
        end_run();
    });
    connect(page, &Page::closing, this, [this] { stop_run(std::chrono::milliseconds(1500)); });

    _check_config();
}

MedicalSummarizerApp::~MedicalSummarizerApp() {
    // Only asks for cancellation; unlike stop_run(), it does not wait here.
    worker_->cancel();
}

bool MedicalSummarizerApp::_check_config() {
    const std::vector<std::string> errors = context_.config().validate_config();
    if (errors.empty()) {
        _build_ui();
        return true;
    }
    _show_initial_setup();
    return false;
}

void MedicalSummarizerApp::_show_snack_bar(const QString& message) {
    page->show_snack_bar(message);
    page->refresh();
}

ResultCard* MedicalSummarizerApp::_create_result_card(const QString& title, const QString& content,
                                                      const QString& background) {
    auto* card = new ResultCard(title, content, background);
    // The lambda holds its own copies of both strings, so the button copies the text the card was
    // created with.
    connect(card, &ResultCard::copy_requested, this, [this, title, content] {
        QGuiApplication::clipboard()->setText(content);
        _show_snack_bar(QStringLiteral("%1をクリップボードにコピーしました").arg(title));
    });
    return card;
}

bool MedicalSummarizerApp::stop_run(std::chrono::milliseconds limit) {
    // Cancelling first keeps the wait short: the job only has to notice the request, not run to
    // its end.
    worker_->cancel();
    return worker_->wait(limit);
}

} // namespace qm::gui
