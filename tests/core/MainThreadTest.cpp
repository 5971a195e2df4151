#include "core/MainThread.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

namespace parlance {
namespace {

TEST(MainThreadTest, WorkPostedFromAnotherThreadRunsOnTheMainThreadLater)
{
    QThread* ranOn = nullptr;
    std::thread worker([&] { runOnMainThread([&] { ranOn = QThread::currentThread(); }); });
    worker.join();
    EXPECT_EQ(ranOn, nullptr) << "ran inline instead of through the event queue";
    EXPECT_TRUE(QTest::qWaitFor([&] { return ranOn != nullptr; }, 5000));
    EXPECT_EQ(ranOn, QCoreApplication::instance()->thread());
}

TEST(MainThreadTest, QueuedWorkKeepsItsOrderAndIsNeverInline)
{
    QObject context;
    QStringList order;
    runQueued(&context, [&] { order << "first"; });
    runQueued(&context, [&] { order << "second"; });
    order << "caller";
    QCoreApplication::processEvents();
    EXPECT_EQ(order, (QStringList{"caller", "first", "second"}));
}

TEST(MainThreadTest, DelayedWorkWaitsAtLeastItsDelay)
{
    QObject context;
    QElapsedTimer elapsed;
    elapsed.start();
    qint64 ranAfter = -1;
    runAfter(200, &context, [&] { ranAfter = elapsed.elapsed(); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return ranAfter >= 0; }, 5000));
    EXPECT_GE(ranAfter, 195);
}

TEST(MainThreadTest, WorkForADestroyedContextIsDropped)
{
    bool ran = false;
    auto context = std::make_unique<QObject>();
    runQueued(context.get(), [&] { ran = true; });
    runAfter(10, context.get(), [&] { ran = true; });
    context.reset();
    QTest::qWait(50);
    EXPECT_FALSE(ran);
}

} // namespace
} // namespace parlance
