#include "insertion/InsertionWorker.h"

#include <QMetaObject>

namespace parlance {

InsertionWorker::InsertionWorker()
    : thread_(std::make_unique<QThread>())
    , context_(std::make_unique<QObject>())
    , relay_(std::make_unique<QObject>())
{
    thread_->setObjectName(QStringLiteral("insertion"));
    context_->moveToThread(thread_.get());
    thread_->start();
}

InsertionWorker::~InsertionWorker()
{
    thread_->requestInterruption();
    thread_->quit();
    thread_->wait();
    context_.reset();
    relay_.reset();
}

void InsertionWorker::post(std::function<void()> job)
{
    QMetaObject::invokeMethod(
        context_.get(),
        [this, job = std::move(job)] {
            // Quitting drops what has not begun.
            if (!thread_->isInterruptionRequested())
                job();
        },
        Qt::QueuedConnection);
}

} // namespace parlance
