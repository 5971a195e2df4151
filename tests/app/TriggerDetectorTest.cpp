#include "TriggerFixture.h"

#include "platform/fake/FakeClock.h"
#include "platform/fake/FakeHotKeys.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <vector>

namespace parlance {
namespace {

// Keys the test scripts and a clock it moves.
class TriggerDetectorTest : public testing::TriggerFixture<FakeHotKeys, FakeClock> {
protected:
    void after(qint64 milliseconds) { clock.set(clock.now().addMSecs(milliseconds)); }
    // Runs what the detector has scheduled, as the event loop does after each key event.
    QStringList handled()
    {
        QCoreApplication::processEvents();
        return requests;
    }
};

// CommandTap: a tap that another program reports (`parlance --tap`), fed in as the running
// instance does.
enum class Key { Tap, Press, Release, CommandTap, ShowPanel, HidePanel };

struct Step {
    qint64 afterMs;
    Key key;
};

struct TriggerCase {
    const char* name;
    const char* stopMode; // nullptr: never set
    bool panelVisible;
    std::vector<Step> steps;
    QStringList expected;
    // The compositor reports the taps (KWin, sway); the desktop's key events may arrive too.
    bool compositorTaps = false;
};

void PrintTo(const TriggerCase& c, std::ostream* os) { *os << c.name; }

class TriggerTableTest : public TriggerDetectorTest, public ::testing::WithParamInterface<TriggerCase> {};

TEST_P(TriggerTableTest, RequestsFollowTheKeys)
{
    const TriggerCase& c = GetParam();
    if (c.stopMode)
        settings.setString(QStringLiteral("stopMode"), QString::fromLatin1(c.stopMode));
    if (c.panelVisible)
        showPanel(true);
    detector.setCompositorTaps(c.compositorTaps);
    for (const Step& step : c.steps) {
        after(step.afterMs);
        switch (step.key) {
        case Key::Tap: hotKeys.tap(); break;
        case Key::Press: hotKeys.press(); break;
        case Key::Release: hotKeys.release(); break;
        case Key::CommandTap: detector.handleCommandPress(); break;
        case Key::ShowPanel: showPanel(true); break;
        case Key::HidePanel: showPanel(false); break;
        }
        handled();
    }
    EXPECT_EQ(handled(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, TriggerTableTest,
    ::testing::Values(
        TriggerCase{"idle_two_taps_390ms_apart_start", nullptr, false, {{0, Key::Tap}, {390, Key::Tap}}, {"start"}},
        TriggerCase{"idle_two_taps_400ms_apart_do_not_start", nullptr, false, {{0, Key::Tap}, {400, Key::Tap}}, {}},
        // The late press is the first of a new pair.
        TriggerCase{"idle_late_press_starts_a_new_pair",
                    nullptr,
                    false,
                    {{0, Key::Tap}, {400, Key::Tap}, {390, Key::Tap}},
                    {"start"}},
        // Repeated "down" events while the key is held (repeat, or another modifier going
        // down) are not presses.
        TriggerCase{"idle_holding_the_key_is_one_press",
                    nullptr,
                    false,
                    {{0, Key::Press}, {100, Key::Press}, {100, Key::Press}, {100, Key::Press}, {2000, Key::Release}},
                    {}},
        TriggerCase{"idle_tap_soon_after_a_long_hold_is_no_double_tap",
                    nullptr,
                    false,
                    {{0, Key::Press}, {100, Key::Press}, {1000, Key::Release}, {100, Key::Tap}},
                    {}},
        TriggerCase{"idle_third_quick_press_starts_a_new_pair",
                    nullptr,
                    false,
                    {{0, Key::Tap}, {100, Key::Tap}, {100, Key::Tap}},
                    {"start"}},
        TriggerCase{"idle_fourth_quick_press_completes_the_new_pair",
                    nullptr,
                    false,
                    {{0, Key::Tap}, {100, Key::Tap}, {100, Key::Tap}, {100, Key::Tap}},
                    {"start", "start"}},
        // Ctrl+C, release, Ctrl+V: the letters send no modifier change.
        TriggerCase{"idle_copy_then_paste_is_a_double_tap",
                    nullptr,
                    false,
                    {{0, Key::Press}, {150, Key::Release}, {200, Key::Press}, {30, Key::Release}},
                    {"start"}},
        TriggerCase{"recording_default_mode_is_double_tap",
                    nullptr,
                    true,
                    {{0, Key::Tap}, {500, Key::Tap}, {390, Key::Tap}},
                    {"stop"}},
        TriggerCase{"recording_double_tap_first_press_remembers", "doubleTap", true, {{0, Key::Tap}}, {}},
        TriggerCase{"recording_double_tap_stops", "doubleTap", true, {{0, Key::Tap}, {390, Key::Tap}}, {"stop"}},
        TriggerCase{"recording_double_tap_400ms_apart_does_not_stop",
                    "doubleTap",
                    true,
                    {{0, Key::Tap}, {400, Key::Tap}},
                    {}},
        // A shortcut's press counts too.
        TriggerCase{"recording_single_tap_stops_at_the_first_press",
                    "singleTap",
                    true,
                    {{0, Key::Press}, {50, Key::Release}},
                    {"stop"}},
        TriggerCase{"recording_single_tap_stops_at_every_press",
                    "singleTap",
                    true,
                    {{0, Key::Tap}, {100, Key::Tap}},
                    {"stop", "stop"}},
        TriggerCase{"recording_unknown_mode_stops_as_single_tap", "tripleTap", true, {{0, Key::Tap}}, {"stop"}},
        TriggerCase{"recording_click_only_ignores_presses",
                    "clickOnly",
                    true,
                    {{0, Key::Tap}, {100, Key::Tap}, {100, Key::Tap}},
                    {}},
        // The press remembered before the dictation survives it: the next press after the
        // panel closes completes the pair.
        TriggerCase{"click_only_keeps_the_press_from_before_the_dictation",
                    "clickOnly",
                    false,
                    {{0, Key::Tap}, {50, Key::ShowPanel}, {50, Key::Tap}, {50, Key::HidePanel}, {50, Key::Tap}},
                    {"start"}},
        TriggerCase{"click_only_presses_during_the_dictation_are_not_remembered",
                    "clickOnly",
                    false,
                    {{0, Key::Tap}, {50, Key::ShowPanel}, {300, Key::Tap}, {50, Key::HidePanel}, {300, Key::Tap}},
                    {}},
        TriggerCase{"a_whole_dictation_started_and_stopped_by_double_taps",
                    "doubleTap",
                    false,
                    {{0, Key::Tap},
                     {200, Key::Tap},
                     {100, Key::ShowPanel},
                     {3000, Key::Tap},
                     {200, Key::Tap},
                     {100, Key::HidePanel},
                     {100, Key::Tap}},
                    {"start", "stop"}},
        TriggerCase{"command_two_taps_390ms_apart_start",
                    nullptr,
                    false,
                    {{0, Key::CommandTap}, {390, Key::CommandTap}},
                    {"start"}},
        TriggerCase{"command_slow_taps_never_start",
                    nullptr,
                    false,
                    {{0, Key::CommandTap}, {400, Key::CommandTap}, {700, Key::CommandTap}},
                    {}},
        TriggerCase{"command_tap_pairs_with_a_key_tap", nullptr, false, {{0, Key::Tap}, {150, Key::CommandTap}}, {"start"}},
        // The key held meanwhile is still one press: its repeats after the command's tap count not.
        TriggerCase{"command_tap_leaves_the_held_key_held",
                    nullptr,
                    false,
                    {{0, Key::Press}, {1000, Key::CommandTap}, {100, Key::Press}, {100, Key::Release}},
                    {}},
        TriggerCase{"recording_command_tap_double_tap_mode_needs_two",
                    "doubleTap",
                    true,
                    {{0, Key::CommandTap}, {500, Key::CommandTap}, {200, Key::CommandTap}},
                    {"stop"}},
        TriggerCase{"recording_command_tap_single_tap_mode_stops",
                    "singleTap",
                    true,
                    {{0, Key::CommandTap}},
                    {"stop"}},
        TriggerCase{"recording_command_tap_click_only_mode_ignores",
                    "clickOnly",
                    true,
                    {{0, Key::CommandTap}, {100, Key::CommandTap}},
                    {}},
        // KWin with XWayland eavesdropping: each real tap arrives twice, as a key event and as
        // the compositor's report; one tap must not start a dictation.
        TriggerCase{"compositor_one_tap_seen_twice_does_not_start",
                    nullptr,
                    false,
                    {{0, Key::Tap}, {20, Key::CommandTap}},
                    {},
                    true},
        TriggerCase{"compositor_double_tap_seen_twice_starts_once",
                    nullptr,
                    false,
                    {{0, Key::Tap}, {20, Key::CommandTap}, {150, Key::Tap}, {20, Key::CommandTap}},
                    {"start"},
                    true},
        TriggerCase{"compositor_taps_within_400ms_start",
                    nullptr,
                    false,
                    {{0, Key::CommandTap}, {390, Key::CommandTap}},
                    {"start"},
                    true},
        TriggerCase{"compositor_slow_taps_never_start",
                    nullptr,
                    false,
                    {{0, Key::CommandTap}, {400, Key::CommandTap}, {500, Key::CommandTap}},
                    {},
                    true},
        TriggerCase{"compositor_key_events_alone_never_start",
                    nullptr,
                    false,
                    {{0, Key::Tap}, {100, Key::Tap}, {100, Key::Tap}},
                    {},
                    true},
        TriggerCase{"compositor_recording_double_tap_mode_stops_at_the_second_report",
                    "doubleTap",
                    true,
                    {{0, Key::Tap}, {20, Key::CommandTap}, {150, Key::Tap}, {20, Key::CommandTap}},
                    {"stop"},
                    true},
        TriggerCase{"compositor_recording_single_tap_mode_stops_once_per_tap",
                    "singleTap",
                    true,
                    {{0, Key::Tap}, {20, Key::CommandTap}},
                    {"stop"},
                    true},
        TriggerCase{"compositor_recording_click_only_mode_ignores",
                    "clickOnly",
                    true,
                    {{0, Key::Tap}, {20, Key::CommandTap}, {100, Key::Tap}, {20, Key::CommandTap}},
                    {},
                    true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TriggerDetectorTest, RequestsAreHandledAfterTheKeyEventNotInsideIt)
{
    hotKeys.tap();
    after(100);
    hotKeys.tap();
    EXPECT_TRUE(requests.isEmpty());
    EXPECT_EQ(handled(), QStringList{"start"});

    showPanel(true);
    settings.setString(QStringLiteral("stopMode"), QStringLiteral("singleTap"));
    hotKeys.tap();
    hotKeys.pressEscape();
    EXPECT_EQ(requests, QStringList{"start"});
    EXPECT_EQ(handled(), QStringList({"start", "stop", "cancel"}));
}

TEST_F(TriggerDetectorTest, SettingUpAgainHandlesEachEventOnce)
{
    detector.setupHotkeys();
    EXPECT_EQ(hotKeys.startCount, 2);
    hotKeys.tap();
    after(100);
    hotKeys.tap();
    EXPECT_EQ(handled(), QStringList{"start"});
}

TEST_F(TriggerDetectorTest, OtherKeysReplaceTheOnesWatchedSoFar)
{
    FakeHotKeys keyboards;
    showPanel(true);
    detector.useHotKeys(keyboards);
    EXPECT_FALSE(hotKeys.started);
    EXPECT_FALSE(hotKeys.escapeGrabbed) << "the old keys let Escape go";
    EXPECT_TRUE(keyboards.started);
    EXPECT_TRUE(keyboards.escapeGrabbed) << "the panel is visible";
    showPanel(false);

    hotKeys.started = true; // even if the old keys still reported something
    hotKeys.tap();
    after(100);
    hotKeys.tap();
    EXPECT_TRUE(handled().isEmpty());
    keyboards.tap();
    after(100);
    keyboards.tap();
    EXPECT_EQ(handled(), QStringList{"start"});
}

TEST_F(TriggerDetectorTest, EscapeIsTakenOnlyWhileThePanelIsVisible)
{
    EXPECT_TRUE(hotKeys.grabRequests.isEmpty()) << "no panel at the start";
    EXPECT_FALSE(hotKeys.escapeGrabbed);

    showPanel(true);
    EXPECT_TRUE(hotKeys.escapeGrabbed);
    showPanel(true);
    showPanel(false);
    EXPECT_FALSE(hotKeys.escapeGrabbed);
    panel = {};
    detector.panelVisibilityChanged();
    EXPECT_EQ(hotKeys.grabRequests, QList<bool>({true, false}));
    EXPECT_EQ(log.messages(), QStringList({"Setting up ESC key as global hotkey", "ESC hotkey registered successfully",
                                           "ESC hotkey released"}));
}

TEST_F(TriggerDetectorTest, EscapeWhileThePanelIsVisibleCancels)
{
    showPanel(true);
    hotKeys.pressEscape();
    EXPECT_EQ(handled(), QStringList{"cancel"});
    EXPECT_EQ(log.messages().mid(2), QStringList({"ESC hotkey triggered", "Cancel by Escape, panel=true, visible=true",
                                                  "Canceling recording via Escape"}));
}

struct EscapeCase {
    const char* name;
    TriggerDetector::PanelState panel;
    const char* logLine;
};

void PrintTo(const EscapeCase& c, std::ostream* os) { *os << c.name; }

class EscapeIgnoredTest : public TriggerDetectorTest, public ::testing::WithParamInterface<EscapeCase> {};

// Escape pressed while the grab is still held but the panel has just closed or gone.
TEST_P(EscapeIgnoredTest, IsLoggedAndIgnored)
{
    showPanel(true);
    panel = GetParam().panel;
    hotKeys.pressEscape();
    EXPECT_TRUE(handled().isEmpty());
    EXPECT_EQ(log.messages().mid(2), QStringList({"ESC hotkey triggered", QString::fromLatin1(GetParam().logLine),
                                                  "Panel not visible, ignoring Escape"}));
}

INSTANTIATE_TEST_SUITE_P(
    PanelGone, EscapeIgnoredTest,
    ::testing::Values(EscapeCase{"hidden", {true, false}, "Cancel by Escape, panel=true, visible=false"},
                      EscapeCase{"no_panel", {false, false}, "Cancel by Escape, panel=false, visible=false"},
                      EscapeCase{"visible_flag_without_a_panel", {false, true},
                                 "Cancel by Escape, panel=false, visible=false"}),
    [](const auto& info) { return std::string(info.param.name); });

struct CancelCase {
    const char* name;
    TriggerDetector::CancelWay way;
    const char* wayName;
};

void PrintTo(const CancelCase& c, std::ostream* os) { *os << c.name; }

class CancelWayTest : public TriggerDetectorTest, public ::testing::WithParamInterface<CancelCase> {};

// Where Escape cannot be seen the other ways cancel as well, and the log names the way used.
TEST_P(CancelWayTest, CancelsWhileThePanelShowsAndNamesTheWay)
{
    const QString way = QString::fromLatin1(GetParam().wayName);
    detector.handleCancel(GetParam().way);
    EXPECT_TRUE(handled().isEmpty());
    EXPECT_TRUE(log.contains("Panel not visible, ignoring " + way));

    showPanel(true);
    detector.handleCancel(GetParam().way);
    EXPECT_EQ(handled(), QStringList{"cancel"});
    EXPECT_TRUE(log.contains("Canceling recording via " + way)) << log.messages().join('\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Ways, CancelWayTest,
    ::testing::Values(CancelCase{"escape_key", TriggerDetector::CancelWay::escapeKey, "Escape"},
                      CancelCase{"command", TriggerDetector::CancelWay::cancelCommand, "parlance --cancel"},
                      CancelCase{"compositor_binding", TriggerDetector::CancelWay::compositorEscape,
                                 "compositor Escape binding"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TriggerDetectorTest, EscapeHeldElsewhereIsLoggedAndTheTriggerStillStops)
{
    hotKeys.grabStatus = 10;
    settings.setString(QStringLiteral("stopMode"), QStringLiteral("singleTap"));
    showPanel(true);
    EXPECT_TRUE(log.contains("Failed to register ESC hotkey: 10"));
    EXPECT_FALSE(log.contains("ESC hotkey registered successfully"));
    hotKeys.tap();
    EXPECT_EQ(handled(), QStringList{"stop"});
}

} // namespace
} // namespace parlance
