#include "insertion/TargetTracker.h"

#include "core/DebugLog.h"
#include "insertion/ApplicationName.h"

#include <limits>

using namespace std::chrono_literals;

namespace parlance {

namespace {

constexpr int activationWaitChecks = 10;
constexpr auto activationWaitStep = 50ms;

} // namespace

TargetTracker::TargetTracker(Desktop& desktop, Accessibility& accessibility, const Wording& wording, Pause pause)
    : desktop_(desktop)
    , accessibility_(accessibility)
    , wording_(wording)
    , pause_(std::move(pause))
{
}

void TargetTracker::startTargetTracking()
{
    if (tracking_)
        return;
    tracking_ = true;
    // Queued: activations are handled on the main thread after the signalling code returns.
    connect(&desktop_, &Desktop::applicationActivated, this, &TargetTracker::noteActivation,
            Qt::QueuedConnection);
}

void TargetTracker::noteActivation(const AppRef& app)
{
    if (isThisApplication(app))
        return;
    const QMutexLocker lock(&mutex_);
    lastNonParlanceApp_ = app;
}

std::optional<AppRef> TargetTracker::previousApp() const
{
    const QMutexLocker lock(&mutex_);
    return previousApp_;
}

void TargetTracker::setPreviousApp(const std::optional<AppRef>& app)
{
    const QMutexLocker lock(&mutex_);
    previousApp_ = app;
}

std::optional<AppRef> TargetTracker::lastNonParlanceApp() const
{
    const QMutexLocker lock(&mutex_);
    return lastNonParlanceApp_;
}

bool TargetTracker::isThisApplication(const std::optional<AppRef>& app) const
{
    const QString ownIdentifier = desktop_.currentApplication().bundleIdentifier;
    const bool appHasIdentifier = app && !app->bundleIdentifier.isEmpty();
    if (!appHasIdentifier || ownIdentifier.isEmpty())
        return !appHasIdentifier && ownIdentifier.isEmpty();
    return app->bundleIdentifier == ownIdentifier;
}

void TargetTracker::captureTargetEarly()
{
    const std::optional<AppRef> frontmost = desktop_.frontmostApplication();
    const QMutexLocker lock(&mutex_);
    if (!isThisApplication(frontmost))
        previousApp_ = frontmost;
    else if (!previousApp_)
        previousApp_ = lastNonParlanceApp_;
    QString captured = applicationName(previousApp_, QStringLiteral("nil"));
    if (previousApp_)
        captured += QStringLiteral(" (pid %1%2)").arg(QString::number(previousApp_->pid),
                                                      previousApp_->waylandNative ? QStringLiteral(", a Wayland client")
                                                                                  : QString());
    debugLog(QStringLiteral("Captured previous app early: ") + captured);
}

AppRef TargetTracker::resolveInsertionTarget(const AppRef& app,
                                             const std::optional<AccessibilityResult<AccessibleElementPtr>>& knownProbe)
{
    const QString name = applicationName(app, QStringLiteral("?"));
    const AccessibilityResult<AccessibleElementPtr> probe = knownProbe ? *knownProbe : accessibility_.focusedElement(app.pid);
    if (probe.succeeded()) {
        debugLog(QStringLiteral("Target '%1' AX probe OK — keeping it").arg(name));
        return app;
    }
    // A busy program is still the one the user dictated into; a window behind it is not.
    if (probe.error == AccessibilityError::CannotComplete || probe.error == AccessibilityError::APIDisabled) {
        debugLog(QStringLiteral("Target '%1' AX probe could not complete (%2) — keeping it")
                     .arg(name, QString::number(errorCode(probe.error))));
        return app;
    }
    // The window list is X11's, without native Wayland windows: the compositor's word that the
    // target is still in front is what there is.
    if (app.waylandNative && isInFront(desktop_.frontmostApplication(), app)) {
        debugLog(QStringLiteral("Target '%1' is a Wayland client without an accessibility interface, still in front "
                                "— keeping it")
                     .arg(name));
        return app;
    }
    // A window without a process id cannot be matched against the window list.
    if (app.pid <= 0) {
        debugLog(QStringLiteral("Target '%1' has no process id — keeping it").arg(name));
        return app;
    }
    debugLog(QStringLiteral("Target '%1' AX probe failed (%2), scanning visible windows")
                 .arg(name, QString::number(errorCode(probe.error))));

    const std::optional<QList<WindowInfo>> windows = desktop_.onScreenWindows();
    if (!windows) {
        debugLog(PlatformTexts::windowListMissingLog(wording_));
        return app;
    }
    // Terminals and other programs without an accessibility interface are normal on this
    // desktop: when such a target is itself the front window, it stays the target.
    const bool targetLacksAccessibility = probe.error == AccessibilityError::NotImplemented;
    const qint64 ownPid = desktop_.currentApplication().pid;
    for (const WindowInfo& window : *windows) {
        if (window.ownerPid <= 0 || window.ownerPid > std::numeric_limits<qint32>::max() || window.layer != 0
            || window.ownerPid == ownPid)
            continue;
        const std::optional<AppRef> owner = desktop_.applicationForPid(window.ownerPid);
        if (!owner || !desktop_.isRegularApplication(*owner))
            continue;
        if (owner->pid == app.pid) {
            if (!targetLacksAccessibility)
                continue;
            debugLog(QStringLiteral("Target '%1' has no accessibility interface but its window is in front — keeping it")
                         .arg(name));
            return app;
        }
        debugLog(QStringLiteral("Found candidate paste target: %1 (PID %2)")
                     .arg(applicationName(owner, QStringLiteral("?")), QString::number(owner->pid)));
        return *owner;
    }

    const std::optional<AppRef> lastOther = lastNonParlanceApp();
    if (lastOther && lastOther->pid != app.pid && desktop_.applicationForPid(lastOther->pid)) {
        debugLog(QStringLiteral("Using lastNonParlanceApp fallback: ") + applicationName(lastOther, QStringLiteral("?")));
        return *lastOther;
    }
    return app;
}

bool TargetTracker::activateAndWait(const AppRef& app)
{
    if (!desktop_.activate(app))
        return false;
    for (int check = 0; check < activationWaitChecks; ++check) {
        if (isInFront(desktop_.frontmostApplication(), app))
            return true;
        pause_(activationWaitStep);
    }
    debugLog(QStringLiteral("WARNING: Resolved target %1 did not become frontmost within 500ms")
                 .arg(applicationName(app, QStringLiteral("?"))));
    return true;
}

} // namespace parlance
