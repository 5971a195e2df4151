#include "polish/TextPolisher.h"

#include "FakePolishBackends.h"
#include "LogCapture.h"

#include "core/SettingsStore.h"
#include "platform/fake/FakeBuiltInModel.h"
#include "platform/fake/FakeClock.h"
#include "platform/fake/TemporarySettingsLocation.h"

#include <QEventLoop>
#include <QLocale>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>
#include <QTimer>

#include <gtest/gtest.h>

#include <ostream>

namespace parlance {
namespace {

using testing::FakeCloud;
using testing::FakeLocalModel;
using testing::FakeOllama;
using testing::LogCapture;

// A hang guard only: every polish here ends long before it.
constexpr int polishGuardMilliseconds = 30000;

// Runs the event loop until `condition` holds; false when the hang guard ran out first.
bool waitUntil(const std::function<bool()>& condition)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.hasExpired(polishGuardMilliseconds))
            return false;
        QTest::qWait(5);
    }
    return true;
}

class TextPolisherTest : public ::testing::Test {
protected:
    TextPolisherTest()
    {
        // Existing users: the first-launch value and the migrations have run.
        store.setBool(PolishSettingsKey::enabled, true);
        store.setBool(PolishSettingsKey::enabledSet, true);
        store.setBool(PolishSettingsKey::migratedToLocalAI, true);
        store.setBool(PolishSettingsKey::ollamaModelMigratedToQwen3, true);
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }
    ~TextPolisherTest() override { QLocale::setDefault(QLocale::c()); }

    PolishServices services()
    {
        PolishServices services;
        services.clock = clock;
        services.builtInModel = builtInModel;
        services.localModel = localModel;
        services.ollama = ollama;
        services.cloud = cloud;
        services.frontmostAppName = [this] { return frontmostAppName; };
        return services;
    }

    std::unique_ptr<TextPolisher> makePolisher(TextPolisher::Options options = {})
    {
        return std::make_unique<TextPolisher>(store, services(), options);
    }

    // Polishes on the worker and waits, with the event loop running, for the text.
    static QString polishAndWait(TextPolisher& polisher, const QString& transcript,
                                 const std::optional<TranscriptLanguage>& language = std::nullopt)
    {
        QObject receiver;
        QEventLoop loop;
        std::optional<QString> result;
        const auto done = [&](const QString& text) {
            result = text;
            loop.quit();
        };
        if (language)
            polisher.polish(transcript, *language, &receiver, done);
        else
            polisher.polish(transcript, &receiver, done);
        QTimer::singleShot(polishGuardMilliseconds, &loop, &QEventLoop::quit);
        if (!result)
            loop.exec();
        EXPECT_TRUE(result) << "no answer";
        return result.value_or(QString());
    }

    TemporarySettingsLocation location;
    SettingsStore store{location.filePath()};
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    std::shared_ptr<FakeBuiltInModel> builtInModel = std::make_shared<FakeBuiltInModel>();
    std::shared_ptr<FakeLocalModel> localModel = std::make_shared<FakeLocalModel>();
    std::shared_ptr<FakeOllama> ollama = std::make_shared<FakeOllama>();
    std::shared_ptr<FakeCloud> cloud = std::make_shared<FakeCloud>();
    QString frontmostAppName = QStringLiteral("Calculator");
};

// --- Creation: stored values, the first launch and the migrations ---

TEST_F(TextPolisherTest, FirstLaunchTurnsPolishingOnWithTheDefaults)
{
    store.removeAll();
    LogCapture log;
    const auto polisher = makePolisher();
    EXPECT_TRUE(polisher->isEnabled());
    EXPECT_EQ(polisher->polishMode(), PolishMode::clean);
    EXPECT_EQ(polisher->polishProvider(), PolishProvider::localAI);
    EXPECT_EQ(polisher->ollamaModelName(), QStringLiteral("qwen3:4b"));
    EXPECT_EQ(polisher->customContext(), QString());
    EXPECT_TRUE(log.contains(QStringLiteral("Migrating to localAI (Qwen 3.5) from local_ai")));

    EXPECT_TRUE(store.boolValue(PolishSettingsKey::enabled, false));
    EXPECT_TRUE(store.boolValue(PolishSettingsKey::enabledSet, false));
    EXPECT_EQ(store.stringValue(PolishSettingsKey::provider), QStringLiteral("local_ai"));
    EXPECT_TRUE(store.boolValue(PolishSettingsKey::migratedToLocalAI, false));
    EXPECT_TRUE(store.boolValue(PolishSettingsKey::ollamaModelMigratedToQwen3, false));
    // Values that were never set are not written.
    EXPECT_FALSE(store.contains(PolishSettingsKey::mode));
    EXPECT_FALSE(store.contains(PolishSettingsKey::ollamaModel));
}

