#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace parlance {

// One finished polish.
struct TranscriptionEntry {
    QString text;         // the transcript as handed to the polisher, before spoken-math resolution
    QString polishedText; // trimmed
    QDateTime timestamp;
    QString appContext; // the application's name
};

// The user's last dictations, kept in memory only, that give the next prompts their context.
// Not thread-safe: the owner serialises access.
class RecentTranscriptions final {
public:
    static constexpr int maxRecentTranscriptions = 10;
    static constexpr double contextWindowSeconds = 300.0;
    // How many recent dictations a prompt lists.
    static constexpr int entriesInContext = 5;
    // How much of each dictation a prompt lists, in user-perceived characters.
    static constexpr int charactersPerEntry = 200;

    // Appends an entry and prunes the list to the window and to maxRecentTranscriptions.
    void recordTranscription(const QString& transcript, const QString& polishedText, const QString& appName,
                             const QDateTime& now);

    // The block for the system prompt; nothing when no dictation is inside the window.
    std::optional<QString> buildRecentContext(const QDateTime& now) const;

    const QList<TranscriptionEntry>& entries() const { return entries_; }

private:
    static bool isInsideWindow(const TranscriptionEntry& entry, const QDateTime& now);

    QList<TranscriptionEntry> entries_; // oldest first
};

} // namespace parlance
