// Following sway's focus: the IPC messages read as they arrive, the focused window in sway's tree
// and events, and which application is in front when the compositor and the accessibility bus
// disagree; and a fake sway socket that tells its focus and then changes it.
#include "platform/linux/SwayFocus.h"
#include "platform/linux/WaylandActivation.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

namespace parlance::testing {
namespace {

QJsonObject json(const char* text)
{
    return QJsonDocument::fromJson(text).object();
}

TEST(SwayFocusMessagesTest, TakesWholeMessagesOnlyAndLeavesTheRest)
{
    const QByteArray first = wayland_activation::swayMessage(4, R"({"focused": true})");
    const QByteArray second = wayland_activation::swayMessage(0x80000003, R"({"change": "focus"})");
    QByteArray buffer = first.left(10);
    EXPECT_FALSE(sway_focus::takeMessage(&buffer)) << "a header cut short";
    buffer = first.left(first.size() - 1);
    EXPECT_FALSE(sway_focus::takeMessage(&buffer)) << "a payload cut short";
    EXPECT_EQ(buffer.size(), first.size() - 1) << "nothing taken from an incomplete message";

    buffer = first + second.left(5);
    const auto taken = sway_focus::takeMessage(&buffer);
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->first, 4u);
    EXPECT_EQ(taken->second, QByteArray(R"({"focused": true})"));
    EXPECT_EQ(buffer, second.left(5));
    buffer += second.mid(5);
    const auto event = sway_focus::takeMessage(&buffer);
    ASSERT_TRUE(event);
    EXPECT_EQ(event->first, 0x80000003u);
    EXPECT_TRUE(buffer.isEmpty());
}

TEST(SwayFocusTreeTest, FindsTheFocusedWindowAmongTiledAndFloatingNodes)
{
    const QJsonObject tree = json(R"({"type": "root", "focused": false, "nodes": [
        {"type": "output", "focused": false, "nodes": [
            {"type": "workspace", "focused": false, "nodes": [
                {"type": "con", "focused": false, "pid": 10, "app_id": "org.gnome.gedit", "name": "notes",
                 "shell": "xdg_shell"}
            ], "floating_nodes": [
                {"type": "floating_con", "focused": true, "pid": 20, "app_id": "foot", "name": "Terminal notes",
                 "shell": "xdg_shell"}
            ]}]}]})");
    const std::optional<SwayWindow> focused = sway_focus::focusedWindow(tree);
    ASSERT_TRUE(focused);
    EXPECT_EQ(focused->pid, 20);
    EXPECT_EQ(focused->appId, QStringLiteral("foot"));
    EXPECT_EQ(focused->title, QStringLiteral("Terminal notes"));
    EXPECT_FALSE(focused->xwayland);
}

TEST(SwayFocusTreeTest, AFocusedWorkspaceOrAnXWaylandWindowIsNoNativeWindow)
{
    EXPECT_FALSE(sway_focus::focusedWindow(json(R"({"type": "root", "nodes": [
        {"type": "workspace", "focused": true, "nodes": []}]})")))
        << "an empty workspace has the focus";
    const std::optional<SwayWindow> x11 = sway_focus::windowOf(
        json(R"({"type": "con", "pid": 30, "app_id": null, "shell": "xwayland", "name": "xterm"})"));
    ASSERT_TRUE(x11);
    EXPECT_TRUE(x11->xwayland);
    EXPECT_TRUE(x11->appId.isEmpty());
}

TEST(SwayFocusTreeTest, NamesTheApplicationByItsIdElseByItsProcess)
{
    const AppRef foot = sway_focus::applicationOf({20, QStringLiteral("foot"), QStringLiteral("t"), false},
                                                  QStringLiteral("ignored"));
    EXPECT_EQ(foot.pid, 20);
    EXPECT_EQ(foot.localizedName, QStringLiteral("foot"));
    EXPECT_EQ(foot.bundleIdentifier, QStringLiteral("foot"));
    EXPECT_TRUE(foot.waylandNative);
    const AppRef unnamed = sway_focus::applicationOf({21, {}, {}, false}, QStringLiteral("chromium"));
    EXPECT_EQ(unnamed.localizedName, QStringLiteral("chromium"));
    EXPECT_FALSE(sway_focus::applicationOf({22, {}, {}, true}, QStringLiteral("xterm")).waylandNative);
}

AppRef native(qint64 pid, const QString& name)
{
    AppRef app{pid, name, name};
    app.waylandNative = true;
    return app;
}

struct FrontCase {
    const char* name;
    CompositorFocus compositor;
    std::optional<AppRef> accessibilityFocus;
    std::optional<qint64> expectedPid;
    QString expectedName;
};

void PrintTo(const FrontCase& c, std::ostream* os)
{
    *os << c.name;
}

class NativeFrontApplicationTest : public ::testing::TestWithParam<FrontCase> {};

TEST_P(NativeFrontApplicationTest, TheCompositorsFocusDecidesWhereItIsKnown)
{
    const FrontCase& c = GetParam();
    const std::optional<AppRef> front = nativeFrontApplication(c.compositor, c.accessibilityFocus);
    ASSERT_EQ(front ? std::optional(front->pid) : std::nullopt, c.expectedPid);
    if (front) {
        EXPECT_TRUE(front->waylandNative);
        EXPECT_EQ(front->localizedName, c.expectedName);
    }
}

