#include "app/Application.h"

#include "LogCapture.h"
#include "core/SettingsStore.h"
#include "platform/Platform.h"
#include "platform/fake/FakeAccessibility.h"
#include "platform/fake/FakeAlerts.h"
#include "platform/fake/FakeAudioInput.h"
#include "platform/fake/FakeClipboard.h"
#include "platform/fake/FakeClock.h"
#include "platform/fake/FakeDesktop.h"
#include "platform/fake/FakeHotKeys.h"
#include "platform/fake/FakeKeyboard.h"
#include "platform/fake/FakeKeychain.h"
#include "platform/fake/FakeLoginItems.h"
#include "platform/fake/FakeSystemRecognizer.h"
#include "polish/PolishProvider.h"
#include "polish/TextPolisher.h"
#include "speech/SpeechRecognizer.h"

#include <QDir>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

namespace parlance::testing {
namespace {

// The composition root started over fake desktop services, in a home folder of its own, on a
// display without a tray (offscreen).
class LaunchSequenceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        for (const auto& [name, folder] : {std::pair{"HOME", ""}, {"XDG_CONFIG_HOME", "/.config"},
                                           {"XDG_CACHE_HOME", "/.cache"}, {"XDG_DATA_HOME", "/.local/share"}}) {
            saved.append({name, qgetenv(name)});
            qputenv(name, QFile::encodeName(home.path() + QLatin1String(folder)));
        }
        SettingsStore settings;
        // Polishing stays on this machine: nothing is downloaded.
        settings.setBool(PolishSettingsKey::enabled, false);
        settings.setBool(PolishSettingsKey::enabledSet, true);
        settings.setString(PolishSettingsKey::provider, rawValue(PolishProvider::onDevice));
        settings.setBool(PolishSettingsKey::migratedToLocalAI, true);

        auto platform = std::make_unique<Platform>();
        platform->clock = std::make_unique<FakeClock>();
        platform->alerts = takeFake(alerts);
        platform->clipboard = std::make_unique<FakeClipboard>();
        platform->keychain = std::make_unique<FakeKeychain>();
        platform->desktop = std::make_unique<FakeDesktop>();
        platform->accessibility = takeFake(accessibility);
        platform->keyboard = std::make_unique<FakeKeyboard>();
        platform->hotKeys = takeFake(hotKeys);
        platform->audioInput = std::make_unique<FakeAudioInput>();
        platform->systemRecognizer = std::make_unique<FakeSystemRecognizer>();
        platform->loginItems = std::make_unique<FakeLoginItems>();
        platform->useInsertionRoutes = [this](const InsertionRoutes& routes, std::shared_ptr<WaylandConnection>) {
            platformRoutes = routes;
        };
        accessibility->trusted = false;
        application = std::make_unique<Application>(std::move(platform));
    }

    void TearDown() override
    {
        application.reset();
        for (const auto& [name, value] : saved)
            value.isNull() ? qunsetenv(name) : qputenv(name, value);
    }

    template <typename Fake>
    std::unique_ptr<Fake> takeFake(Fake*& view)
    {
        auto fake = std::make_unique<Fake>();
        view = fake.get();
        return fake;
    }

    // A visible top-level window with this title.
    static bool windowShows(const QString& title)
    {
        const QWindowList windows = QGuiApplication::topLevelWindows();
        return std::any_of(windows.begin(), windows.end(),
                           [&](const QWindow* window) { return window->isVisible() && window->title() == title; });
    }

    // The folder of the default model in the engine's cache, so that it counts as downloaded.
    void placeDefaultModelFolder()
    {
        const QString folder = home.filePath(".cache/parlance/whisper/openai_whisper-large-v3_turbo");
        ASSERT_TRUE(QDir().mkpath(folder));
        QFile model(folder + "/ggml-large-v3-turbo-q8_0.bin");
        ASSERT_TRUE(model.open(QIODevice::WriteOnly));
        model.write("not really a model");
    }

    bool logged(const QString& start) const
    {
        const QStringList lines = log.messages();
        return std::any_of(lines.begin(), lines.end(), [&](const QString& line) { return line.startsWith(start); });
    }

    QTemporaryDir home;
    QList<std::pair<const char*, QByteArray>> saved;
    LogCapture log;
    FakeAlerts* alerts = nullptr;
    FakeAccessibility* accessibility = nullptr;
    FakeHotKeys* hotKeys = nullptr;
    std::optional<InsertionRoutes> platformRoutes;
    std::unique_ptr<Application> application;
};

