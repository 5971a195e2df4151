#include "platform/linux/AccessibilityAtspi.h"

#include "core/DebugLog.h"
#include "platform/linux/AccessibleElementAtspi.h"
#include "platform/linux/AtspiBus.h"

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

// The focused element is looked for among at most this many elements, for at most this long.
constexpr int searchedElementLimit = 2000;
constexpr qint64 searchTimeLimitMs = 3000;
// An element that manages its descendants (a document, a list, a table) is searched when it has
// at most this many children: a word processor's page holds its visible paragraphs, one of
// which has the focus, while a spreadsheet announces millions of cells.
constexpr int managedChildrenLimit = 500;
constexpr int busQueryTimeoutMs = 1000;

const QString busService = QStringLiteral("org.a11y.Bus");
const QString busPath = QStringLiteral("/org/a11y/bus");
const QString propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
const QString statusInterface = QStringLiteral("org.a11y.Status");

bool isSearchable(AtspiBus& bus, const AtspiObject& object, const QList<uint>& states)
{
    if (!AtspiBus::hasState(states, AtspiState::Showing))
        return false; // hidden parts cannot hold the focus
    if (!AtspiBus::hasState(states, AtspiState::ManagesDescendants))
        return true;
    const AccessibilityResult<QVariant> count = bus.property(object, atspi::accessible, QStringLiteral("ChildCount"));
    return count.succeeded() && count.value->toInt() <= managedChildrenLimit;
}

// The focused element under `application`, searched depth first through what is showing,
// active windows first. An error only when the application itself does not answer.
AccessibilityResult<AtspiObject> findFocused(AtspiBus& bus, const AtspiObject& application)
{
    using Result = AccessibilityResult<AtspiObject>;
    const AccessibilityResult<QList<AtspiObject>> windows = bus.children(application);
    if (!windows.succeeded())
        return Result::failure(windows.error);

    std::vector<AtspiObject> active;
    std::vector<AtspiObject> inactive;
    for (const AtspiObject& window : *windows.value) {
        const AccessibilityResult<QList<uint>> states = bus.states(window);
        if (states.succeeded() && AtspiBus::hasState(*states.value, AtspiState::Active))
            active.push_back(window);
        else
            inactive.push_back(window);
    }
    std::vector<AtspiObject> pending(inactive.rbegin(), inactive.rend());
    pending.insert(pending.end(), active.rbegin(), active.rend());

    QElapsedTimer clock;
    clock.start();
    for (int visited = 0; !pending.empty() && visited < searchedElementLimit && clock.elapsed() < searchTimeLimitMs;
         ++visited) {
        const AtspiObject element = std::move(pending.back());
        pending.pop_back();
        const AccessibilityResult<QList<uint>> states = bus.states(element);
        if (!states.succeeded())
            continue;
        if (AtspiBus::hasState(*states.value, AtspiState::Focused))
            return {element, {}};
        if (!isSearchable(bus, element, *states.value))
            continue;
        const AccessibilityResult<QList<AtspiObject>> children = bus.children(element);
        if (children.succeeded())
            pending.insert(pending.end(), children.value->rbegin(), children.value->rend());
    }
    return {std::nullopt, {}};
}

bool countsInUtf16(AtspiBus& bus, const AtspiObject& application)
{
    const AccessibilityResult<QVariant> toolkit = bus.property(application, atspi::application, QStringLiteral("ToolkitName"));
    return toolkit.succeeded() && toolkit.value->toString().startsWith(QLatin1String("Qt"), Qt::CaseInsensitive);
}

// The applications on the bus, with their processes; this process is left out, since its own
// bridge would have to answer on the thread that is waiting.
std::vector<std::pair<qint64, AtspiObject>> applications(AtspiBus& bus, AccessibilityError* error)
{
    std::vector<std::pair<qint64, AtspiObject>> result;
    const AccessibilityResult<QList<AtspiObject>> children = bus.children(AtspiBus::desktop());
    if (!children.succeeded()) {
        *error = children.error;
        return result;
    }
    const qint64 ownPid = QCoreApplication::applicationPid();
    for (const AtspiObject& application : *children.value) {
        // An application that has just gone is simply not there.
        const AccessibilityResult<qint64> pid = bus.processOf(application.service);
        if (pid.succeeded() && *pid.value != ownPid)
            result.emplace_back(*pid.value, application);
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
    : bus_(std::make_shared<AtspiBus>())
    , statusWatcher_(std::make_unique<StatusWatcher>(enabled_))
{
}

AccessibilityAtspi::~AccessibilityAtspi() = default;

bool AccessibilityAtspi::isTrusted() const
{
    if (QThread::currentThread() == QCoreApplication::instance()->thread())
        return enabled_ == 1;
    return refreshEnabled();
}

bool AccessibilityAtspi::refreshEnabled() const
{
    QDBusInterface bus(busService, busPath, propertiesInterface, QDBusConnection::sessionBus());
    bus.setTimeout(busQueryTimeoutMs);
    const QDBusReply<QDBusVariant> answer = bus.call(QStringLiteral("Get"), statusInterface, QStringLiteral("IsEnabled"));
    const bool enabled = answer.isValid() && answer.value().variant().toBool() && bus_->isReachable();
    enabled_ = enabled ? 1 : 0;
    return enabled;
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
    return refreshEnabled();
}

AccessibilityResult<AccessibleElementPtr> AccessibilityAtspi::focusedElement(qint64 pid) const
{
    using Result = AccessibilityResult<AccessibleElementPtr>;
    if (!bus_->isReachable())
        return Result::failure(AccessibilityError::APIDisabled);
    if (pid == QCoreApplication::applicationPid())
        return Result::failure(AccessibilityError::CannotComplete);
    AccessibilityError error = AccessibilityError::Success;
    bool found = false;
    AccessibilityError lastFailure = AccessibilityError::Success;
    for (const auto& [applicationPid, application] : applications(*bus_, &error)) {
        if (applicationPid != pid)
            continue;
        found = true;
        const AccessibilityResult<AtspiObject> focused = findFocused(*bus_, application);
        if (!focused.succeeded()) {
            lastFailure = focused.error;
            continue;
        }
        if (focused.value)
            return {std::make_shared<AccessibleElementAtspi>(bus_, *focused.value, countsInUtf16(*bus_, application)), {}};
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
    if (!bus_->isReachable())
        return AccessibilityResult<qint64>::failure(AccessibilityError::APIDisabled);
    AccessibilityError error = AccessibilityError::Success;
    for (const auto& [pid, application] : applications(*bus_, &error)) {
        const AccessibilityResult<QList<AtspiObject>> windows = bus_->children(application);
        for (const AtspiObject& window : windows.value.value_or(QList<AtspiObject>{})) {
            const AccessibilityResult<QList<uint>> states = bus_->states(window);
            if (states.succeeded() && AtspiBus::hasState(*states.value, AtspiState::Active))
                return {pid, {}};
        }
    }
    if (error != AccessibilityError::Success)
        return AccessibilityResult<qint64>::failure(error);
    // No application on the bus has the active window: the focus is in one that is not on it.
    return AccessibilityResult<qint64>::failure(AccessibilityError::NotImplemented);
}

} // namespace parlance

#include "AccessibilityAtspi.moc"
