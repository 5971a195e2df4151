#pragma once

#include <QDateTime>

namespace parlance {

// The current time, handed to components so that rules over days are testable.
class Clock {
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const = 0;
};

} // namespace parlance
