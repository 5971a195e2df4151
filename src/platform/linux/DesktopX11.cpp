#include "platform/linux/DesktopX11.h"

#include "core/DebugLog.h"

#include <QCursor>
#include <QDesktopServices>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QStandardPaths>
#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <unistd.h>

namespace parlance {

namespace {

constexpr quint32 allDesktops = 0xFFFFFFFF;
// Window levels in the sense of the window list: 0 for ordinary windows.
constexpr int floatingLayer = 3;
constexpr int dockLayer = 20;
constexpr int overlayLayer = 101;
constexpr int belowLayer = -1;
// _NET_ACTIVE_WINDOW source indication of a pager: window managers honour it without their
// focus-stealing rules, as the user asked for the switch.
constexpr quint32 pagerSource = 2;

bool processExists(qint64 pid)
{
    return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
}

// A screen's frame in device pixels, the unit of X11 and the accessibility bus.
QRect nativeFrame(const QScreen* screen)
{
    const qreal ratio = screen->devicePixelRatio();
    const QRect frame = screen->geometry();
    return QRect(frame.topLeft() * ratio, frame.size() * ratio);
}

QString processName(qint64 pid)
{
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    if (!comm.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(comm.readAll()).trimmed();
}

} // namespace

DesktopX11::DesktopX11(QObject* parent)
    : Desktop(parent)
    , x_(std::make_unique<XcbConnection>())
    , desktopFiles_(QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation))
{
    if (!x_->isValid()) {
        debugLog(QStringLiteral("Desktop: no X11 display; application tracking is off"));
        return;
    }
    x_->internAtoms({"_NET_ACTIVE_WINDOW", "_NET_CLIENT_LIST_STACKING", "_NET_WM_PID", "_NET_WM_WINDOW_TYPE",
                     "_NET_WM_WINDOW_TYPE_DESKTOP", "_NET_WM_WINDOW_TYPE_DOCK", "_NET_WM_WINDOW_TYPE_NORMAL",
                     "_NET_WM_WINDOW_TYPE_DIALOG", "_NET_WM_WINDOW_TYPE_UTILITY", "_NET_WM_WINDOW_TYPE_TOOLBAR",
                     "_NET_WM_WINDOW_TYPE_MENU", "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU",
                     "_NET_WM_WINDOW_TYPE_POPUP_MENU", "_NET_WM_WINDOW_TYPE_TOOLTIP",
                     "_NET_WM_WINDOW_TYPE_NOTIFICATION", "_NET_WM_WINDOW_TYPE_SPLASH", "_NET_WM_WINDOW_TYPE_COMBO",
                     "_NET_WM_WINDOW_TYPE_DND", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN",
                     "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_ABOVE", "_NET_WM_STATE_BELOW", "_NET_WM_DESKTOP",
                     "_NET_CURRENT_DESKTOP", "_NET_WM_NAME", "UTF8_STRING", "_GTK_APPLICATION_ID",
                     "_KDE_NET_WM_DESKTOP_FILE"});
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(x_->get(), x_->root(), XCB_CW_EVENT_MASK, &mask);
    xcb_flush(x_->get());
    activePid_ = frontmostApplication().value_or(AppRef{}).pid;
    notifier_ = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(x_->get()), QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, &DesktopX11::readEvents);
}

DesktopX11::~DesktopX11() = default;

void DesktopX11::readEventsLater() const
{
    // Replies waited for by a request may have pulled events off the socket already; the socket
    // notifier would not see those, so they are read on the next turn of the event loop.
    if (!notifier_ || eventReadScheduled_.exchange(true))
        return;
    QMetaObject::invokeMethod(const_cast<DesktopX11*>(this), &DesktopX11::readEvents, Qt::QueuedConnection);
}

void DesktopX11::readEvents()
{
    eventReadScheduled_ = false;
    if (!x_->isValid()) {
        if (notifier_ && notifier_->isEnabled()) {
            notifier_->setEnabled(false);
            debugLog(QStringLiteral("Desktop: the X11 connection was lost"));
        }
        return;
    }
    bool activeWindowMoved = false;
    while (xcb_generic_event_t* event = xcb_poll_for_event(x_->get())) {
        if ((event->response_type & ~0x80) == XCB_PROPERTY_NOTIFY) {
            const auto* notify = reinterpret_cast<xcb_property_notify_event_t*>(event);
            activeWindowMoved |= notify->window == x_->root() && notify->atom == x_->atom("_NET_ACTIVE_WINDOW");
        }
        std::free(event);
    }
    if (activeWindowMoved)
        activeWindowChanged();
}

