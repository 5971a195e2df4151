#include "polish/LocalModelRuntime.h"

#include "EngineTestModels.h"

#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

namespace parlance::testing {
namespace {

constexpr char systemPrompt[] = "You fix grammar. Reply with the corrected sentence only.";

class LocalModelRuntimeTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        const LocalModelLoad load = waitForResult(LocalModelRuntime::load(testModelPath(testLanguageModel), testEngineThreads));
        ASSERT_TRUE(load.runtime) << load.error.toStdString();
        runtime_ = load.runtime;
    }
    static void TearDownTestSuite() { runtime_.reset(); }

    static inline std::shared_ptr<LocalModelRuntime> runtime_;
};

TEST_F(LocalModelRuntimeTest, generatesOffTheCallingThread)
{
    QThread* const caller = QThread::currentThread();
    QThread* worker = nullptr;
    QFuture<LocalModelReply> pending =
        runtime_->generate(QLatin1String(systemPrompt), QStringLiteral("me and him goes to the store yesterday"), 42)
            .then([&worker](LocalModelReply reply) {
                worker = QThread::currentThread();
                return reply;
            });
    const LocalModelReply reply = waitForResult(pending);
    ASSERT_TRUE(reply.completed()) << reply.error.toStdString();
    EXPECT_NE(worker, caller);
    EXPECT_FALSE(reply.text.trimmed().isEmpty());
    EXPECT_TRUE(reply.error.isEmpty());
    EXPECT_GT(reply.promptTokens, 0);
    EXPECT_GT(reply.replyTokens, 0);
    EXPECT_GT(reply.totalSeconds, 0.0);
    EXPECT_LE(reply.firstTokenSeconds, reply.totalSeconds);
}

TEST_F(LocalModelRuntimeTest, sameSeedSameReply)
{
    const QString message = QStringLiteral("their going too the park");
    const LocalModelReply first = runtime_->generateNow(QLatin1String(systemPrompt), message, 2024);
    const LocalModelReply second = runtime_->generateNow(QLatin1String(systemPrompt), message, 2024);
    ASSERT_TRUE(first.completed()) << first.error.toStdString();
    ASSERT_TRUE(second.completed()) << second.error.toStdString();
    EXPECT_EQ(first.text, second.text);
}

TEST_F(LocalModelRuntimeTest, aPromptWithANulIsRefusedNotCutShort)
{
    const QString withNul = QStringLiteral("keep this") + QChar(u'\0') + QStringLiteral(" and this");
    for (const auto& [system, message] : {std::pair{QString::fromLatin1(systemPrompt), withNul},
                                          std::pair{withNul, QStringLiteral("their going too the park")}}) {
        const LocalModelReply reply = runtime_->generateNow(system, message, 7);
        EXPECT_EQ(reply.outcome, LocalModelReply::Outcome::Failed);
        EXPECT_TRUE(reply.text.isEmpty());
        EXPECT_TRUE(reply.error.contains(QStringLiteral("NUL"))) << reply.error.toStdString();
    }
}

TEST_F(LocalModelRuntimeTest, cancelEndsRunningGenerationAsCancelled)
{
    QFuture<LocalModelReply> pending =
        runtime_->generate(QLatin1String(systemPrompt), QStringLiteral("Write a long story about the sea."), 11);
    // Repeated until the call ends, so it reaches the generation whenever that starts.
    while (!pending.isFinished()) {
        runtime_->cancel();
        QThread::yieldCurrentThread();
    }
    const LocalModelReply reply = pending.result();
    EXPECT_EQ(reply.outcome, LocalModelReply::Outcome::Cancelled);
    EXPECT_TRUE(reply.text.isEmpty());
    EXPECT_FALSE(reply.error.isEmpty());
    EXPECT_TRUE(runtime_->generateNow(QLatin1String(systemPrompt), QStringLiteral("hello"), 1).completed());
}

TEST(LocalModelRuntimeLoadTest, unusableFileFailsWithDescription)
{
    QTemporaryDir folder;
    QFile garbage(folder.filePath(QStringLiteral("model.gguf")));
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
    garbage.write(QByteArray("GGUF but not really").repeated(100));
    garbage.close();
    for (const QString& path : {garbage.fileName(), folder.filePath(QStringLiteral("absent.gguf"))}) {
        const LocalModelLoad load = waitForResult(LocalModelRuntime::load(path));
        EXPECT_FALSE(load.runtime) << path.toStdString();
        EXPECT_TRUE(load.error.contains(path)) << load.error.toStdString();
    }
}

} // namespace
} // namespace parlance::testing
