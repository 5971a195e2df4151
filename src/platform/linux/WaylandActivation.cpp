#include "platform/linux/WaylandActivation.h"

#include "core/DebugLog.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QLocalSocket>
#include <QSaveFile>
#include <QStandardPaths>
#include <QtEndian>

#include <string_view>

namespace parlance::wayland_activation {

namespace {

constexpr int swayTimeoutMs = 2000;
constexpr int kwinTimeoutMs = 2000;
constexpr quint32 swayRunCommand = 0;
// Constant-initialized: swayMessage() may be called while other files' statics are made.
constexpr std::string_view swayMagic = "i3-ipc";
const QString kwinService = QStringLiteral("org.kde.KWin");
const QString kwinScripting = QStringLiteral("org.kde.kwin.Scripting");
const QString kwinPluginName = QStringLiteral("parlance-activate-window");

bool readExactly(QLocalSocket& socket, qint64 size, QByteArray* data)
{
    while (socket.bytesAvailable() < size)
        if (!socket.waitForReadyRead(swayTimeoutMs))
            return false;
    *data = socket.read(size);
    return true;
}

QDBusMessage callKWin(const QString& method, const QList<QVariant>& arguments)
{
    QDBusMessage request = QDBusMessage::createMethodCall(kwinService, QStringLiteral("/Scripting"), kwinScripting, method);
    request.setArguments(arguments);
    return QDBusConnection::sessionBus().call(request, QDBus::Block, kwinTimeoutMs);
}

} // namespace

QByteArray swayMessage(quint32 type, const QByteArray& payload)
{
    // The protocol's numbers are in the host's byte order.
    const quint32 header[] = {quint32(payload.size()), type};
    return QByteArray(swayMagic.data(), qsizetype(swayMagic.size()))
           + QByteArray(reinterpret_cast<const char*>(header), sizeof header) + payload;
}

QString kwinActivationScript(qint64 pid)
{
    return QStringLiteral(
               "const windows = workspace.windowList ? workspace.windowList() : workspace.clientList();\n"
               "for (let i = 0; i < windows.length; ++i) {\n"
               "    if (windows[i].pid === %1) {\n"
               "        if (workspace.windowList)\n"
               "            workspace.activeWindow = windows[i];\n"
               "        else\n"
               "            workspace.activeClient = windows[i];\n"
               "        break;\n"
               "    }\n"
               "}\n")
        .arg(pid);
}

Outcome activateOnSway(const QString& socketPath, qint64 pid)
{
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    if (!socket.waitForConnected(swayTimeoutMs)) {
        debugLog(QStringLiteral("Activation: sway's IPC socket does not answer (%1)").arg(socket.errorString()));
        return Outcome::unavailable;
    }
    socket.write(swayMessage(swayRunCommand, QStringLiteral("[pid=%1] focus").arg(pid).toUtf8()));
    QByteArray header;
    QByteArray reply;
    // Waiting for the answer sends the request.
    if (!readExactly(socket, qint64(swayMagic.size()) + 8, &header)) {
        debugLog(QStringLiteral("Activation: sway did not answer the focus command"));
        return Outcome::unavailable;
    }
    const quint32 length = qFromUnaligned<quint32>(header.constData() + swayMagic.size());
    if (!header.startsWith(QByteArrayView(swayMagic.data(), qsizetype(swayMagic.size())))
        || !readExactly(socket, length, &reply)) {
        debugLog(QStringLiteral("Activation: sway's answer to the focus command was cut short"));
        return Outcome::unavailable;
    }
    const bool success = reply.contains("\"success\": true") || reply.contains("\"success\":true");
    debugLog(QStringLiteral("Activation: sway focus of pid %1: %2").arg(QString::number(pid), QString::fromUtf8(reply)));
    return success ? Outcome::activated : Outcome::refused;
}

Outcome activateOnKWin(qint64 pid)
{
    QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
    if (!bus || !bus->isServiceRegistered(kwinService).value())
        return Outcome::unavailable;
    // KWin reads the file on a thread of its own after `start` returned: it stays, in this user's
    // private runtime folder, and the next activation replaces it.
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    QSaveFile script(folder + QStringLiteral("/parlance-activate-window.js"));
    if (folder.isEmpty() || !script.open(QIODevice::WriteOnly) || script.write(kwinActivationScript(pid).toUtf8()) < 0
        || !script.commit()) {
        debugLog(QStringLiteral("Activation: could not write the KWin script (%1)").arg(script.errorString()));
        return Outcome::unavailable;
    }
    // A script of the same name left by an earlier run would make the load fail.
    callKWin(QStringLiteral("unloadScript"), {kwinPluginName});
    const QDBusReply<int> loaded = callKWin(QStringLiteral("loadScript"), {script.fileName(), kwinPluginName});
    if (!loaded.isValid() || loaded.value() < 0) {
        debugLog(QStringLiteral("Activation: KWin did not load the script (%1)").arg(loaded.error().message()));
        return Outcome::refused;
    }
    // Left loaded while KWin runs it; the next activation unloads it.
    const QDBusMessage started = callKWin(QStringLiteral("start"), {});
    if (started.type() == QDBusMessage::ErrorMessage) {
        debugLog(QStringLiteral("Activation: KWin did not run the script (%1)").arg(started.errorMessage()));
        return Outcome::refused;
    }
    debugLog(QStringLiteral("Activation: KWin script run for pid %1").arg(pid));
    return Outcome::activated;
}

} // namespace parlance::wayland_activation
