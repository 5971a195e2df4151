#include "polish/CloudClient.h"
#include "polish/KeychainHelper.h"
#include "polish/OllamaClient.h"
#include "polish/OnDevicePolish.h"
#include "polish/TextPolisher.h"

#include "FakeOllamaCommand.h"
#include "LogCapture.h"
#include "LoopbackHttpServer.h"
#include "ProcessRun.h"

#include "core/AppSettings.h"
#include "core/SettingsStore.h"
#include "platform/fake/FakeClock.h"
#include "platform/fake/FakeKeychain.h"
#include "platform/fake/TemporarySettingsLocation.h"
#include "platform/linux/ProcessRunnerQt.h"

#include <QCoreApplication>
#include <QTcpServer>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace parlance {
namespace {

using testing::HttpRequest;
using testing::HttpResponse;
using testing::LoopbackHttpServer;

const QString model = QStringLiteral("qwen3:4b");
const QString completionKey = TextPolisher::ollamaBootstrapKeyPrefix + model;
const QString transcript = QStringLiteral("um so the meeting is at three");

// The polisher with the real Ollama and cloud back-ends, as the application builds it.
class RemoteBackendChainTest : public ::testing::Test {
protected:
    void chooseProvider(const QString& provider)
    {
        settings_.setString(PolishSettingsKey::provider, provider);
        settings_.setString(PolishSettingsKey::ollamaModel, model);
        settings_.setBool(PolishSettingsKey::migratedToLocalAI, true);
    }

    std::unique_ptr<TextPolisher> createPolisher(const QUrl& ollamaAddress = OllamaClient::defaultAddress,
                                                 std::chrono::milliseconds ollamaTimeout = OllamaClient::defaultTimeout)
    {
        PolishServices services;
        services.clock = std::make_shared<FakeClock>();
        services.ollama = std::make_shared<OllamaClient>(settings_, processRunner_, ollamaAddress, ollamaTimeout);
        services.cloud = std::make_shared<CloudClient>(settings_, credentials_);
        return std::make_unique<TextPolisher>(settings_, services);
    }

    // Waits for the bootstrap that creating the polisher started to end.
    static bool bootstrapEnded(const TextPolisher& polisher)
    {
        return QTest::qWaitFor([&] { return !polisher.isOllamaBootstrapRunning(); }, 60000);
    }

    static std::optional<QString> polished(TextPolisher& polisher)
    {
        std::optional<QString> result;
        QObject receiver;
        polisher.polish(transcript, &receiver, [&](const QString& text) { result = text; });
        if (!QTest::qWaitFor([&] { return result.has_value(); }, 60000))
            ADD_FAILURE() << "the polish did not end";
        return result;
    }

