#include "core/WorkerPool.h"

#include <QCoreApplication>
#include <QThreadPool>

namespace parlance {

namespace {

constexpr int graceMilliseconds = 500;

} // namespace

QThreadPool& createWorkerPool(const QString& name, int maxThreads)
{
    // Never deleted: see the header.
    auto* pool = new QThreadPool;
    pool->setObjectName(name);
    pool->setMaxThreadCount(maxThreads);
    if (QCoreApplication* application = QCoreApplication::instance())
        QObject::connect(application, &QObject::destroyed, pool, [pool] { pool->waitForDone(graceMilliseconds); },
                         Qt::DirectConnection);
    return *pool;
}

} // namespace parlance