void DesktopX11::activeWindowChanged()
{
    const std::optional<AppRef> front = frontmostApplication();
    const qint64 pid = front ? front->pid : 0;
    if (pid == activePid_)
        return;
    activePid_ = pid;
    if (front)
        emit applicationActivated(*front);
}

xcb_window_t DesktopX11::activeWindow() const
{
    const std::vector<quint32> active = x_->cardinals(x_->root(), x_->atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW);
    return active.empty() ? XCB_WINDOW_NONE : active.front();
}

std::vector<xcb_window_t> DesktopX11::stackingOrder() const
{
    return x_->cardinals(x_->root(), x_->atom("_NET_CLIENT_LIST_STACKING"), XCB_ATOM_WINDOW);
}

std::vector<DesktopX11::ClientWindow> DesktopX11::readWindows(const std::vector<xcb_window_t>& windows) const
{
    xcb_connection_t* c = x_->get();
    struct Cookies {
        xcb_get_property_cookie_t pid, types, states, desktop, name, windowClass, gtkId, kdeId;
        xcb_get_window_attributes_cookie_t attributes;
        xcb_get_geometry_cookie_t geometry;
        xcb_translate_coordinates_cookie_t position;
    };
    const auto property = [&](xcb_window_t window, const char* name, xcb_atom_t type) {
        return xcb_get_property(c, 0, window, x_->atom(name), type, 0, 1024);
    };
    // All requests first, then all replies: one round trip for the whole list.
    std::vector<Cookies> cookies;
    cookies.reserve(windows.size());
    for (xcb_window_t window : windows)
        cookies.push_back({property(window, "_NET_WM_PID", XCB_ATOM_CARDINAL),
                           property(window, "_NET_WM_WINDOW_TYPE", XCB_ATOM_ATOM),
                           property(window, "_NET_WM_STATE", XCB_ATOM_ATOM),
                           property(window, "_NET_WM_DESKTOP", XCB_ATOM_CARDINAL),
                           property(window, "_NET_WM_NAME", x_->atom("UTF8_STRING")),
                           xcb_get_property(c, 0, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 1024),
                           property(window, "_GTK_APPLICATION_ID", x_->atom("UTF8_STRING")),
                           property(window, "_KDE_NET_WM_DESKTOP_FILE", x_->atom("UTF8_STRING")),
                           xcb_get_window_attributes(c, window), xcb_get_geometry(c, window),
                           xcb_translate_coordinates(c, window, x_->root(), 0, 0)});

    std::vector<ClientWindow> result;
    result.reserve(windows.size());
    for (size_t index = 0; index < windows.size(); ++index) {
        const Cookies& cookie = cookies[index];
        const auto reply = [&](xcb_get_property_cookie_t request) {
            return XcbReply<xcb_get_property_reply_t>(xcb_get_property_reply(c, request, ErrorSink()));
        };
        ClientWindow window;
        window.id = windows[index];
        const std::vector<quint32> pid = propertyCardinals(reply(cookie.pid).get());
        window.pid = pid.empty() ? 0 : pid.front();
        window.types = propertyCardinals(reply(cookie.types).get());
        window.states = propertyCardinals(reply(cookie.states).get());
        const std::vector<quint32> desktop = propertyCardinals(reply(cookie.desktop).get());
        window.desktop = desktop.empty() ? -1 : qint64(desktop.front());
        window.title = QString::fromUtf8(propertyBytes(reply(cookie.name).get()));
        const QList<QByteArray> windowClass = propertyBytes(reply(cookie.windowClass).get()).split('\0');
        window.instance = QString::fromLocal8Bit(windowClass.value(0));
        window.windowClass = QString::fromLocal8Bit(windowClass.value(1));
        const QString gtkApplicationId = QString::fromUtf8(propertyBytes(reply(cookie.gtkId).get()));
        const QString kdeDesktopFile = QString::fromUtf8(propertyBytes(reply(cookie.kdeId).get()));
        window.desktopId = gtkApplicationId.isEmpty() ? kdeDesktopFile : gtkApplicationId;
        XcbReply<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(c, cookie.attributes, ErrorSink()));
        window.viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        XcbReply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c, cookie.geometry, ErrorSink()));
        XcbReply<xcb_translate_coordinates_reply_t> position(
            xcb_translate_coordinates_reply(c, cookie.position, ErrorSink()));
        if (geometry && position)
            window.bounds = QRect(position->dst_x, position->dst_y, geometry->width, geometry->height);
        result.push_back(std::move(window));
    }
    readEventsLater();
    return result;
}

