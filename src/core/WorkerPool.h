#pragma once

#include <QString>

class QThreadPool;

namespace parlance {

// A thread pool for one subsystem's blocking work, alive until the process ends. Destroying a
// pool waits for its tasks, and quitting must not wait on them: their work ends at quit
// instead (quitToken), and the pool gives it a short grace when the application object goes.
QThreadPool& createWorkerPool(const QString& name, int maxThreads);

} // namespace parlance
