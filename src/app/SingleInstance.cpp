#include "app/SingleInstance.h"

#include "core/DebugLog.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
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

bool SingleInstance::activateRunningInstance()
{
    QDBusMessage call = QDBusMessage::createMethodCall(serviceName, objectPath,
                                                       QStringLiteral("com.quorvane.parlance.Application"),
                                                       QStringLiteral("Activate"));
    // The running instance answers from its event loop; a hung one must not hang this start.
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 5000);
    return reply.type() == QDBusMessage::ReplyMessage;
}

void SingleInstance::Activate()
{
    debugLog(QStringLiteral("Activated by another start of Parlance"));
    emit activated();
}

} // namespace parlance
