#include "update/VersionComparison.h"

#include <QList>
#include <QStringList>

#include <algorithm>

namespace parlance {
namespace {

QList<qint64> versionNumbers(const QString& version)
{
    QList<qint64> numbers;
    for (const QString& piece : version.split(QLatin1Char('.'), Qt::SkipEmptyParts)) {
        bool parsed = false;
        const qint64 number = piece.toLongLong(&parsed, 10);
        numbers.append(parsed ? number : 0);
    }
    return numbers;
}

} // namespace

bool isNewerVersion(const QString& candidate, const QString& current)
{
    const QList<qint64> a = versionNumbers(candidate);
    const QList<qint64> b = versionNumbers(current);
    const qsizetype length = std::max(a.size(), b.size());
    for (qsizetype i = 0; i < length; ++i) {
        const qint64 left = i < a.size() ? a[i] : 0;
        const qint64 right = i < b.size() ? b[i] : 0;
        if (left != right)
            return left > right;
    }
    return false;
}

} // namespace parlance
