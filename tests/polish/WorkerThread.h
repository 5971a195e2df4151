#pragma once

#include <QFuture>
#include <QTest>
#include <QtConcurrent>

#include <gtest/gtest.h>

#include <optional>

namespace parlance::testing {

// Runs a blocking back-end call on a worker thread, as the polishing chain does, while this
// thread keeps serving the loopback servers; none when it did not end within a minute.
template <typename Call>
auto callOnWorkerThread(Call call) -> std::optional<decltype(call())>
{
    QFuture<decltype(call())> future = QtConcurrent::run(call);
    if (!QTest::qWaitFor([&] { return future.isFinished(); }, 60000)) {
        ADD_FAILURE() << "the back-end call did not return";
        future.waitForFinished();
        return std::nullopt;
    }
    return future.result();
}

} // namespace parlance::testing
