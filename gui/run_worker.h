#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include <QObject>
#include <QPointer>
#include <QString>

#include "base/cancellation.h"
#include "run/run.h"

class QThread;

namespace qm {
class AppContext;
}

namespace qm::gui {

// Runs the core's run off the UI thread, one job at a time. A job is a function that gets a
// Run wired to this worker (its stages arrive as stage_started on the UI thread, it stops once
// the worker is cancelled) and hands its results back with post(), which calls the given
// function on the UI thread. A job that throws ends with failed(message); a cancelled one
// with nothing. Every job ends with job_finished.
class RunWorker : public QObject {
    Q_OBJECT
public:
    using Job = std::function<void(Run& run, RunWorker& worker)>;

    explicit RunWorker(AppContext& context, QObject* parent = nullptr);
    ~RunWorker() override;

    // Starts the job on a new thread. Refused (false) while another job is still working.
    bool start(Job job);
    // Whether a job is working (false once its last result has been posted).
    bool running() const;
    // Calls fn on the UI thread, after everything posted before it; dropped once the worker
    // is gone.
    void post(std::function<void()> fn);

    // Asks the job under way to stop; returns at once.
    void cancel();
    // Waits until the job's thread has ended, at most `limit`; true when it has.
    bool wait(std::chrono::milliseconds limit);

signals:
    void stage_started(qm::RunStage stage);
    void failed(const QString& message);
    void job_finished();

private:
    AppContext& context_;
    QThread* thread_ = nullptr;
    std::shared_ptr<CancellationToken> token_;
    std::shared_ptr<std::atomic<bool>> working_;
};

} // namespace qm::gui
