#pragma once

#include <QString>

namespace parlance {

// Where the window that is to take the text lives: an X11 window (of the X server, or of
// XWayland in a Wayland session) or a native window of the Wayland compositor.
enum class TargetKind { x11Window, nativeWindow };

// How the dictated text is put on the clipboard.
enum class ClipboardRoute {
    x11Selection, // owning the X11 CLIPBOARD selection
    dataControl,  // the compositor's zwlr_data_control_manager_v1, from a connection of Parlance's own
};

// How synthetic keys reach the target.
enum class KeyRoute {
    none,            // no way: the text stays on the clipboard
    xtest,           // the X server's XTest extension (X11 windows only)
    virtualKeyboard, // a zwp_virtual_keyboard_v1 keyboard with a keymap of Parlance's own
    portal,          // org.freedesktop.portal.RemoteDesktop key events (keysyms of the active layout)
};

// The routes of one desktop session, chosen once at start-up by the composition root.
struct InsertionRoutes {
    ClipboardRoute clipboard = ClipboardRoute::x11Selection;
    // The keys into native Wayland windows; X11 windows always take XTest's.
    KeyRoute native = KeyRoute::none;

    KeyRoute keysFor(TargetKind target) const { return target == TargetKind::x11Window ? KeyRoute::xtest : native; }
    bool operator==(const InsertionRoutes&) const = default;
};

inline QString routeName(ClipboardRoute route)
{
    switch (route) {
    case ClipboardRoute::x11Selection: return QStringLiteral("X11 CLIPBOARD selection");
    case ClipboardRoute::dataControl: return QStringLiteral("wlr data control (zwlr_data_control_manager_v1)");
    }
    return {};
}

inline QString routeName(KeyRoute route)
{
    switch (route) {
    case KeyRoute::none: return QStringLiteral("none");
    case KeyRoute::xtest: return QStringLiteral("XTest");
    case KeyRoute::virtualKeyboard: return QStringLiteral("virtual keyboard (zwp_virtual_keyboard_v1)");
    case KeyRoute::portal: return QStringLiteral("RemoteDesktop portal");
    }
    return {};
}

} // namespace parlance
