#include "platform/linux/DesktopWayland.h"

#include "core/DebugLog.h"
#include "platform/linux/AtspiFocus.h"
#include "platform/linux/DesktopX11.h"
#include "platform/linux/WaylandActivation.h"

#include <QMutexLocker>

namespace parlance {

DesktopWayland::DesktopWayland(std::unique_ptr<DesktopX11> x11, QObject* parent)
    : Desktop(parent)
    , x11_(std::move(x11))
    , focus_(new AtspiFocus)
{
    connect(x11_.get(), &Desktop::applicationActivated, this, &Desktop::applicationActivated);
    focusThread_.setObjectName(QStringLiteral("parlance-focus"));
    focus_->moveToThread(&focusThread_);
    // Direct: the focus is noted on the focus thread, under the mutex; observers queue the signal.
    connect(focus_, &AtspiFocus::applicationFocused, this, &DesktopWayland::noteFocus, Qt::DirectConnection);
    connect(focus_, &AtspiFocus::applicationUnfocused, this, &DesktopWayland::noteUnfocus, Qt::DirectConnection);
    connect(&focusThread_, &QThread::finished, focus_, &QObject::deleteLater);
    focusThread_.start();
    QMetaObject::invokeMethod(focus_, &AtspiFocus::start, Qt::QueuedConnection);

    const QString swaySocket = qEnvironmentVariable("SWAYSOCK");
    if (swaySocket.isEmpty())
        return;
    auto* sway = new SwayFocus(swaySocket);
    compositorThread_.setObjectName(QStringLiteral("parlance-sway-focus"));
    sway->moveToThread(&compositorThread_);
    connect(sway, &SwayFocus::windowFocused, this,
            [this](const SwayWindow& window) { noteCompositorFocus(window); }, Qt::DirectConnection);
    connect(sway, &SwayFocus::noWindowFocused, this, [this] { noteCompositorFocus(std::nullopt); },
            Qt::DirectConnection);
    connect(sway, &SwayFocus::lost, this, &DesktopWayland::noteCompositorLost, Qt::DirectConnection);
    connect(&compositorThread_, &QThread::finished, sway, &QObject::deleteLater);
    compositorThread_.start();
    QMetaObject::invokeMethod(sway, &SwayFocus::start, Qt::QueuedConnection);
}

DesktopWayland::~DesktopWayland()
{
    // Every bus request is bounded, so the thread ends soon after the one under way.
    focusThread_.quit();
    compositorThread_.quit();
    focusThread_.wait();
    compositorThread_.wait();
}

std::optional<AppRef> DesktopWayland::newlyInFrontLocked()
{
    const std::optional<AppRef> front = nativeFrontApplication(compositor_, focused_);
    const std::optional<qint64> pid = front ? std::optional(front->pid) : std::nullopt;
    if (pid == announced_)
        return std::nullopt;
    announced_ = pid;
    return front;
}

void DesktopWayland::noteCompositorFocus(const std::optional<SwayWindow>& window)
{
    std::optional<AppRef> app;
    if (window) {
        // A window without an application id is named after its process.
        const QString processName =
            window->appId.isEmpty() ? x11_->applicationForPid(window->pid).value_or(AppRef{}).localizedName : QString();
        app = sway_focus::applicationOf(*window, processName);
        debugLog(QStringLiteral("Focus (sway): %1 (pid %2)%3, window '%4'")
                     .arg(app->localizedName, QString::number(app->pid),
                          app->waylandNative ? QStringLiteral(", a Wayland client") : QStringLiteral(", an X11 client"),
                          window->title));
    } else {
        debugLog(QStringLiteral("Focus (sway): no window has the focus"));
    }
    std::optional<AppRef> announced;
    {
        const QMutexLocker lock(&mutex_);
        compositor_ = {true, app};
        announced = newlyInFrontLocked();
    }
    if (announced)
        emit applicationActivated(*announced);
}

void DesktopWayland::noteCompositorLost()
{
    const QMutexLocker lock(&mutex_);
    compositor_ = {};
}

void DesktopWayland::noteFocus(qint64 pid, const QString& applicationName, const QString& windowTitle)
{
    AppRef app = x11_->applicationForPid(pid).value_or(AppRef{pid, {}, {}});
    if (app.localizedName.isEmpty() || app.localizedName == app.bundleIdentifier)
        app.localizedName = applicationName.isEmpty() ? app.localizedName : applicationName;
    // An application with an X11 window is followed through X11, with that window.
    app.waylandNative = !x11_->isRegularApplication(app);
    std::optional<AppRef> announced;
    {
        const QMutexLocker lock(&mutex_);
        if (focused_ && focused_->pid == pid)
            return;
        focused_ = app;
        announced = newlyInFrontLocked();
    }
    debugLog(QStringLiteral("Focus (accessibility): %1 (pid %2)%3, window '%4'")
                 .arg(app.localizedName, QString::number(pid),
                      app.waylandNative ? QStringLiteral(", a Wayland client") : QString(), windowTitle));
    if (announced)
        emit applicationActivated(*announced);
}

void DesktopWayland::noteUnfocus(qint64 pid)
{
    std::optional<AppRef> announced;
    {
        const QMutexLocker lock(&mutex_);
        if (focused_ && focused_->pid == pid)
            focused_.reset();
        announced = newlyInFrontLocked();
    }
    if (announced)
        emit applicationActivated(*announced);
}

std::optional<AppRef> DesktopWayland::frontmostApplication() const
{
    if (std::optional<AppRef> front = x11_->frontmostApplication())
        return front;
    const QMutexLocker lock(&mutex_);
    return nativeFrontApplication(compositor_, focused_);
}

AppRef DesktopWayland::currentApplication() const
{
    return x11_->currentApplication();
}

std::optional<AppRef> DesktopWayland::applicationForPid(qint64 pid) const
{
    return x11_->applicationForPid(pid);
}

bool DesktopWayland::isRegularApplication(const AppRef& app) const
{
    return app.waylandNative || x11_->isRegularApplication(app);
}

bool DesktopWayland::activate(const AppRef& app)
{
    if (!app.waylandNative)
        return x11_->activate(app);
    using wayland_activation::Outcome;
    const QString swaySocket = qEnvironmentVariable("SWAYSOCK");
    Outcome outcome = swaySocket.isEmpty() ? Outcome::unavailable : wayland_activation::activateOnSway(swaySocket, app.pid);
    if (outcome == Outcome::unavailable)
        outcome = wayland_activation::activateOnKWin(app.pid);
    if (outcome == Outcome::unavailable)
        debugLog(QStringLiteral("Activation: this desktop lets no program activate %1; it keeps the focus, which "
                                "the panel never takes")
                     .arg(app.localizedName));
    return outcome != Outcome::refused;
}

std::optional<QList<WindowInfo>> DesktopWayland::onScreenWindows() const
{
    return x11_->onScreenWindows();
}

std::optional<QRect> DesktopWayland::mainScreenFrame() const
{
    return x11_->mainScreenFrame();
}

std::optional<QRect> DesktopWayland::pointerScreenFrame() const
{
    return x11_->pointerScreenFrame();
}

bool DesktopWayland::openUrl(const QString& url)
{
    return x11_->openUrl(url);
}

} // namespace parlance