TEST_F(TextPolisherTest, AUserWhoTurnedPolishingOffKeepsItOff)
{
    store.setBool(PolishSettingsKey::enabled, false);
    EXPECT_FALSE(makePolisher()->isEnabled());
}

TEST_F(TextPolisherTest, InvalidStoredValuesReadAsDefaultsWithoutBeingRewritten)
{
    store.setString(PolishSettingsKey::mode, QStringLiteral("shouty"));
    store.setString(PolishSettingsKey::provider, QStringLiteral("gpt"));
    const auto polisher = makePolisher();
    EXPECT_EQ(polisher->polishMode(), PolishMode::clean);
    EXPECT_EQ(polisher->polishProvider(), PolishProvider::localAI);
    EXPECT_EQ(store.stringValue(PolishSettingsKey::mode), QStringLiteral("shouty"));
    EXPECT_EQ(store.stringValue(PolishSettingsKey::provider), QStringLiteral("gpt"));
}

struct ProviderMigrationCase {
    const char* stored;
    const char* loaded;
    bool logged;
};

void PrintTo(const ProviderMigrationCase& c, std::ostream* os)
{
    *os << c.stored;
}

class ProviderMigrationTest : public TextPolisherTest,
                              public ::testing::WithParamInterface<ProviderMigrationCase> {};

TEST_P(ProviderMigrationTest, MovesToTheLocalModelOnceUnlessOllamaOrCloud)
{
    store.remove(PolishSettingsKey::migratedToLocalAI);
    store.setString(PolishSettingsKey::provider, QString::fromLatin1(GetParam().stored));
    LogCapture log;
    const auto polisher = makePolisher();
    EXPECT_EQ(rawValue(polisher->polishProvider()).toStdString(), GetParam().loaded);
    EXPECT_EQ(store.stringValue(PolishSettingsKey::provider).toStdString(), GetParam().loaded);
    EXPECT_EQ(log.contains(QStringLiteral("Migrating to localAI (Qwen 3.5) from ") +
                           QString::fromLatin1(GetParam().stored)),
              GetParam().logged);
    EXPECT_TRUE(store.boolValue(PolishSettingsKey::migratedToLocalAI, false));

    // Once only: a later choice survives the next start.
    store.setString(PolishSettingsKey::provider, QStringLiteral("on_device"));
    EXPECT_EQ(makePolisher()->polishProvider(), PolishProvider::onDevice);
}

INSTANTIATE_TEST_SUITE_P(StoredProviders, ProviderMigrationTest,
                         ::testing::Values(ProviderMigrationCase{"on_device", "local_ai", true},
                                           ProviderMigrationCase{"apple_intelligence", "local_ai", true},
                                           ProviderMigrationCase{"local_ai", "local_ai", true},
                                           ProviderMigrationCase{"ollama", "ollama", false},
                                           ProviderMigrationCase{"cloud_pro", "cloud_pro", false}),
                         [](const ::testing::TestParamInfo<ProviderMigrationCase>& info) {
                             return std::string(info.param.stored);
                         });