bool DesktopX11::hasState(const ClientWindow& window, const char* state) const
{
    return std::find(window.states.begin(), window.states.end(), x_->atom(state)) != window.states.end();
}

bool DesktopX11::hasType(const ClientWindow& window, const char* type) const
{
    return std::find(window.types.begin(), window.types.end(), x_->atom(type)) != window.types.end();
}

bool DesktopX11::isOrdinaryWindow(const ClientWindow& window) const
{
    const bool normalType = window.types.empty() || hasType(window, "_NET_WM_WINDOW_TYPE_NORMAL");
    return normalType && !hasState(window, "_NET_WM_STATE_SKIP_TASKBAR");
}

int DesktopX11::layerOf(const ClientWindow& window) const
{
    for (const char* overlay : {"_NET_WM_WINDOW_TYPE_MENU", "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU",
                                "_NET_WM_WINDOW_TYPE_POPUP_MENU", "_NET_WM_WINDOW_TYPE_TOOLTIP",
                                "_NET_WM_WINDOW_TYPE_NOTIFICATION", "_NET_WM_WINDOW_TYPE_SPLASH",
                                "_NET_WM_WINDOW_TYPE_COMBO", "_NET_WM_WINDOW_TYPE_DND"})
        if (hasType(window, overlay))
            return overlayLayer;
    if (hasType(window, "_NET_WM_WINDOW_TYPE_DOCK"))
        return dockLayer;
    if (hasState(window, "_NET_WM_STATE_ABOVE") || hasType(window, "_NET_WM_WINDOW_TYPE_UTILITY")
        || hasType(window, "_NET_WM_WINDOW_TYPE_TOOLBAR"))
        return floatingLayer;
    if (hasState(window, "_NET_WM_STATE_BELOW"))
        return belowLayer;
    return 0;
}

AppRef DesktopX11::applicationOf(const ClientWindow& window) const
{
    if (window.pid == QCoreApplication::applicationPid())
        return currentApplication();
    AppRef app;
    app.pid = window.pid;
    QMutexLocker lock(&desktopFilesMutex_);
    if (const auto entry = desktopFiles_.find(window.desktopId, window.instance, window.windowClass)) {
        app.bundleIdentifier = entry->id;
        app.localizedName = entry->name;
    }
    lock.unlock();
    if (app.bundleIdentifier.isEmpty())
        app.bundleIdentifier = !window.desktopId.isEmpty() ? window.desktopId
                               : !window.instance.isEmpty() ? window.instance
                                                            : processName(window.pid);
    if (app.localizedName.isEmpty())
        app.localizedName = !window.windowClass.isEmpty() ? window.windowClass : processName(window.pid);
    return app;
}

std::optional<AppRef> DesktopX11::frontmostApplication() const
{
    if (!x_->isValid())
        return std::nullopt;
    const xcb_window_t active = activeWindow();
    if (active == XCB_WINDOW_NONE)
        return std::nullopt;
    const ClientWindow window = readWindows({active}).front();
    // A window without _NET_WM_PID still names its program through WM_CLASS or its desktop file.
    if (window.pid <= 0 && window.instance.isEmpty() && window.windowClass.isEmpty() && window.desktopId.isEmpty())
        return std::nullopt;
    AppRef app = applicationOf(window);
    app.window = window.id;
    return app;
}

AppRef DesktopX11::currentApplication() const
{
    QString identifier = QGuiApplication::desktopFileName();
    if (identifier.isEmpty())
        identifier = QCoreApplication::applicationName();
    QString name = QGuiApplication::applicationDisplayName();
    return {QCoreApplication::applicationPid(), identifier, name.isEmpty() ? identifier : name};
}

std::optional<AppRef> DesktopX11::applicationForPid(qint64 pid) const
{
    if (!processExists(pid))
        return std::nullopt;
    if (pid == QCoreApplication::applicationPid())
        return currentApplication();
    if (x_->isValid()) {
        const std::vector<ClientWindow> windows = readWindows(stackingOrder());
        // The top-most window speaks for the application.
        for (auto window = windows.rbegin(); window != windows.rend(); ++window)
            if (window->pid == pid)
                return applicationOf(*window);
    }
    const QString name = processName(pid);
    return AppRef{pid, name, name};
}

