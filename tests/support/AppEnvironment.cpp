#include "AppEnvironment.h"

#include "core/SettingsStore.h"
#include "polish/TextPolisher.h"

#include <QDir>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QRegularExpression>
#include <QtCore/qtestsupport_core.h>

#include <cstdio>

namespace parlance::testing {

QString applicationSettingsPath(const QString& home)
{
    return QDir(home).filePath(QStringLiteral(".config/parlance/parlance.conf"));
}

QProcessEnvironment applicationEnvironment(const QString& home, bool withDesktop, Polishing polishing)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (!withDesktop) {
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            environment.remove(QString::fromLatin1(name));
    }
    const QDir folder(home);
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), folder.filePath(QStringLiteral(".config")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), folder.filePath(QStringLiteral(".local/share")));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), folder.filePath(QStringLiteral(".cache")));
    environment.insert(QStringLiteral("XDG_STATE_HOME"), folder.filePath(QStringLiteral(".local/state")));

    SettingsStore settings(applicationSettingsPath(home));
    settings.setBool(PolishSettingsKey::enabledSet, true);
    settings.setBool(PolishSettingsKey::enabled, polishing == Polishing::on);
    return environment;
}

QStringList outsideHostsLookedUp(const QString& logText)
{
    static const QRegularExpression lookUp(QStringLiteral("Looking up (\\S+)"));
    QStringList hosts;
    for (auto match = lookUp.globalMatch(logText); match.hasNext();) {
        const QString host = match.next().captured(1);
        const QHostAddress address(host);
        // Names under "localhost" stand for this machine too.
        const bool loopback = host == QLatin1String("localhost") || host.endsWith(QLatin1String(".localhost")) ||
                              (!address.isNull() && address.isLoopback());
        if (!loopback && !hosts.contains(host))
            hosts.append(host);
    }
    return hosts;
}

bool quitsOnSignal(QProcess& application)
{
    QElapsedTimer quitting;
    quitting.start();
    application.terminate();
    const bool ended =
        QTest::qWaitFor([&] { return application.state() == QProcess::NotRunning; }, quitHangMilliseconds);
    std::printf("the quit took %lld ms\n", static_cast<long long>(quitting.elapsed()));
    return ended;
}

} // namespace parlance::testing