TEST_F(TextPolisherTest, OldOllamaModelsMoveToQwen3Once)
{
    const struct {
        const char* stored;
        const char* loaded;
    } cases[] = {{"qwen2.5:1.5b", "qwen3:4b"}, {"qwen2.5:3b", "qwen3:4b"}, {"qwen2.5:7b", "qwen2.5:7b"}};
    for (const auto& c : cases) {
        store.remove(PolishSettingsKey::ollamaModelMigratedToQwen3);
        store.setString(PolishSettingsKey::ollamaModel, QString::fromLatin1(c.stored));
        LogCapture log;
        EXPECT_EQ(makePolisher()->ollamaModelName().toStdString(), c.loaded);
        EXPECT_EQ(store.stringValue(PolishSettingsKey::ollamaModel).toStdString(), c.loaded);
        EXPECT_EQ(log.contains(QStringLiteral("Migrating Ollama model from ") + QString::fromLatin1(c.stored) +
                               QStringLiteral(" to qwen3:4b")),
                  QString::fromLatin1(c.stored) != QString::fromLatin1(c.loaded))
            << c.stored;
        EXPECT_TRUE(store.boolValue(PolishSettingsKey::ollamaModelMigratedToQwen3, false));
    }
    store.setString(PolishSettingsKey::ollamaModel, QStringLiteral("qwen2.5:3b"));
    EXPECT_EQ(makePolisher()->ollamaModelName(), QStringLiteral("qwen2.5:3b"));
}

TEST_F(TextPolisherTest, SettingsAreStoredAtOnceAndAnnounced)
{
    const auto polisher = makePolisher();
    QSignalSpy modeChanged(polisher.get(), &TextPolisher::polishModeChanged);
    QSignalSpy contextChanged(polisher.get(), &TextPolisher::customContextChanged);
    QSignalSpy enabledChanged(polisher.get(), &TextPolisher::isEnabledChanged);
    polisher->setPolishMode(PolishMode::genius);
    polisher->setPolishMode(PolishMode::genius);
    polisher->setCustomContext(QStringLiteral("I write Rust"));
    polisher->setEnabled(false);
    EXPECT_EQ(modeChanged.count(), 1);
    EXPECT_EQ(contextChanged.count(), 1);
    EXPECT_EQ(enabledChanged.count(), 1);
    EXPECT_EQ(polisher->property("polishMode").value<PolishMode>(), PolishMode::genius);

    SettingsStore reread(location.filePath());
    EXPECT_EQ(reread.stringValue(PolishSettingsKey::mode), QStringLiteral("genius"));
    EXPECT_EQ(reread.stringValue(PolishSettingsKey::customContext), QStringLiteral("I write Rust"));
    EXPECT_FALSE(reread.boolValue(PolishSettingsKey::enabled, true));
}

// --- Preparing the back-end ---

TEST_F(TextPolisherTest, TheLocalModelIsEnsuredAndCheckedForUpdatesAtCreation)
{
    const auto polisher = makePolisher();
    EXPECT_EQ(localModel->ensureModelCalls, 1);
    EXPECT_TRUE(localModel->updateChecked.tryAcquire(1, polishGuardMilliseconds));
}

// Nothing is downloaded while polishing is off; turning it on, or choosing the local model
// while it is on, starts the download.
TEST_F(TextPolisherTest, TheLocalModelIsPreparedOnlyWhilePolishingIsOn)
{
    store.setBool(PolishSettingsKey::enabled, false);
    const auto polisher = makePolisher();
    EXPECT_EQ(localModel->ensureModelCalls, 0);
    polisher->setPolishProvider(PolishProvider::localAI);
    EXPECT_EQ(localModel->ensureModelCalls, 0);

    polisher->setEnabled(true);
    EXPECT_EQ(localModel->ensureModelCalls, 1);
    EXPECT_TRUE(localModel->updateChecked.tryAcquire(1, polishGuardMilliseconds));
    polisher->setEnabled(true);
    EXPECT_EQ(localModel->ensureModelCalls, 1);

    polisher->setPolishProvider(PolishProvider::cloudPro);
    polisher->setPolishProvider(PolishProvider::localAI);
    EXPECT_EQ(localModel->ensureModelCalls, 2);
}

