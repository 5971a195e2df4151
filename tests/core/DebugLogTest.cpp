#include "TestEnvironment.h"

#include "core/DebugLog.h"

#include <QDateTime>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace parlance {
namespace {

class DebugLogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        previousPath = DebugLog::filePath();
        path = testing::processTemporaryFolder() + QStringLiteral("/DebugLogTest.log");
        QFile::remove(path);
        DebugLog::setFilePath(path);
    }
    void TearDown() override { DebugLog::setFilePath(previousPath); }

    QStringList lines() const
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        const QString text = QString::fromUtf8(file.readAll());
        EXPECT_TRUE(text.isEmpty() || text.endsWith('\n'));
        return text.split('\n', Qt::SkipEmptyParts);
    }

    QString previousPath;
    QString path;
};

TEST_F(DebugLogTest, WritesTheTimeInIso8601AndTheMessage)
{
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
    debugLog(QStringLiteral("Model turbo loaded — ✓"));
    const QStringList written = lines();
    ASSERT_EQ(written.size(), 1);
    const QRegularExpression format(QStringLiteral(R"(^\[(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)\] (.*)$)"));
    const QRegularExpressionMatch match = format.match(written.first());
    ASSERT_TRUE(match.hasMatch()) << written.first().toStdString();
    EXPECT_EQ(match.captured(2), "Model turbo loaded — ✓");
    const QDateTime stamp = QDateTime::fromString(match.captured(1), Qt::ISODate);
    EXPECT_GE(stamp, before);
    EXPECT_LE(stamp, QDateTime::currentDateTimeUtc().addSecs(1));
}

TEST_F(DebugLogTest, AppendsAndRecreatesTheFile)
{
    debugLog("first");
    debugLog("second");
    EXPECT_EQ(lines().size(), 2);
    QFile::remove(path);
    debugLog("third");
    ASSERT_EQ(lines().size(), 1);
    EXPECT_TRUE(lines().first().endsWith("] third"));
}

TEST_F(DebugLogTest, StartingANewRunDeletesTheFile)
{
    debugLog("previous run");
    DebugLog::startNewRun();
    EXPECT_FALSE(QFile::exists(path));
    debugLog("this run");
    ASSERT_EQ(lines().size(), 1);
    EXPECT_TRUE(lines().first().endsWith("] this run"));
}

TEST_F(DebugLogTest, LinesFromManyThreadsNeverInterleave)
{
    constexpr int threadCount = 8;
    constexpr int linesPerThread = 200;
    const QString padding(300, QLatin1Char('x'));
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t)
        threads.emplace_back([t, &padding] {
            for (int i = 0; i < linesPerThread; ++i)
                debugLog(QStringLiteral("thread %1 line %2 %3").arg(t).arg(i).arg(padding));
        });
    for (std::thread& thread : threads)
        thread.join();

    const QStringList written = lines();
    ASSERT_EQ(written.size(), threadCount * linesPerThread);
    const QRegularExpression whole(QStringLiteral(R"(^\[[^\]]+\] thread (\d) line (\d+) x{300}$)"));
    std::vector<int> nextLine(threadCount, 0);
    for (const QString& line : written) {
        const QRegularExpressionMatch match = whole.match(line);
        ASSERT_TRUE(match.hasMatch()) << line.left(80).toStdString();
        const int thread = match.captured(1).toInt();
        EXPECT_EQ(match.captured(2).toInt(), nextLine[thread]++) << "lines of one thread out of order";
    }
}

} // namespace
} // namespace parlance
