#include "platform/linux/ProcessRunnerQt.h"

#include "ProcessRun.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <future>
#include <ostream>

namespace parlance {
namespace {

// Long enough never to end a program that ends by itself, even on a loaded machine.
constexpr std::chrono::milliseconds generousLimit{60'000};

struct ShellCase {
    const char* name;
    const char* script;
    int exitCode;
    QString standardOutput;
    QString standardError;
};

void PrintTo(const ShellCase& c, std::ostream* os) { *os << c.name; }

class ProcessRunnerQtShellTest : public ::testing::TestWithParam<ShellCase> {};

TEST_P(ProcessRunnerQtShellTest, ReportsExitStatusAndBothStreams)
{
    const ShellCase& c = GetParam();
    ProcessRunnerQt runner;
    const ProcessResult result = runner.run(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QString::fromUtf8(c.script)}, generousLimit);
    EXPECT_EQ(result.exitCode, c.exitCode);
    EXPECT_EQ(result.standardOutput, c.standardOutput);
    EXPECT_EQ(result.standardError, c.standardError);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProcessRunnerQtShellTest,
    ::testing::Values(
        ShellCase{"success", "printf 'out'; printf 'err' >&2", 0, QStringLiteral("out"), QStringLiteral("err")},
        ShellCase{"failureStatus", "echo 'no model' >&2; exit 3", 3, QString(), QStringLiteral("no model\n")},
        ShellCase{"utf8Text", "printf 'caf\\303\\251'", 0, QStringLiteral("café"), QString()},
        ShellCase{"undecodableOutputReadsEmpty", "printf 'ok\\377'; printf 'e\\376' >&2; exit 0", 0, QString(), QString()}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ProcessRunnerQtTest, ArgumentsReachTheProgramUnsplitAndUninterpreted)
{
    ProcessRunnerQt runner;
    const QString argument = QStringLiteral("qwen3:4b; touch /tmp/parlance-never $(id) `id` | x");
    const ProcessResult result = runner.run(QStringLiteral("/usr/bin/printf"), {QStringLiteral("[%s]"), argument}, generousLimit);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.standardOutput, QLatin1Char('[') + argument + QLatin1Char(']'));
}

// A program that fills both pipes far beyond their capacity before it ends must still finish;
// of each stream the last 64 KiB are kept, up to the last byte written.
TEST(ProcessRunnerQtTest, DrainsLargeOutputOnBothStreamsAndKeepsTheirEnds)
{
    ProcessRunnerQt runner;
    const ProcessResult result = runner.run(
        QStringLiteral("/bin/sh"),
        {QStringLiteral("-c"), QStringLiteral("head -c 6000000 /dev/zero | tr '\\0' o; printf END; "
                                              "head -c 3000000 /dev/zero | tr '\\0' e >&2; printf FIN >&2; exit 0")},
        generousLimit);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.standardOutput.size(), ProcessRunner::keptStreamBytes);
    EXPECT_EQ(result.standardError.size(), ProcessRunner::keptStreamBytes);
    EXPECT_TRUE(result.standardOutput.endsWith(QStringLiteral("oooEND")));
    EXPECT_TRUE(result.standardError.endsWith(QStringLiteral("eeeFIN")));
    EXPECT_EQ(result.standardOutput.count(QLatin1Char('o')), ProcessRunner::keptStreamBytes - 3);
}

// A cut through a character of valid text does not make the kept end undecodable.
TEST(ProcessRunnerQtTest, KeptEndOfUtf8OutputStartsAtACharacter)
{
    ProcessRunnerQt runner;
    // 40000 two-byte "é" and one "!": the last 64 KiB begin with the second byte of an "é".
    const ProcessResult result = runner.run(
        QStringLiteral("/bin/sh"),
        {QStringLiteral("-c"), QStringLiteral("i=0; while [ $i -lt 400 ]; do printf '\\303\\251%.0s' $(seq 100); "
                                              "i=$((i+1)); done; printf '!'")},
        generousLimit);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.standardOutput, QString(ProcessRunner::keptStreamBytes / 2 - 1, QChar(u'é')) + QLatin1Char('!'));
}