bool DesktopX11::isRegularApplication(const AppRef& app) const
{
    if (!x_->isValid())
        return false;
    const std::vector<ClientWindow> windows = readWindows(stackingOrder());
    return std::any_of(windows.begin(), windows.end(),
                       [&](const ClientWindow& window) { return window.pid == app.pid && isOrdinaryWindow(window); });
}

bool DesktopX11::activate(const AppRef& app)
{
    if (!x_->isValid())
        return false;
    const std::vector<ClientWindow> windows = readWindows(stackingOrder());
    const ClientWindow* target = nullptr;
    // The very window that was in front (a dialog, a second window), while it is still mapped.
    for (const ClientWindow& window : windows)
        if (app.window != 0 && window.id == app.window && window.viewable)
            target = &window;
    for (auto window = windows.rbegin(); window != windows.rend() && !target; ++window)
        if (window->pid == app.pid && isOrdinaryWindow(*window))
            target = &*window;
    for (auto window = windows.rbegin(); window != windows.rend() && !target; ++window)
        if (window->pid == app.pid && layerOf(*window) == 0)
            target = &*window;
    if (!target)
        return false;

    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = target->id;
    message.type = x_->atom("_NET_ACTIVE_WINDOW");
    message.data.data32[0] = pagerSource;
    message.data.data32[1] = XCB_CURRENT_TIME;
    message.data.data32[2] = activeWindow();
    const xcb_void_cookie_t cookie = xcb_send_event_checked(
        x_->get(), 0, x_->root(), XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
        reinterpret_cast<const char*>(&message));
    XcbReply<xcb_generic_error_t> error(xcb_request_check(x_->get(), cookie));
    readEventsLater();
    return !error;
}

std::optional<QList<WindowInfo>> DesktopX11::onScreenWindows() const
{
    if (!x_->isValid())
        return std::nullopt;
    XcbReply<xcb_get_property_reply_t> list(xcb_get_property_reply(
        x_->get(),
        xcb_get_property(x_->get(), 0, x_->root(), x_->atom("_NET_CLIENT_LIST_STACKING"), XCB_ATOM_WINDOW, 0, 4096),
        ErrorSink()));
    if (!list || list->type != XCB_ATOM_WINDOW)
        return std::nullopt;
    const std::vector<quint32> order = propertyCardinals(list.get());
    const std::vector<quint32> current = x_->cardinals(x_->root(), x_->atom("_NET_CURRENT_DESKTOP"), XCB_ATOM_CARDINAL);
    const qint64 currentDesktop = current.empty() ? -1 : qint64(current.front());

    QList<WindowInfo> result;
    const std::vector<ClientWindow> windows = readWindows(order);
    for (auto window = windows.rbegin(); window != windows.rend(); ++window) {
        const bool onThisDesktop = window->desktop < 0 || window->desktop == allDesktops || currentDesktop < 0
                                   || window->desktop == currentDesktop;
        if (!window->viewable || !onThisDesktop || hasState(*window, "_NET_WM_STATE_HIDDEN")
            || hasType(*window, "_NET_WM_WINDOW_TYPE_DESKTOP"))
            continue;
        result.append({window->pid, layerOf(*window), window->bounds, window->title});
    }
    return result;
}

std::optional<QRect> DesktopX11::mainScreenFrame() const
{
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return std::nullopt;
    // The screen of the focused window holds the keyboard focus.
    if (x_->isValid()) {
        if (const xcb_window_t active = activeWindow(); active != XCB_WINDOW_NONE) {
            const QPoint centre = readWindows({active}).front().bounds.center();
            for (const QScreen* screen : QGuiApplication::screens())
                if (nativeFrame(screen).contains(centre))
                    return nativeFrame(screen);
        }
    }
    if (const QScreen* primary = QGuiApplication::primaryScreen())
        return nativeFrame(primary);
    return std::nullopt;
}

std::optional<QRect> DesktopX11::pointerScreenFrame() const
{
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return std::nullopt;
    const QPoint pointer = QCursor::pos();
    for (const QScreen* screen : QGuiApplication::screens())
        if (screen->geometry().contains(pointer))
            return nativeFrame(screen);
    if (const QScreen* primary = QGuiApplication::primaryScreen())
        return nativeFrame(primary);
    return std::nullopt;
}

bool DesktopX11::openUrl(const QString& url)
{
    return QDesktopServices::openUrl(QUrl::fromUserInput(url));
}

} // namespace parlance
