#include "platform/linux/KeychainQt.h"

#include "core/DebugLog.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QMutex>
#include <QThread>

#include <qt6keychain/keychain.h>

#include <functional>
#include <future>
#include <memory>

namespace parlance {
namespace {

// QtKeychain queues every job through one executor object that lives in the thread which
// first started a job, and hands it the end of each job through that thread's event loop.
// All jobs therefore run on this one thread with its own loop, so a caller's thread never
// needs an event loop and the executor never waits on a thread that has gone.
class KeychainThread final {
public:
    static QObject* context()
    {
        static KeychainThread* instance = [] {
            auto* created = new KeychainThread;
            qAddPostRoutine([] { instance->stop(); });
            return created;
        }();
        return &instance->context_;
    }

private:
    KeychainThread()
    {
        thread_.setObjectName(QStringLiteral("Keychain"));
        context_.moveToThread(&thread_);
        thread_.start();
    }

    void stop()
    {
        thread_.quit();
        thread_.wait();
    }

    QThread thread_;
    QObject context_;
};

struct JobOutcome {
    QKeychain::Error error = QKeychain::NoError;
    QString errorText;
    QByteArray data;
};

// Creates the job on the keychain thread and starts it; `finished` runs there with the outcome.
template <typename JobType, typename Prepare>
void startJob(Prepare prepare, std::function<void(const JobOutcome&)> finished)
{
    QMetaObject::invokeMethod(KeychainThread::context(), [prepare, finished = std::move(finished)] {
        auto* job = new JobType(KeychainQt::serviceName);
        job->setAutoDelete(true);
        job->setInsecureFallback(false);
        prepare(*job);
        QObject::connect(job, &QKeychain::Job::finished, job, [finished](QKeychain::Job* done) {
            JobOutcome result{done->error(), done->errorString(), {}};
            if (auto* readJob = qobject_cast<QKeychain::ReadPasswordJob*>(done))
                result.data = readJob->binaryData();
            finished(result);
        });
        job->start();
    }, Qt::QueuedConnection);
}

// Runs the job on the keychain thread and blocks until it has finished.
template <typename JobType, typename Prepare>
JobOutcome runJob(Prepare prepare)
{
    auto promise = std::make_shared<std::promise<JobOutcome>>();
    std::future<JobOutcome> outcome = promise->get_future();
    startJob<JobType>(std::move(prepare), [promise](const JobOutcome& result) { promise->set_value(result); });
    return outcome.get();
}

bool isRemoved(const JobOutcome& outcome)
{
    if (outcome.error != QKeychain::NoError && outcome.error != QKeychain::EntryNotFound) {
        debugLog(QStringLiteral("Keychain delete failed: ") + outcome.errorText);
        return false;
    }
    return true;
}

} // namespace

std::optional<QString> KeychainQt::read(const QString& account)
{
    const JobOutcome outcome = runJob<QKeychain::ReadPasswordJob>(
        [account](QKeychain::ReadPasswordJob& job) { job.setKey(account); });
    if (outcome.error == QKeychain::EntryNotFound)
        return std::nullopt;
    if (outcome.error != QKeychain::NoError) {
        debugLog(QStringLiteral("Keychain read failed: ") + outcome.errorText);
        return std::nullopt;
    }
    if (!outcome.data.isValidUtf8())
        return std::nullopt;
    return QString::fromUtf8(outcome.data);
}

bool KeychainQt::save(const QString& account, const QString& secret)
{
    const JobOutcome outcome = runJob<QKeychain::WritePasswordJob>(
        [account, secret](QKeychain::WritePasswordJob& job) {
            job.setKey(account);
            job.setTextData(secret);
        });
    if (outcome.error != QKeychain::NoError)
        debugLog(QStringLiteral("Keychain save failed: ") + outcome.errorText);
    return outcome.error == QKeychain::NoError;
}

bool KeychainQt::remove(const QString& account)
{
    return isRemoved(runJob<QKeychain::DeletePasswordJob>(
        [account](QKeychain::DeletePasswordJob& job) { job.setKey(account); }));
}

void KeychainQt::removeInBackground(const QString& account)
{
    startJob<QKeychain::DeletePasswordJob>([account](QKeychain::DeletePasswordJob& job) { job.setKey(account); },
                                           [](const JobOutcome& outcome) { isRemoved(outcome); });
}

} // namespace parlance
