#pragma once

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

namespace parlance::testing {

struct ProcessRun {
    int exitCode = -1; // -1 when the process did not finish in time
    QString standardOutput;
    QString standardError;
};

// Runs `program` to its end and collects what it wrote.
inline ProcessRun runToEnd(const QString& program, const QStringList& arguments,
                           const QProcessEnvironment& environment, int waitMs = 60000)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    if (!process.waitForFinished(waitMs)) {
        process.kill();
        process.waitForFinished();
        return {};
    }
    return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

// The process ids a test program wrote to `path`, one a line; none while it has not.
inline QList<qint64> processIdsIn(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QList<qint64> ids;
    for (const QByteArray& line : file.readAll().split('\n'))
        if (!line.isEmpty())
            ids.append(line.toLongLong());
    return ids;
}

// Whether the process `pid` still runs; one that ended and awaits its parent's reaping does not.
inline bool isProcessAlive(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    // "pid (name) state ...": the name may hold spaces and parentheses, the state follows the last ')'.
    const QByteArray line = stat.readAll();
    const qsizetype nameEnd = line.lastIndexOf(')');
    return nameEnd >= 0 && nameEnd + 2 < line.size() && line.at(nameEnd + 2) != 'Z';
}

// This process's environment without a desktop session, for a user whose home is `home`
// (configuration, data, cache and state in the XDG folders below it). A command run this way
// keeps its settings; an application start uses applicationEnvironment, which also sets
// polishing.
inline QProcessEnvironment withoutDisplay(const QString& home)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QString::fromLatin1(name));
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
    environment.insert(QStringLiteral("XDG_STATE_HOME"), home + QStringLiteral("/.local/state"));
    return environment;
}

} // namespace parlance::testing
