#pragma once

#include <QByteArray>
#include <QString>

namespace parlance {

// Bringing a Wayland client's window to the front, where the compositor lets another program
// do it: sway (and i3-compatible compositors) through the IPC socket named by SWAYSOCK, KWin
// through a script it loads over D-Bus. GNOME lets no program do it. Each request waits for the
// compositor's answer (bounded), so it is for a worker thread.
namespace wayland_activation {

enum class Outcome { activated, refused, unavailable };

// `[pid=N] focus` on sway's IPC socket at `socketPath`.
Outcome activateOnSway(const QString& socketPath, qint64 pid);
// A KWin script that activates the window of `pid`, loaded, run and unloaded over the session bus.
Outcome activateOnKWin(qint64 pid);

// One message of sway's IPC protocol: magic, payload length, type, payload.
QByteArray swayMessage(quint32 type, const QByteArray& payload);
// The KWin script activating the first window of `pid` (Plasma 5's and Plasma 6's names).
QString kwinActivationScript(qint64 pid);

} // namespace wayland_activation

} // namespace parlance
