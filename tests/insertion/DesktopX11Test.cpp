#include "DesktopFixture.h"

#include <QSignalSpy>

#include <xcb/xcb.h>

using namespace Qt::StringLiterals;

namespace parlance::testing {
namespace {

using DesktopX11Test = DesktopFixture;

TEST_F(DesktopX11Test, FollowsAndMakesActivations)
{
    auto first = startProgram({Toolkit::Qt, u"First"_s});
    auto second = startProgram({Toolkit::Gtk, u"Second"_s});
    QSignalSpy activations(&desktop, &Desktop::applicationActivated);

    ASSERT_TRUE(desktop.activate(applicationOf(*first)));
    ASSERT_TRUE(waitUntil([&] { return isFrontmost(first->pid()); }));
    ASSERT_TRUE(waitUntil([&] { return !activations.isEmpty(); }));
    EXPECT_EQ(activations.last().first().value<AppRef>().pid, first->pid());

    ASSERT_TRUE(desktop.activate(applicationOf(*second)));
    ASSERT_TRUE(waitUntil([&] { return isFrontmost(second->pid()); }));
    ASSERT_TRUE(waitUntil([&] { return activations.last().first().value<AppRef>().pid == second->pid(); }));
}

TEST_F(DesktopX11Test, ListsWindowsFrontToBackWithOwnersAndLayers)
{
    auto back = startProgram({Toolkit::Qt, u"Back"_s});
    auto front = startProgram({Toolkit::Gtk, u"Front"_s});
    const std::optional<QList<WindowInfo>> windows = desktop.onScreenWindows();
    ASSERT_TRUE(windows);
    qsizetype frontIndex = -1;
    qsizetype backIndex = -1;
    for (qsizetype index = 0; index < windows->size(); ++index) {
        const WindowInfo& window = windows->at(index);
        if (window.ownerPid == front->pid() && window.title == u"Front"_s)
            frontIndex = index;
        if (window.ownerPid == back->pid() && window.title == u"Back"_s)
            backIndex = index;
    }
    ASSERT_GE(frontIndex, 0);
    ASSERT_GE(backIndex, 0);
    EXPECT_LT(frontIndex, backIndex);
    EXPECT_EQ(windows->at(frontIndex).layer, 0);
    EXPECT_EQ(windows->at(backIndex).layer, 0);
    EXPECT_FALSE(windows->at(frontIndex).bounds.isEmpty());
}

TEST_F(DesktopX11Test, HelperWindowsAndThisProcessAreNotRegularApplications)
{
    auto regular = startProgram({Toolkit::Gtk, u"Regular"_s});
    TextFieldsProgram helper({Toolkit::Gtk, u"Helper"_s, true, true});
    QString error;
    ASSERT_TRUE(helper.start(&error)) << error.toStdString();
    ASSERT_TRUE(waitUntil([&] { return desktop.applicationForPid(helper.pid()).has_value(); }));
    // The window manager needs a moment to list the new window.
    waitUntil([&] {
        const auto windows = desktop.onScreenWindows();
        return windows && std::any_of(windows->begin(), windows->end(),
                                      [&](const WindowInfo& window) { return window.ownerPid == helper.pid(); });
    });
    EXPECT_TRUE(desktop.isRegularApplication(applicationOf(*regular)));
    EXPECT_FALSE(desktop.isRegularApplication(applicationOf(helper)));
    EXPECT_FALSE(desktop.isRegularApplication(desktop.currentApplication()));
}

TEST_F(DesktopX11Test, ApplicationsAreNamedByTheirDesktopFiles)
{
    QProcess xterm;
    xterm.start(u"xterm"_s, {u"-title"_s, u"Identity"_s, u"-e"_s, u"sleep"_s, u"60"_s});
    ASSERT_TRUE(xterm.waitForStarted());
    ASSERT_TRUE(waitUntil([&] { return isFrontmost(xterm.processId()); }));
    const std::optional<AppRef> front = desktop.frontmostApplication();
    ASSERT_TRUE(front);
    // Debian's desktop file names the XTerm window class.
    EXPECT_EQ(front->bundleIdentifier, u"debian-xterm"_s);
    EXPECT_EQ(front->localizedName, u"XTerm"_s);
    // Read before the kill: an ended QProcess reports pid 0, which no window ever has.
    const qint64 pid = xterm.processId();
    xterm.kill();
    xterm.waitForFinished();
    EXPECT_TRUE(waitUntil([&] { return !desktop.applicationForPid(pid); }));
}

TEST_F(DesktopX11Test, AWindowWithoutProcessIdIsNamedByItsClass)
{
    // A plain X window, as old toolkits and remote clients make them: WM_CLASS but no _NET_WM_PID.
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    ASSERT_FALSE(xcb_connection_has_error(connection));
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const xcb_window_t window = xcb_generate_id(connection);
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 300, 200, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
    const char windowClass[] = "oldtool\0OldTool";
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                        sizeof(windowClass), windowClass);
    xcb_map_window(connection, window);
    xcb_flush(connection);

    const AppRef pidless{0, u"oldtool"_s, u"OldTool"_s, window};
    // Once the window manager has taken the window on, it can be activated by its id alone.
    ASSERT_TRUE(waitUntil([&] { return desktop.activate(pidless); }));
    ASSERT_TRUE(waitUntil([&] { return desktop.frontmostApplication().value_or(AppRef{}).window == window; }));
    const std::optional<AppRef> front = desktop.frontmostApplication();
    ASSERT_TRUE(front) << "a window without a process id still names its program";
    EXPECT_EQ(front->pid, 0);
    EXPECT_EQ(front->bundleIdentifier, u"oldtool"_s);
    EXPECT_EQ(front->localizedName, u"OldTool"_s);
    EXPECT_EQ(*front, pidless);
    EXPECT_NE(*front, (AppRef{0, u"oldtool"_s, u"OldTool"_s, window + 1})) << "told apart by their windows";
    xcb_disconnect(connection);
}

TEST_F(DesktopX11Test, ThisApplicationKnowsItself)
{
    const AppRef self = desktop.currentApplication();
    EXPECT_EQ(self.pid, QCoreApplication::applicationPid());
    EXPECT_FALSE(self.bundleIdentifier.isEmpty());
    EXPECT_EQ(desktop.applicationForPid(self.pid)->bundleIdentifier, self.bundleIdentifier);
}

TEST_F(DesktopX11Test, MainScreenIsTheVirtualScreen)
{
    // scripts/with-test-desktop runs Xvfb with one 1600x1000 screen.
    EXPECT_EQ(desktop.mainScreenFrame(), QRect(0, 0, 1600, 1000));
}

} // namespace
} // namespace parlance::testing
