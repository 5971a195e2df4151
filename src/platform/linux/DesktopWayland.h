#pragma once

#include "platform/Desktop.h"

#include <QMutex>
#include <QThread>

#include <memory>

namespace parlance {

class AtspiFocus;
class DesktopX11;

// The desktop of a Wayland session, seen from XWayland. X11 knows the XWayland windows only:
// while a Wayland client has the focus it reports no active window, and the focused application
// comes from the accessibility bus instead (followed on a thread of its own). Such an application
// is brought back to the front through the compositor where it allows that (sway, KWin); on
// other desktops it never lost the focus, as Parlance's panel never takes it.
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

    std::unique_ptr<DesktopX11> x11_;
    QThread focusThread_;
    AtspiFocus* focus_; // lives on focusThread_, deleted when it ends
    mutable QMutex mutex_; // guards focused_
    std::optional<AppRef> focused_;
};

} // namespace parlance
