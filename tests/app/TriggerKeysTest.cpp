#include "TriggerFixture.h"
#include "XTestKeys.h"

#include "platform/linux/DesktopX11.h"
#include "platform/linux/HotKeysX11.h"
#include "platform/linux/KeyboardXTest.h"
#include "platform/linux/SystemClock.h"

#include <QTest>

namespace parlance::testing {
namespace {

using namespace keysyms;

// The real X11 service of the test desktop; keys are pressed through XTest from another
// connection, as a keyboard would.
class TriggerKeysTest : public TriggerFixture<HotKeysX11, SystemClock> {
protected:
    void SetUp() override { ASSERT_TRUE(keys.isValid()) << "no XTest on the test desktop"; }

    XTestKeys keys;
};

TEST_F(TriggerKeysTest, TwoTapsOfCtrlStartAndTwoMoreStop)
{
    keys.tap(controlLeft);
    keys.tap(controlLeft);
    EXPECT_TRUE(waitUntil([&] { return requests == QStringList{"start"}; }));

    showPanel(true);
    keys.tap(controlRight);
    keys.tap(controlRight);
    EXPECT_TRUE(waitUntil([&] { return requests == QStringList({"start", "stop"}); }));
}

TEST_F(TriggerKeysTest, EscapeCancelsWhileThePanelIsVisibleAndBelongsToTheFocusedFieldOtherwise)
{
    DesktopX11 desktop;
    const std::unique_ptr<TextFieldsProgram> program = startFocusedTextField(desktop);
    ASSERT_TRUE(program);
    const auto escapesInProgram = [&] { return program->read().value("escapes").toInt(-1); };

    showPanel(true);
    EXPECT_TRUE(log.contains("ESC hotkey registered successfully"));
    keys.tap(escape);
    EXPECT_TRUE(waitUntil([&] { return requests == QStringList{"cancel"}; }));

    showPanel(false);
    keys.tap(escape);
    EXPECT_TRUE(waitUntil([&] { return escapesInProgram() >= 1; })) << "Escape never reached the focused field";
    // Only the press after the panel closed reached the field, and it cancelled nothing.
    EXPECT_EQ(escapesInProgram(), 1);
    EXPECT_EQ(requests, QStringList{"cancel"});
}

// Parlance's own paste chord (Ctrl+V through XTest) and the user's taps, on one desktop.
class OwnKeysTest : public ::testing::Test {
protected:
    OwnKeysTest()
    {
        QObject::connect(&detector, &TriggerDetector::startRequested, [this] { requests << "start"; });
        QObject::connect(&detector, &TriggerDetector::stopRequested, [this] { requests << "stop"; });
        detector.setupHotkeys();
    }

    void SetUp() override { ASSERT_TRUE(keys.isValid()) << "no XTest on the test desktop"; }

    void paste()
    {
        ASSERT_TRUE(keyboard.pressPasteChord(0, false));
        keyboard.releasePasteChord(0, false);
    }

    LogCapture log;
    TemporarySettingsLocation location;
    SettingsStore settings{location.filePath()};
    SystemClock clock;
    const std::shared_ptr<OwnKeyPresses> ownKeys = std::make_shared<OwnKeyPresses>();
    HotKeysX11 hotKeys{ownKeys};
    KeyboardXTest keyboard{ownKeys};
    TriggerDetector::PanelState panel;
    TriggerDetector detector{hotKeys, settings, clock, [this] { return panel; }};
    QStringList requests;
    XTestKeys keys;
};

TEST_F(OwnKeysTest, ACtrlTapRightAfterAPasteIsOnlyTheFirstTap)
{
    paste();
    keys.tap(controlLeft);
    QTest::qWait(TriggerDetector::doubleTapIntervalMs + 200);
    EXPECT_TRUE(requests.isEmpty()) << "the paste chord's Ctrl counted as a tap";

    paste();
    keys.tap(controlLeft);
    keys.tap(controlLeft);
    EXPECT_TRUE(waitUntil([&] { return requests == QStringList{"start"}; })) << "the user's own double tap still starts";
}

TEST_F(OwnKeysTest, APasteDoesNotStopADictationInSingleTapMode)
{
    settings.setString(QStringLiteral("stopMode"), QStringLiteral("singleTap"));
    panel = {true, true};
    detector.panelVisibilityChanged();
    paste();
    QTest::qWait(300);
    EXPECT_TRUE(requests.isEmpty());
    keys.tap(controlRight);
    EXPECT_TRUE(waitUntil([&] { return requests == QStringList{"stop"}; }));
}

} // namespace
} // namespace parlance::testing
