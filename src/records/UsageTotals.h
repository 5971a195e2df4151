#pragma once

#include <QDateTime>
#include <QString>

namespace parlance {

class SettingsStore;

// The user's lifetime counters as stored in the settings, and the texts the statistics show.
struct UsageTotals {
    static inline const QString totalTranscriptionsKey = QStringLiteral("totalTranscriptions");
    static inline const QString totalWordsKey = QStringLiteral("totalWords");
    static inline const QString totalSecondsKey = QStringLiteral("totalRecordingSeconds");
    static inline const QString memberSinceKey = QStringLiteral("memberSince");
    static inline const QString lastActiveKey = QStringLiteral("lastActive");

    qint64 totalTranscriptions = 0;
    qint64 totalWords = 0;
    double totalRecordingSeconds = 0;
    // Invalid when none is known.
    QDateTime memberSince;
    QDateTime lastActive;

    // Reads without writing; absent keys, and numbers no real use can reach (negative, NaN,
    // infinite, astronomically large), read as zero or none.
    static UsageTotals read(const SettingsStore& store);

    // "< 1 min", "2 min", "2h 5m".
    QString formattedRecordingTime() const;
    // "New member", "Today", "1 day", "12 days", "1 month", "3 months", "1 year", "2 years",
    // counted in whole calendar days of the local calendar.
    QString memberDuration(const QDateTime& now) const;
};

} // namespace parlance
