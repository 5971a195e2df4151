#include "records/UsageTotals.h"

#include "core/SettingsStore.h"

namespace parlance {

namespace {

// Whole days from `from` to `to` in the local calendar: a day counts once the same local time
// of day is reached again, whatever the length of the days in between (daylight saving).
qint64 wholeCalendarDays(const QDateTime& from, const QDateTime& to)
{
    const QDateTime localFrom = from.toLocalTime();
    const QDateTime localTo = to.toLocalTime();
    qint64 days = localFrom.date().daysTo(localTo.date());
    if (days > 0 && localFrom.addDays(days) > localTo)
        --days;
    else if (days < 0 && localFrom.addDays(days) < localTo)
        ++days;
    return days;
}

QString countWithUnit(qint64 count, const QString& unit, bool plural)
{
    return QString::number(count) + QLatin1Char(' ') + unit + (plural ? QStringLiteral("s") : QString());
}

} // namespace

UsageTotals UsageTotals::read(const SettingsStore& store)
{
    return {store.integerValue(totalTranscriptionsKey, 0, 0, SettingsStore::largestCount),
            store.integerValue(totalWordsKey, 0, 0, SettingsStore::largestCount),
            store.doubleValue(totalSecondsKey, 0, 0, SettingsStore::largestSeconds), store.dateValue(memberSinceKey),
            store.dateValue(lastActiveKey)};
}

QString UsageTotals::formattedRecordingTime() const
{
    const auto seconds = static_cast<qint64>(totalRecordingSeconds);
    if (seconds < 60)
        return QStringLiteral("< 1 min");
    if (seconds < 3600)
        return QString::number(seconds / 60) + QStringLiteral(" min");
    return QStringLiteral("%1h %2m").arg(seconds / 3600).arg((seconds % 3600) / 60);
}

QString UsageTotals::memberDuration(const QDateTime& now) const
{
    if (!memberSince.isValid())
        return QStringLiteral("New member");
    const qint64 days = wholeCalendarDays(memberSince, now);
    if (days == 0)
        return QStringLiteral("Today");
    if (days == 1)
        return QStringLiteral("1 day");
    if (days > 364)
        return countWithUnit(days / 365, QStringLiteral("year"), days >= 730);
    if (days > 29)
        return countWithUnit(days / 30, QStringLiteral("month"), days >= 60);
    return QString::number(days) + QStringLiteral(" days");
}

} // namespace parlance
