#pragma once

#include "app/DesktopSession.h"
#include "platform/InsertionRoutes.h"

namespace parlance {

// What a Wayland desktop offers for putting text into native windows.
struct DesktopOffers {
    bool dataControl = false;         // the compositor announces zwlr_data_control_manager_v1
    bool virtualKeyboard = false;     // the compositor announces zwp_virtual_keyboard_manager_v1
    bool remoteDesktopPortal = false; // the session bus has org.freedesktop.portal.RemoteDesktop

    bool operator==(const DesktopOffers&) const = default;
};

// The clipboard and the keys of this session. On X11 everything goes through the X server. On
// Wayland the clipboard goes through data control where the compositor offers it (an X11
// owner is bridged to native applications by mutter only); keys reach native windows through
// the RemoteDesktop portal on GNOME and KDE, and through a virtual keyboard elsewhere, each
// falling back on the other where the preferred one is missing.
InsertionRoutes chooseInsertionRoutes(const DesktopSession& session, const DesktopOffers& offers);

// What the user chose for the trigger of a Wayland session (kept in the settings).
struct TriggerChoice {
    bool compositorTriggerOn = false; // the compositor reports the taps (KWin, sway) or runs a shortcut (GNOME)
    QString gnomeShortcut;            // GNOME's chord
    bool inputDevices = false;        // the keyboard devices are read directly
};

// How the trigger reaches Parlance in this session, in a few words.
QString triggerRouteDescription(const DesktopSession& session, const TriggerChoice& choice);

} // namespace parlance
