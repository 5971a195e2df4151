#include "ScriptedRecording.h"
#include "TextFieldsProgram.h"

#include "platform/linux/DesktopX11.h"
#include "platform/linux/KeyboardXTest.h"
#include "platform/linux/XcbConnection.h"
#include "ui/RecordingPanel.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPalette>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QSignalSpy>

#include <xcb/xtest.h>

#include <gtest/gtest.h>

#include <optional>

namespace parlance::testing {
namespace {

using Field = TextFieldsProgram::Field;

// The panel on the virtual desktop in front of a focused text field of another program.
class RecordingPanelDesktopTest : public ::testing::Test, protected ScriptedRecording {
protected:
    void SetUp() override
    {
        x.internAtoms({"_NET_ACTIVE_WINDOW", "_NET_CLIENT_LIST", "_NET_CURRENT_DESKTOP", "_NET_NUMBER_OF_DESKTOPS"});
        QString error;
        ASSERT_TRUE(program.start(&error)) << error.toStdString();
        ASSERT_TRUE(waitUntil([&] {
            const std::optional<AppRef> app = desktop.applicationForPid(program.pid());
            return app && desktop.isRegularApplication(*app);
        }));
        bringProgramToFront();
    }

    void bringProgramToFront()
    {
        desktop.activate(*desktop.applicationForPid(program.pid()));
        ASSERT_TRUE(waitUntil([&] { return programHasFocus(); })) << "the text field never took the focus";
    }

    void TearDown() override
    {
        panel.hide();
        if (rootCardinal("_NET_CURRENT_DESKTOP") != 0)
            sendToRoot("_NET_CURRENT_DESKTOP", 0);
        if (desktopCountBefore && rootCardinal("_NET_NUMBER_OF_DESKTOPS") != *desktopCountBefore)
            sendToRoot("_NET_NUMBER_OF_DESKTOPS", *desktopCountBefore);
    }

    // Sets the number of desktops to at least `count`, the number before restored at the end.
    void needDesktops(quint32 count)
    {
        desktopCountBefore = rootCardinal("_NET_NUMBER_OF_DESKTOPS");
        if (*desktopCountBefore < count)
            sendToRoot("_NET_NUMBER_OF_DESKTOPS", count);
        ASSERT_TRUE(waitUntil([&] { return rootCardinal("_NET_NUMBER_OF_DESKTOPS") >= count; }));
    }

    bool programHasFocus()
    {
        const std::optional<AppRef> front = desktop.frontmostApplication();
        if (!front || front->pid != program.pid())
            return false;
        program.focus(Field::Single);
        const QJsonObject state = program.read();
        return state.value("active").toBool() && state.value("focus").toString() == QLatin1String("single");
    }

    void showPanelAt(QPoint topLeft)
    {
        panel.moveTo(topLeft);
        panel.show();
        viewModel.startRecording();
        ASSERT_TRUE(waitUntil([&] { return isViewable(panelWindow()); })) << "the panel never showed";
    }

    // Types through XTest, as the user would, and waits until the field holds `expected`.
    bool typeReaches(const QString& characters, const QString& expected)
    {
        for (const QChar character : characters)
            if (!keyboard.typeCharacter(QString(character)))
                return false;
        keyboard.finishTyping();
        return waitUntil([&] { return program.text(Field::Single) == expected; });
    }

    xcb_window_t panelWindow() const { return xcb_window_t(panel.window()->winId()); }

    bool isViewable(xcb_window_t window) const
    {
        const XcbReply<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(x.get(), xcb_get_window_attributes(x.get(), window), nullptr));
        return attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    }

    bool isOverrideRedirect(xcb_window_t window) const
    {
        const XcbReply<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(x.get(), xcb_get_window_attributes(x.get(), window), nullptr));
        return attributes && attributes->override_redirect;
    }

