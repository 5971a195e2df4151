#include "InsertionFixture.h"

using namespace std::chrono_literals;

namespace parlance::testing {
namespace {

using TargetTrackerTest = InsertionFixture;

TEST_F(TargetTrackerTest, EarlyCaptureTakesTheFrontApplication)
{
    desktop.frontmost = browser;
    tracker.captureTargetEarly();
    EXPECT_EQ(tracker.previousApp(), browser);
    EXPECT_TRUE(log.contains("Captured previous app early: Firefox (pid 102)"));
}

TEST_F(TargetTrackerTest, EarlyCaptureTakesAWaylandClientInFrontAndSaysSo)
{
    AppRef native{201, QStringLiteral("org.gnome.TextEditor"), QStringLiteral("Text Editor")};
    native.waylandNative = true;
    desktop.frontmost = native;
    tracker.captureTargetEarly();
    ASSERT_TRUE(tracker.previousApp());
    EXPECT_TRUE(tracker.previousApp()->waylandNative);
    EXPECT_TRUE(log.contains("Captured previous app early: Text Editor (pid 201, a Wayland client)"));
}

TEST_F(TargetTrackerTest, EarlyCaptureWithNothingInFrontEmptiesTheTarget)
{
    tracker.setPreviousApp(editor);
    desktop.frontmost.reset();
    tracker.captureTargetEarly();
    EXPECT_FALSE(tracker.previousApp());
    EXPECT_TRUE(log.contains("Captured previous app early: nil"));
}

TEST_F(TargetTrackerTest, EarlyCaptureWhileThisApplicationIsInFrontKeepsTheEarlierTarget)
{
    tracker.setPreviousApp(editor);
    desktop.frontmost = desktop.self;
    tracker.captureTargetEarly();
    EXPECT_EQ(tracker.previousApp(), editor);
}

TEST_F(TargetTrackerTest, EarlyCaptureWhileThisApplicationIsInFrontFallsBackToTheLastActivatedOne)
{
    tracker.startTargetTracking();
    desktop.bringToFront(browser);
    desktop.bringToFront(desktop.self);
    runQueuedWork();
    tracker.captureTargetEarly();
    EXPECT_EQ(tracker.previousApp(), browser);
    EXPECT_TRUE(log.contains("Captured previous app early: Firefox (pid 102)"));
}

TEST_F(TargetTrackerTest, ActivationsOfThisApplicationAreNotRemembered)
{
    tracker.startTargetTracking();
    desktop.bringToFront(editor);
    runQueuedWork();
    // Another instance of this application has another process but the same identity.
    desktop.bringToFront(AppRef{999, desktop.self.bundleIdentifier, desktop.self.localizedName});
    runQueuedWork();
    EXPECT_EQ(tracker.lastNonParlanceApp(), editor);
}

TEST_F(TargetTrackerTest, ProbeThatAnswersKeepsTheTarget)
{
    // An empty answer without an error passes.
    accessibility.applications.insert(editor.pid, {std::nullopt, AccessibilityError::Success});
    EXPECT_EQ(tracker.resolveInsertionTarget(editor), editor);
    EXPECT_TRUE(log.contains("Target 'Kate' AX probe OK — keeping it"));
}

TEST_F(TargetTrackerTest, MissingWindowListKeepsTheTarget)
{
    accessibility.applications.insert(editor.pid, AccessibilityResult<AccessibleElementPtr>::failure(AccessibilityError::InvalidElement));
    desktop.windows.reset();
    EXPECT_EQ(tracker.resolveInsertionTarget(editor), editor);
    EXPECT_TRUE(log.contains("Target 'Kate' AX probe failed (3), scanning visible windows"));
    EXPECT_TRUE(log.contains("_NET_CLIENT_LIST_STACKING returned nil — the window manager may not follow EWMH"));
}

struct ScanCase {
    const char* name;
    QList<WindowInfo> windows; // front to back
    AccessibilityError probeError;
    qint64 expectedPid;
};

void PrintTo(const ScanCase& c, std::ostream* os)
{
    *os << c.name;
}

class WindowScanTest : public InsertionFixture, public ::testing::WithParamInterface<ScanCase> {};

constexpr qint64 selfPid = 1;
constexpr qint64 editorPid = 101;
constexpr qint64 browserPid = 102;
constexpr qint64 terminalPid = 103;
constexpr qint64 helperPid = 104;
constexpr qint64 gonePid = 105;

TEST_P(WindowScanTest, TakesTheFrontmostQualifyingWindow)
{
    desktop.running.append(AppRef{helperPid, QStringLiteral("tray-helper"), QStringLiteral("Helper")});
    desktop.helperPids = {helperPid};
    accessibility.applications.insert(editorPid, AccessibilityResult<AccessibleElementPtr>::failure(GetParam().probeError));
    desktop.windows = GetParam().windows;
    EXPECT_EQ(tracker.resolveInsertionTarget(editor).pid, GetParam().expectedPid);
}

const ScanCase scanCases[] = {
    {"FrontWindowOfAnotherApplicationWins",
     {{browserPid, 0}, {terminalPid, 0}}, AccessibilityError::InvalidElement, browserPid},
    {"WindowsOfThisApplicationAreSkipped",
     {{selfPid, 0}, {terminalPid, 0}}, AccessibilityError::InvalidElement, terminalPid},
    {"WindowsOfTheProbedApplicationAreSkipped",
     {{editorPid, 0}, {terminalPid, 0}}, AccessibilityError::InvalidElement, terminalPid},
    {"HelpersAreSkipped",
     {{helperPid, 0}, {browserPid, 0}}, AccessibilityError::InvalidElement, browserPid},
    {"WindowsAboveTheNormalLayerAreSkipped",
     {{browserPid, 3}, {terminalPid, 0}}, AccessibilityError::InvalidElement, terminalPid},
    {"WindowsWithoutOwnerAreSkipped",
     {{0, 0}, {terminalPid, 0}}, AccessibilityError::InvalidElement, terminalPid},
    {"EndedProcessesAreSkipped",
     {{gonePid, 0}, {browserPid, 0}}, AccessibilityError::InvalidElement, browserPid},
    {"NothingQualifiesKeepsTheTarget",
     {{selfPid, 0}, {helperPid, 0}}, AccessibilityError::InvalidElement, editorPid},
    {"TargetWithoutAccessibilityInFrontStays",
     {{editorPid, 0}, {browserPid, 0}}, AccessibilityError::NotImplemented, editorPid},
    {"TargetWithoutAccessibilityBehindAnotherWindowIsReplaced",
     {{browserPid, 0}, {editorPid, 0}}, AccessibilityError::NotImplemented, browserPid},
    {"BusyTargetBehindAnotherWindowStays",
     {{browserPid, 0}, {editorPid, 0}}, AccessibilityError::CannotComplete, editorPid},
    {"TargetStaysWhenAccessibilityIsOff",
     {{browserPid, 0}, {editorPid, 0}}, AccessibilityError::APIDisabled, editorPid},
};
INSTANTIATE_TEST_SUITE_P(Scan, WindowScanTest, ::testing::ValuesIn(scanCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TargetTrackerTest, BusyTargetIsKeptWithoutLookingAtOtherWindows)
{
    accessibility.applications.insert(editor.pid, AccessibilityResult<AccessibleElementPtr>::failure(AccessibilityError::CannotComplete));
    desktop.windows = QList<WindowInfo>{{browserPid, 0}};
    tracker.startTargetTracking();
    desktop.bringToFront(browser);
    runQueuedWork();
    EXPECT_EQ(tracker.resolveInsertionTarget(editor), editor);
    EXPECT_TRUE(log.contains("Target 'Kate' AX probe could not complete (5) — keeping it"));
    EXPECT_FALSE(log.messages().join('\n').contains("Using lastNonParlanceApp fallback"));
}

TEST_F(TargetTrackerTest, TargetWithoutProcessIdIsKept)
{
    const AppRef unidentified{0, QStringLiteral("xclock"), QStringLiteral("XClock"), 0x600001};
    desktop.windows = QList<WindowInfo>{{browserPid, 0}};
    EXPECT_EQ(tracker.resolveInsertionTarget(unidentified), unidentified);
    EXPECT_TRUE(log.contains("Target 'XClock' has no process id — keeping it"));
}

TEST_F(TargetTrackerTest, ScanLogsTheCandidate)
{
    desktop.windows = QList<WindowInfo>{{browserPid, 0}};
    tracker.resolveInsertionTarget(editor);
    EXPECT_TRUE(log.contains("Target 'Kate' AX probe failed (6), scanning visible windows"));
    EXPECT_TRUE(log.contains("Found candidate paste target: Firefox (PID 102)"));
}

TEST_F(TargetTrackerTest, ScanWithoutCandidateFallsBackToTheLastActivatedApplication)
{
    tracker.startTargetTracking();
    desktop.bringToFront(browser);
    runQueuedWork();
    EXPECT_EQ(tracker.resolveInsertionTarget(editor), browser);
    EXPECT_TRUE(log.contains("Using lastNonParlanceApp fallback: Firefox"));
}

TEST_F(TargetTrackerTest, FallbackThatIsTheProbedApplicationOrHasEndedIsNotUsed)
{
    tracker.startTargetTracking();
    desktop.bringToFront(editor);
    runQueuedWork();
    EXPECT_EQ(tracker.resolveInsertionTarget(editor), editor);

    const AppRef ended{gonePid, QStringLiteral("gone"), QStringLiteral("Gone")};
    desktop.bringToFront(ended);
    runQueuedWork();
    EXPECT_EQ(tracker.resolveInsertionTarget(editor), editor);
    EXPECT_FALSE(log.messages().join('\n').contains("Using lastNonParlanceApp fallback"));
}

TEST_F(TargetTrackerTest, ActivationThatComesToTheFrontAtOnceDoesNotWait)
{
    EXPECT_TRUE(tracker.activateAndWait(browser));
    EXPECT_TRUE(pauses.isEmpty());
}

TEST_F(TargetTrackerTest, ActivationThatNeverComesToTheFrontWaitsTenTimesAndStillCounts)
{
    desktop.activationBringsToFront = false;
    const AppRef unnamed{terminalPid, terminal.bundleIdentifier, QString()};
    EXPECT_TRUE(tracker.activateAndWait(unnamed));
    EXPECT_EQ(pauses, QList<std::chrono::microseconds>(10, 50ms));
    EXPECT_TRUE(log.contains("WARNING: Resolved target ? did not become frontmost within 500ms"));
}

TEST_F(TargetTrackerTest, RefusedActivationReturnsAtOnce)
{
    desktop.activationSucceeds = false;
    EXPECT_FALSE(tracker.activateAndWait(browser));
    EXPECT_TRUE(pauses.isEmpty());
}

} // namespace
} // namespace parlance::testing
