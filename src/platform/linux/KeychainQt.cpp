#include "platform/linux/KeychainQt.h"

#include "core/DebugLog.h"
#include "core/QuitToken.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMetaObject>
#include <QThread>

#include <qt6keychain/keychain.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>

namespace parlance {
namespace {

struct JobOutcome {
    QKeychain::Error error = QKeychain::NoError;
    QString errorText;
    QByteArray data;
    bool timedOut = false;
};

// One job's outcome, handed from the keychain thread to the caller that waits for it.
class PendingJob final {
public:
    void finish(JobOutcome outcome)
    {
        {
            const std::lock_guard lock(mutex_);
            if (outcome_)
                return;
            outcome_ = std::move(outcome);
        }
        finished_.notify_all();
    }

    JobOutcome await(std::chrono::milliseconds timeLimit)
    {
        std::unique_lock lock(mutex_);
        if (!finished_.wait_for(lock, timeLimit, [this] { return outcome_.has_value(); }))
            return {QKeychain::OtherError, QStringLiteral("no answer"), {}, true};
        return *outcome_;
    }

private:
    std::mutex mutex_;
    std::condition_variable finished_;
    std::optional<JobOutcome> outcome_;
};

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
        // A job stuck inside the keyring library does not hold up the exit.
        thread_.wait(QDeadlineTimer(stopTimeLimit));
    }

    static constexpr std::chrono::milliseconds stopTimeLimit{500};

    QThread thread_;
    QObject context_;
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

// Starts the job and blocks until it has finished, the time limit has passed or the
// application is about to quit.
template <typename JobType, typename Prepare>
JobOutcome runJob(Prepare prepare, std::chrono::milliseconds timeLimit)
{
    const auto pending = std::make_shared<PendingJob>();
    const std::stop_callback onQuit(quitToken(), [pending] {
        pending->finish({QKeychain::OtherError, QStringLiteral("the application is quitting"), {}});
    });
    startJob<JobType>(std::move(prepare), [pending](const JobOutcome& result) { pending->finish(result); });
    return pending->await(timeLimit);
}

QString timedOutText(const char* operation, std::chrono::milliseconds timeLimit)
{
    return QStringLiteral("Keychain %1 got no answer within %2 ms; the keyring may be locked")
        .arg(QLatin1String(operation))
        .arg(timeLimit.count());
}

bool isRemoved(const JobOutcome& outcome, std::chrono::milliseconds timeLimit)
{
    if (outcome.error != QKeychain::NoError && outcome.error != QKeychain::EntryNotFound) {
        debugLog(outcome.timedOut ? timedOutText("delete", timeLimit)
                                  : QStringLiteral("Keychain delete failed: ") + outcome.errorText);
        return false;
    }
    return true;
}

} // namespace

KeychainQt::KeychainQt(std::chrono::milliseconds timeLimit)
    : timeLimit_(timeLimit)
{
}

std::optional<QString> KeychainQt::read(const QString& account)
{
    const JobOutcome outcome = runJob<QKeychain::ReadPasswordJob>(
        [account](QKeychain::ReadPasswordJob& job) { job.setKey(account); }, timeLimit_);
    if (outcome.error == QKeychain::EntryNotFound)
        return std::nullopt;
    if (outcome.timedOut) {
        debugLog(timedOutText("read", timeLimit_));
        return std::nullopt;
    }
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
        }, timeLimit_);
    if (outcome.timedOut)
        debugLog(timedOutText("save", timeLimit_));
    else if (outcome.error != QKeychain::NoError)
        debugLog(QStringLiteral("Keychain save failed: ") + outcome.errorText);
    return outcome.error == QKeychain::NoError;
}

bool KeychainQt::remove(const QString& account)
{
    return isRemoved(runJob<QKeychain::DeletePasswordJob>(
                         [account](QKeychain::DeletePasswordJob& job) { job.setKey(account); }, timeLimit_),
                     timeLimit_);
}

void KeychainQt::removeInBackground(const QString& account)
{
    startJob<QKeychain::DeletePasswordJob>([account](QKeychain::DeletePasswordJob& job) { job.setKey(account); },
                                           [timeLimit = timeLimit_](const JobOutcome& outcome) {
                                               isRemoved(outcome, timeLimit);
                                           });
}

} // namespace parlance
