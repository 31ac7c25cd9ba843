#include "gui/run_worker.h"

#include <exception>

#include <QDeadlineTimer>
#include <QThread>

#include "base/errors.h"
#include "run/app_context.h"

namespace qm::gui {

RunWorker::RunWorker(AppContext& context, QObject* parent)
    : QObject(parent)
    , context_(context) {}

RunWorker::~RunWorker() {
    cancel();
    if (thread_) {
        thread_->wait();
        delete thread_;
    }
}

bool RunWorker::running() const {
    return working_ && working_->load();
}

bool RunWorker::start(Job job) {
    if (running())
        return false;
    if (thread_) {
        // The previous job has posted its last result and is returning.
        thread_->wait();
        delete thread_;
        thread_ = nullptr;
    }
    token_ = std::make_shared<CancellationToken>();
    working_ = std::make_shared<std::atomic<bool>>(true);
    auto token = token_;
    auto working = working_;
    thread_ = QThread::create([this, job = std::move(job), token, working] {
        auto progress = [this](const RunProgress& stage) {
            const RunStage which = stage.stage;
            post([this, which] { emit stage_started(which); });
        };
        try {
            Run run(context_, progress, token);
            job(run, *this);
        } catch (const Cancelled&) {
            // The window is closing: nothing more to show.
        } catch (const std::exception& e) {
            const QString message = QString::fromUtf8(e.what());
            if (!token->cancelled())
                post([this, message] { emit failed(message); });
        }
        post([this, working] {
            working->store(false);
            emit job_finished();
        });
    });
    thread_->setObjectName("run_worker");
    thread_->start();
    return true;
}

void RunWorker::post(std::function<void()> fn) {
    QMetaObject::invokeMethod(this, std::move(fn), Qt::QueuedConnection);
}

void RunWorker::cancel() {
    if (token_)
        token_->cancel();
}

bool RunWorker::wait(std::chrono::milliseconds limit) {
    if (!thread_)
        return true;
    return thread_->wait(QDeadlineTimer(limit.count()));
}

} // namespace qm::gui
