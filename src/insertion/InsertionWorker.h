#pragma once

#include <QObject>
#include <QPointer>
#include <QThread>

#include <functional>
#include <memory>

namespace parlance {

// The thread of the insertion subsystem: the accessibility requests, the synthetic keys and
// the pauses between them run here, one job after another, so the GUI thread never waits for
// another application.
class InsertionWorker final {
public:
    InsertionWorker();
    // Cancels the jobs not yet begun and waits for the running one, whose every step is bounded.
    ~InsertionWorker();
    InsertionWorker(const InsertionWorker&) = delete;
    InsertionWorker& operator=(const InsertionWorker&) = delete;

    // Runs `job` on the worker thread after the jobs posted before it.
    void post(std::function<void()> job);
    // Runs `job` on the worker thread, then `finished` with its result on the thread of
    // `receiver` (dropped when `receiver` is gone by then).
    template <typename Result>
    void post(std::function<Result()> job, QObject* receiver, std::function<void(Result)> finished);

    bool isWorkerThread() const { return QThread::currentThread() == thread_.get(); }

private:
    std::unique_ptr<QThread> thread_;
    std::unique_ptr<QObject> context_; // lives on the worker thread; jobs are queued to it
};

template <typename Result>
void InsertionWorker::post(std::function<Result()> job, QObject* receiver, std::function<void(Result)> finished)
{
    post([job = std::move(job), receiver = QPointer<QObject>(receiver), finished = std::move(finished)] {
        Result result = job();
        if (receiver)
            QMetaObject::invokeMethod(
                receiver.data(), [finished, result = std::move(result)] { finished(result); }, Qt::QueuedConnection);
    });
}

} // namespace parlance
