#pragma once

#include "platform/Clock.h"

#include <QMutex>
#include <QMutexLocker>

namespace parlance {

class FakeClock final : public Clock {
public:
    explicit FakeClock(QDateTime start = QDateTime(QDate(2026, 1, 15), QTime(12, 0), Qt::UTC))
        : now_(std::move(start))
    {
    }

    QDateTime now() const override
    {
        QMutexLocker lock(&mutex_);
        return now_;
    }
    void set(const QDateTime& time)
    {
        QMutexLocker lock(&mutex_);
        now_ = time;
    }
    void advanceSeconds(qint64 seconds)
    {
        QMutexLocker lock(&mutex_);
        now_ = now_.addSecs(seconds);
    }

private:
    mutable QMutex mutex_;
    QDateTime now_;
};

} // namespace parlance