const AppRef gedit = native(10, QStringLiteral("gedit"));
const AppRef foot = native(20, QStringLiteral("foot"));
const AppRef xwaylandApp{30, QStringLiteral("xterm"), QStringLiteral("xterm")};

INSTANTIATE_TEST_SUITE_P(
    Cases, NativeFrontApplicationTest,
    ::testing::Values(
        FrontCase{"OffTheBusInFrontOfAnAccessibleOne", {true, foot}, gedit, 20, QStringLiteral("foot")},
        FrontCase{"OffTheBusWithNothingOnTheBus", {true, foot}, std::nullopt, 20, QStringLiteral("foot")},
        FrontCase{"TheSameProcessKeepsTheBussName", {true, native(10, QStringLiteral("org.gnome.gedit"))}, gedit, 10,
                  QStringLiteral("gedit")},
        FrontCase{"AnXWaylandWindowIsX11s", {true, xwaylandApp}, gedit, std::nullopt, {}},
        FrontCase{"NoWindowFocused", {true, std::nullopt}, gedit, std::nullopt, {}},
        FrontCase{"NoCompositorFocusTheBusDecides", {}, gedit, 10, QStringLiteral("gedit")},
        FrontCase{"NoCompositorFocusAnX11ApplicationOnTheBusIsX11s", {}, xwaylandApp, std::nullopt, {}},
        FrontCase{"NothingKnown", {}, std::nullopt, std::nullopt, {}}),
    [](const ::testing::TestParamInfo<FrontCase>& info) { return info.param.name; });

// sway's side of the socket: answers the subscription and the tree, then sends events.
TEST(SwayFocusTest, ReportsTheFocusedWindowAtStartThenEachChange)
{
    QTemporaryDir folder;
    QLocalServer server;
    ASSERT_TRUE(server.listen(folder.filePath(QStringLiteral("sway-ipc.sock"))));
    SwayFocus focus(server.fullServerName());
    QList<qint64> focused;
    int none = 0;
    QObject::connect(&focus, &SwayFocus::windowFocused, [&](const SwayWindow& window) { focused << window.pid; });
    QObject::connect(&focus, &SwayFocus::noWindowFocused, [&] { ++none; });
    focus.start();
    ASSERT_TRUE(server.waitForNewConnection(5000));
    QLocalSocket* sway = server.nextPendingConnection();
    const auto serveUntil = [&](const std::function<bool()>& done) {
        for (int turn = 0; turn < 200 && !done(); ++turn) {
            sway->waitForReadyRead(10);
            QCoreApplication::processEvents();
        }
        return done();
    };
    const QByteArray subscription = wayland_activation::swayMessage(2, R"(["window", "workspace"])");
    const QByteArray treeRequest = wayland_activation::swayMessage(4, {});
    QByteArray requests;
    ASSERT_TRUE(serveUntil([&] {
        requests += sway->readAll();
        return requests.size() >= subscription.size() + treeRequest.size();
    }));
    EXPECT_EQ(requests, subscription + treeRequest) << "subscribed before the tree is asked for";

    // Each piece is read on its own.
    const auto send = [&](const QByteArray& piece) {
        sway->write(piece);
        sway->flush();
        for (int turn = 0; turn < 5; ++turn) {
            QThread::msleep(5);
            QCoreApplication::processEvents();
        }
    };
    send(wayland_activation::swayMessage(2, R"({"success": true})"));
    // The tree's answer arrives in pieces, the first within the magic word.
    const QByteArray tree = wayland_activation::swayMessage(
        4, R"({"nodes": [{"focused": true, "pid": 10, "app_id": "gedit", "shell": "xdg_shell"}]})");
    for (const QByteArray& piece : {tree.left(3), tree.mid(3, 9), tree.mid(12)})
        send(piece);
    ASSERT_TRUE(serveUntil([&] { return focused.size() == 1; }));

    const auto windowEvent = [](const char* change, int pid) {
        return wayland_activation::swayMessage(
            0x80000003,
            QStringLiteral(R"({"change": "%1", "container": {"focused": true, "pid": %2, "app_id": "foot"}})")
                .arg(QLatin1String(change))
                .arg(pid)
                .toUtf8());
    };
    sway->write(windowEvent("title", 20) + windowEvent("focus", 20) + windowEvent("focus", 20));
    ASSERT_TRUE(serveUntil([&] { return focused.size() == 2; }));
    EXPECT_EQ(focused, (QList<qint64>{10, 20})) << "a title change is no focus change, a repeated focus no new one";

    // The last window closes: the tree is asked for again and has no focused window.
    sway->write(windowEvent("close", 20));
    requests.clear();
    ASSERT_TRUE(serveUntil([&] {
        requests += sway->readAll();
        return requests == treeRequest;
    }));
    sway->write(wayland_activation::swayMessage(4, R"({"nodes": [{"type": "workspace", "focused": true}]})"));
    ASSERT_TRUE(serveUntil([&] { return none == 1; }));
}

TEST(SwayFocusTest, ASocketThatDoesNotAnswerLosesTheFocus)
{
    QTemporaryDir folder;
    SwayFocus focus(folder.filePath(QStringLiteral("no-sway.sock")));
    bool lost = false;
    QObject::connect(&focus, &SwayFocus::lost, [&] { lost = true; });
    focus.start();
    for (int turn = 0; turn < 100 && !lost; ++turn)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_TRUE(lost);
}

} // namespace
} // namespace parlance::testing
