#include "platform/linux/AtspiBus.h"

#include "core/DebugLog.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMetaType>
#include <QDBusReply>
#include <QDBusVariant>
#include <QMutexLocker>

namespace parlance {

namespace {

const QString busService = QStringLiteral("org.a11y.Bus");
const QString busPath = QStringLiteral("/org/a11y/bus");
constexpr int addressTimeoutMs = 2000;

// The answer as a D-Bus argument of the `expected` kind (a structure, an array).
std::optional<QDBusArgument> argumentOf(const QVariant& value, QDBusArgument::ElementType expected)
{
    if (!value.canConvert<QDBusArgument>())
        return std::nullopt;
    QDBusArgument argument = value.value<QDBusArgument>();
    if (argument.currentType() != expected)
        return std::nullopt;
    return argument;
}

AtspiObject readObject(const QDBusArgument& argument)
{
    AtspiObject object;
    argument.beginStructure();
    argument >> object.service >> object.path;
    argument.endStructure();
    return object;
}

} // namespace

AtspiBus::AtspiBus()
    : connectionName_(QStringLiteral("parlance-accessibility-%1").arg(quintptr(this), 0, 16))
{
}

AtspiBus::~AtspiBus()
{
    QMutexLocker lock(&mutex_);
    if (tried_)
        QDBusConnection::disconnectFromBus(connectionName_);
}

QDBusConnection AtspiBus::connection()
{
    QMutexLocker lock(&mutex_);
    if (!tried_) {
        tried_ = true;
        QDBusMessage question = QDBusMessage::createMethodCall(busService, busPath, busService, QStringLiteral("GetAddress"));
        const QDBusReply<QString> address = QDBusConnection::sessionBus().call(question, QDBus::Block, addressTimeoutMs);
        if (!address.isValid()) {
            debugLog(QStringLiteral("Accessibility: the AT-SPI bus is not reachable (%1)").arg(address.error().message()));
            return QDBusConnection(connectionName_);
        }
        const QDBusConnection bus = QDBusConnection::connectToBus(address.value(), connectionName_);
        if (!bus.isConnected())
            debugLog(QStringLiteral("Accessibility: could not connect to the AT-SPI bus (%1)").arg(bus.lastError().message()));
    }
    return QDBusConnection(connectionName_);
}

AccessibilityError AtspiBus::classify(const QString& errorName, const QString& message)
{
    const auto named = [&](const char* suffix) { return errorName.endsWith(QLatin1String(suffix)); };
    if (named(".NoReply") || named(".Timeout") || named(".TimedOut") || named(".Disconnected") || named(".NoServer"))
        return AccessibilityError::CannotComplete;
    if (named(".ServiceUnknown") || named(".NameHasNoOwner") || named(".UnknownObject")
        || message.contains(QLatin1String("defunct"), Qt::CaseInsensitive))
        return AccessibilityError::InvalidElement;
    if (named(".UnknownMethod") || named(".UnknownInterface") || named(".UnknownProperty") || named(".NotSupported"))
        return AccessibilityError::AttributeUnsupported;
    if (named(".InvalidArgs"))
        return AccessibilityError::IllegalArgument;
    return AccessibilityError::Failure;
}

AccessibilityResult<QList<QVariant>> AtspiBus::call(const AtspiObject& object, const QString& interface,
                                                    const QString& method, const QList<QVariant>& arguments)
{
    using Result = AccessibilityResult<QList<QVariant>>;
    QDBusConnection bus = connection();
    if (!bus.isConnected())
        return Result::failure(AccessibilityError::CannotComplete);
    QDBusMessage request = QDBusMessage::createMethodCall(object.service, object.path.path(), interface, method);
    request.setArguments(arguments);
    const QDBusMessage reply = bus.call(request, QDBus::Block, callTimeoutMs);
    if (reply.type() == QDBusMessage::ReplyMessage)
        return {reply.arguments(), {}};
    const QString errorName = reply.type() == QDBusMessage::ErrorMessage ? reply.errorName() : QStringLiteral(".NoReply");
    const AccessibilityError code = classify(errorName, reply.errorMessage());
    debugLog(QStringLiteral("AT-SPI %1 failed: %2 (%3: %4)")
                 .arg(method, QString::number(errorCode(code)), errorName, reply.errorMessage()));
    return Result::failure(code);
}

AccessibilityResult<QVariant> AtspiBus::property(const AtspiObject& object, const QString& interface, const QString& name)
{
    const AccessibilityResult<QList<QVariant>> answer =
        call(object, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"), {interface, name});
    if (!answer.succeeded())
        return AccessibilityResult<QVariant>::failure(answer.error);
    if (answer.value->isEmpty())
        return AccessibilityResult<QVariant>::failure(AccessibilityError::Failure);
    return {answer.value->first().value<QDBusVariant>().variant(), {}};
}

AccessibilityResult<QList<uint>> AtspiBus::states(const AtspiObject& object)
{
    const AccessibilityResult<QList<QVariant>> answer = call(object, atspi::accessible, QStringLiteral("GetState"));
    if (!answer.succeeded())
        return AccessibilityResult<QList<uint>>::failure(answer.error);
    return {toStateWords(answer.value->value(0)), {}};
}

AccessibilityResult<QList<AtspiObject>> AtspiBus::children(const AtspiObject& object)
{
    const AccessibilityResult<QList<QVariant>> answer = call(object, atspi::accessible, QStringLiteral("GetChildren"));
    if (!answer.succeeded())
        return AccessibilityResult<QList<AtspiObject>>::failure(answer.error);
    QList<AtspiObject> children = toObjects(answer.value->value(0));
    children.removeIf([](const AtspiObject& child) { return child.isNull(); });
    return {children, {}};
}

AccessibilityResult<qint64> AtspiBus::processOf(const QString& service)
{
    QDBusConnection bus = connection();
    if (!bus.isConnected())
        return AccessibilityResult<qint64>::failure(AccessibilityError::CannotComplete);
    const QDBusReply<uint> pid = bus.interface()->servicePid(service);
    if (pid.isValid())
        return {qint64(pid.value()), {}};
    const AccessibilityError code = classify(pid.error().name(), pid.error().message());
    debugLog(QStringLiteral("AT-SPI GetConnectionUnixProcessID failed: %1 (%2)")
                 .arg(QString::number(errorCode(code)), pid.error().message()));
    return AccessibilityResult<qint64>::failure(code);
}

QList<AtspiObject> AtspiBus::toObjects(const QVariant& value)
{
    QList<AtspiObject> objects;
    const std::optional<QDBusArgument> argument = argumentOf(value, QDBusArgument::ArrayType);
    if (!argument)
        return objects;
    argument->beginArray();
    while (!argument->atEnd())
        objects.append(readObject(*argument));
    argument->endArray();
    return objects;
}

QList<uint> AtspiBus::toStateWords(const QVariant& value)
{
    return qdbus_cast<QList<uint>>(value);
}

bool AtspiBus::hasState(const QList<uint>& words, AtspiState state)
{
    const int bit = int(state);
    return bit / 32 < words.size() && (words.at(bit / 32) >> (bit % 32)) & 1u;
}

AtspiObject AtspiBus::desktop()
{
    return {QStringLiteral("org.a11y.atspi.Registry"), QDBusObjectPath(QStringLiteral("/org/a11y/atspi/accessible/root"))};
}

} // namespace parlance
