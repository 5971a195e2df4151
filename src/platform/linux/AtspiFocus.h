#pragma once

#include <QDBusMessage>
#include <QObject>
#include <QString>

#include <memory>

namespace parlance {

class AtspiBus;

// Follows which application has the keyboard focus through the accessibility bus: the one whose
// frame is active at start or when an application joins the bus, then the `window:activate`,
// `window:deactivate` and `object:state-changed:focused` events. This is how the focused application of a Wayland
// session is known, where X11 sees only the windows of XWayland. Lives on a thread of its own
// (the bus requests wait for the applications); its signals come from that thread.
class AtspiFocus final : public QObject {
    Q_OBJECT
public:
    AtspiFocus();
    ~AtspiFocus() override;

public slots:
    // Subscribes to the events and reports the application focused now; on this object's thread.
    void start();

signals:
    // `pid` has the focus, in its frame titled `windowTitle`.
    void applicationFocused(qint64 pid, const QString& applicationName, const QString& windowTitle);
    // The frame of `pid` lost the focus.
    void applicationUnfocused(qint64 pid);

private slots:
    void windowActivated(const QDBusMessage& event);
    void windowDeactivated(const QDBusMessage& event);
    void stateChanged(const QDBusMessage& event);
    void childrenChanged(const QDBusMessage& event);

private:
    void reportFocus(const QString& service, const QString& windowPath);
    void reportActiveFrame();

    std::unique_ptr<AtspiBus> bus_;
};

} // namespace parlance
