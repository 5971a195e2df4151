#include "LogCapture.h"

#include "TestEnvironment.h"

#include "core/DebugLog.h"

#include <QFile>
#include <QUuid>

namespace parlance::testing {

LogCapture::LogCapture()
    : previousPath_(DebugLog::filePath())
    , path_(processTemporaryFolder() + QStringLiteral("/capture-")
            + QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".log"))
{
    DebugLog::setFilePath(path_);
}

LogCapture::~LogCapture()
{
    DebugLog::setFilePath(previousPath_);
    QFile::remove(path_);
}

QStringList LogCapture::messages() const
{
    QFile file(path_);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList result;
    for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const qsizetype end = line.indexOf(QLatin1String("] "));
        result.append(end < 0 ? line : line.mid(end + 2));
    }
    return result;
}

bool LogCapture::contains(const QString& message) const
{
    return messages().contains(message);
}

} // namespace parlance::testing
