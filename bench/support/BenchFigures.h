#pragma once

#include <QThread>

#include <algorithm>
#include <vector>

namespace parlance::bench {

// The middle of the values (the upper middle of an even count); 0 for none.
inline double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The thread count the engines choose when given 0 (engines/ffi): half the cores, one to four.
// The reference programs get the same.
inline int engineDefaultThreads()
{
    return std::clamp(QThread::idealThreadCount() / 2, 1, 4);
}

} // namespace parlance::bench
