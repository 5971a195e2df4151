#pragma once

#include <QThread>

#include <chrono>
#include <functional>

namespace parlance {

// Blocks the calling thread between synthetic events; tests hand in one that only records.
using Pause = std::function<void(std::chrono::microseconds)>;

// Skipped once the thread is asked to stop, so quitting does not wait for the pauses of a chain.
inline void pauseCurrentThread(std::chrono::microseconds duration)
{
    if (QThread::currentThread()->isInterruptionRequested())
        return;
    QThread::usleep(static_cast<unsigned long>(duration.count()));
}

} // namespace parlance
