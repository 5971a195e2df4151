#include "polish/OllamaClient.h"

#include "FakeOllamaCommand.h"
#include "LogCapture.h"
#include "ProcessRun.h"

#include "core/SettingsStore.h"
#include "platform/fake/TemporarySettingsLocation.h"
#include "platform/linux/ProcessRunnerQt.h"

#include <QCoreApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <future>

namespace parlance {
namespace {

const QString model = QStringLiteral("qwen3:4b");
const QString completionKey = QStringLiteral("aiPolishOllamaBootstrapComplete.qwen3:4b");

using Pull = testing::FakeOllamaCommand::Pull;

// Runs the bootstrap against the fake `ollama` of the tests.
class OllamaBootstrapTest : public ::testing::Test {
protected:
    bool bootstrap(Pull pull, bool ollamaInstalled = true, const QString& name = model, const QString& key = completionKey)
    {
        ollamaCommand_.install(pull, ollamaInstalled);
        OllamaClient client(settings_, processRunner_);
        return client.bootstrapOllama(name, key);
    }

    QList<QStringList> calls() const { return ollamaCommand_.calls(); }

    testing::FakeOllamaCommand ollamaCommand_;
    TemporarySettingsLocation location_;
    SettingsStore settings_{location_.filePath()};
    ProcessRunnerQt processRunner_;
    testing::LogCapture log_;
};

TEST_F(OllamaBootstrapTest, PullsTheModelAndRemembersIt)
{
    EXPECT_TRUE(bootstrap(Pull::succeed));

    EXPECT_EQ(calls(), (QList<QStringList>{{QStringLiteral("pull"), model}}));
    EXPECT_TRUE(settings_.boolValue(completionKey, false));
    EXPECT_EQ(log_.messages(), (QStringList{QStringLiteral("Bootstrapping Ollama model qwen3:4b in background"),
                                            QStringLiteral("Ollama model ready: qwen3:4b")}));
}

TEST_F(OllamaBootstrapTest, ModelNameReachesThePullAsOneArgument)
{
    const QString tagged = QStringLiteral("hf.co/someone/Qwen3-4B-GGUF:Q4_K_M");
    const QString key = QStringLiteral("aiPolishOllamaBootstrapComplete.") + tagged;

    EXPECT_TRUE(bootstrap(Pull::succeed, true, tagged, key));

    EXPECT_EQ(calls(), (QList<QStringList>{{QStringLiteral("pull"), tagged}}));
    EXPECT_TRUE(settings_.boolValue(key, false));
}

TEST_F(OllamaBootstrapTest, MissingCommandFailsAndLeavesTheKeyUnset)
{
    EXPECT_FALSE(bootstrap(Pull::succeed, false));

    EXPECT_TRUE(calls().isEmpty());
    EXPECT_FALSE(settings_.contains(completionKey));
    EXPECT_EQ(log_.messages(), QStringList{QStringLiteral("Ollama binary not found; falling back to on-device polish")});
}

TEST_F(OllamaBootstrapTest, FailedPullIsLoggedWithStatusAndErrorOutput)
{
    EXPECT_FALSE(bootstrap(Pull::fail));

    EXPECT_EQ(calls().size(), 1);
    EXPECT_FALSE(settings_.contains(completionKey));
    EXPECT_TRUE(log_.contains(QStringLiteral("Ollama bootstrap failed (1): Error: pull model manifest: file does not exist")))
        << log_.messages().join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(log_.contains(QStringLiteral("Ollama model ready: qwen3:4b")));
}

// Megabytes of progress output must neither stall the pull nor be taken for a failure.
TEST_F(OllamaBootstrapTest, LargePullOutputDoesNotBlock)
{
    EXPECT_TRUE(bootstrap(Pull::flood));

    EXPECT_TRUE(settings_.boolValue(completionKey, false));
    EXPECT_TRUE(log_.contains(QStringLiteral("Ollama model ready: qwen3:4b")));
}

// A pull that fails after megabytes of error output is logged with the end of it, where the
// reason is, and no more.
TEST_F(OllamaBootstrapTest, FailedPullWithMegabytesOfErrorsLogsOnlyTheirEnd)
{
    EXPECT_FALSE(bootstrap(Pull::shout));

    // The message goes on over the lines of the error output.
    const QString prefix = QStringLiteral("Ollama bootstrap failed (1): ");
    const QStringList lines = log_.messages();
    const auto first = std::find_if(lines.begin(), lines.end(), [&](const QString& line) { return line.startsWith(prefix); });
    ASSERT_NE(first, lines.end()) << lines.join(QLatin1Char('\n')).left(4000).toStdString();
    const QString detail = QStringList(first, lines.end()).join(QLatin1Char('\n')).sliced(prefix.size());
    EXPECT_LE(detail.toUtf8().size(), 2048);
    EXPECT_GT(detail.toUtf8().size(), 1900);
    EXPECT_TRUE(detail.endsWith(QStringLiteral("Error: write /models/blobs/sha256-partial: no space left on device")));
    EXPECT_FALSE(settings_.contains(completionKey));
}

// Quitting while `ollama pull` hangs kills it with what it started; the model does not count
// as pulled.
TEST_F(OllamaBootstrapTest, QuittingDuringAPullKillsItAndLeavesTheKeyUnset)
{
    ollamaCommand_.install(Pull::hang);
    OllamaClient client(settings_, processRunner_);
    auto pulled = std::async(std::launch::async, [&] { return client.bootstrapOllama(model, completionKey); });
    const bool hanging = QTest::qWaitFor([&] { return ollamaCommand_.pids().size() == 2; }, 20000);
    const QList<qint64> pids = ollamaCommand_.pids();

    QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit");
    const bool ended = QTest::qWaitFor(
        [&] { return pulled.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; }, 20000);
    if (!ended) // never leave the worker behind
        for (const qint64 pid : pids)
            ::kill(pid_t(pid), SIGKILL);

    ASSERT_TRUE(hanging);
    ASSERT_TRUE(ended);
    EXPECT_FALSE(pulled.get());
    EXPECT_FALSE(settings_.contains(completionKey));
    EXPECT_TRUE(log_.contains(QStringLiteral("Ollama bootstrap failed (-1): Stopped because the application is quitting")))
        << log_.messages().join(QLatin1Char('\n')).toStdString();
    for (const qint64 pid : pids)
        EXPECT_TRUE(QTest::qWaitFor([pid] { return !testing::isProcessAlive(pid); }, 20000)) << pid;
}

TEST_F(OllamaBootstrapTest, ModelAlreadyPulledIsNeverPulledAgain)
{
    settings_.setBool(completionKey, true);

    EXPECT_TRUE(bootstrap(Pull::fail));

    EXPECT_TRUE(calls().isEmpty());
    EXPECT_TRUE(log_.messages().isEmpty());
}

TEST_F(OllamaBootstrapTest, NameThatIsNoModelNameNeverReachesTheCommand)
{
    for (const QString& name : {QStringLiteral("--insecure"), QStringLiteral("qwen3:4b; rm -rf ~"),
                                QStringLiteral("qwen3 4b"), QStringLiteral("qwen3\n4b")}) {
        const QString key = QStringLiteral("aiPolishOllamaBootstrapComplete.") + name;
        EXPECT_FALSE(bootstrap(Pull::succeed, true, name, key)) << name.toStdString();
        EXPECT_FALSE(settings_.contains(key));
    }
    EXPECT_TRUE(calls().isEmpty());
}

} // namespace
} // namespace parlance
