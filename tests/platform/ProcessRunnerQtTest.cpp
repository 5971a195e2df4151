#include "platform/linux/ProcessRunnerQt.h"

#include <gtest/gtest.h>

#include <ostream>

namespace parlance {
namespace {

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
    const ProcessResult result = runner.run(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QString::fromUtf8(c.script)});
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
    const ProcessResult result = runner.run(QStringLiteral("/usr/bin/printf"), {QStringLiteral("[%s]"), argument});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.standardOutput, QLatin1Char('[') + argument + QLatin1Char(']'));
}

// A program that fills both pipes far beyond their capacity before it ends must still finish,
// and nothing it wrote may be lost.
TEST(ProcessRunnerQtTest, DrainsLargeOutputOnBothStreams)
{
    ProcessRunnerQt runner;
    const ProcessResult result = runner.run(
        QStringLiteral("/bin/sh"),
        {QStringLiteral("-c"), QStringLiteral("head -c 6000000 /dev/zero | tr '\\0' o; head -c 3000000 /dev/zero | tr '\\0' e >&2; exit 0")});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.standardOutput.size(), 6000000);
    EXPECT_EQ(result.standardError.size(), 3000000);
    EXPECT_EQ(result.standardOutput.count(QLatin1Char('o')), 6000000);
}

TEST(ProcessRunnerQtTest, ProgramThatCannotStartGivesMinusOneAndTheReason)
{
    ProcessRunnerQt runner;
    const ProcessResult result = runner.run(QStringLiteral("/nonexistent/ollama"), {QStringLiteral("pull")});
    EXPECT_EQ(result.exitCode, -1);
    EXPECT_TRUE(result.standardOutput.isEmpty());
    EXPECT_FALSE(result.standardError.isEmpty());
}

// A program killed by a signal has not succeeded, whatever QProcess leaves as its exit code.
TEST(ProcessRunnerQtTest, ProgramKilledBySignalIsAFailure)
{
    ProcessRunnerQt runner;
    const ProcessResult result = runner.run(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("kill -9 $$")});
    EXPECT_EQ(result.exitCode, -1);
    EXPECT_FALSE(result.standardError.isEmpty());
}

} // namespace
} // namespace parlance