    // The child of the root that holds `window` (its frame, when the window manager framed it).
    xcb_window_t topLevelOf(xcb_window_t window) const
    {
        for (;;) {
            const XcbReply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(x.get(), xcb_query_tree(x.get(), window), nullptr));
            if (!tree || tree->parent == x.root() || tree->parent == XCB_WINDOW_NONE)
                return window;
            window = tree->parent;
        }
    }

    // Position among the root's children, bottom first; -1 when not among them.
    int stackingIndex(xcb_window_t topLevel) const
    {
        const XcbReply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(x.get(), xcb_query_tree(x.get(), x.root()), nullptr));
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i)
            if (children[i] == topLevel)
                return i;
        return -1;
    }

    xcb_window_t activeWindow() const
    {
        const std::vector<quint32> active = x.cardinals(x.root(), x.atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW);
        return active.empty() ? XCB_WINDOW_NONE : active.front();
    }

    void sendToRoot(const char* message, quint32 value)
    {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = x.root();
        event.type = x.atom(message);
        event.data.data32[0] = value;
        xcb_send_event(x.get(), false, x.root(),
                       XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                       reinterpret_cast<const char*>(&event));
        xcb_flush(x.get());
    }

    quint32 rootCardinal(const char* property) const
    {
        const std::vector<quint32> values = x.cardinals(x.root(), x.atom(property), XCB_ATOM_CARDINAL);
        return values.empty() ? 0 : values.front();
    }

    void movePointer(QPoint to)
    {
        xcb_test_fake_input(x.get(), XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, x.root(), int16_t(to.x()), int16_t(to.y()), 0);
        xcb_flush(x.get());
        QCoreApplication::processEvents();
    }

    void pressButton(bool press)
    {
        xcb_test_fake_input(x.get(), press ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_WINDOW_NONE,
                            0, 0, 0);
        xcb_flush(x.get());
        QCoreApplication::processEvents();
    }

    // The screen point at the centre of a named item of the panel.
    QPoint centreOf(const char* name) const
    {
        const QQuickItem* target = panelItem(panel, name);
        const QPointF local = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        return panel.position() + local.toPoint();
    }

    void clickAt(QPoint point)
    {
        movePointer(point);
        pressButton(true);
        pressButton(false);
    }

    // What the desktop shows where the panel is (the pill, or `area` of its window), once the
    // panel has drawn its latest state.
    QImage screenshotOfPanel(QSize area = RecordingPanel::size)
    {
        QQuickWindow* window = panel.window();
        QSignalSpy swapped(window, &QQuickWindow::frameSwapped);
        window->update();
        waitUntil([&] { return swapped.count() > 0; });
        // Let the X server take the frame before reading it back.
        syncWithServer();
        const QPoint corner = panel.position();
        return QGuiApplication::primaryScreen()
            ->grabWindow(0, corner.x(), corner.y(), area.width(), area.height())
            .toImage();
    }

    void syncWithServer()
    {
        free(xcb_get_input_focus_reply(x.get(), xcb_get_input_focus(x.get()), nullptr));
    }

    XcbConnection x;
    DesktopX11 desktop;
    KeyboardXTest keyboard;
    TextFieldsProgram program{{TextFieldsProgram::Toolkit::Qt, QStringLiteral("Dictation target")}};
    RecordingPanel panel{viewModel};
    // The number of desktops a test changed.
    std::optional<quint32> desktopCountBefore;
};

TEST_F(RecordingPanelDesktopTest, ShowsWithoutTakingTheFocusFromTheTextField)
{
    ASSERT_TRUE(typeReaches(QStringLiteral("ab"), QStringLiteral("ab")));
    showPanelAt({700, 200});
    EXPECT_TRUE(programHasFocus());
    xcb_window_t focus = XCB_WINDOW_NONE;
    {
        const XcbReply<xcb_get_input_focus_reply_t> reply(
            xcb_get_input_focus_reply(x.get(), xcb_get_input_focus(x.get()), nullptr));
        ASSERT_TRUE(reply);
        focus = reply->focus;
    }
    EXPECT_NE(focus, panelWindow());
    EXPECT_TRUE(typeReaches(QStringLiteral("cd"), QStringLiteral("abcd"))) << "keys still reach the text field";
}

