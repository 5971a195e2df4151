#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace parlance {

// The environment variables that tell which desktop session Parlance was started in.
struct SessionEnvironment {
    QString display;            // DISPLAY
    QString waylandDisplay;     // WAYLAND_DISPLAY
    QString sessionType;        // XDG_SESSION_TYPE
    QString currentDesktop;     // XDG_CURRENT_DESKTOP, a colon-separated list
    QString desktopSession;     // DESKTOP_SESSION
    QString qtPlatform;         // QT_QPA_PLATFORM, the user's own choice of Qt platform

    static SessionEnvironment fromProcess();
};

struct DesktopSession {
    enum class Type { none, x11, wayland };
    // The compositor family of a Wayland session; each offers the trigger and the target in
    // its own way.
    enum class Compositor { gnome, kde, wlroots, other };

    Type type = Type::none;
    Compositor compositor = Compositor::other;
    bool hasXServer = false;

    // "x11", "wayland: gnome", "wayland: kde", "wayland: wlroots", "wayland: other" or "none".
    QString description() const;
};

DesktopSession detectDesktopSession(const SessionEnvironment& environment);

// The Qt platform Parlance asks for: xcb in a Wayland session, so that the recording panel is an
// X11 window that XWayland places where asked and that never takes the keyboard focus; nothing
// when the user chose a platform or Qt's own choice is right.
std::optional<QByteArray> qtPlatformFor(const DesktopSession& session, const SessionEnvironment& environment);

// The one line that tells why Parlance cannot start in this session; nothing when it can.
std::optional<QString> missingDisplayMessage(const DesktopSession& session, const SessionEnvironment& environment);

// The log line naming the session and the Qt platform in use (`qtPlatform`, as Qt reports it).
QString sessionLogLine(const DesktopSession& session, const SessionEnvironment& environment, const QString& qtPlatform);

} // namespace parlance
