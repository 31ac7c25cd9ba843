/*
 * Stores, reads and removes secrets through QtKeychain, turning its asynchronous jobs into
 * blocking calls. Each operation builds a job with make_job, runs it in a nested event loop
 * bounded by timeout_, then inspects the job's error. On a timeout, ownership passes from the
 * caller's JobPtr to the job itself. Storing and removing throw on failure, while a read sends
 * timeouts and some errors through report_unreachable, which throws for a new failure and
 * otherwise lets the read count as no entry.
 */
#include "platform/keychain_credential_store.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <qt6keychain/keychain.h>

#include <memory>

namespace qm {
namespace {

// Runs the job to its end, or until the timeout. Returns false on timeout: the job is then
// left to delete itself whenever the store answers, since it may still be in flight.
bool run_bounded(QKeychain::Job* job, std::chrono::milliseconds timeout) {
    if (!QCoreApplication::instance())
        throw CredentialStoreError("資格情報ストアを使うにはアプリケーションの初期化が必要です");
    // The caller reads the job's error and data after it has finished, so the job must not delete
    // itself then.
    job->setAutoDelete(false);
    job->setInsecureFallback(false);

    QEventLoop loop;
    bool finished = false;
    QObject::connect(job, &QKeychain::Job::finished, &loop, [&] {
        finished = true;
        loop.quit();
    });
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    timer.start(timeout);
    job->start();
    // A job may finish inside start(); quit() has no effect on a loop that is not yet running, so
    // entering it then would wait out the whole timeout. User input is held back so that clicks
    // and keys cannot re-enter the program during the wait.
    if (!finished)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (!finished) {
        // The slot refers to locals of this call, so it is cut off before the job outlives them.
        QObject::disconnect(job, nullptr, &loop, nullptr);
        job->setAutoDelete(true);
    }
    return finished;
}

template <typename JobT>
struct JobDeleter {
    // Cleared by run on a timeout, which makes the JobPtr let go of the job without deleting it.
    bool owned = true;
    void operator()(JobT* job) const {
        if (owned)
            delete job;
    }
};

template <typename JobT>
using JobPtr = std::unique_ptr<JobT, JobDeleter<JobT>>;

template <typename JobT>
JobPtr<JobT> make_job(const std::string& service, const std::string& entry) {
    JobPtr<JobT> job(new JobT(QString::fromStdString(service)));
    job->setKey(QString::fromStdString(entry));
    return job;
}

// Runs the job; throws on timeout (giving up ownership of the still running job).
template <typename JobT>
void run(JobPtr<JobT>& job, std::chrono::milliseconds timeout) {
    if (!run_bounded(job.get(), timeout)) {
        // Only a timeout gives the job up; if run_bounded throws because there is no application
        // object, the job was never started and its JobPtr still deletes it.
        job.get_deleter().owned = false;
        throw CredentialStoreError("資格情報ストアが応答しませんでした (" +
                                   std::to_string(timeout.count()) + " ms)");
    }
}

// What went wrong, in Japanese, followed by the store's own words.
std::string reason(const QKeychain::Job& job) {
    const char* what = "資格情報ストアでエラーが発生しました";
    switch (job.error()) {
    case QKeychain::NoBackendAvailable:
        what = "この環境では資格情報ストア（キーリング）が使えません";
        break;
    case QKeychain::AccessDenied:
    case QKeychain::AccessDeniedByUser:
        what = "資格情報ストアへのアクセスが拒否されました（キーリングのロックを解除してください）";
        break;
    case QKeychain::CouldNotDeleteEntry:
        what = "資格情報ストアの項目を削除できませんでした";
        break;
    case QKeychain::NotImplemented:
        what = "この資格情報ストアはこの操作に対応していません";
        break;
    default:
        break;
    }
    const std::string detail = job.errorString().toStdString();
    return detail.empty() ? std::string(what) : std::string(what) + "（" + detail + "）";
}

[[noreturn]] void fail(const QKeychain::Job& job) {
    throw CredentialStoreError(reason(job));
}

} // namespace

KeychainCredentialStore::KeychainCredentialStore(std::chrono::milliseconds timeout,
                                                 std::string service)
    : timeout_(timeout)
    , service_(std::move(service)) {}

void KeychainCredentialStore::store(const std::string& entry, const std::string& secret) {
    auto job = make_job<QKeychain::WritePasswordJob>(service_, entry);
    job->setTextData(QString::fromStdString(secret));
    run(job, timeout_);
    if (job->error() != QKeychain::NoError)
        fail(*job);
}

std::optional<std::string> KeychainCredentialStore::read(const std::string& entry) {
    auto job = make_job<QKeychain::ReadPasswordJob>(service_, entry);
    try {
        run(job, timeout_);
    } catch (const CredentialStoreError& e) {
        // The message holds the timeout, not the entry, so with 5000 ms two timed-out reads in a
        // row give equal text: the first throws out of this handler, the second returns nullopt.
        report_unreachable(e.what());
        return std::nullopt;
    }
    if (job->error() == QKeychain::EntryNotFound)
        return std::nullopt;
    // These two errors count as an unreachable store and are reported once; others, such as
    // AccessDenied, throw on every read.
    if (job->error() == QKeychain::NoBackendAvailable || job->error() == QKeychain::OtherError) {
        report_unreachable(job->errorString().toStdString());
        return std::nullopt;
    }
    if (job->error() != QKeychain::NoError)
        fail(*job);
    unreachable_reported_.clear();
    return job->textData().toStdString();
}

void KeychainCredentialStore::remove(const std::string& entry) {
    auto job = make_job<QKeychain::DeletePasswordJob>(service_, entry);
    run(job, timeout_);
    // Removing an entry that does not exist counts as success, so a repeated remove does not
    // throw.
    if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound)
        fail(*job);
}

} // namespace qm
