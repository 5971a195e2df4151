#include "core/DebugLog.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>

#include <cstdio>

namespace parlance {

namespace {

struct LogState {
    QMutex mutex;
    DebugLog::Console console = DebugLog::Console::StandardOutput;
    QString filePath = DebugLog::defaultFilePath();
};

LogState& state()
{
    static LogState instance;
    return instance;
}

} // namespace

void debugLog(const QString& message)
{
    const QByteArray line = (QLatin1Char('[') + QDateTime::currentDateTimeUtc().toString(Qt::ISODate)
                             + QLatin1String("] ") + message + QLatin1Char('\n'))
                                .toUtf8();
    LogState& log = state();
    QMutexLocker lock(&log.mutex);
    if (log.console != DebugLog::Console::None) {
        FILE* stream = log.console == DebugLog::Console::StandardError ? stderr : stdout;
        std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stream);
        std::fflush(stream);
    }
    // Opened per line so that a log file deleted or moved while running is created again.
    QFile file(log.filePath);
    if (file.open(QIODevice::WriteOnly | QIODevice::Append))
        file.write(line);
}

namespace DebugLog {

QString defaultFilePath()
{
    return QDir::homePath() + QStringLiteral("/Parlance.log");
}

void setConsole(Console console)
{
    QMutexLocker lock(&state().mutex);
    state().console = console;
}

void setFilePath(const QString& path)
{
    QMutexLocker lock(&state().mutex);
    state().filePath = path;
}

QString filePath()
{
    QMutexLocker lock(&state().mutex);
    return state().filePath;
}

void startNewRun()
{
    QMutexLocker lock(&state().mutex);
    QFile::remove(state().filePath);
}

} // namespace DebugLog
} // namespace parlance
