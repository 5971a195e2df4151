#pragma once

#include <QList>
#include <QObject>
#include <QRect>
#include <QString>

#include <optional>

namespace parlance {

// A running application as the desktop knows it, and, where it matters, one of its windows.
struct AppRef {
    qint64 pid = 0;           // 0 when the window does not tell its process
    QString bundleIdentifier; // desktop-file id, else WM_CLASS
    QString localizedName;    // display name
    quint64 window = 0;       // the window that was in front (a dialog, a second window); 0: any
    // A Wayland client, known from the accessibility bus: it has no X11 window, and the
    // accessibility interface gives its coordinates relative to its own window.
    bool waylandNative = false;

    // The same application; applications whose process is unknown only by their window.
    bool operator==(const AppRef& other) const
    {
        return pid == other.pid && (pid != 0 || window == other.window);
    }
};

// `front` is `app`, and the very window of `app` when it names one.
inline bool isInFront(const std::optional<AppRef>& front, const AppRef& app)
{
    return front && *front == app && (app.window == 0 || front->window == app.window);
}

// One on-screen window, listed front to back.
struct WindowInfo {
    qint64 ownerPid = 0;
    int layer = 0; // 0 for normal application windows; docks, panels and above-layer windows differ
    QRect bounds;
    QString title;
};

// The running applications and their windows.
class Desktop : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~Desktop() override = default;

    // The application of the active window, with that window.
    virtual std::optional<AppRef> frontmostApplication() const = 0;
    // This process as an application.
    virtual AppRef currentApplication() const = 0;
    // The application of a running process; nothing once the process has ended.
    virtual std::optional<AppRef> applicationForPid(qint64 pid) const = 0;
    // A normal application with top-level windows, not a dock, panel or helper.
    virtual bool isRegularApplication(const AppRef& app) const = 0;
    // Asks the window manager to bring `app.window` forward when it is still there, else the
    // application's top-most window; false when the request could not be made (no window, no
    // connection).
    virtual bool activate(const AppRef& app) = 0;
    // The on-screen windows front to back, without desktop backgrounds; nothing when the window
    // manager does not publish the list.
    virtual std::optional<QList<WindowInfo>> onScreenWindows() const = 0;
    // The frame of the screen that has the keyboard focus, in pixels with the origin top-left.
    virtual std::optional<QRect> mainScreenFrame() const = 0;
    // The frame of the screen that holds the mouse pointer, likewise; for the GUI thread.
    virtual std::optional<QRect> pointerScreenFrame() const = 0;
    // Opens a URL (or a folder) with the desktop's handler.
    virtual bool openUrl(const QString& url) = 0;

signals:
    void applicationActivated(const parlance::AppRef& app);
};

} // namespace parlance