TEST_F(RecordingPanelDesktopTest, FloatsUnmanagedAboveTheWindowsWithoutTaskBarEntry)
{
    showPanelAt({600, 240});
    EXPECT_TRUE(isOverrideRedirect(panelWindow())) << "the window manager neither frames nor focuses it";
    const std::vector<quint32> clients = x.cardinals(x.root(), x.atom("_NET_CLIENT_LIST"), XCB_ATOM_WINDOW);
    EXPECT_FALSE(clients.empty());
    EXPECT_EQ(std::ranges::count(clients, quint32(panelWindow())), 0) << "task bars list the managed windows only";

    // The program comes to the front again, as when the user clicks it: the panel stays above.
    bringProgramToFront();
    const xcb_window_t programFrame = topLevelOf(activeWindow());
    EXPECT_GT(stackingIndex(panelWindow()), stackingIndex(programFrame));
    EXPECT_NE(stackingIndex(programFrame), -1);

    // A window that opens later stays below it too.
    TextFieldsProgram later({TextFieldsProgram::Toolkit::Qt, QStringLiteral("Opened later")});
    QString error;
    ASSERT_TRUE(later.start(&error)) << error.toStdString();
    ASSERT_TRUE(waitUntil([&] {
        const std::optional<AppRef> front = desktop.frontmostApplication();
        return front && front->pid == later.pid();
    }));
    const xcb_window_t laterFrame = topLevelOf(activeWindow());
    EXPECT_GT(stackingIndex(panelWindow()), stackingIndex(laterFrame));
}

TEST_F(RecordingPanelDesktopTest, ShowsOnEveryDesktop)
{
    needDesktops(2);
    ASSERT_FALSE(HasFatalFailure());
    showPanelAt({600, 240});
    const xcb_window_t programWindow = activeWindow();

    sendToRoot("_NET_CURRENT_DESKTOP", 1);
    EXPECT_TRUE(waitUntil([&] { return !isViewable(programWindow); })) << "the program stays on its own desktop";
    EXPECT_TRUE(isViewable(panelWindow()));

    sendToRoot("_NET_CURRENT_DESKTOP", 0);
    EXPECT_TRUE(waitUntil([&] { return isViewable(programWindow); }));
    EXPECT_TRUE(isViewable(panelWindow()));
}

TEST_F(RecordingPanelDesktopTest, DraggingAndClickingLeaveTheFocusInTheTextField)
{
    showPanelAt({600, 240});
    // The strip above the buttons is background.
    const QPoint grip(600 + 140, 240 + 4);
    movePointer(grip);
    pressButton(true);
    for (int step = 1; step <= 10; ++step)
        movePointer(grip + QPoint(10 * step, 6 * step));
    pressButton(false);
    EXPECT_TRUE(waitUntil([&] { return panel.position() == QPoint(700, 300); }))
        << "the panel is at " << panel.position().x() << ", " << panel.position().y();
    EXPECT_TRUE(programHasFocus());

    clickAt(centreOf("confirmButton"));
    EXPECT_TRUE(waitUntil([&] { return recognizer.stopCount == 1; })) << "the confirm button stops the recording";
    EXPECT_TRUE(viewModel.isProcessing());
    EXPECT_TRUE(programHasFocus());
    EXPECT_TRUE(typeReaches(QStringLiteral("ok"), QStringLiteral("ok")));
}

TEST_F(RecordingPanelDesktopTest, CancelButtonEndsTheDictationAndLeavesTheFocus)
{
    showPanelAt({600, 240});
    clickAt(centreOf("cancelButton"));
    EXPECT_TRUE(waitUntil([&] { return !delivered.isEmpty(); }));
    EXPECT_EQ(delivered, QStringList{QString()});
    EXPECT_EQ(recognizer.cancelCount, 1);
    EXPECT_TRUE(programHasFocus());
}

