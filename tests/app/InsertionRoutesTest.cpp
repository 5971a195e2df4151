#include "app/Diagnosis.h"
#include "app/InsertionRouteChoice.h"
#include "app/SessionRoutes.h"

#include <QCoreApplication>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <future>

namespace parlance {
namespace {

using Compositor = DesktopSession::Compositor;
using Type = DesktopSession::Type;

struct RouteCase {
    const char* name;
    DesktopSession session;
    DesktopOffers offers;
    ClipboardRoute clipboard;
    KeyRoute native;
};

void PrintTo(const RouteCase& c, std::ostream* os) { *os << c.name; }

class InsertionRouteChoiceTest : public ::testing::TestWithParam<RouteCase> {};

TEST_P(InsertionRouteChoiceTest, FollowsTheDesktopAndWhatItOffers)
{
    const RouteCase& c = GetParam();
    const InsertionRoutes routes = chooseInsertionRoutes(c.session, c.offers);
    EXPECT_EQ(routes.clipboard, c.clipboard);
    EXPECT_EQ(routes.native, c.native);
    // X11 windows, XWayland's included, always take XTest's keys; native ones never do.
    EXPECT_EQ(routes.keysFor(TargetKind::x11Window), KeyRoute::xtest);
    EXPECT_EQ(routes.keysFor(TargetKind::nativeWindow), c.native);
    EXPECT_NE(routes.keysFor(TargetKind::nativeWindow), KeyRoute::xtest);
}

constexpr DesktopSession wayland(Compositor compositor) { return {Type::wayland, compositor, true}; }
// Fields: data control, virtual keyboard, RemoteDesktop portal.
constexpr DesktopOffers nothing{false, false, false};
constexpr DesktopOffers everything{true, true, true};
constexpr DesktopOffers gnomeOffers{false, false, true};
constexpr DesktopOffers kdeOffers{true, false, true};
constexpr DesktopOffers wlrootsOffers{true, true, false};

INSTANTIATE_TEST_SUITE_P(
    Desktops, InsertionRouteChoiceTest,
    ::testing::Values(
        RouteCase{"x11", {Type::x11, Compositor::other, true}, everything, ClipboardRoute::x11Selection, KeyRoute::none},
        RouteCase{"gnome", wayland(Compositor::gnome), gnomeOffers, ClipboardRoute::x11Selection, KeyRoute::portal},
        RouteCase{"gnome_without_portal", wayland(Compositor::gnome), nothing, ClipboardRoute::x11Selection,
                  KeyRoute::none},
        RouteCase{"kde", wayland(Compositor::kde), kdeOffers, ClipboardRoute::dataControl, KeyRoute::portal},
        RouteCase{"kde_prefers_the_portal", wayland(Compositor::kde), everything, ClipboardRoute::dataControl,
                  KeyRoute::portal},
        RouteCase{"kde_without_portal", wayland(Compositor::kde), {true, true, false}, ClipboardRoute::dataControl,
                  KeyRoute::virtualKeyboard},
        RouteCase{"sway", wayland(Compositor::wlroots), wlrootsOffers, ClipboardRoute::dataControl,
                  KeyRoute::virtualKeyboard},
        RouteCase{"sway_prefers_its_keyboard", wayland(Compositor::wlroots), everything, ClipboardRoute::dataControl,
                  KeyRoute::virtualKeyboard},
        RouteCase{"wlroots_with_a_portal_only", wayland(Compositor::wlroots), gnomeOffers,
                  ClipboardRoute::x11Selection, KeyRoute::portal},
        RouteCase{"other_compositor", wayland(Compositor::other), {true, true, false}, ClipboardRoute::dataControl,
                  KeyRoute::virtualKeyboard},
        RouteCase{"no_compositor_connection", wayland(Compositor::wlroots), nothing, ClipboardRoute::x11Selection,
                  KeyRoute::none}),
    [](const auto& info) { return std::string(info.param.name); });

struct TriggerCase {
    const char* name;
    DesktopSession session;
    TriggerChoice choice;
    const char* says;
};

void PrintTo(const TriggerCase& c, std::ostream* os) { *os << c.name; }

class TriggerRouteTest : public ::testing::TestWithParam<TriggerCase> {};

TEST_P(TriggerRouteTest, NamesWhatDeliversTheTaps)
{
    const TriggerCase& c = GetParam();
    const QString description = triggerRouteDescription(c.session, c.choice);
    EXPECT_TRUE(description.contains(QLatin1String(c.says))) << description.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Choices, TriggerRouteTest,
    ::testing::Values(
        TriggerCase{"x11", {Type::x11, Compositor::other, true}, {true, {}, true}, "X server"},
        TriggerCase{"wayland_trigger_off", wayland(Compositor::kde), {}, "the compositor's trigger is off"},
        TriggerCase{"kde", wayland(Compositor::kde), {true, {}, false}, "reported by KWin"},
        TriggerCase{"sway", wayland(Compositor::wlroots), {true, {}, false}, "reported by sway"},
        TriggerCase{"gnome", wayland(Compositor::gnome), {true, "<Super><Alt>d", false}, "shortcut <Super><Alt>d"},
        TriggerCase{"other_compositor", wayland(Compositor::other), {true, {}, false}, "trigger is off"},
        TriggerCase{"input_devices", wayland(Compositor::gnome), {true, {}, true}, "keyboard devices"}),
    [](const auto& info) { return std::string(info.param.name); });

QString lineStarting(const QStringList& lines, const char* start)
{
    for (const QString& line : lines)
        if (line.startsWith(QLatin1String(start)))
            return line;
    return {};
}

TEST(DiagnosisTest, GivesOneLineForEachQuestionOfABugReport)
{
    DiagnosisFacts facts;
    facts.environment.currentDesktop = QStringLiteral("sway");
    facts.environment.waylandDisplay = QStringLiteral("wayland-1");
    facts.environment.display = QStringLiteral(":0");
    facts.session = detectDesktopSession(facts.environment);
    facts.qtPlatform = QStringLiteral("xcb");
    facts.accessibilityOn = true;
    facts.routes = chooseInsertionRoutes(facts.session, wlrootsOffers);
    facts.trayPresent = false;

    const QStringList lines = diagnosisLines(facts);
    const char* starts[] = {"Session type: wayland", "Desktop: sway (wayland: wlroots)",
                            "Qt platform: xcb (an X11 client through XWayland)", "Accessibility bus: on",
                            "Clipboard route: wlr data control", "Paste route: X11 windows: XTest",
                            "Typing route: X11 windows: XTest", "Trigger route: ", "Tray: absent"};
    ASSERT_EQ(lines.size(), qsizetype(std::size(starts))) << lines.join('\n').toStdString();
    for (qsizetype index = 0; index < lines.size(); ++index) {
        EXPECT_TRUE(lines.at(index).startsWith(QLatin1String(starts[index]))) << lines.at(index).toStdString();
        EXPECT_FALSE(lines.at(index).contains(QLatin1Char('\n')));
    }
    EXPECT_TRUE(lineStarting(lines, "Paste route").contains(QLatin1String("native Wayland windows: virtual keyboard")));
}

TEST(DiagnosisTest, SaysWhereTheTextStaysWhenNoKeysReachNativeWindows)
{
    DiagnosisFacts facts;
    facts.environment.currentDesktop = QStringLiteral("GNOME");
    facts.environment.waylandDisplay = QStringLiteral("wayland-0");
    facts.session = detectDesktopSession(facts.environment);
    facts.routes = chooseInsertionRoutes(facts.session, nothing);

    const QStringList lines = diagnosisLines(facts);
    EXPECT_TRUE(lineStarting(lines, "Paste route").endsWith(QLatin1String("none (the text stays on the clipboard)")));
    EXPECT_EQ(lineStarting(lines, "Qt platform"), QStringLiteral("Qt platform: none (no display)"));
    EXPECT_EQ(lineStarting(lines, "Tray"), QStringLiteral("Tray: unknown (no display)"));
    EXPECT_EQ(lineStarting(lines, "Accessibility bus"), QStringLiteral("Accessibility bus: off"));

    facts.routes = chooseInsertionRoutes(facts.session, gnomeOffers);
    EXPECT_TRUE(lineStarting(diagnosisLines(facts), "Typing route").contains(QLatin1String("active layout")));
}

// The routes are asked for on a thread of the probe's own: making it returns at once, however
// long the compositor or the portal take, and the routes come to the GUI thread once known.
TEST(SessionRoutesProbeTest, TheStartDoesNotWaitForAProbeThatHangs)
{
    std::promise<void> answer;
    const std::shared_future<void> answered = answer.get_future().share();
    const DesktopSession session{Type::wayland, Compositor::kde};
    QThread* probeThread = nullptr;
    SessionRoutesProbe probe(session, [&](const DesktopSession& asked) {
        probeThread = QThread::currentThread();
        answered.wait();
        SessionRoutes probed;
        probed.offers.remoteDesktopPortal = true;
        probed.routes = chooseInsertionRoutes(asked, probed.offers);
        return probed;
    });
    std::optional<SessionRoutes> known;
    QThread* knownThread = nullptr;
    QObject::connect(&probe, &SessionRoutesProbe::known, [&](const SessionRoutes& routes) {
        known = routes;
        knownThread = QThread::currentThread();
    });

    QTest::qWait(100);
    EXPECT_FALSE(known) << "routes came before the probe answered";
    answer.set_value();
    ASSERT_TRUE(QTest::qWaitFor([&] { return known.has_value(); }, 10000));
    EXPECT_NE(probeThread, QCoreApplication::instance()->thread()) << "the probe ran on the GUI thread";
    EXPECT_EQ(knownThread, QCoreApplication::instance()->thread());
    EXPECT_EQ(known->routes.native, KeyRoute::portal);
    EXPECT_TRUE(known->offers.remoteDesktopPortal);
}

} // namespace
} // namespace parlance
