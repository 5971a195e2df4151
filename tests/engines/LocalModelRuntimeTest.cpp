#include "polish/LocalModelRuntime.h"

#include "EngineTestModels.h"

#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <vector>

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

// Instructions as a polish sends them: the mode's rules, the application's category, then the
// recent dictations, which change from one polish to the next.
QString polishInstructions(const QString& mode, const QString& application, const QString& recent)
{
    return QStringLiteral("You are a careful editor of dictated text. Keep the speaker's meaning and words wherever "
                          "you can, fix grammar, spelling and punctuation, remove filler words such as um and uh, and "
                          "never add facts.\nMode: %1 Follow the mode closely, keep names and numbers exactly as "
                          "spoken, and keep the speaker's own voice rather than a formal one unless the mode asks for "
                          "it.\nApplication: the text will be inserted into %2. Match the conventions of that kind of "
                          "application, its usual length and tone, and never explain what you changed or why you "
                          "changed it.\nReply with the edited text only, without quotes or comments.\n"
                          "Recent dictations: %3")
        .arg(mode, application, recent);
}

// Each step's reply against a freshly loaded model's: the kept prompt changes what is read,
// never what is written. What it reads again starts where the prompt first differs.
TEST(LocalModelKeptPromptTest, repliesAsAFreshModelWhileReadingOnlyWhatChanged)
{
    const QString path = testModelPath(testLanguageModel);
    const QString clean = QStringLiteral("Make it clean and correct.");
    const QString email = QStringLiteral("Turn it into a short, polite email.");
    const QString editor = QStringLiteral("a code editor");
    const QString chat = QStringLiteral("a chat application");
    const struct {
        const char* what;
        QString systemPrompt;
        QString message;
    } steps[] = {
        {"first polish", polishInstructions(clean, chat, QStringLiteral("none")),
         QStringLiteral("so um we meet at ten tomorrow right")},
        {"same mode and application", polishInstructions(clean, chat, QStringLiteral("we meet at ten tomorrow")),
         QStringLiteral("and uh bring the the slides please")},
        {"the same prompt again", polishInstructions(clean, chat, QStringLiteral("we meet at ten tomorrow")),
         QStringLiteral("and uh bring the the slides please")},
        {"another application", polishInstructions(clean, editor, QStringLiteral("bring the slides")),
         QStringLiteral("rename the the variable to count")},
        {"another mode", polishInstructions(email, editor, QStringLiteral("rename the variable")),
         QStringLiteral("tell anna the report is late sorry")},
    };
    const LocalModelLoad kept = LocalModelRuntime::loadNow(path, testEngineThreads);
    ASSERT_TRUE(kept.runtime) << kept.error.toStdString();
    std::vector<LocalModelReply> replies;
    for (const auto& step : steps) {
        replies.push_back(kept.runtime->generateNow(step.systemPrompt, step.message, 77));
        const LocalModelLoad fresh = LocalModelRuntime::loadNow(path, testEngineThreads);
        ASSERT_TRUE(fresh.runtime) << fresh.error.toStdString();
        const LocalModelReply expected = fresh.runtime->generateNow(step.systemPrompt, step.message, 77);
        const LocalModelReply& reply = replies.back();
        ASSERT_TRUE(reply.completed() && expected.completed()) << step.what;
        EXPECT_EQ(reply.text, expected.text) << step.what;
        EXPECT_EQ(expected.reusedPromptTokens, 0) << step.what;
        EXPECT_EQ(reply.promptTokens, expected.promptTokens) << step.what;
        EXPECT_LT(reply.reusedPromptTokens, reply.promptTokens) << step.what;
    }
    EXPECT_EQ(replies[0].reusedPromptTokens, 0);
    // Up to the recent dictations, most of the prompt.
    EXPECT_GT(replies[1].reusedPromptTokens, replies[1].promptTokens / 2);
    // At least as much: all but the end whose last token's logits choose the reply's first token.
    EXPECT_GE(replies[2].reusedPromptTokens, replies[1].reusedPromptTokens);
    // Up to the application, then up to the mode: earlier changes, less kept.
    EXPECT_LT(replies[3].reusedPromptTokens, replies[1].reusedPromptTokens);
    EXPECT_GT(replies[3].reusedPromptTokens, 0);
    EXPECT_LT(replies[4].reusedPromptTokens, replies[3].reusedPromptTokens);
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