// After "Delete Account & Data" the running polisher holds what a first start would choose,
// as the settings window shows.
TEST_F(TextPolisherTest, DeletedSettingsLeaveThePolisherOnTheDefaults)
{
    const auto polisher = makePolisher();
    polisher->setEnabled(false);
    polisher->setPolishMode(PolishMode::genius);
    polisher->setPolishProvider(PolishProvider::cloudPro);
    polisher->setOllamaModelName(QStringLiteral("llama3:8b"));
    polisher->setCustomContext(QStringLiteral("I write Rust"));
    QSignalSpy enabledChanged(polisher.get(), &TextPolisher::isEnabledChanged);
    QSignalSpy providerChanged(polisher.get(), &TextPolisher::polishProviderChanged);
    const int ensuredBefore = localModel->ensureModelCalls;

    store.removeAll();

    EXPECT_TRUE(polisher->isEnabled());
    EXPECT_EQ(polisher->polishMode(), PolishMode::clean);
    EXPECT_EQ(polisher->polishProvider(), PolishProvider::localAI);
    EXPECT_EQ(polisher->ollamaModelName(), QStringLiteral("qwen3:4b"));
    EXPECT_EQ(polisher->customContext(), QString());
    EXPECT_EQ(enabledChanged.count(), 1);
    EXPECT_EQ(providerChanged.count(), 1);
    EXPECT_EQ(localModel->ensureModelCalls, ensuredBefore + 1);
    EXPECT_TRUE(store.boolValue(PolishSettingsKey::enabled, false));
}

TEST_F(TextPolisherTest, OneOffRunsPrepareNothing)
{
    store.setString(PolishSettingsKey::provider, QStringLiteral("ollama"));
    const auto polisher = makePolisher({.preparesBackends = false});
    polisher->setPolishProvider(PolishProvider::localAI);
    polisher->setPolishProvider(PolishProvider::ollama);
    EXPECT_EQ(localModel->ensureModelCalls, 0);
    EXPECT_FALSE(polisher->isOllamaBootstrapRunning());
    EXPECT_TRUE(ollama->bootstraps.isEmpty());
}

TEST_F(TextPolisherTest, ChoosingOllamaPullsTheTrimmedModelOnce)
{
    ollama->holdBootstrap = true;
    const auto polisher = makePolisher();
    polisher->setOllamaModelName(QStringLiteral("  llama3:8b \n"));
    EXPECT_FALSE(polisher->isOllamaBootstrapRunning()) << "the provider is not Ollama yet";
    polisher->setPolishProvider(PolishProvider::ollama);
    ASSERT_TRUE(ollama->bootstrapStarted.tryAcquire(1, polishGuardMilliseconds));
    EXPECT_TRUE(polisher->isOllamaBootstrapRunning());
    // While one runs, preparing again starts no second one.
    polisher->prepareProvider();
    polisher->setOllamaModelName(QStringLiteral("qwen3:4b"));

    QSignalSpy providerChanged(polisher.get(), &TextPolisher::polishProviderChanged);
    ollama->bootstrapMayEnd.release();
    ASSERT_TRUE(waitUntil([&] { return !polisher->isOllamaBootstrapRunning(); }));
    ASSERT_EQ(ollama->bootstraps.size(), 1);
    EXPECT_EQ(ollama->bootstraps[0].first, QStringLiteral("llama3:8b"));
    EXPECT_EQ(ollama->bootstraps[0].second, QStringLiteral("aiPolishOllamaBootstrapComplete.llama3:8b"));
    EXPECT_EQ(polisher->polishProvider(), PolishProvider::ollama);
    EXPECT_EQ(providerChanged.count(), 0);
}

TEST_F(TextPolisherTest, AFailedOllamaBootstrapSwitchesToOnDevice)
{
    ollama->bootstrapSucceeds = false;
    store.setString(PolishSettingsKey::provider, QStringLiteral("ollama"));
    const auto polisher = makePolisher();
    ASSERT_TRUE(waitUntil([&] { return !polisher->isOllamaBootstrapRunning(); }));
    EXPECT_EQ(polisher->polishProvider(), PolishProvider::onDevice);
    EXPECT_EQ(store.stringValue(PolishSettingsKey::provider), QStringLiteral("on_device"));
}

TEST_F(TextPolisherTest, NoPullForAPulledModelOrABlankName)
{
    store.setString(PolishSettingsKey::provider, QStringLiteral("ollama"));
    store.setBool(QStringLiteral("aiPolishOllamaBootstrapComplete.qwen3:4b"), true);
    const auto polisher = makePolisher();
    EXPECT_FALSE(polisher->isOllamaBootstrapRunning());
    polisher->setOllamaModelName(QStringLiteral(" \n"));
    EXPECT_FALSE(polisher->isOllamaBootstrapRunning());
    EXPECT_TRUE(ollama->bootstraps.isEmpty());
}

