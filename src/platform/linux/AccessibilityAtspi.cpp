#include "platform/linux/AccessibilityAtspi.h"

#include "core/DebugLog.h"
#include "platform/linux/AccessibleElementAtspi.h"
#include "platform/linux/AtspiCall.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QThread>

#include <vector>

namespace parlance {

namespace {

// Each request waits at most this long for an application; applications that started a moment
// ago get the longer time to register their objects.
constexpr int requestTimeoutMs = 1000;
constexpr int startingApplicationTimeoutMs = 3000;
// The focused element is looked for among at most this many elements, for at most this long.
constexpr int searchedElementLimit = 2000;
constexpr qint64 searchTimeLimitMs = 3000;
constexpr int busQueryTimeoutMs = 1000;

const QString busService = QStringLiteral("org.a11y.Bus");
const QString busPath = QStringLiteral("/org/a11y/bus");
const QString propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
const QString statusInterface = QStringLiteral("org.a11y.Status");

bool hasState(AtspiAccessible* object, AtspiStateType state)
{
    AtspiRef<AtspiStateSet> states(atspi_accessible_get_state_set(object));
    return states && atspi_state_set_contains(states.get(), state);
}

std::vector<AtspiRef<AtspiAccessible>> childrenOf(AtspiAccessible* object, AccessibilityError* error)
{
    GError* failure = nullptr;
    const int count = atspi_accessible_get_child_count(object, &failure);
    const AccessibilityError code = takeAtspiError(failure, "GetChildCount");
    if (error)
        *error = code;
    std::vector<AtspiRef<AtspiAccessible>> children;
    for (int index = 0; code == AccessibilityError::Success && index < count; ++index) {
        AtspiRef<AtspiAccessible> child(atspi_accessible_get_child_at_index(object, index, &failure));
        if (takeAtspiError(failure, "GetChildAtIndex") == AccessibilityError::Success && child)
            children.push_back(std::move(child));
    }
    return children;
}

// The focused element under `application`, searched depth first through what is showing,
// active windows first. An error only when the application itself does not answer.
AccessibilityResult<AtspiRef<AtspiAccessible>> findFocused(AtspiAccessible* application)
{
    AccessibilityError error = AccessibilityError::Success;
    std::vector<AtspiRef<AtspiAccessible>> windows = childrenOf(application, &error);
    if (error != AccessibilityError::Success)
        return AccessibilityResult<AtspiRef<AtspiAccessible>>::failure(error);
    std::stable_partition(windows.begin(), windows.end(),
                          [](const AtspiRef<AtspiAccessible>& window) { return hasState(window.get(), ATSPI_STATE_ACTIVE); });

    std::vector<AtspiRef<AtspiAccessible>> pending;
    for (auto window = windows.rbegin(); window != windows.rend(); ++window)
        pending.push_back(std::move(*window));
    QElapsedTimer clock;
    clock.start();
    for (int visited = 0; !pending.empty() && visited < searchedElementLimit && clock.elapsed() < searchTimeLimitMs;
         ++visited) {
        AtspiRef<AtspiAccessible> element = std::move(pending.back());
        pending.pop_back();
        AtspiRef<AtspiStateSet> states(atspi_accessible_get_state_set(element.get()));
        if (!states)
            continue;
        if (atspi_state_set_contains(states.get(), ATSPI_STATE_FOCUSED))
            return {std::move(element), {}};
        // Hidden parts cannot hold the focus; lists that manage their own descendants hold
        // thousands of transient children and no text field.
        if (!atspi_state_set_contains(states.get(), ATSPI_STATE_SHOWING)
            || atspi_state_set_contains(states.get(), ATSPI_STATE_MANAGES_DESCENDANTS))
            continue;
        std::vector<AtspiRef<AtspiAccessible>> children = childrenOf(element.get(), nullptr);
        for (auto child = children.rbegin(); child != children.rend(); ++child)
            pending.push_back(std::move(*child));
    }
    return {std::nullopt, {}};
}

bool countsInUtf16(AtspiAccessible* application)
{
    GError* error = nullptr;
    AtspiMemory<gchar> toolkit(atspi_accessible_get_toolkit_name(application, &error));
    takeAtspiError(error, "GetToolkitName");
    return toolkit && QString::fromUtf8(toolkit.get()).startsWith(QLatin1String("Qt"), Qt::CaseInsensitive);
}

// The applications on the bus, with their processes; this process is left out, since its own
// bridge would have to answer on the thread that is waiting.
std::vector<std::pair<qint64, AtspiRef<AtspiAccessible>>> applications(AccessibilityError* error)
{
    std::vector<std::pair<qint64, AtspiRef<AtspiAccessible>>> result;
    AtspiRef<AtspiAccessible> desktop(atspi_get_desktop(0));
    if (!desktop) {
        *error = AccessibilityError::CannotComplete;
        return result;
    }
    const qint64 ownPid = QCoreApplication::applicationPid();
    for (AtspiRef<AtspiAccessible>& application : childrenOf(desktop.get(), error)) {
        GError* failure = nullptr;
        const qint64 pid = atspi_accessible_get_process_id(application.get(), &failure);
        // An application that has just gone is simply not there.
        if (takeAtspiError(failure, "GetConnectionUnixProcessID") == AccessibilityError::Success && pid != ownPid)
            result.emplace_back(pid, std::move(application));
    }
    return result;
}

} // namespace

// Follows the bus's IsEnabled: the answer to one question at start-up, then every change.
class AccessibilityAtspi::StatusWatcher final : public QObject {
    Q_OBJECT
public:
    explicit StatusWatcher(std::atomic<int>& enabled)
        : enabled_(enabled)
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        bus.connect(busService, busPath, propertiesInterface, QStringLiteral("PropertiesChanged"), this,
                    SLOT(propertiesChanged(QString, QVariantMap, QStringList)));
        QDBusMessage question = QDBusMessage::createMethodCall(busService, busPath, propertiesInterface, QStringLiteral("Get"));
        question << statusInterface << QStringLiteral("IsEnabled");
        bus.callWithCallback(question, this, SLOT(answered(QDBusVariant)), nullptr, busQueryTimeoutMs);
    }

private slots:
    void propertiesChanged(const QString& interface, const QVariantMap& changed, const QStringList&)
    {
        if (interface == statusInterface && changed.contains(QStringLiteral("IsEnabled")))
            enabled_ = changed.value(QStringLiteral("IsEnabled")).toBool() ? 1 : 0;
    }
    void answered(const QDBusVariant& enabled)
    {
        int unknown = -1;
        enabled_.compare_exchange_strong(unknown, enabled.variant().toBool() ? 1 : 0);
    }

private:
    std::atomic<int>& enabled_;
};

