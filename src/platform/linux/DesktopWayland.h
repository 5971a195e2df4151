#pragma once

#include "platform/Desktop.h"
#include "platform/linux/SwayFocus.h"

#include <QMutex>
#include <QThread>

#include <memory>

namespace parlance {

class AtspiFocus;
class DesktopX11;

// The desktop of a Wayland session, seen from XWayland. X11 knows the XWayland windows only:
// while a Wayland client has the focus it reports no active window, and the focused application
// comes from the compositor where it tells its focus (sway's IPC), else from the accessibility bus
// (each followed on a thread of its own). Such an application is brought back to the front
// through the compositor where it allows that (sway, KWin); on other desktops it never lost the
// focus, as Parlance's panel never takes it.
class DesktopWayland final : public Desktop {
    Q_OBJECT
public:
    explicit DesktopWayland(std::unique_ptr<DesktopX11> x11, QObject* parent = nullptr);
    ~DesktopWayland() override;

    std::optional<AppRef> frontmostApplication() const override;
    AppRef currentApplication() const override;
    std::optional<AppRef> applicationForPid(qint64 pid) const override;
    bool isRegularApplication(const AppRef& app) const override;
    bool activate(const AppRef& app) override;
    std::optional<QList<WindowInfo>> onScreenWindows() const override;
    std::optional<QRect> mainScreenFrame() const override;
    std::optional<QRect> pointerScreenFrame() const override;
    bool openUrl(const QString& url) override;

private:
    void noteFocus(qint64 pid, const QString& applicationName, const QString& windowTitle);
    void noteUnfocus(qint64 pid);
    void noteCompositorFocus(const std::optional<SwayWindow>& window);
    void noteCompositorLost();
    // The native application in front when it is not the one last announced; under the mutex.
    std::optional<AppRef> newlyInFrontLocked();

    std::unique_ptr<DesktopX11> x11_;
    QThread focusThread_;
    AtspiFocus* focus_; // lives on focusThread_, deleted when it ends
    QThread compositorThread_;
    mutable QMutex mutex_; // guards focused_, compositor_ and announced_
    std::optional<AppRef> focused_;
    CompositorFocus compositor_;
    std::optional<qint64> announced_; // the process of the native application last announced
};

} // namespace parlance
