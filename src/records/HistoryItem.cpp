#include "records/HistoryItem.h"

namespace parlance {

QString HistoryItem::relativeTime(const QDateTime& now) const
{
    const double age = static_cast<double>(timestamp.msecsTo(now)) / 1000.0;
    if (age < 60)
        return QStringLiteral("just now");
    if (age < 3600)
        return QString::number(static_cast<qint64>(age / 60)) + QStringLiteral("m ago");
    if (age < 86400)
        return QString::number(static_cast<qint64>(age / 3600)) + QStringLiteral("h ago");
    return QString::number(static_cast<qint64>(age / 86400)) + QStringLiteral("d ago");
}

} // namespace parlance