TEST_F(RecordingPanelDesktopTest, ScreenshotsOfRecordingAndProcessing)
{
    const QDir output(QStringLiteral(PARLANCE_TEST_OUTPUT));
    ASSERT_TRUE(output.mkpath(QStringLiteral(".")));
    showPanelAt({600, 240});
    timers.fire(RecordingViewModel::durationInterval, 7);
    for (int sample = 0; sample < RecordingViewModel::levelCount; ++sample) {
        recognizer.level = sample % 7 == 0 ? -160.0f : -36.0f + float((sample * 13) % 36);
        timers.fire(RecordingViewModel::levelInterval);
    }

    const QImage recording = screenshotOfPanel();
    ASSERT_FALSE(recording.isNull());
    ASSERT_TRUE(recording.save(output.filePath(QStringLiteral("panel-recording.png"))));
    // Inside the confirm button's circle, clear of its symbol.
    const QPoint confirm = centreOf("confirmButton") - panel.position() - QPoint(8, 8);
    const QPoint middle(140, 50);
    EXPECT_GE(qGray(recording.pixel(confirm)), 240) << "the confirm button is white";
    EXPECT_LE(qGray(recording.pixel(middle)), 40) << "the pill is dark";

    viewModel.stopRecording();
    const QImage processing = screenshotOfPanel();
    ASSERT_FALSE(processing.isNull());
    ASSERT_TRUE(processing.save(output.filePath(QStringLiteral("panel-processing.png"))));
    EXPECT_LT(qGray(processing.pixel(confirm)), 235) << "the confirm button is dimmed while processing";
    EXPECT_GT(qGray(processing.pixel(confirm)), 150);
    EXPECT_NE(recording, processing);
}

TEST_F(RecordingPanelDesktopTest, WordsWhileSpeakingShowInOneLineUnderThePillUntilTheStop)
{
    const QDir output(QStringLiteral(PARLANCE_TEST_OUTPUT));
    ASSERT_TRUE(output.mkpath(QStringLiteral(".")));
    showPanelAt({600, 300});
    const QImage before = screenshotOfPanel(RecordingPanel::windowSize);
    QQuickItem* line = panelItem(panel, "liveWordsLine");
    QQuickItem* words = panelItem(panel, "liveWords");
    EXPECT_FALSE(line->isVisible()) << "no line before any words";

    recognizer.level = -20.0f;
    timers.fire(RecordingViewModel::levelInterval, RecordingViewModel::levelCount);
    recognizer.recognise(QStringLiteral("Please send the quarterly report to the finance team by Friday. Remember to "
                                        "book a larger room since twelve people confirmed"));
    const QImage withWords = screenshotOfPanel(RecordingPanel::windowSize);
    ASSERT_FALSE(withWords.isNull());
    ASSERT_TRUE(withWords.save(output.filePath(QStringLiteral("panel-live-words.png"))));

    EXPECT_TRUE(line->isVisible());
    EXPECT_LE(line->width(), RecordingPanel::windowSize.width()) << "clipped at the panel's width";
    EXPECT_EQ(words->property("lineCount").toInt(), 1);
    EXPECT_TRUE(words->property("truncated").toBool()) << "the first words give way to the last";
    const QPoint lineCentre = line->mapToScene(QPointF(line->width() / 2, line->height() / 2)).toPoint();
    const QPoint insideLine = lineCentre - QPoint(int(line->width() / 2) - 6, 0);
    EXPECT_EQ(withWords.pixelColor(insideLine).rgb(), QGuiApplication::palette().color(QPalette::Window).rgb())
        << "the line has the desktop's colours";
    EXPECT_NE(before.pixelColor(insideLine).rgb(), withWords.pixelColor(insideLine).rgb());
    EXPECT_TRUE(programHasFocus()) << "the words never take the focus";

    viewModel.stopRecording();
    const QImage stopped = screenshotOfPanel(RecordingPanel::windowSize);
    EXPECT_FALSE(line->isVisible());
    EXPECT_EQ(stopped.pixelColor(insideLine).rgb(), before.pixelColor(insideLine).rgb()) << "the line goes at the stop";
}

} // namespace
} // namespace parlance::testing
