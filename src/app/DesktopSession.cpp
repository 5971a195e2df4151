#include "app/DesktopSession.h"

#include <QFileInfo>
#include <QStringList>

namespace parlance {

namespace {

bool isOneOf(const QString& name, std::initializer_list<const char*> names)
{
    for (const char* candidate : names)
        if (name == QLatin1String(candidate))
            return true;
    return false;
}

std::optional<DesktopSession::Compositor> compositorNamed(const QString& name)
{
    if (name == QLatin1String("gnome") || name.startsWith(QLatin1String("gnome-")))
        return DesktopSession::Compositor::gnome;
    if (name == QLatin1String("kde") || name.startsWith(QLatin1String("plasma")))
        return DesktopSession::Compositor::kde;
    if (isOneOf(name, {"sway", "hyprland", "river", "wayfire", "labwc", "wlroots"}))
        return DesktopSession::Compositor::wlroots;
    return std::nullopt;
}

DesktopSession::Compositor compositorOf(const SessionEnvironment& environment)
{
    // XDG_CURRENT_DESKTOP lists the desktop and what it derives from ("ubuntu:GNOME");
    // DESKTOP_SESSION is sometimes the path of the session file.
    QStringList names = environment.currentDesktop.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    names << QFileInfo(environment.desktopSession).fileName();
    for (const QString& name : std::as_const(names))
        if (const auto compositor = compositorNamed(name.trimmed().toLower()))
            return *compositor;
    return DesktopSession::Compositor::other;
}

} // namespace

SessionEnvironment SessionEnvironment::fromProcess()
{
    return {qEnvironmentVariable("DISPLAY"),         qEnvironmentVariable("WAYLAND_DISPLAY"),
            qEnvironmentVariable("XDG_SESSION_TYPE"), qEnvironmentVariable("XDG_CURRENT_DESKTOP"),
            qEnvironmentVariable("DESKTOP_SESSION"),  qEnvironmentVariable("QT_QPA_PLATFORM")};
}

QString DesktopSession::description() const
{
    switch (type) {
    case Type::none: return QStringLiteral("none");
    case Type::x11: return QStringLiteral("x11");
    case Type::wayland: break;
    }
    switch (compositor) {
    case Compositor::gnome: return QStringLiteral("wayland: gnome");
    case Compositor::kde: return QStringLiteral("wayland: kde");
    case Compositor::wlroots: return QStringLiteral("wayland: wlroots");
    case Compositor::other: break;
    }
    return QStringLiteral("wayland: other");
}

DesktopSession detectDesktopSession(const SessionEnvironment& environment)
{
    DesktopSession session;
    session.hasXServer = !environment.display.isEmpty();
    const QString sessionType = environment.sessionType.toLower();
    // Qt takes a set WAYLAND_DISPLAY for a Wayland session, whatever XDG_SESSION_TYPE says.
    if (!environment.waylandDisplay.isEmpty() || sessionType == QLatin1String("wayland")) {
        session.type = DesktopSession::Type::wayland;
        session.compositor = compositorOf(environment);
    } else if (session.hasXServer || sessionType == QLatin1String("x11")) {
        session.type = DesktopSession::Type::x11;
    }
    return session;
}

std::optional<QByteArray> qtPlatformFor(const DesktopSession& session, const SessionEnvironment& environment)
{
    if (!environment.qtPlatform.isEmpty() || session.type != DesktopSession::Type::wayland)
        return std::nullopt;
    return QByteArrayLiteral("xcb");
}

std::optional<QString> missingDisplayMessage(const DesktopSession& session, const SessionEnvironment& environment)
{
    if (session.hasXServer || !environment.qtPlatform.isEmpty())
        return std::nullopt;
    if (session.type == DesktopSession::Type::wayland)
        return QStringLiteral("parlance: this Wayland session has no X server (DISPLAY is not set); Parlance runs "
                              "through XWayland: turn XWayland on in the compositor's settings.");
    return QStringLiteral("parlance: no desktop session found (DISPLAY is not set); Parlance runs in an X11 "
                          "desktop session. Use 'parlance --help' for the commands that work without one.");
}

QString sessionLogLine(const DesktopSession& session, const SessionEnvironment& environment, const QString& qtPlatform)
{
    QString line = QStringLiteral("Desktop session: %1; Qt platform: %2").arg(session.description(), qtPlatform);
    if (!environment.qtPlatform.isEmpty())
        line += QStringLiteral(" (QT_QPA_PLATFORM=%1)").arg(environment.qtPlatform);
    else if (qtPlatformFor(session, environment))
        line += QStringLiteral(" (an X11 client through XWayland)");
    return line;
}

} // namespace parlance
