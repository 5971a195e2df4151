#pragma once

#include "platform/Desktop.h"
#include "platform/linux/DesktopFileIndex.h"
#include "platform/linux/XcbConnection.h"

#include <QMutex>
#include <QSocketNotifier>

#include <atomic>

#include <memory>

namespace parlance {

// The applications and windows of an X11 desktop through the window manager's EWMH
// properties: _NET_ACTIVE_WINDOW for the front application (followed through PropertyNotify on
// the root window), _NET_CLIENT_LIST_STACKING for the window list, _NET_WM_PID for the owner,
// WM_CLASS and the desktop files for identity and name. X events are read when the connection's
// socket becomes readable, so the GUI thread never waits for them. The queries and activate()
// may be called from any thread; the screen frames are read from Qt's screens, for the GUI thread.
class DesktopX11 final : public Desktop {
    Q_OBJECT
public:
    explicit DesktopX11(QObject* parent = nullptr);
    ~DesktopX11() override;

    std::optional<AppRef> frontmostApplication() const override;
    AppRef currentApplication() const override;
    std::optional<AppRef> applicationForPid(qint64 pid) const override;
    bool isRegularApplication(const AppRef& app) const override;
    bool activate(const AppRef& app) override;
    std::optional<QList<WindowInfo>> onScreenWindows() const override;
    std::optional<QRect> mainScreenFrame() const override;
    std::optional<QRect> pointerScreenFrame() const override;
    bool openUrl(const QString& url) override;

    // What the window manager knows of one top-level window.
    struct ClientWindow {
        xcb_window_t id = XCB_WINDOW_NONE;
        qint64 pid = 0;
        std::vector<quint32> types;
        std::vector<quint32> states;
        qint64 desktop = -1; // 0xFFFFFFFF: on every desktop; -1: unknown
        bool viewable = false;
        QRect bounds;
        QString title;
        QString instance;
        QString windowClass;
        QString desktopId; // the application id the window states itself, if any
    };

private:
    void readEvents();
    void readEventsLater() const;
    void activeWindowChanged();
    xcb_window_t activeWindow() const;
    std::vector<xcb_window_t> stackingOrder() const; // bottom to top
    std::vector<ClientWindow> readWindows(const std::vector<xcb_window_t>& windows) const;
    AppRef applicationOf(const ClientWindow& window) const;
    bool isOrdinaryWindow(const ClientWindow& window) const;
    int layerOf(const ClientWindow& window) const;
    bool hasState(const ClientWindow& window, const char* state) const;
    bool hasType(const ClientWindow& window, const char* type) const;

    std::unique_ptr<XcbConnection> x_;
    std::unique_ptr<QSocketNotifier> notifier_;
    mutable QMutex desktopFilesMutex_;
    mutable DesktopFileIndex desktopFiles_;
    mutable std::atomic<bool> eventReadScheduled_ = false;
    qint64 activePid_ = 0;
};

} // namespace parlance