TEST_F(LaunchSequenceTest, StepsRunInOrderThenSetupOpensASecondLater)
{
    application->start();

    const QStringList lines = log.messages();
    const auto position = [&](const QString& line) {
        for (qsizetype index = 0; index < lines.size(); ++index) {
            if (lines[index].startsWith(line))
                return index;
        }
        ADD_FAILURE() << "never logged: " << line.toStdString();
        return qsizetype(-1);
    };
    const QStringList inOrder = {
        QStringLiteral("Parlance started"),
        QStringLiteral("Auto-paste approval migrated for existing users"),
        QStringLiteral("No system tray; the main window offers the menu's actions"),
        QStringLiteral("checkDependencies called"),
        QStringLiteral("Ready: double-tap Ctrl to dictate"),
    };
    for (qsizetype step = 1; step < inOrder.size(); ++step)
        EXPECT_LT(position(inOrder[step - 1]), position(inOrder[step])) << inOrder[step].toStdString();
    EXPECT_EQ(lines.first(), QStringLiteral("Parlance started"));
    EXPECT_TRUE(hotKeys->started) << "the trigger keys are watched";
    EXPECT_TRUE(windowShows(QStringLiteral("Parlance"))) << "without a tray the main window shows at once";

    // Accessibility is looked at off the GUI thread and never turned on without the user.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return log.contains(QStringLiteral("Accessibility is off; Parlance asks before turning it on")); }, 10000));
    EXPECT_EQ(accessibility->trustRequests, 0);

    // No model on disk: setup is incomplete, and its window opens about a second after the start.
    EXPECT_FALSE(windowShows(QStringLiteral("Parlance Setup")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return windowShows(QStringLiteral("Parlance Setup")); }, 10000));
    EXPECT_TRUE(log.contains(QStringLiteral("SetupStatus -> downloadingModel (waiting for consent)")));
    for (const Alert& alert : alerts->shown)
        EXPECT_NE(alert.title, QStringLiteral("Download Speech Recognition Model")) << "the setup window asks instead";
}

// The session's routes come after the start, once the compositor and the portal have answered:
// the platform's clipboard and keys take them, and the setup window already showing says what
// the desktop's portal will ask.
TEST_F(LaunchSequenceTest, TheSessionsRoutesReachThePlatformAndTheSetupWindow)
{
    application->start();
    QQuickItem* note = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (QWindow* window : QGuiApplication::topLevelWindows()) {
                auto* quick = qobject_cast<QQuickWindow*>(window);
                if (quick && window->isVisible() && window->title() == QStringLiteral("Parlance Setup"))
                    note = quick->contentItem()->findChild<QQuickItem*>(QStringLiteral("waylandPastePermission"));
            }
            return note != nullptr;
        },
        10000));
    EXPECT_TRUE(note->property("text").toString().isEmpty());
    EXPECT_FALSE(platformRoutes);

    const InsertionRoutes routes{ClipboardRoute::dataControl, KeyRoute::portal};
    application->useInsertionRoutes(routes, nullptr);
    EXPECT_EQ(platformRoutes, routes);
    EXPECT_TRUE(note->property("text").toString().contains(QStringLiteral("Allow remote interaction?")));
}

TEST_F(LaunchSequenceTest, WithTheModelOnDiskTheModelLoadsAndNoSetupOpens)
{
    placeDefaultModelFolder();
    application->start();

    EXPECT_TRUE(QTest::qWaitFor([&] { return logged(QStringLiteral("Starting Whisper model load from cache: ")); },
                                10000))
        << log.messages().join('\n').toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("SetupStatus -> ready (cached, will load in background)")));
    QTest::qWait(200);
    EXPECT_FALSE(windowShows(QStringLiteral("Parlance Setup")));
    EXPECT_TRUE(windowShows(QStringLiteral("Parlance")));
}

TEST_F(LaunchSequenceTest, AnotherStartShowsTheMainWindowAgain)
{
    placeDefaultModelFolder();
    application->start();
    QWindow* main = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        for (QWindow* window : QGuiApplication::topLevelWindows()) {
            if (window->title() == QStringLiteral("Parlance") && window->isVisible())
                main = window;
        }
        return main != nullptr;
    }, 10000));
    main->close();
    ASSERT_FALSE(windowShows(QStringLiteral("Parlance")));

    application->activate();
    EXPECT_TRUE(windowShows(QStringLiteral("Parlance")));
}

} // namespace
} // namespace parlance::testing