// --- Polishing: the short cuts ---

TEST_F(TextPolisherTest, WithPolishingOffTheTranscriptComesBackUnchanged)
{
    const auto polisher = makePolisher();
    polisher->setEnabled(false);
    LogCapture log;
    EXPECT_EQ(polishAndWait(*polisher, QStringLiteral("um we need 10 times 2 chairs")),
              QStringLiteral("um we need 10 times 2 chairs"));
    EXPECT_EQ(log.messages(), QStringList{QStringLiteral("AI Polish disabled, returning raw text")});
    EXPECT_TRUE(localModel->requests.isEmpty());
}

TEST_F(TextPolisherTest, TranscriptsBelowElevenCharactersAreNotPolished)
{
    store.setString(PolishSettingsKey::provider, QStringLiteral("on_device"));
    store.setString(PolishSettingsKey::mode, QStringLiteral("professional"));
    const auto polisher = makePolisher();
    QString tenThumbs;
    for (int i = 0; i < 10; ++i)
        tenThumbs += QStringLiteral("👍🏽");
    for (const QString& shortText : {QStringLiteral("hello ther"), tenThumbs}) {
        LogCapture log;
        EXPECT_EQ(polishAndWait(*polisher, shortText), shortText);
        EXPECT_TRUE(log.messages().isEmpty()) << log.messages().join('\n').toStdString();
    }
    EXPECT_EQ(polishAndWait(*polisher, QStringLiteral("hello there")), QStringLiteral("Hello there."));
}

// --- Polishing: the chains ---

TEST_F(TextPolisherTest, LocalModelAnswerIsTrimmedRecordedAndLogged)
{
    frontmostAppName = QStringLiteral("Slack");
    localModel->answer = BackendResult::success(QStringLiteral("  We need 20 chairs.\n"));
    const auto polisher = makePolisher();
    LogCapture log;
    EXPECT_EQ(polishAndWait(*polisher, QStringLiteral("we need 10 times 2 chairs")),
              QStringLiteral("We need 20 chairs."));
    EXPECT_EQ(log.messages(),
              (QStringList{QStringLiteral("Math: 10 times 2 → 20"),
                           QStringLiteral("Math resolved: \"we need 10 times 2 chairs\" → \"we need 20 chairs\""),
                           QStringLiteral("Context: Slack -  [messaging]"),
                           QStringLiteral("Polishing with provider local_ai (mode: clean, app: Slack, session "
                                          "entries: 0)..."),
                           QStringLiteral("Polish complete: 25 chars → 18 chars")}));
    ASSERT_EQ(localModel->requests.size(), 1);
    EXPECT_TRUE(localModel->requests[0].first.startsWith(instructions(PolishMode::clean)));
    EXPECT_TRUE(localModel->requests[0].first.contains(QStringLiteral("User is in Slack.")));
    EXPECT_EQ(localModel->requests[0].second, requestPrefix(PolishMode::clean) + QStringLiteral("we need 20 chairs"));

    const QList<TranscriptionEntry> recent = polisher->recentTranscriptions();
    ASSERT_EQ(recent.size(), 1);
    EXPECT_EQ(recent[0].text, QStringLiteral("we need 10 times 2 chairs"));
    EXPECT_EQ(recent[0].polishedText, QStringLiteral("We need 20 chairs."));
    EXPECT_EQ(recent[0].appContext, QStringLiteral("Slack"));
    EXPECT_EQ(recent[0].timestamp, clock->now());
}

TEST_F(TextPolisherTest, RecentDictationsFeedTheNextPrompt)
{
    localModel->answer = BackendResult::success(QStringLiteral("First answer."));
    const auto polisher = makePolisher();
    polishAndWait(*polisher, QStringLiteral("first dictation"));
    clock->advanceSeconds(60);
    LogCapture log;
    polishAndWait(*polisher, QStringLiteral("second dictation"));
    EXPECT_TRUE(log.contains(QStringLiteral(
        "Polishing with provider local_ai (mode: clean, app: Calculator, session entries: 1)...")));
    ASSERT_EQ(localModel->requests.size(), 2);
    EXPECT_TRUE(localModel->requests[1].first.endsWith(
        QStringLiteral("\nRECENT CONVERSATION CONTEXT (what user has been dictating):\n- \"First answer.\"\n\nUse "
                       "this to understand:\n- What topic/subject the user is discussing\n- Names, terms, and "
                       "jargon they've been using\n- The flow of their thoughts")));
    EXPECT_FALSE(localModel->requests[0].first.contains(QStringLiteral("RECENT CONVERSATION")));
}

