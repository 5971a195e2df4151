// The desktop of a Wayland session as Parlance sees it from XWayland, on a real headless
// compositor (run by scripts/with-wayland-desktop, one run per compositor): native GTK windows,
// and a Qt window on XWayland.
#include "LogCapture.h"
#include "TextFieldsProgram.h"

#include "platform/linux/DesktopWayland.h"
#include "platform/linux/DesktopX11.h"

#include <QProcess>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace parlance::testing {
namespace {

using Toolkit = TextFieldsProgram::Toolkit;

// Compositors that let another program bring a window to the front.
bool compositorActivates()
{
    const QString compositor = qEnvironmentVariable("PARLANCE_TEST_COMPOSITOR");
    return compositor == u"sway"_s || compositor == u"kwin"_s;
}

class DesktopWaylandTest : public ::testing::Test {
protected:
    std::unique_ptr<TextFieldsProgram> startProgram(Toolkit toolkit, const QString& title)
    {
        auto program = std::make_unique<TextFieldsProgram>(TextFieldsProgram::Options{toolkit, title});
        QString error;
        EXPECT_TRUE(program->start(&error)) << error.toStdString();
        return program;
    }

    bool isFrontmost(qint64 pid) const
    {
        const std::optional<AppRef> front = desktop.frontmostApplication();
        return front && front->pid == pid;
    }

    LogCapture log;
    DesktopWayland desktop{std::make_unique<DesktopX11>()};
};

TEST_F(DesktopWaylandTest, FollowsTheFocusedWaylandClientsAndBringsThemBackWhereTheDesktopAllows)
{
    QSignalSpy activations(&desktop, &Desktop::applicationActivated);
    auto first = startProgram(Toolkit::Gtk, u"First"_s);
    ASSERT_TRUE(waitUntil([&] { return isFrontmost(first->pid()); }, 20000)) << "the new window has the focus";
    const AppRef firstApp = *desktop.frontmostApplication();
    EXPECT_TRUE(firstApp.waylandNative);
    EXPECT_EQ(firstApp.window, 0u) << "no X11 window";
    EXPECT_FALSE(firstApp.localizedName.isEmpty());

    auto second = startProgram(Toolkit::Gtk, u"Second"_s);
    ASSERT_TRUE(waitUntil([&] { return isFrontmost(second->pid()); }, 20000));
    ASSERT_TRUE(waitUntil([&] {
        return !activations.isEmpty() && activations.last().first().value<AppRef>().pid == second->pid();
    }));
    EXPECT_TRUE(activations.last().first().value<AppRef>().waylandNative);
    // The window's title is known when the window's activation came first, not a field's focus.
    // On sway its focus events may tell before the accessibility bus does.
    const QString noted = u"): %1 (pid %2), a Wayland client, window '"_s.arg(desktop.frontmostApplication()->localizedName,
                                                                            QString::number(second->pid()));
    const auto notedBy = [&](const QString& line) {
        return (line.startsWith(u"Focus (accessibility"_s) || line.startsWith(u"Focus (sway"_s)) && line.contains(noted);
    };
    EXPECT_TRUE(waitUntil([&] {
        const QStringList messages = log.messages();
        return std::any_of(messages.begin(), messages.end(), notedBy);
    })) << log.messages().join('\n').toStdString();

    EXPECT_TRUE(desktop.activate(firstApp));
    if (compositorActivates()) {
        EXPECT_TRUE(waitUntil([&] { return isFrontmost(first->pid()); })) << log.messages().join('\n').toStdString();
        EXPECT_TRUE(waitUntil([&] { return first->read().value("active").toBool(); }));
    } else {
        EXPECT_TRUE(log.contains(u"Activation: this desktop lets no program activate %1; it keeps the focus, which "
                                 "the panel never takes"_s.arg(firstApp.localizedName)));
        EXPECT_TRUE(isFrontmost(second->pid()));
    }
}

// foot is not on the accessibility bus: only the compositor tells that it took the focus from the
// native field, whose application stays the bus's focus.
TEST_F(DesktopWaylandTest, OnSwayAWindowOffTheAccessibilityBusIsInFrontOfTheLastAccessibleOne)
{
    if (qEnvironmentVariable("PARLANCE_TEST_COMPOSITOR") != u"sway"_s)
        GTEST_SKIP() << "sway's focus only";
    QSignalSpy activations(&desktop, &Desktop::applicationActivated);
    auto field = startProgram(Toolkit::Gtk, u"Accessible"_s);
    ASSERT_TRUE(waitUntil([&] { return isFrontmost(field->pid()); }, 20000));
    // The field is the accessibility bus's focus.
    ASSERT_TRUE(waitUntil([&] { return log.messages().join('\n').contains(u"Focus (accessibility): "_s); }, 20000));
    QProcess terminal;
    terminal.start(u"foot"_s, {u"--title"_s, u"Off the bus"_s, u"sleep"_s, u"60"_s});
    ASSERT_TRUE(terminal.waitForStarted());
    EXPECT_TRUE(waitUntil([&] { return isFrontmost(terminal.processId()); }, 20000))
        << log.messages().join('\n').toStdString();
    const std::optional<AppRef> front = desktop.frontmostApplication();
    ASSERT_TRUE(front);
    EXPECT_TRUE(front->waylandNative);
    EXPECT_EQ(front->localizedName, u"foot"_s);
    EXPECT_TRUE(waitUntil([&] {
        return !activations.isEmpty() && activations.last().first().value<AppRef>().pid == terminal.processId();
    }));
    EXPECT_TRUE(log.contains(u"Focus (sway): foot (pid %1), a Wayland client, window 'Off the bus'"_s.arg(
        terminal.processId())));

    terminal.kill();
    terminal.waitForFinished();
    EXPECT_TRUE(waitUntil([&] { return isFrontmost(field->pid()); }, 20000))
        << "the field's window has the focus again";
}

TEST_F(DesktopWaylandTest, AnXWaylandWindowInFrontIsTheX11ApplicationWithItsWindow)
{
    auto native = startProgram(Toolkit::Gtk, u"Native"_s);
    ASSERT_TRUE(waitUntil([&] { return isFrontmost(native->pid()); }, 20000));
    auto x11 = startProgram(Toolkit::Qt, u"XWayland"_s);
    ASSERT_TRUE(waitUntil([&] { return isFrontmost(x11->pid()); }, 20000));
    const AppRef front = *desktop.frontmostApplication();
    EXPECT_FALSE(front.waylandNative);
    EXPECT_NE(front.window, 0u);
    EXPECT_TRUE(desktop.isRegularApplication(front));
}

} // namespace
} // namespace parlance::testing