    TemporarySettingsLocation location_;
    SettingsStore settings_{location_.filePath()};
    ProcessRunnerQt processRunner_;
    FakeKeychain keychain_;
    KeychainHelper credentials_{keychain_};
    testing::FakeOllamaCommand ollamaCommand_;
    testing::LogCapture log_;
};

TEST_F(RemoteBackendChainTest, MissingOllamaCommandSwitchesToOnDeviceAndLeavesTheKeyUnset)
{
    chooseProvider(QStringLiteral("ollama"));
    ollamaCommand_.install(testing::FakeOllamaCommand::Pull::succeed, false);

    const auto polisher = createPolisher();

    ASSERT_TRUE(bootstrapEnded(*polisher));
    EXPECT_EQ(polisher->polishProvider(), PolishProvider::onDevice);
    EXPECT_EQ(settings_.stringValue(PolishSettingsKey::provider), QStringLiteral("on_device"));
    EXPECT_FALSE(settings_.contains(completionKey));
    EXPECT_TRUE(log_.contains(QStringLiteral("Ollama binary not found; falling back to on-device polish")));
}

TEST_F(RemoteBackendChainTest, FailedPullSwitchesToOnDeviceAndChoosingOllamaAgainRetries)
{
    chooseProvider(QStringLiteral("ollama"));
    ollamaCommand_.install(testing::FakeOllamaCommand::Pull::fail);
    const auto polisher = createPolisher();
    ASSERT_TRUE(bootstrapEnded(*polisher));
    EXPECT_EQ(polisher->polishProvider(), PolishProvider::onDevice);
    EXPECT_FALSE(settings_.contains(completionKey));

    ollamaCommand_.install(testing::FakeOllamaCommand::Pull::succeed);
    polisher->setPolishProvider(PolishProvider::ollama);
    ASSERT_TRUE(bootstrapEnded(*polisher));

    EXPECT_EQ(polisher->polishProvider(), PolishProvider::ollama);
    EXPECT_TRUE(settings_.boolValue(completionKey, false));
    EXPECT_EQ(ollamaCommand_.calls().size(), 2);
}

TEST_F(RemoteBackendChainTest, PulledModelIsNeverPulledAgain)
{
    chooseProvider(QStringLiteral("ollama"));
    settings_.setBool(completionKey, true);
    ollamaCommand_.install(testing::FakeOllamaCommand::Pull::fail);

    const auto polisher = createPolisher();

    EXPECT_FALSE(polisher->isOllamaBootstrapRunning());
    EXPECT_TRUE(ollamaCommand_.calls().isEmpty());
    EXPECT_EQ(polisher->polishProvider(), PolishProvider::ollama);
}

TEST_F(RemoteBackendChainTest, OllamaAnswerIsThePolishedText)
{
    chooseProvider(QStringLiteral("ollama"));
    settings_.setBool(completionKey, true);
    LoopbackHttpServer server([](const HttpRequest&) {
        return HttpResponse{200, R"({"response":"  The meeting is at three.\n"})"};
    });
    const auto polisher = createPolisher(server.url(QStringLiteral("/api/generate")));

    EXPECT_EQ(polished(*polisher), QStringLiteral("The meeting is at three."));
    EXPECT_EQ(server.requests().size(), 1);
}

TEST_F(RemoteBackendChainTest, OllamaServerNotRunningFallsBackOnDevice)
{
    chooseProvider(QStringLiteral("ollama"));
    settings_.setBool(completionKey, true);
    QTcpServer reserved;
    ASSERT_TRUE(reserved.listen(QHostAddress::LocalHost, 0));
    const QUrl closed(QStringLiteral("http://127.0.0.1:%1/api/generate").arg(reserved.serverPort()));
    reserved.close();
    const auto polisher = createPolisher(closed);

    const std::optional<QString> text = polished(*polisher);

    // The rule-based polish answered, not the raw transcript.
    EXPECT_EQ(text, polishOnDevice(transcript, PolishMode::clean, AppContext::forApplication(QString())));
    EXPECT_NE(text, transcript);
    EXPECT_TRUE(log_.contains(QStringLiteral("Ollama polish unavailable (Connection refused); falling back to on-device polish")))
        << log_.messages().join(QLatin1Char('\n')).toStdString();
}

TEST_F(RemoteBackendChainTest, CloudWithoutApiAddressFallsBackOnDeviceWithoutSending)
{
    chooseProvider(QStringLiteral("cloud_pro"));
    keychain_.save(KeychainHelper::cloudCredentialAccount, QStringLiteral("pl-credential"));
    const auto polisher = createPolisher();

    const std::optional<QString> text = polished(*polisher);

    // The rule-based polish answered, not the raw transcript.
    EXPECT_EQ(text, polishOnDevice(transcript, PolishMode::clean, AppContext::forApplication(QString())));
    EXPECT_NE(text, transcript);
    EXPECT_TRUE(log_.contains(QStringLiteral(
        "Cloud polish failed (Cloud API error: No API address is configured); falling back to on-device polish")));
    EXPECT_FALSE(log_.contains(QStringLiteral("Using cloud proxy polish")));
}

TEST_F(RemoteBackendChainTest, CloudAnswerIsThePolishedText)
{
    chooseProvider(QStringLiteral("cloud_pro"));
    keychain_.save(KeychainHelper::cloudCredentialAccount, QStringLiteral("pl-credential"));
    LoopbackHttpServer server([](const HttpRequest&) {
        return HttpResponse{200, R"({"choices":[{"message":{"content":"The meeting is at three."}}]})"};
    });
    settings_.setString(SettingsKey::apiBaseAddress, server.url().toString());
    const auto polisher = createPolisher();

    EXPECT_EQ(polished(*polisher), QStringLiteral("The meeting is at three."));
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_TRUE(server.requests().constFirst().body.contains("\"model\":\"gpt-4o\""));
}

// A pull that hangs runs apart from polishing: polishes are answered meanwhile, and quitting
// kills the pull, which then counts as failed.
TEST_F(RemoteBackendChainTest, PolishesAreAnsweredWhileAPullHangsAndQuittingEndsThePull)
{
    chooseProvider(QStringLiteral("ollama"));
    ollamaCommand_.install(testing::FakeOllamaCommand::Pull::hang);
    LoopbackHttpServer server([](const HttpRequest&) {
        return HttpResponse{200, R"({"response":"The meeting is at three."})"};
    });
    const auto polisher = createPolisher(server.url(QStringLiteral("/api/generate")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return ollamaCommand_.pids().size() == 2; }, 60000));

    for (int round = 0; round < 6; ++round)
        EXPECT_EQ(polished(*polisher), QStringLiteral("The meeting is at three.")) << round;
    EXPECT_TRUE(polisher->isOllamaBootstrapRunning());

    QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit");
    ASSERT_TRUE(bootstrapEnded(*polisher));
    EXPECT_EQ(polisher->polishProvider(), PolishProvider::onDevice);
    EXPECT_FALSE(settings_.contains(completionKey));
    for (const qint64 pid : ollamaCommand_.pids())
        EXPECT_TRUE(QTest::qWaitFor([pid] { return !testing::isProcessAlive(pid); }, 20000)) << pid;
}

// An Ollama server that never answers holds a polish no longer than until the application quits.
TEST_F(RemoteBackendChainTest, QuittingEndsAPolishWaitingForAnAnswer)
{
    chooseProvider(QStringLiteral("ollama"));
    settings_.setBool(completionKey, true);
    LoopbackHttpServer server([](const HttpRequest&) {
        HttpResponse response;
        response.neverAnswer = true;
        return response;
    });
    const auto polisher = createPolisher(server.url(QStringLiteral("/api/generate")), std::chrono::hours(1));
    std::optional<QString> result;
    QObject receiver;
    polisher->polish(transcript, &receiver, [&](const QString& text) { result = text; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.requests().size() == 1; }, 60000));

    QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit");

    ASSERT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 60000));
    EXPECT_EQ(result, polishOnDevice(transcript, PolishMode::clean, AppContext::forApplication(QString())));
    EXPECT_TRUE(log_.contains(
        QStringLiteral("Ollama polish unavailable (The application is quitting); falling back to on-device polish")))
        << log_.messages().join(QLatin1Char('\n')).toStdString();
}

} // namespace
} // namespace parlance
