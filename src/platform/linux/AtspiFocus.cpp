#include "platform/linux/AtspiFocus.h"

#include "core/DebugLog.h"
#include "platform/linux/AtspiBus.h"

#include <QCoreApplication>
#include <QDBusConnection>

namespace parlance {

namespace {

const QString registryService = QStringLiteral("org.a11y.atspi.Registry");
const QString windowEvents = QStringLiteral("org.a11y.atspi.Event.Window");
const QString objectEvents = QStringLiteral("org.a11y.atspi.Event.Object");
// Applications send only the events a listener registered for with the registry.
const char* const followedEvents[] = {"window:activate", "window:deactivate", "object:state-changed:focused"};

QString nameOf(AtspiBus& bus, const AtspiObject& object)
{
    return bus.property(object, atspi::accessible, QStringLiteral("Name")).value.value_or(QVariant()).toString();
}

AtspiObject rootOf(const QString& service)
{
    return {service, QDBusObjectPath(QStringLiteral("/org/a11y/atspi/accessible/root"))};
}

} // namespace

AtspiFocus::AtspiFocus()
    : bus_(std::make_unique<AtspiBus>())
{
}

AtspiFocus::~AtspiFocus() = default;

void AtspiFocus::start()
{
    QDBusConnection bus = bus_->connection();
    if (!bus.isConnected()) {
        debugLog(QStringLiteral("Focus: the accessibility bus is not reachable; the focused Wayland application "
                                "stays unknown"));
        return;
    }
    bus.connect(QString(), QString(), windowEvents, QStringLiteral("Activate"), this,
                SLOT(windowActivated(QDBusMessage)));
    bus.connect(QString(), QString(), windowEvents, QStringLiteral("Deactivate"), this,
                SLOT(windowDeactivated(QDBusMessage)));
    bus.connect(QString(), QString(), objectEvents, QStringLiteral("StateChanged"), this,
                SLOT(stateChanged(QDBusMessage)));
    bus.connect(registryService, QString(), objectEvents, QStringLiteral("ChildrenChanged"), this,
                SLOT(childrenChanged(QDBusMessage)));
    const AtspiObject registry{registryService, QDBusObjectPath(QStringLiteral("/org/a11y/atspi/registry"))};
    for (const char* event : followedEvents)
        bus_->call(registry, QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("RegisterEvent"),
                   {QString::fromLatin1(event), QStringList(), QString()});
    reportActiveFrame();
}

void AtspiFocus::reportActiveFrame()
{
    const AccessibilityResult<QList<AtspiObject>> applications = bus_->children(AtspiBus::desktop());
    for (const AtspiObject& application : applications.value.value_or(QList<AtspiObject>{})) {
        const AccessibilityResult<QList<AtspiObject>> frames = bus_->children(application);
        for (const AtspiObject& frame : frames.value.value_or(QList<AtspiObject>{})) {
            const AccessibilityResult<QList<uint>> states = bus_->states(frame);
            if (states.succeeded() && AtspiBus::hasState(*states.value, AtspiState::Active)) {
                reportFocus(frame.service, frame.path.path());
                return;
            }
        }
    }
}

void AtspiFocus::windowActivated(const QDBusMessage& event)
{
    reportFocus(event.service(), event.path());
}

void AtspiFocus::windowDeactivated(const QDBusMessage& event)
{
    const AccessibilityResult<qint64> pid = bus_->processOf(event.service());
    if (pid.succeeded())
        emit applicationUnfocused(*pid.value);
}

void AtspiFocus::childrenChanged(const QDBusMessage& event)
{
    // An application that came onto the bus before it knew of this listener told nobody when
    // its window was activated: a new child of the desktop has its frames looked at.
    if (event.path() == AtspiBus::desktop().path.path() && event.arguments().value(0).toString() == u"add")
        reportActiveFrame();
}

void AtspiFocus::stateChanged(const QDBusMessage& event)
{
    // (detail, detail1, detail2, data, properties): "focused" with detail1 1 when it is gained.
    const QList<QVariant> arguments = event.arguments();
    if (arguments.size() < 2 || arguments.at(0).toString() != QLatin1String("focused") || arguments.at(1).toInt() != 1)
        return;
    reportFocus(event.service(), QString());
}

void AtspiFocus::reportFocus(const QString& service, const QString& windowPath)
{
    const AccessibilityResult<qint64> pid = bus_->processOf(service);
    // This process's own bridge would have to answer on a thread that may be waiting for it.
    if (!pid.succeeded() || *pid.value == QCoreApplication::applicationPid())
        return;
    const QString application = nameOf(*bus_, rootOf(service));
    const QString title = windowPath.isEmpty() ? QString() : nameOf(*bus_, {service, QDBusObjectPath(windowPath)});
    emit applicationFocused(*pid.value, application, title);
}

} // namespace parlance
