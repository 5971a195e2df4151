#include "app/SingleInstance.h"

#include "core/DebugLog.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMessage>

namespace parlance {

SingleInstance::SingleInstance(QObject* parent) : QObject(parent) {}

bool SingleInstance::claim()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        debugLog(QStringLiteral("No session bus: a second start cannot find this one"));
        return true;
    }
    if (!bus.registerService(serviceName))
        return false;
    bus.registerObject(objectPath, this, QDBusConnection::ExportScriptableSlots);
    return true;
}

SingleInstance::Answer SingleInstance::callRunningInstance(const QString& method)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return Answer::noSessionBus;
    QDBusMessage call = QDBusMessage::createMethodCall(serviceName, objectPath, interfaceName, method);
    // Only a running Parlance answers; the bus starts none for the call.
    call.setAutoStartService(false);
    // The running instance answers from its event loop; a hung one must not hang this start.
    const QDBusMessage reply = bus.call(call, QDBus::Block, 5000);
    if (reply.type() == QDBusMessage::ReplyMessage)
        return Answer::answered;
    const QDBusError error(reply);
    const bool noOwner = error.type() == QDBusError::ServiceUnknown
                         || error.name() == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner");
    return noOwner ? Answer::notRunning : Answer::noAnswer;
}

void SingleInstance::Activate()
{
    debugLog(QStringLiteral("Activated by another start of Parlance"));
    emit activated();
}

void SingleInstance::Tap()
{
    debugLog(QStringLiteral("Trigger tap from the session bus"));
    emit tapRequested();
}

void SingleInstance::Toggle()
{
    debugLog(QStringLiteral("Record toggled from the session bus"));
    emit toggleRequested();
}

void SingleInstance::Cancel()
{
    debugLog(QStringLiteral("Cancel from the session bus"));
    emit cancelRequested();
}

void SingleInstance::Escape()
{
    debugLog(QStringLiteral("Escape from the session bus"));
    emit escapeReported();
}

} // namespace parlance
