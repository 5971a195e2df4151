#include "app/DesktopSession.h"

#include <gtest/gtest.h>

namespace parlance {
namespace {

struct SessionCase {
    const char* name;
    SessionEnvironment environment;
    const char* description;
    bool asksForXcb;
    const char* refusal; // a word of the line that refuses the start; nullptr when it starts
};

void PrintTo(const SessionCase& c, std::ostream* os) { *os << c.name; }

class DesktopSessionTest : public ::testing::TestWithParam<SessionCase> {};

TEST_P(DesktopSessionTest, IsDetectedFromTheEnvironment)
{
    const SessionCase& c = GetParam();
    const DesktopSession session = detectDesktopSession(c.environment);
    EXPECT_EQ(session.description(), QString::fromLatin1(c.description));

    const std::optional<QByteArray> platform = qtPlatformFor(session, c.environment);
    EXPECT_EQ(platform.has_value(), c.asksForXcb);
    if (platform)
        EXPECT_EQ(*platform, "xcb");

    const std::optional<QString> refusal = missingDisplayMessage(session, c.environment);
    ASSERT_EQ(refusal.has_value(), c.refusal != nullptr);
    if (refusal) {
        EXPECT_TRUE(refusal->contains(QLatin1String(c.refusal))) << refusal->toStdString();
        EXPECT_FALSE(refusal->contains(QLatin1Char('\n')));
    }
}

// Fields: DISPLAY, WAYLAND_DISPLAY, XDG_SESSION_TYPE, XDG_CURRENT_DESKTOP, DESKTOP_SESSION, QT_QPA_PLATFORM.
INSTANTIATE_TEST_SUITE_P(
    Sessions, DesktopSessionTest,
    ::testing::Values(
        SessionCase{"gnome", {":0", "wayland-0", "wayland", "GNOME", "gnome", ""}, "wayland: gnome", true, nullptr},
        SessionCase{"ubuntu_gnome", {":0", "wayland-0", "wayland", "ubuntu:GNOME", "ubuntu", ""}, "wayland: gnome",
                    true, nullptr},
        SessionCase{"kde", {":1", "wayland-0", "wayland", "KDE", "plasmawayland", ""}, "wayland: kde", true, nullptr},
        SessionCase{"kde_from_the_session_file", {":1", "wayland-0", "wayland", "", "/usr/share/wayland-sessions/plasma", ""},
                    "wayland: kde", true, nullptr},
        SessionCase{"sway", {":0", "wayland-1", "wayland", "sway", "sway", ""}, "wayland: wlroots", true, nullptr},
        SessionCase{"hyprland", {":0", "wayland-1", "wayland", "Hyprland", "hyprland", ""}, "wayland: wlroots", true,
                    nullptr},
        SessionCase{"unknown_compositor", {":0", "wayland-0", "wayland", "Weston", "", ""}, "wayland: other", true,
                    nullptr},
        // Qt takes WAYLAND_DISPLAY for a Wayland session whatever the session type says.
        SessionCase{"wayland_display_without_session_type", {":0", "wayland-0", "", "", "", ""}, "wayland: other", true,
                    nullptr},
        SessionCase{"user_chose_the_platform", {":0", "wayland-0", "wayland", "GNOME", "", "wayland"},
                    "wayland: gnome", false, nullptr},
        SessionCase{"wayland_without_x_server", {"", "wayland-0", "wayland", "sway", "", ""}, "wayland: wlroots", true,
                    "no X server"},
        SessionCase{"wayland_without_x_server_on_the_users_platform", {"", "wayland-0", "wayland", "KDE", "", "wayland"},
                    "wayland: kde", false, nullptr},
        SessionCase{"x11", {":0", "", "x11", "XFCE", "xfce", ""}, "x11", false, nullptr},
        SessionCase{"gnome_on_x11", {":0", "", "x11", "GNOME", "gnome-xorg", ""}, "x11", false, nullptr},
        SessionCase{"x_server_without_session_type", {":99", "", "", "", "", ""}, "x11", false, nullptr},
        SessionCase{"no_display", {"", "", "tty", "", "", ""}, "none", false, "no desktop session"},
        SessionCase{"offscreen_without_display", {"", "", "", "", "", "offscreen"}, "none", false, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DesktopSessionLogTest, NamesTheSessionThePlatformAndWhoChoseIt)
{
    const SessionEnvironment sway{":0", "wayland-1", "wayland", "sway", "sway", ""};
    EXPECT_EQ(sessionLogLine(detectDesktopSession(sway), sway, "xcb"),
              "Desktop session: wayland: wlroots; Qt platform: xcb (an X11 client through XWayland)");

    const SessionEnvironment chosen{":0", "wayland-1", "wayland", "KDE", "", "wayland"};
    EXPECT_EQ(sessionLogLine(detectDesktopSession(chosen), chosen, "wayland"),
              "Desktop session: wayland: kde; Qt platform: wayland (QT_QPA_PLATFORM=wayland)");

    const SessionEnvironment x11{":0", "", "x11", "", "", ""};
    EXPECT_EQ(sessionLogLine(detectDesktopSession(x11), x11, "xcb"), "Desktop session: x11; Qt platform: xcb");
}

} // namespace
} // namespace parlance