AccessibilityAtspi::AccessibilityAtspi()
    : statusWatcher_(std::make_unique<StatusWatcher>(enabled_))
{
    const int status = atspi_init();
    connected_ = status == 0 || status == 1; // 1: already set up in this process
    if (!connected_) {
        debugLog(QStringLiteral("Accessibility: the AT-SPI bus is not reachable (%1)").arg(status));
        return;
    }
    // libatspi's cache stays on: it is kept current by the toolkits' events, and without it the
    // library answers those events with calls of its own while dispatching, which deadlocks.
    atspi_set_timeout(requestTimeoutMs, startingApplicationTimeoutMs);
}

AccessibilityAtspi::~AccessibilityAtspi() = default;

void AccessibilityAtspi::attachToCurrentThread()
{
    // libatspi is not thread-safe: its cache is updated while the bus's events are dispatched,
    // so they are dispatched by the thread that makes the requests.
    if (connected_)
        atspi_set_main_context(g_main_context_get_thread_default());
}

bool AccessibilityAtspi::isTrusted() const
{
    if (!connected_)
        return false;
    const bool onGuiThread = QThread::currentThread() == QCoreApplication::instance()->thread();
    if (onGuiThread && enabled_ >= 0)
        return enabled_ == 1;
    const bool enabled = queryEnabled();
    enabled_ = enabled ? 1 : 0;
    return enabled;
}

bool AccessibilityAtspi::queryEnabled() const
{
    QDBusInterface bus(busService, busPath, propertiesInterface, QDBusConnection::sessionBus());
    bus.setTimeout(busQueryTimeoutMs);
    const QDBusReply<QDBusVariant> enabled = bus.call(QStringLiteral("Get"), statusInterface, QStringLiteral("IsEnabled"));
    return enabled.isValid() && enabled.value().variant().toBool();
}

bool AccessibilityAtspi::requestTrust()
{
    QDBusInterface bus(busService, busPath, propertiesInterface, QDBusConnection::sessionBus());
    bus.setTimeout(busQueryTimeoutMs);
    const QDBusMessage reply = bus.call(QStringLiteral("Set"), statusInterface, QStringLiteral("IsEnabled"),
                                        QVariant::fromValue(QDBusVariant(true)));
    if (reply.type() == QDBusMessage::ErrorMessage)
        debugLog(QStringLiteral("Accessibility could not be turned on: %1").arg(reply.errorMessage()));
    else
        debugLog(QStringLiteral("Accessibility turned on for this desktop session (org.a11y.Status IsEnabled, "
                                "the toolkit-accessibility setting)"));
    const bool enabled = connected_ && queryEnabled();
    enabled_ = enabled ? 1 : 0;
    return enabled;
}

AccessibilityResult<AccessibleElementPtr> AccessibilityAtspi::focusedElement(qint64 pid) const
{
    using Result = AccessibilityResult<AccessibleElementPtr>;
    if (!connected_)
        return Result::failure(AccessibilityError::APIDisabled);
    if (pid == QCoreApplication::applicationPid())
        return Result::failure(AccessibilityError::CannotComplete);
    AccessibilityError error = AccessibilityError::Success;
    bool found = false;
    AccessibilityError lastFailure = AccessibilityError::Success;
    for (auto& [applicationPid, application] : applications(&error)) {
        if (applicationPid != pid)
            continue;
        found = true;
        AccessibilityResult<AtspiRef<AtspiAccessible>> focused = findFocused(application.get());
        if (!focused.succeeded()) {
            lastFailure = focused.error;
            continue;
        }
        if (focused.value)
            return {std::make_shared<AccessibleElementAtspi>(std::move(*focused.value), countsInUtf16(application.get())), {}};
    }
    if (error != AccessibilityError::Success)
        return Result::failure(error);
    if (!found)
        return Result::failure(AccessibilityError::NotImplemented);
    if (lastFailure != AccessibilityError::Success)
        return Result::failure(lastFailure);
    return {std::nullopt, {}};
}

AccessibilityResult<qint64> AccessibilityAtspi::focusedApplication() const
{
    if (!connected_)
        return AccessibilityResult<qint64>::failure(AccessibilityError::APIDisabled);
    AccessibilityError error = AccessibilityError::Success;
    for (auto& [pid, application] : applications(&error))
        for (const AtspiRef<AtspiAccessible>& window : childrenOf(application.get(), nullptr))
            if (hasState(window.get(), ATSPI_STATE_ACTIVE))
                return {pid, {}};
    if (error != AccessibilityError::Success)
        return AccessibilityResult<qint64>::failure(error);
    // No application on the bus has the active window: the focus is in one that is not on it.
    return AccessibilityResult<qint64>::failure(AccessibilityError::NotImplemented);
}

} // namespace parlance

#include "AccessibilityAtspi.moc"
