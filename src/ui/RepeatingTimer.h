#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace parlance {

// A repeating step that runs until this object is destroyed.
class RepeatingTimer {
public:
    virtual ~RepeatingTimer() = default;
};

// Starts repeating steps on the calling thread's event loop; tests step them by hand.
class TimerFactory {
public:
    virtual ~TimerFactory() = default;
    virtual std::unique_ptr<RepeatingTimer> startRepeating(std::chrono::milliseconds interval,
                                                           std::function<void()> step) = 0;
};

// Timers of the Qt event loop.
TimerFactory& eventLoopTimers();

} // namespace parlance