struct ChainCase {
    const char* name;
    PolishProvider provider;
    bool builtInAvailable;
    std::optional<const char*> builtInAnswer;
    const char* effective;
    QStringList fallbackLines;
    const char* result;
    int builtInRequests;
};

void PrintTo(const ChainCase& c, std::ostream* os)
{
    *os << c.name;
}

class PolishChainTest : public TextPolisherTest, public ::testing::WithParamInterface<ChainCase> {};

// The transcript "um so we ship it friday" in professional mode; the on-device polish makes
// "So we ship it friday." of it.
TEST_P(PolishChainTest, FallsBackAndLogs)
{
    const ChainCase& c = GetParam();
    builtInModel->available = c.builtInAvailable;
    if (c.builtInAnswer)
        builtInModel->answer = QString::fromUtf8(*c.builtInAnswer);
    store.setString(PolishSettingsKey::provider, rawValue(c.provider));
    store.setString(PolishSettingsKey::mode, QStringLiteral("professional"));
    const auto polisher = makePolisher();
    LogCapture log;

    EXPECT_EQ(polishAndWait(*polisher, QStringLiteral("um so we ship it friday")).toStdString(), c.result);

    QStringList expected{QStringLiteral("Context: Calculator -  [general]"),
                         QStringLiteral("Polishing with provider %1 (mode: professional, app: Calculator, session "
                                        "entries: 0)...")
                             .arg(QString::fromLatin1(c.effective))};
    expected += c.fallbackLines;
    expected += QStringLiteral("Polish complete: 23 chars → %1 chars").arg(QString::fromUtf8(c.result).size());
    EXPECT_EQ(log.messages(), expected);
    EXPECT_EQ(builtInModel->requests.size(), c.builtInRequests);
}

INSTANTIATE_TEST_SUITE_P(
    Providers, PolishChainTest,
    ::testing::Values(
        ChainCase{"LocalFailsBuiltInUnavailable", PolishProvider::localAI, false, std::nullopt, "local_ai",
                  {"Local AI unavailable (AI model is still downloading); trying Apple Intelligence fallback"},
                  "So we ship it friday.", 0},
        ChainCase{"LocalFailsBuiltInAnswers", PolishProvider::localAI, true, "We ship it on Friday.", "local_ai",
                  {"Local AI unavailable (AI model is still downloading); trying Apple Intelligence fallback"},
                  "We ship it on Friday.", 1},
        ChainCase{"LocalFailsBuiltInFails", PolishProvider::localAI, true, std::nullopt, "local_ai",
                  {"Local AI unavailable (AI model is still downloading); trying Apple Intelligence fallback",
                   "Apple Intelligence also failed; falling back to on-device"},
                  "So we ship it friday.", 1},
        ChainCase{"BuiltInUnavailablePolishesOnDevice", PolishProvider::appleIntelligence, false, std::nullopt,
                  "on_device", {}, "So we ship it friday.", 0},
        ChainCase{"BuiltInAnswers", PolishProvider::appleIntelligence, true, "We ship Friday.", "apple_intelligence",
                  {}, "We ship Friday.", 1},
        ChainCase{"BuiltInFails", PolishProvider::appleIntelligence, true, std::nullopt, "apple_intelligence",
                  {"Apple Intelligence unavailable (Apple Intelligence not available on this device); falling back "
                   "to on-device polish"},
                  "So we ship it friday.", 1},
        ChainCase{"OnDevice", PolishProvider::onDevice, true, "unused", "on_device", {}, "So we ship it friday.", 0},
        ChainCase{"OllamaFails", PolishProvider::ollama, true, "unused", "ollama",
                  {"Ollama polish unavailable (Ollama error: HTTP 500); falling back to on-device polish"},
                  "So we ship it friday.", 0},
        ChainCase{"CloudFails", PolishProvider::cloudPro, true, "unused", "cloud_pro",
                  {"Cloud polish failed (Cloud API error: overloaded); falling back to on-device polish"},
                  "So we ship it friday.", 0}),
    [](const ::testing::TestParamInfo<ChainCase>& info) { return std::string(info.param.name); });