TEST(ProcessRunnerQtTest, ProgramThatCannotStartGivesMinusOneAndTheReason)
{
    ProcessRunnerQt runner;
    const ProcessResult result = runner.run(QStringLiteral("/nonexistent/ollama"), {QStringLiteral("pull")}, generousLimit);
    EXPECT_EQ(result.exitCode, -1);
    EXPECT_TRUE(result.standardOutput.isEmpty());
    EXPECT_FALSE(result.standardError.isEmpty());
}

// A program killed by a signal has not succeeded, whatever QProcess leaves as its exit code.
TEST(ProcessRunnerQtTest, ProgramKilledBySignalIsAFailure)
{
    ProcessRunnerQt runner;
    const ProcessResult result = runner.run(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("kill -9 $$")}, generousLimit);
    EXPECT_EQ(result.exitCode, -1);
    EXPECT_FALSE(result.standardError.isEmpty());
}

// A program that hangs, with a child that hangs too; both write their pids to a file first.
class HangingProgramTest : public ::testing::Test {
protected:
    QStringList hangingScript() const
    {
        return {QStringLiteral("-c"),
                QStringLiteral("echo waiting >&2; sleep 3600 & printf '%s\\n' $$ $! > '%1'; wait").arg(pidsFile())};
    }

    QList<qint64> pids() const { return testing::processIdsIn(pidsFile()); }

    // Both programs are gone once the run has ended; the test never leaves them behind.
    void expectBothKilled()
    {
        const QList<qint64> started = pids();
        EXPECT_EQ(started.size(), 2);
        for (const qint64 pid : started) {
            const bool gone = QTest::qWaitFor([pid] { return !testing::isProcessAlive(pid); }, 20000);
            EXPECT_TRUE(gone) << pid;
            if (!gone)
                ::kill(pid_t(pid), SIGKILL);
        }
    }

    QString pidsFile() const { return folder_.filePath(QStringLiteral("pids")); }

    QTemporaryDir folder_;
    ProcessRunnerQt runner_;
};

TEST_F(HangingProgramTest, TimeLimitKillsItAndWhatItStarted)
{
    const ProcessResult result = runner_.run(QStringLiteral("/bin/sh"), hangingScript(), std::chrono::milliseconds(1500));

    EXPECT_EQ(result.exitCode, -1);
    EXPECT_EQ(result.standardError, QStringLiteral("waiting\nStopped after the time limit of 1.5 s"));
    expectBothKilled();
}

struct StopCase {
    const char* name;
    // Ends the run from the test's thread once the program hangs.
    void (*stop)(std::stop_source& source);
    const char* reason;
};

void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

class StoppedProgramTest : public HangingProgramTest, public ::testing::WithParamInterface<StopCase> {};

TEST_P(StoppedProgramTest, EndsItAtOnceAndSaysWhy)
{
    std::stop_source source;
    auto running = std::async(std::launch::async, [&] {
        return runner_.run(QStringLiteral("/bin/sh"), hangingScript(), std::chrono::hours(1), source.get_token());
    });
    const bool started = QTest::qWaitFor([&] { return pids().size() == 2; }, 20000);
    GetParam().stop(source);
    const bool ended = QTest::qWaitFor(
        [&] { return running.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; }, 20000);
    if (!ended)
        source.request_stop();

    ASSERT_TRUE(started);
    ASSERT_TRUE(ended);
    const ProcessResult result = running.get();
    EXPECT_EQ(result.exitCode, -1);
    EXPECT_EQ(result.standardError, QStringLiteral("waiting\n") + QLatin1String(GetParam().reason));
    expectBothKilled();
}

INSTANTIATE_TEST_SUITE_P(
    Stops, StoppedProgramTest,
    ::testing::Values(
        StopCase{"stopRequest", [](std::stop_source& source) { source.request_stop(); }, "Stopped on request"},
        StopCase{"applicationQuits",
                 [](std::stop_source&) { QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit"); },
                 "Stopped because the application is quitting"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace parlance
