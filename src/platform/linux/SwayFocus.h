#pragma once

#include "platform/Desktop.h"

#include <QByteArray>
#include <QJsonObject>
#include <QObject>
#include <QString>

#include <optional>

class QLocalSocket;

namespace parlance {

// A window of sway's tree: the process that shows it, its Wayland application id (empty for an
// XWayland window) and its title.
struct SwayWindow {
    qint64 pid = 0;
    QString appId;
    QString title;
    bool xwayland = false;
};

// What a compositor that tells its keyboard focus (sway's IPC) says of it.
struct CompositorFocus {
    bool followed = false;        // the compositor's focus is known and followed
    std::optional<AppRef> window; // the application of the focused window; nothing without one
};

namespace sway_focus {

// One whole IPC message taken from the front of `buffer`: its type and payload; nothing while
// the message is still incomplete.
std::optional<std::pair<quint32, QByteArray>> takeMessage(QByteArray* buffer);
// The focused window in a `get_tree` answer; nothing when the focus is on a workspace or output.
std::optional<SwayWindow> focusedWindow(const QJsonObject& tree);
// The window a tree node or a `window` event's container describes; nothing for other nodes.
std::optional<SwayWindow> windowOf(const QJsonObject& node);
// The application of `window`, named by its application id, else by `processName`.
AppRef applicationOf(const SwayWindow& window, const QString& processName);

} // namespace sway_focus

// The native application in front of a Wayland session while X11 reports no active window. Where
// the compositor tells its focus, its focused window decides: applications off the accessibility
// bus (terminals, Chromium) report nothing there, so the bus's focus may be an application left
// long ago. The bus's application stands in only for the same process, whose name it knows
// better, or where the compositor tells nothing.
std::optional<AppRef> nativeFrontApplication(const CompositorFocus& compositor,
                                             const std::optional<AppRef>& accessibilityFocus);

// Follows sway's focused window through its IPC socket (SWAYSOCK): the focused window at start,
// then the `window` and `workspace` events. Lives on a thread of its own; its signals come from
// that thread. Nothing here waits: the socket's answers arrive as they come.
class SwayFocus final : public QObject {
    Q_OBJECT
public:
    explicit SwayFocus(QString socketPath);
    ~SwayFocus() override;

public slots:
    // Connects, subscribes to the events and asks for the focused window; on this object's thread.
    void start();

signals:
    // sway's focus moved to `window`.
    void windowFocused(const parlance::SwayWindow& window);
    // No window has the focus (an empty workspace).
    void noWindowFocused();
    // The focus is no longer followed: sway's socket closed or never answered.
    void lost();

private:
    void readMessages();
    void handle(quint32 type, const QByteArray& payload);
    void askForTree();

    QString socketPath_;
    QLocalSocket* socket_ = nullptr; // a child, lives on this object's thread
    QByteArray received_;
    std::optional<qint64> focusedPid_;
};

} // namespace parlance

Q_DECLARE_METATYPE(parlance::SwayWindow)