TEST_F(TextPolisherTest, OllamaAndCloudGetTheirModelModeAndPrompts)
{
    store.setBool(QStringLiteral("aiPolishOllamaBootstrapComplete. llama3 "), true);
    store.setString(PolishSettingsKey::ollamaModel, QStringLiteral(" llama3 "));
    store.setString(PolishSettingsKey::mode, QStringLiteral("email"));
    store.setString(PolishSettingsKey::provider, QStringLiteral("ollama"));
    ollama->answer = BackendResult::success(QStringLiteral("Hi there."));
    cloud->answer = BackendResult::success(QStringLiteral("Hello there."));
    const auto polisher = makePolisher();

    EXPECT_EQ(polishAndWait(*polisher, QStringLiteral("hi there you all")), QStringLiteral("Hi there."));
    ASSERT_EQ(ollama->requests.size(), 1);
    EXPECT_EQ(ollama->requests[0].model, QStringLiteral(" llama3 "));
    EXPECT_EQ(ollama->requests[0].mode, PolishMode::email);
    EXPECT_TRUE(ollama->requests[0].systemPrompt.startsWith(instructions(PolishMode::email)));
    EXPECT_EQ(ollama->requests[0].userMessage, requestPrefix(PolishMode::email) + QStringLiteral("hi there you all"));

    polisher->setPolishProvider(PolishProvider::cloudPro);
    EXPECT_EQ(polishAndWait(*polisher, QStringLiteral("hi there you all")), QStringLiteral("Hello there."));
    ASSERT_EQ(cloud->requests.size(), 1);
    EXPECT_EQ(cloud->requests[0].model, QStringLiteral("gpt-4o"));
    EXPECT_EQ(cloud->requests[0].mode, PolishMode::email);
}

TEST_F(TextPolisherTest, ABlankAnswerReturnsTheRawTranscriptAndRecordsNothing)
{
    localModel->answer = BackendResult::success(QStringLiteral(" \n\t\n "));
    const auto polisher = makePolisher();
    LogCapture log;
    EXPECT_EQ(polishAndWait(*polisher, QStringLiteral("we need 10 times 2 chairs")),
              QStringLiteral("we need 10 times 2 chairs"));
    EXPECT_TRUE(polisher->recentTranscriptions().isEmpty());
    EXPECT_FALSE(log.messages().filter(QStringLiteral("Polish complete")).size());
}

TEST_F(TextPolisherTest, MissingBackEndsCountAsFailures)
{
    PolishServices bare;
    bare.clock = clock;
    store.setString(PolishSettingsKey::mode, QStringLiteral("professional"));
    const struct {
        PolishProvider provider;
        const char* line;
    } cases[] = {
        {PolishProvider::localAI,
         "Local AI unavailable (AI model is still downloading); trying Apple Intelligence fallback"},
        {PolishProvider::ollama, "Ollama polish unavailable (Ollama error: not available); falling back to on-device "
                                 "polish"},
        {PolishProvider::cloudPro,
         "Cloud polish failed (Cloud API error: not available); falling back to on-device polish"},
    };
    for (const auto& c : cases) {
        store.setString(PolishSettingsKey::provider, rawValue(c.provider));
        TextPolisher polisher(store, bare);
        LogCapture log;
        EXPECT_EQ(polishAndWait(polisher, QStringLiteral("um so we ship it friday")),
                  QStringLiteral("So we ship it friday."));
        EXPECT_TRUE(log.contains(QString::fromUtf8(c.line))) << log.messages().join('\n').toStdString();
        EXPECT_TRUE(log.contains(QStringLiteral("Context: Unknown -  [general]")));
    }
}

