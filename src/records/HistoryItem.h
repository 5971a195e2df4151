#pragma once

#include <QDateTime>
#include <QString>
#include <QUuid>

namespace parlance {

// One finished dictation kept in the history.
struct HistoryItem {
    QUuid id;
    QString text;
    QDateTime timestamp;
    // Whisper's code of the language it was spoken in ("de"); empty when not known, as for
    // entries kept before languages were recorded.
    QString language;

    // How long ago the entry was added, as the menu shows it: "just now", "5m ago", "3h ago",
    // "2d ago". A timestamp in the future reads "just now".
    QString relativeTime(const QDateTime& now) const;

    friend bool operator==(const HistoryItem&, const HistoryItem&) = default;
};

} // namespace parlance
