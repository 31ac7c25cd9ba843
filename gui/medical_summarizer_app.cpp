#include "gui/medical_summarizer_app.h"

#include <QAbstractButton>
#include <QClipboard>
#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>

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
    std::error_code error;
    if (fs::is_regular_file(icon, error))
        page->setWindowIcon(QIcon(QString::fromStdU16String(icon.u16string())));

    connect(worker_, &RunWorker::stage_started, this, &MedicalSummarizerApp::on_stage_started);
    connect(worker_, &RunWorker::failed, this, &MedicalSummarizerApp::on_run_failed);
    connect(worker_, &RunWorker::job_finished, this, [this] {
        if (pending_generation_) {
            pending_generation_ = false;
            _execute_summary_generation();
            return;
        }
        end_run();
    });
    connect(page, &Page::closing, this, [this] { stop_run(std::chrono::milliseconds(1500)); });
    install_shortcuts();

    _check_config();
}

MedicalSummarizerApp::~MedicalSummarizerApp() {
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
    connect(card, &ResultCard::copy_requested, this, [this, title, content] {
        QGuiApplication::clipboard()->setText(content);
        _show_snack_bar(QStringLiteral("%1をクリップボードにコピーしました").arg(title));
    });
    return card;
}

namespace {

// A button the user could press now: on the screen shown and enabled.
QAbstractButton* pressable(QWidget* page, const char* name) {
    auto* button = page->findChild<QAbstractButton*>(name);
    return button && button->isVisibleTo(page) && button->isEnabled() ? button : nullptr;
}

} // namespace

// The keys desktop users try first, each doing what the screen shown offers: Ctrl+O adds
// files, Ctrl+F goes to the review screen's search field, Ctrl+Enter processes (or, on the
// review screen, confirms), Esc goes back from the settings screen and the preset editor.
void MedicalSummarizerApp::install_shortcuts() {
    auto add = [this](const QKeySequence& keys, auto action) {
        auto* shortcut = new QShortcut(keys, page);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, action);
    };
    add(QKeySequence(Qt::CTRL | Qt::Key_O), [this] {
        if (QAbstractButton* pick = pressable(page->content(), "pick_files_button"))
            pick->click();
    });
    add(QKeySequence(Qt::CTRL | Qt::Key_F), [this] {
        if (search_field && search_field->isVisibleTo(page)) {
            search_field->setFocus(Qt::ShortcutFocusReason);
            search_field->selectAll();
        }
    });
    auto go = [this] {
        for (const char* name : {"create_summary_button", "process_button"}) {
            if (QAbstractButton* button = pressable(page->content(), name)) {
                button->click();
                return;
            }
        }
    };
    add(QKeySequence(Qt::CTRL | Qt::Key_Return), go);
    add(QKeySequence(Qt::CTRL | Qt::Key_Enter), go);
    add(QKeySequence(Qt::Key_Escape), [this] {
        for (const char* name : {"back_button", "preset_cancel_button"}) {
            if (QAbstractButton* button = pressable(page->content(), name)) {
                button->click();
                return;
            }
        }
    });
}

bool MedicalSummarizerApp::stop_run(std::chrono::milliseconds limit) {
    worker_->cancel();
    return worker_->wait(limit);
}

} // namespace qm::gui
