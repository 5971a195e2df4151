#include "app/InsertionRouteChoice.h"

namespace parlance {

InsertionRoutes chooseInsertionRoutes(const DesktopSession& session, const DesktopOffers& offers)
{
    InsertionRoutes routes;
    if (session.type != DesktopSession::Type::wayland)
        return routes;
    if (offers.dataControl)
        routes.clipboard = ClipboardRoute::dataControl;
    const bool portalFirst = session.compositor == DesktopSession::Compositor::gnome
                             || session.compositor == DesktopSession::Compositor::kde;
    const KeyRoute portal = offers.remoteDesktopPortal ? KeyRoute::portal : KeyRoute::none;
    const KeyRoute virtualKeyboard = offers.virtualKeyboard ? KeyRoute::virtualKeyboard : KeyRoute::none;
    const KeyRoute first = portalFirst ? portal : virtualKeyboard;
    routes.native = first != KeyRoute::none ? first : (portalFirst ? virtualKeyboard : portal);
    return routes;
}

QString triggerRouteDescription(const DesktopSession& session, const TriggerChoice& choice)
{
    if (session.type != DesktopSession::Type::wayland)
        return QStringLiteral("double-tap Ctrl (XInput2 raw key events of the X server)");
    if (choice.inputDevices)
        return QStringLiteral("double-tap Ctrl read from the keyboard devices");
    const QString x11Only = QStringLiteral("double-tap Ctrl while an X11 window has the focus (XInput2 through "
                                           "XWayland); the compositor's trigger is off");
    if (!choice.compositorTriggerOn)
        return x11Only;
    switch (session.compositor) {
    case DesktopSession::Compositor::kde: return QStringLiteral("double-tap Ctrl, each lone tap reported by KWin");
    case DesktopSession::Compositor::wlroots:
        return QStringLiteral("double-tap Ctrl, each lone tap reported by sway (parlance --tap)");
    case DesktopSession::Compositor::gnome:
        return QStringLiteral("the GNOME shortcut %1 (parlance --toggle)").arg(choice.gnomeShortcut);
    case DesktopSession::Compositor::other: break;
    }
    return x11Only;
}

} // namespace parlance