TEST_F(TextPolisherTest, TheCallerMayGoBeforeTheAnswer)
{
    localModel->answer = BackendResult::success(QStringLiteral("Done."));
    const auto polisher = makePolisher();
    bool called = false;
    {
        QObject receiver;
        polisher->polish(QStringLiteral("a transcript of some length"), &receiver,
                         [&called](const QString&) { called = true; });
    }
    // The polish itself still completes and is recorded.
    ASSERT_TRUE(waitUntil([&] { return polisher->recentTranscriptions().size() == 1; }));
    // Once the worker is done, anything it handed to the event loop has been posted: run it all.
    ASSERT_TRUE(TextPolisher::polishingWorkers().waitForDone(30'000));
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_FALSE(called);
}

// --- Languages: the English rules touch English only; a model keeps the transcript's language ---

struct LanguageCase {
    const char* name;
    const char* language;
    PolishMode mode;
    const char* transcript;
    const char* polished;
};

void PrintTo(const LanguageCase& c, std::ostream* os)
{
    *os << c.name;
}

class TextPolisherLanguageTest : public TextPolisherTest, public ::testing::WithParamInterface<LanguageCase> {};

TEST_P(TextPolisherLanguageTest, RuleBasedPolishAndSpokenMathFollowTheLanguage)
{
    const LanguageCase& c = GetParam();
    store.setString(PolishSettingsKey::provider, rawValue(PolishProvider::onDevice));
    const auto polisher = makePolisher();
    polisher->setPolishMode(c.mode);
    const QString code = QString::fromLatin1(c.language);
    EXPECT_EQ(polishAndWait(*polisher, QString::fromUtf8(c.transcript), TranscriptLanguage{code, code}).toStdString(),
              c.polished);
}

INSTANTIATE_TEST_SUITE_P(
    Languages, TextPolisherLanguageTest,
    ::testing::Values(
        // "er" is an English filler and a German pronoun; "3 plus 4" is arithmetic in English only.
        LanguageCase{"GermanKeepsItsWords", "de", PolishMode::professional, "er kommt  morgen , und er bleibt 3 plus 4 tage",
                     "Er kommt morgen, und er bleibt 3 plus 4 tage"},
        LanguageCase{"EnglishRulesStillApply", "en", PolishMode::professional, "er it is  7 plus 4 , i can't",
                     "It is 11, i cannot."},
        LanguageCase{"UnknownLanguageIsTreatedAsEnglish", "", PolishMode::clean, "it is 2 times 3", "It is 6"},
        LanguageCase{"GermanMultiplicationIsNoArithmetic", "de", PolishMode::clean, "zwei mal drei  ist 2 mal 3",
                     "Zwei mal drei ist 2 mal 3"},
        // Repeated words are grammar in French ("nous nous"), and no bullets are made of Spanish.
        LanguageCase{"FrenchKeepsRepeatedWords", "fr", PolishMode::clean, "nous nous  levons tôt",
                     "Nous nous levons tôt"},
        LanguageCase{"SpanishIsNotRestructured", "es", PolishMode::bullets, "primero la casa. luego el coche",
                     "Primero la casa. luego el coche"}),
    [](const ::testing::TestParamInfo<LanguageCase>& info) { return std::string(info.param.name); });

TEST_F(TextPolisherTest, LanguageModelIsToldToKeepTheTranscriptsLanguage)
{
    localModel->answer = BackendResult::success(QStringLiteral("Ich komme morgen."));
    const auto polisher = makePolisher();
    EXPECT_EQ(polishAndWait(*polisher, QStringLiteral("ich komme morgen"),
                            TranscriptLanguage{QStringLiteral("de"), QStringLiteral("German")}),
              QStringLiteral("Ich komme morgen."));
    polishAndWait(*polisher, QStringLiteral("i am coming tomorrow"));
    ASSERT_EQ(localModel->requests.size(), 2);
    const auto& [germanSystem, germanMessage] = localModel->requests.at(0);
    const auto& [englishSystem, englishMessage] = localModel->requests.at(1);
    EXPECT_TRUE(germanMessage.startsWith(QStringLiteral("The transcript is in German."))) << germanMessage.toStdString();
    EXPECT_TRUE(germanMessage.endsWith(QStringLiteral("ich komme morgen")));
    EXPECT_FALSE(englishMessage.contains(QStringLiteral("The transcript is in")));
    // The fixed instructions are the same for both.
    EXPECT_EQ(germanSystem.section(QStringLiteral("CONTEXT"), 0, 0), englishSystem.section(QStringLiteral("CONTEXT"), 0, 0));
}

} // namespace
} // namespace parlance
