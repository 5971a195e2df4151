#pragma once

#include "platform/Accessibility.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QList>
#include <QMutex>
#include <QVariant>

#include <optional>

namespace parlance {

// One object on the accessibility bus: the unique bus name of its application and its path.
struct AtspiObject {
    QString service;
    QDBusObjectPath path;

    bool isNull() const { return service.isEmpty() || path.path().isEmpty() || path.path() == u"/org/a11y/atspi/null"; }
};

// The states of AT-SPI's state set that Parlance reads (bit numbers of GetState's answer).
enum class AtspiState : int {
    Active = 1,
    Editable = 7,
    Focused = 12,
    ManagesDescendants = 31,
    Showing = 25,
};

// A private connection to the AT-SPI accessibility bus, spoken to with plain D-Bus calls.
//
// Why not libatspi: it attaches every application's peer-to-peer connection to GLib's default
// main context, whatever context it was given, and the GUI thread's event loop dispatches that
// context; the GUI thread then takes replies that a request on another thread waits for, and
// that request waits out its whole time-out. QtDBus reads its connections on a thread of its
// own, so a request waits for its reply and nothing else.
//
// Every call is bounded by a time-out, and every failure is logged with the request's name and
// its error code. Calls may come from any thread; the connection is made on first use, so that
// creating this object never waits for the bus.
class AtspiBus final {
public:
    // A responsive application answers within milliseconds; this bounds a busy one.
    static constexpr int callTimeoutMs = 2000;

    AtspiBus();
    ~AtspiBus();
    AtspiBus(const AtspiBus&) = delete;
    AtspiBus& operator=(const AtspiBus&) = delete;

    // The connection, made on first use; not connected when the bus cannot be reached.
    QDBusConnection connection();
    bool isReachable() { return connection().isConnected(); }

    // One method call; its answers, or the error, logged under `method`.
    AccessibilityResult<QList<QVariant>> call(const AtspiObject& object, const QString& interface,
                                              const QString& method, const QList<QVariant>& arguments = {});
    // A property of `interface` on `object`.
    AccessibilityResult<QVariant> property(const AtspiObject& object, const QString& interface, const QString& name);
    // The state set of `object` (words of AtspiState bits).
    AccessibilityResult<QList<uint>> states(const AtspiObject& object);
    // The children of `object`, without null references.
    AccessibilityResult<QList<AtspiObject>> children(const AtspiObject& object);
    // The process behind an application's bus name; InvalidElement when it has left the bus.
    AccessibilityResult<qint64> processOf(const QString& service);

    // Answers of the shapes AT-SPI uses.
    static QList<AtspiObject> toObjects(const QVariant& value);
    static QList<uint> toStateWords(const QVariant& value);
    static bool hasState(const QList<uint>& words, AtspiState state);

    static AccessibilityError classify(const QString& errorName, const QString& message);

    // The registry's desktop, whose children are the applications.
    static AtspiObject desktop();

private:
    QMutex mutex_;
    bool tried_ = false;
    QString connectionName_;
};

namespace atspi {
inline const QString accessible = QStringLiteral("org.a11y.atspi.Accessible");
inline const QString application = QStringLiteral("org.a11y.atspi.Application");
inline const QString text = QStringLiteral("org.a11y.atspi.Text");
inline const QString editableText = QStringLiteral("org.a11y.atspi.EditableText");
inline const QString component = QStringLiteral("org.a11y.atspi.Component");
inline const QString value = QStringLiteral("org.a11y.atspi.Value");
// Coordinates relative to the screen's top-left corner.
constexpr uint screenCoordinates = 0;
} // namespace atspi

} // namespace parlance
