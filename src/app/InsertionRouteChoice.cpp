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

QString triggerRouteDescription(const DesktopSession& session)
{
    if (session.type != DesktopSession::Type::wayland)
        return QStringLiteral("double-tap Ctrl (XInput2 raw key events of the X server)");
    return QStringLiteral("double-tap Ctrl while an X11 window has the focus (XInput2 through XWayland); "
                          "elsewhere a desktop shortcut running 'parlance --tap'");
}

} // namespace parlance
