#include "platform/linux/CompositorControlLinux.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>

#include <chrono>

namespace parlance {
namespace {

using namespace std::chrono_literals;

constexpr auto programTimeLimit = 5s;
constexpr int busTimeoutMs = 5000;

QDBusMessage callSessionBus(const QString& service, const QString& path, const QString& interface,
                            const QString& method, const QVariantList& arguments = {})
{
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, method);
    call.setArguments(arguments);
    return QDBusConnection::sessionBus().call(call, QDBus::Block, busTimeoutMs);
}

} // namespace

CompositorControl::Result CompositorControlLinux::reconfigureKwin()
{
    const QDBusMessage reply = callSessionBus(QStringLiteral("org.kde.KWin"), QStringLiteral("/KWin"),
                                              QStringLiteral("org.kde.KWin"), QStringLiteral("reconfigure"));
    if (reply.type() == QDBusMessage::ReplyMessage)
        return {true, {}};
    return {false, QStringLiteral("KWin did not reload its settings: ") + reply.errorMessage()};
}

CompositorControl::Result CompositorControlLinux::runSwayCommand(const QString& command)
{
    return runProgram(QStringLiteral("swaymsg"), {QStringLiteral("--"), command});
}

std::optional<QString> CompositorControlLinux::readGSetting(const QString& schema, const QString& key)
{
    const ProcessResult result = processes_.run(QStringLiteral("gsettings"), {QStringLiteral("get"), schema, key},
                                                programTimeLimit);
    if (result.exitCode != 0)
        return std::nullopt;
    return result.standardOutput.trimmed();
}

CompositorControl::Result CompositorControlLinux::writeGSetting(const QString& schema, const QString& key,
                                                                const QString& value)
{
    return runProgram(QStringLiteral("gsettings"), {QStringLiteral("set"), schema, key, value});
}

CompositorControl::Result CompositorControlLinux::resetGSetting(const QString& schema, const QString& key)
{
    return runProgram(QStringLiteral("gsettings"), {QStringLiteral("reset"), schema, key});
}

bool CompositorControlLinux::hasGlobalShortcutsPortal()
{
    const QDBusMessage reply = callSessionBus(
        QStringLiteral("org.freedesktop.portal.Desktop"), QStringLiteral("/org/freedesktop/portal/desktop"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
        {QStringLiteral("org.freedesktop.portal.GlobalShortcuts"), QStringLiteral("version")});
    return reply.type() == QDBusMessage::ReplyMessage;
}

CompositorControl::Result CompositorControlLinux::runProgram(const QString& program, const QStringList& arguments)
{
    const ProcessResult result = processes_.run(program, arguments, programTimeLimit);
    if (result.exitCode == 0)
        return {true, {}};
    const QString output = (result.standardError + QLatin1Char(' ') + result.standardOutput).simplified();
    return {false, QStringLiteral("%1 failed (%2): %3").arg(program).arg(result.exitCode).arg(output)};
}

} // namespace parlance
