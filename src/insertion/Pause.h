#pragma once

#include <QThread>

#include <chrono>
#include <functional>

namespace parlance {

// Blocks the calling thread between synthetic events; tests hand in one that only records.
using Pause = std::function<void(std::chrono::microseconds)>;

inline void pauseCurrentThread(std::chrono::microseconds duration)
{
    QThread::usleep(static_cast<unsigned long>(duration.count()));
}

} // namespace parlance
