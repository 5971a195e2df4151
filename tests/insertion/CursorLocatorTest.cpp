#include "InsertionFixture.h"

#include <QCoreApplication>
#include <QTest>
#include <QThread>

namespace parlance::testing {
namespace {

using CursorLocatorTest = InsertionFixture;

struct PlacementCase {
    const char* name;
    std::optional<QRect> screen;
    std::optional<QRect> cursor; // already flipped: origin bottom-left
    QPointF expectedOrigin;
};

void PrintTo(const PlacementCase& c, std::ostream* os)
{
    *os << c.name;
}

class PanelPlacementTest : public InsertionFixture, public ::testing::WithParamInterface<PlacementCase> {};

TEST_P(PanelPlacementTest, PlacesThePanelBesideTheCursorAndOnScreen)
{
    desktop.screen = GetParam().screen;
    EXPECT_EQ(locator.panelOrigin(GetParam().cursor), GetParam().expectedOrigin);
}

const QRect wideScreen(0, 0, 1440, 900);

const PlacementCase placementCases[] = {
    {"RightOfTheCursor", wideScreen, QRect(100, 500, 2, 18), {117, 500}},
    {"NearTheRightEdgeGoesLeftOfTheCursor", wideScreen, QRect(1420, 500, 2, 18), {1125, 500}},
    {"LeftOfTheCursorStaysAtLeastTenFromTheEdge", QRect(0, 0, 400, 900), QRect(300, 500, 2, 18), {10, 500}},
    {"NearTheTopEdgeStaysOnScreen", wideScreen, QRect(100, 880, 2, 18), {117, 808}},
    {"NearTheBottomEdgeStaysOnScreen", wideScreen, QRect(100, 2, 2, 18), {117, 10}},
    // A second monitor right of the first: the panel stays on it, not clamped onto the first.
    {"OnASecondScreenBesideTheCursor", QRect(1440, 0, 1440, 900), QRect(1540, 500, 2, 18), {1557, 500}},
    {"OnASecondScreenNearItsRightEdgeGoesLeft", QRect(1440, 0, 1440, 900), QRect(2860, 500, 2, 18), {2565, 500}},
    {"OnASecondScreenStaysTenFromItsLeftEdge", QRect(1440, 0, 300, 900), QRect(1600, 500, 2, 18), {1450, 500}},
    {"OnAScreenBelowTheFirstStaysOnIt", QRect(0, 900, 1440, 900), QRect(100, 1790, 2, 18), {117, 1708}},
    {"WithoutCursorTheCentreOfASecondScreen", QRect(1440, 0, 1440, 900), std::nullopt, {2020, 409}},
    {"WithoutScreenTheCursorPointIsUsedUnclamped", std::nullopt, QRect(5000, -20, 2, 18), {5017, -20}},
    {"WithoutCursorTheCentre", wideScreen, std::nullopt, {580, 409}},
    {"WithoutCursorOrScreenAFixedPoint", std::nullopt, std::nullopt, {500, 400}},
};
INSTANTIATE_TEST_SUITE_P(Placement, PanelPlacementTest, ::testing::ValuesIn(placementCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Where the panel goes by the kind of target: beside an X11 target's caret, at the bottom centre
// of the pointer's screen for a Wayland client, whose caret position is relative to its window.
struct TargetPlacementCase {
    const char* name;
    bool waylandTarget;
    std::optional<QRect> cursor; // flipped: origin bottom-left
    std::optional<QRect> pointerScreen;
    QRect expectedWindow;        // top-left origin
};

void PrintTo(const TargetPlacementCase& c, std::ostream* os)
{
    *os << c.name;
}

class TargetPlacementTest : public InsertionFixture, public ::testing::WithParamInterface<TargetPlacementCase> {};

TEST_P(TargetPlacementTest, PlacesThePanelForTheKindOfTarget)
{
    AppRef target = editor;
    target.waylandNative = GetParam().waylandTarget;
    tracker.setPreviousApp(target);
    desktop.pointerScreen = GetParam().pointerScreen;
    EXPECT_EQ(locator.panelWindowGeometry(locator.panelOrigin(GetParam().cursor)), GetParam().expectedWindow);
}

const TargetPlacementCase targetPlacementCases[] = {
    {"X11TargetBesideItsCaret", false, QRect(100, 500, 2, 18), std::nullopt, QRect(117, 318, 280, 82)},
    {"X11TargetWithoutCaretAtTheCentre", false, std::nullopt, std::nullopt, QRect(580, 409, 280, 82)},
    {"X11TargetIgnoresThePointersScreen", false, std::nullopt, QRect(1440, 0, 1920, 1080), QRect(580, 409, 280, 82)},
    {"WaylandTargetAtTheBottomCentre", true, std::nullopt, std::nullopt, QRect(580, 754, 280, 82)},
    // Window-relative caret coordinates would put the panel near the screen's corner.
    {"WaylandTargetIgnoresItsCaret", true, QRect(100, 500, 2, 18), std::nullopt, QRect(580, 754, 280, 82)},
    {"WaylandTargetOnThePointersScreen", true, std::nullopt, QRect(1440, 0, 1920, 1080), QRect(2260, 934, 280, 82)},
    {"WaylandTargetOnAScreenBelow", true, std::nullopt, QRect(0, 900, 1280, 800), QRect(500, 1554, 280, 82)},
};
INSTANTIATE_TEST_SUITE_P(Targets, TargetPlacementTest, ::testing::ValuesIn(targetPlacementCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CursorLocatorTest, AWaylandTargetsCaretIsNotAskedFor)
{
    AppRef target = editor;
    target.waylandNative = true;
    tracker.setPreviousApp(target);
    focusField(editor, "abc", {3, 0})->caretBounds = {QRect(10, 20, 1, 10), {}};
    EXPECT_FALSE(locator.textCursorRect());
    EXPECT_TRUE(accessibility.focusRequests.isEmpty());
    EXPECT_TRUE(log.contains("Target Kate is a Wayland client: its caret position is relative to its window, so "
                             "the panel is anchored instead"));
    locator.panelOrigin(std::nullopt);
    EXPECT_TRUE(log.contains("Anchoring the panel at the bottom centre of the pointer's screen: (580, 64)"));
}

TEST_F(CursorLocatorTest, PlacementIsLogged)
{
    locator.panelOrigin(QRect(100, 500, 2, 18));
    locator.panelOrigin(std::nullopt);
    EXPECT_TRUE(log.contains("Using text cursor position: cursor=(100, 500, 2, 18), panel=(117, 500)"));
    EXPECT_TRUE(log.contains("Using default center position: (580, 409)"));
}

TEST_F(CursorLocatorTest, PanelWindowGeometryHasItsOriginBackAtTheTop)
{
    EXPECT_EQ(locator.panelWindowGeometry({117, 500}), QRect(117, 318, 280, 82));
}

TEST_F(CursorLocatorTest, PanelOpensBesideACaretOnAScreenAwayFromTheOrigin)
{
    // Two monitors stacked, the lower one focused; the caret sits 100 pixels below its top.
    desktop.screen = QRect(200, 900, 1600, 1000);
    FakeAccessibleElement field;
    field.caretBounds = {QRect(400, 1000, 1, 18), {}};
    const std::optional<QRect> cursor = locator.cursorRectForElement(field);
    const QRect panel = locator.panelWindowGeometry(locator.panelOrigin(cursor));
    EXPECT_EQ(panel, QRect(416, 1000 + 18 - 82, 280, 82));
    EXPECT_TRUE(desktop.screen->contains(panel));
}

TEST_F(CursorLocatorTest, PanelAtTheTopOfAScreenAwayFromTheOriginStaysOnIt)
{
    desktop.screen = QRect(1440, 300, 1280, 1024);
    FakeAccessibleElement field;
    field.caretBounds = {QRect(2000, 302, 1, 18), {}};
    const QRect panel = locator.panelWindowGeometry(locator.panelOrigin(locator.cursorRectForElement(field)));
    EXPECT_EQ(panel, QRect(2016, 310, 280, 82));
}

TEST_F(CursorLocatorTest, InsertionPointIsFlippedToTheBottomLeftOrigin)
{
    FakeAccessibleElement field;
    field.caretBounds = {QRect(100, 200, 1, 18), {}};
    EXPECT_EQ(locator.cursorRectForElement(field), QRect(100, 682, 1, 18));
    EXPECT_TRUE(log.contains("Got insertion point bounds: (100, 200, 1, 18)"));
    EXPECT_TRUE(field.boundsRequests.isEmpty());
}

TEST_F(CursorLocatorTest, WithoutScreenRectanglesAreNotFlipped)
{
    desktop.screen.reset();
    FakeAccessibleElement field;
    field.caretBounds = {QRect(100, 200, 1, 18), {}};
    EXPECT_EQ(locator.cursorRectForElement(field), QRect(100, 200, 1, 18));
}

TEST_F(CursorLocatorTest, SelectedRangeBoundsFollowAFailedInsertionPoint)
{
    FakeAccessibleElement field(QStringLiteral("hello"), {2, 3});
    field.rangeBounds = {QRect(40, 100, 30, 20), {}};
    EXPECT_EQ(locator.cursorRectForElement(field), QRect(40, 780, 30, 20));
    EXPECT_EQ(field.boundsRequests, (QList<TextRange>{TextRange{2, 3}}));
    EXPECT_TRUE(log.contains("AXInsertionPointBounds failed: 4"));
    EXPECT_TRUE(log.contains("Got bounds for selected range: (40, 100, 30, 20)"));
}

TEST_F(CursorLocatorTest, ElementFrameIsTheLastResort)
{
    FakeAccessibleElement field(QStringLiteral("hello"), {5, 0});
    field.caretBounds = {std::nullopt, {}}; // answered, but with nothing usable
    field.rangeBounds = AccessibilityResult<QRect>::failure(AccessibilityError::CannotComplete);
    field.positionResult = {QPoint(50, 60), {}};
    field.sizeResult = {QSize(200, 30), {}};
    const std::optional<QRect> rect = locator.cursorRectForElement(field);
    EXPECT_EQ(rect, QRect(250, 810, 1, 30));
    EXPECT_FALSE(log.messages().join('\n').contains("AXInsertionPointBounds failed"));
    EXPECT_TRUE(log.contains("AXBoundsForRange failed: 5"));
    EXPECT_TRUE(log.contains("Using element position as fallback: (250, 60, 1, 30)"));
    // The panel then sits beside the element's right edge, level with its bottom.
    EXPECT_EQ(locator.panelOrigin(rect), QPointF(266, 808));
}

TEST_F(CursorLocatorTest, ElementThatTellsNothingGivesNoRectangle)
{
    FakeAccessibleElement field(QStringLiteral("hello"), {5, 0});
    field.range = AccessibilityResult<TextRange>::failure(AccessibilityError::InvalidElement);
    field.sizeResult = {QSize(200, 30), {}};
    EXPECT_FALSE(locator.cursorRectForElement(field));
    EXPECT_TRUE(log.contains("AXSelectedTextRange failed: 3"));
    EXPECT_TRUE(log.contains("Position/Size failed: pos=4, size=0"));
    EXPECT_TRUE(log.contains("Could not determine cursor position from element"));
}

TEST_F(CursorLocatorTest, PreviousApplicationsCaretIsUsed)
{
    tracker.setPreviousApp(editor);
    auto field = focusField(editor, "abc", {3, 0});
    field->caretBounds = {QRect(10, 20, 1, 10), {}};
    EXPECT_EQ(locator.textCursorRect(), QRect(10, 870, 1, 10));
    for (const char* line : {"Getting text cursor position...", "Accessibility trusted: true",
                             "Using previous app PID: 101 (Kate)", "Got focused element from previous app",
                             "Focused element role: text"})
        EXPECT_TRUE(log.contains(line)) << line;
}

TEST_F(CursorLocatorTest, SystemWideFocusFollowsAPreviousApplicationWithoutCaret)
{
    tracker.setPreviousApp(editor);
    focusField(editor, "abc", {3, 0}); // tells nothing about its position
    auto other = focusField(browser, "", {0, 0});
    other->caretBounds = {QRect(10, 20, 1, 10), {}};
    accessibility.focusedApp = {browser.pid, {}};
    EXPECT_EQ(locator.textCursorRect(), QRect(10, 870, 1, 10));
    EXPECT_TRUE(log.contains("Trying system-wide approach..."));
}

TEST_F(CursorLocatorTest, FailuresEndAtTheCentre)
{
    tracker.setPreviousApp(editor);
    accessibility.applications.insert(editor.pid, AccessibilityResult<AccessibleElementPtr>::failure(AccessibilityError::InvalidElement));
    EXPECT_FALSE(locator.textCursorRect());
    EXPECT_TRUE(log.contains("Could not get focused element from previous app: 3"));
    EXPECT_TRUE(log.contains("Could not get focused application: 6"));

    accessibility.focusedApp = {browser.pid, {}};
    EXPECT_FALSE(locator.textCursorRect());
    EXPECT_TRUE(log.contains("Could not get focused element: 6"));
    EXPECT_EQ(locator.panelOrigin(locator.textCursorRect()), QPointF(580, 409));
}

TEST_F(CursorLocatorTest, ABusyTargetIsNotSearchedForAgainSystemWide)
{
    tracker.setPreviousApp(editor);
    accessibility.applications.insert(editor.pid, AccessibilityResult<AccessibleElementPtr>::failure(AccessibilityError::CannotComplete));
    accessibility.focusedApp = {browser.pid, {}};
    focusField(browser, "", {0, 0});
    EXPECT_FALSE(locator.textCursorRect());
    EXPECT_TRUE(log.contains("Could not get focused element from previous app: 5"));
    EXPECT_FALSE(log.contains("Trying system-wide approach..."));
    EXPECT_EQ(accessibility.focusRequests, QList<qint64>{editor.pid});
}

TEST_F(CursorLocatorTest, AnswerOfTheInsertionThreadComesBackOnThisOne)
{
    tracker.setPreviousApp(editor);
    auto field = focusField(editor, "", {0, 0});
    field->caretBounds = {QRect(10, 20, 1, 10), {}};
    QObject receiver;
    std::optional<std::optional<QRect>> answer;
    QThread* answerThread = nullptr;
    locator.locateTextCursor(&receiver, [&](const std::optional<QRect>& cursor) {
        answer = cursor;
        answerThread = QThread::currentThread();
    });
    EXPECT_FALSE(answer) << "asked on the insertion thread, answered through the event loop";
    ASSERT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }, 10'000));
    EXPECT_EQ(*answer, QRect(10, 870, 1, 10));
    EXPECT_EQ(answerThread, QThread::currentThread());
}

TEST_F(CursorLocatorTest, WithoutTrustThePanelGoesToTheCentre)
{
    accessibility.trusted = false;
    EXPECT_FALSE(locator.textCursorRect());
    EXPECT_TRUE(log.contains("No accessibility permission - skipping cursor positioning"));
    EXPECT_TRUE(accessibility.focusRequests.isEmpty());
}

TEST_F(CursorLocatorTest, RestrictedBuildAsksNothingAndLogsNothing)
{
    restrictedBuild = true;
    tracker.setPreviousApp(editor);
    focusField(editor, "abc", {3, 0})->caretBounds = {QRect(10, 20, 1, 10), {}};
    EXPECT_EQ(locator.panelOrigin(locator.textCursorRect()), QPointF(580, 409));
    EXPECT_TRUE(accessibility.focusRequests.isEmpty());
    EXPECT_EQ(log.messages(), QStringList{"Using default center position: (580, 409)"});
}

// The answer comes back on the GUI thread; a receiver that goes at any moment, as the controller
// does at quit, gets nothing and is never touched from the insertion thread.
TEST_F(CursorLocatorTest, AnAnswerReachesOnlyAReceiverThatStillExists)
{
    const auto field = focusField(editor, QStringLiteral("text"), TextRange{2, 0});
    tracker.captureTargetEarly();
    QThread* answeredOn = nullptr;
    int lateAnswers = 0;
    for (int round = 0; round < 200; ++round) {
        auto receiver = std::make_unique<QObject>();
        const bool keepsReceiver = round % 4 == 0;
        locator.locateTextCursor(receiver.get(), [&, keepsReceiver](const std::optional<QRect>&) {
            answeredOn = QThread::currentThread();
            if (!keepsReceiver)
                ++lateAnswers;
        });
        // Gone while the insertion thread asks, as it answers, or once it has answered.
        if (round % 3 == 1)
            finishWorkerJobs();
        if (!keepsReceiver)
            receiver.reset();
        finishWorkerJobs();
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(answeredOn, QThread::currentThread());
    EXPECT_EQ(lateAnswers, 0);
}

} // namespace
} // namespace parlance::testing
