#include "ui/RepeatingTimer.h"

#include <QTimer>

namespace parlance {
namespace {

class EventLoopTimer final : public RepeatingTimer {
public:
    EventLoopTimer(std::chrono::milliseconds interval, std::function<void()> step)
    {
        QObject::connect(&timer_, &QTimer::timeout, &timer_, std::move(step));
        timer_.start(interval);
    }

private:
    QTimer timer_;
};

class EventLoopTimerFactory final : public TimerFactory {
public:
    std::unique_ptr<RepeatingTimer> startRepeating(std::chrono::milliseconds interval,
                                                   std::function<void()> step) override
    {
        return std::make_unique<EventLoopTimer>(interval, std::move(step));
    }
};

} // namespace

TimerFactory& eventLoopTimers()
{
    static EventLoopTimerFactory factory;
    return factory;
}

} // namespace parlance
