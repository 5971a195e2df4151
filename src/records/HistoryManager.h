#pragma once

#include "records/HistoryItem.h"

#include <QList>
#include <QString>

namespace parlance {

class Clock;
class SettingsStore;

// The most recent finished dictations, newest first, kept as JSON under one settings key.
// Holds no copy: every read loads the stored list again, so changes made by another process
// (the command line) are seen at once. Main thread only.
class HistoryManager final {
public:
    static constexpr qsizetype maxItems = 20;
    static inline const QString historyKey = QStringLiteral("TranscriptionHistory");

    HistoryManager(SettingsStore& store, const Clock& clock);

    // The stored list; empty when nothing is stored or the stored value does not decode.
    QList<HistoryItem> items() const;
    // Replaces the stored list; an empty list is stored as an empty JSON array.
    void setItems(const QList<HistoryItem>& items);

    // Puts `text`, spoken in `language` (empty when not known), at the front as a new entry; an
    // equal text stored earlier is dropped, so a repeated dictation appears once. Empty texts
    // are ignored.
    void add(const QString& text, const QString& language = {});

private:
    SettingsStore& store_;
    const Clock& clock_;
};

} // namespace parlance
