#include "SetupFixture.h"

#include "core/SettingsStore.h"
#include "platform/fake/FakeCompositorControl.h"
#include "ui/QmlWindow.h"
#include "wayland/WaylandTriggerSetup.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace parlance::testing {
namespace {

using namespace std::chrono_literals;

enum class State { PermissionMissing, Waiting, Downloading, LoadingFromCache, Ready, Restricted };

struct ViewCase {
    const char* name;
    State state;
    QStringList shown;
    QStringList hidden;
};

void PrintTo(const ViewCase& viewCase, std::ostream* os)
{
    *os << viewCase.name;
}

class SetupViewStateTest : public ::testing::TestWithParam<ViewCase>, protected SetupWindowFixture {
protected:
    void prepare(State state)
    {
        restricted = state == State::Restricted;
        if (state == State::LoadingFromCache) {
            // The window loads a model on disk as soon as it shows.
            cacheModel();
            engine.holdLoads = true;
        }
        make();
        makeController().show();
        accessibility.grantOnRequest = false;
        grantPermission(state != State::PermissionMissing && state != State::Waiting);
        switch (state) {
        case State::PermissionMissing:
            break;
        case State::Waiting:
            click("grantButton");
            break;
        case State::Downloading:
            engine.downloadSteps = {{500, 1000}};
            startHeldLoad();
            ASSERT_TRUE(eventually([&] { return recognizer->modelLoadingProgress() >= 0.45; }));
            break;
        case State::LoadingFromCache:
            ASSERT_TRUE(eventually([this] { return bool(engine.heldLoad); }));
            break;
        case State::Ready:
        case State::Restricted:
            loadModel();
            break;
        }
    }
};

TEST_P(SetupViewStateTest, ShowsTheTextsOfItsStateInsideTheWindow)
{
    prepare(GetParam().state);
    ASSERT_FALSE(HasFatalFailure());
    drawn();

    const QStringList texts = visibleTexts();
    for (const QString& text : GetParam().shown)
        EXPECT_TRUE(texts.contains(text)) << text.toStdString() << " missing from " << texts.join(" | ").toStdString();
    for (const QString& text : GetParam().hidden)
        EXPECT_FALSE(texts.contains(text)) << text.toStdString() << " shown";

    const QRectF inside(QPointF(0, 0), QSizeF(SetupWindowController::contentSize));
    for (const QQuickItem* text : visibleTextItems()) {
        const QRectF placed = text->mapRectToScene(QRectF(0, 0, text->width(), text->height()));
        EXPECT_TRUE(inside.contains(placed)) << text->property("text").toString().toStdString() << " lies outside";
    }
}

const QString explanation = QStringLiteral("Parlance needs Accessibility permission to type text into other apps.");
const QString waiting = QStringLiteral("Waiting — toggle Parlance ON in your desktop settings");
const QString continueHint = QStringLiteral("Complete the steps above to continue");

INSTANTIATE_TEST_SUITE_P(
    States, SetupViewStateTest,
    ::testing::Values(
        ViewCase{"permissionMissing",
                 State::PermissionMissing,
                 {QStringLiteral("Parlance"), QStringLiteral("Voice-to-text powered by Whisper AI"),
                  QStringLiteral("Accessibility Permission Required"), explanation, QStringLiteral("Grant Permission"),
                  QStringLiteral("Whisper Turbo (800 MB)"),
                  QStringLiteral("One-time 800 MB download for voice recognition"), QStringLiteral("Download Now"),
                  continueHint},
                 {waiting, QStringLiteral("Accessibility: Enabled"), QStringLiteral("Clipboard Mode"),
                  QStringLiteral("Ready"), QStringLiteral("Get Started")}},
        ViewCase{"waiting",
                 State::Waiting,
                 {QStringLiteral("Accessibility Permission Required"), explanation, waiting,
                  QStringLiteral("Open your desktop settings"), continueHint},
                 {QStringLiteral("Grant Permission")}},
        ViewCase{"downloading",
                 State::Downloading,
                 {QStringLiteral("Accessibility: Enabled"), QStringLiteral("Downloading Whisper Turbo (800 MB)"),
                  QStringLiteral("45% — one-time download"), continueHint},
                 {explanation, QStringLiteral("Grant Permission"), QStringLiteral("Download Now"),
                  QStringLiteral("Get Started")}},
        ViewCase{"loadingFromCache",
                 State::LoadingFromCache,
                 {QStringLiteral("Loading into memory..."), continueHint},
                 {QStringLiteral("Download Now"), QStringLiteral("Downloading Whisper Turbo (800 MB)"),
                  QStringLiteral("50% — one-time download")}},
        ViewCase{"ready",
                 State::Ready,
                 {QStringLiteral("Accessibility: Enabled"), QStringLiteral("Whisper Turbo (800 MB)"),
                  QStringLiteral("Ready"), QStringLiteral("Get Started"), QStringLiteral("Double-tap"),
                  QStringLiteral("Ctrl"), QStringLiteral("to record")},
                 {continueHint, QStringLiteral("Download Now"), QStringLiteral("Grant Permission")}},
        ViewCase{"restricted",
                 State::Restricted,
                 {QStringLiteral("Clipboard Mode"),
                  QStringLiteral("This Flatpak build copies transcriptions to clipboard instead of system-wide "
                                 "auto-paste."),
                  QStringLiteral("Ready"), QStringLiteral("Get Started")},
                 {QStringLiteral("Accessibility: Enabled"), QStringLiteral("Accessibility Permission Required"),
                  explanation, QStringLiteral("Grant Permission")}}),
    [](const ::testing::TestParamInfo<ViewCase>& info) { return std::string(info.param.name); });

class SetupViewTest : public ::testing::Test, protected SetupWindowFixture {
protected:
    void SetUp() override { make(); }
};

TEST_F(SetupViewTest, OneWindowTitledAfterTheApp)
{
    SetupWindowController& setup = makeController();
    setup.show();
    ASSERT_TRUE(setup.isVisible());
    EXPECT_EQ(window().title(), QStringLiteral("Parlance Setup"));
    EXPECT_EQ(window().size(), QSize(420, 500));
    EXPECT_EQ(setup.window().window()->minimumSize(), QSize(420, 500)) << "the window keeps its size";

    QQuickItem* content = setup.window().rootItem();
    setup.close();
    setup.show();
    EXPECT_EQ(setup.window().rootItem(), content) << "shown again, not rebuilt";
}

TEST_F(SetupViewTest, PollRunsWhileTheWindowIsOpen)
{
    SetupWindowController& setup = makeController();
    grantPermission(false);
    setup.show();
    setup.show();
    EXPECT_EQ(timers.runningIntervals(), QList<std::chrono::milliseconds>{1000ms}) << "one poll however often shown";

    accessibility.trusted = true;
    timers.fire(SetupViewModel::permissionPollInterval);
    ASSERT_TRUE(eventually([&] { return visibleTexts().contains(QStringLiteral("Accessibility: Enabled")); }));

    QTest::keyClick(&window(), Qt::Key_Escape);
    EXPECT_FALSE(setup.isVisible());
    EXPECT_TRUE(timers.runningIntervals().isEmpty());
}

TEST_F(SetupViewTest, GrantPermissionAsksTheDesktopAndWaits)
{
    SetupWindowController& setup = makeController();
    accessibility.grantOnRequest = false;
    grantPermission(false);
    setup.show();

    click("grantButton");
    ASSERT_TRUE(eventually([&] { return accessibility.requests == 1; }));
    EXPECT_TRUE(visibleTexts().contains(waiting));

    click("openSettingsButton");
    ASSERT_TRUE(eventually([&] { return accessibility.requests == 2; })) << "Linux turns accessibility on instead";
}

TEST_F(SetupViewTest, DownloadNowStartsTheDownloadAndTheBarFollowsIt)
{
    SetupWindowController& setup = makeController();
    engine.holdLoads = true;
    engine.downloadSteps = {{500, 1000}};
    setup.show();

    click("downloadButton");
    ASSERT_TRUE(eventually([&] { return visibleTexts().contains(QStringLiteral("45% — one-time download")); }));
    EXPECT_TRUE(settings.boolValue(SpeechSettingsKey::hasConsentedToModelDownload, false));
    drawn();
    EXPECT_NEAR(item("progressFill").width(), item("progressTrack").width() * 0.45, 0.5);
}

TEST_F(SetupViewTest, GetStartedClosesTheWindow)
{
    SetupWindowController& setup = makeController();
    grantPermission(true);
    loadModel();
    setup.show();
    QSignalSpy closed(&setup.window(), &QmlWindow::closed);
    drawn();
    for (const char* centred : {"getStartedButton", "hintRow"}) {
        const QQuickItem& shown = item(centred);
        EXPECT_NEAR(shown.mapToScene(QPointF(shown.width() / 2, 0)).x(), 210, 1) << centred;
    }

    click("getStartedButton");
    EXPECT_FALSE(setup.isVisible());
    EXPECT_EQ(closed.count(), 1);
    EXPECT_TRUE(timers.runningIntervals().isEmpty());
}

// In a Wayland session the card tells what works and sets the compositor's trigger up; the
// largest state still fits the window.
class SetupWaylandCardTest : public ::testing::TestWithParam<TriggerDesktop>, protected SetupWindowFixture {
protected:
    void SetUp() override { make(); }
};

TEST_P(SetupWaylandCardTest, ShowsWhatWorksAndSetsTheTriggerUpInsideTheWindow)
{
    FakeCompositorControl control;
    control.gsettings.insert(QStringLiteral("org.gnome.settings-daemon.plugins.media-keys custom-keybindings"),
                             QStringLiteral("@as []"));
    WaylandTriggerSetup trigger(GetParam(), control, settings,
                                {QStringLiteral("/usr/bin/parlance"), QStringLiteral("com.example.app"),
                                 QStringLiteral("/com/example/app"), QStringLiteral("com.example.App"),
                                 QDir::temp().filePath(QStringLiteral("parlance-setup-test-kwinrc"))});
    SetupWindowController& setup = makeController();
    setup.viewModel().setWaylandTrigger(&trigger);
    grantPermission(false);
    setup.show();
    drawn();

    EXPECT_TRUE(item("waylandCard").isVisible());
    EXPECT_FALSE(item("headerIcon").isVisible()) << "the card takes the icon's room";
    const QStringList texts = visibleTexts();
    EXPECT_TRUE(texts.contains(trigger.whatWorks()));
    EXPECT_TRUE(texts.contains(QStringLiteral("Wayland: ") + trigger.desktopName()));
    const QRectF inside(QPointF(0, 0), QSizeF(SetupWindowController::contentSize));
    for (const QQuickItem* text : visibleTextItems()) {
        const QRectF placed = text->mapRectToScene(QRectF(0, 0, text->width(), text->height()));
        EXPECT_TRUE(inside.contains(placed))
            << text->property("text").toString().toStdString() << " lies outside at " << placed.y();
    }

    click("waylandSetUpButton");
    ASSERT_TRUE(eventually([&] { return trigger.isOn(); })) << trigger.statusText().toStdString();
    ASSERT_TRUE(eventually([&] { return !item("waylandSetUpButton").isVisible(); }));
    EXPECT_TRUE(visibleTexts().contains(trigger.triggerText()));
    if (GetParam() == TriggerDesktop::kde)
        QFile::remove(QDir::temp().filePath(QStringLiteral("parlance-setup-test-kwinrc")));
}

INSTANTIATE_TEST_SUITE_P(Desktops, SetupWaylandCardTest,
                         ::testing::Values(TriggerDesktop::gnome, TriggerDesktop::kde, TriggerDesktop::wlroots),
                         [](const auto& info) {
                             switch (info.param) {
                             case TriggerDesktop::gnome: return std::string("gnome");
                             case TriggerDesktop::kde: return std::string("kde");
                             default: return std::string("sway");
                             }
                         });

TEST_F(SetupViewTest, NoWaylandCardInAnX11Session)
{
    makeController().show();
    drawn();
    EXPECT_FALSE(item("waylandCard").isVisible());
    EXPECT_TRUE(item("headerIcon").isVisible());
}

} // namespace
} // namespace parlance::testing
