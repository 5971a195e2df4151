#pragma once

#include "ui/RepeatingTimer.h"

#include <QList>

#include <algorithm>
#include <vector>

namespace parlance::testing {

// Repeating timers that run only when the test fires them.
class FakeTimers final : public TimerFactory {
public:
    std::unique_ptr<RepeatingTimer> startRepeating(std::chrono::milliseconds interval,
                                                   std::function<void()> step) override
    {
        return std::make_unique<Timer>(*this, interval, std::move(step));
    }

    // Runs one step of every running timer with `interval`, `times` times over.
    void fire(std::chrono::milliseconds interval, int times = 1)
    {
        for (int i = 0; i < times; ++i) {
            const std::vector<Timer*> due = timers_;
            for (Timer* timer : due) {
                if (timer->interval == interval && std::ranges::find(timers_, timer) != timers_.end())
                    timer->step();
            }
        }
    }

    QList<std::chrono::milliseconds> runningIntervals() const
    {
        QList<std::chrono::milliseconds> intervals;
        for (const Timer* timer : timers_)
            intervals.append(timer->interval);
        std::ranges::sort(intervals);
        return intervals;
    }

private:
    struct Timer final : RepeatingTimer {
        Timer(FakeTimers& owner, std::chrono::milliseconds interval, std::function<void()> step)
            : owner(owner)
            , interval(interval)
            , step(std::move(step))
        {
            owner.timers_.push_back(this);
        }
        ~Timer() override { std::erase(owner.timers_, this); }

        FakeTimers& owner;
        const std::chrono::milliseconds interval;
        const std::function<void()> step;
    };

    std::vector<Timer*> timers_;
};

} // namespace parlance::testing
