#include "polish/RecentTranscriptions.h"

#include "polish/UserCharacters.h"

#include <QStringList>

namespace parlance {

bool RecentTranscriptions::isInsideWindow(const TranscriptionEntry& entry, const QDateTime& now)
{
    const qint64 windowMilliseconds = static_cast<qint64>(contextWindowSeconds * 1000.0);
    return entry.timestamp > now.addMSecs(-windowMilliseconds);
}

void RecentTranscriptions::recordTranscription(const QString& transcript, const QString& polishedText,
                                               const QString& appName, const QDateTime& now)
{
    entries_.append({transcript, polishedText.trimmed(), now, appName});
    entries_.removeIf([&now](const TranscriptionEntry& entry) { return !isInsideWindow(entry, now); });
    if (entries_.size() > maxRecentTranscriptions)
        entries_.remove(0, entries_.size() - maxRecentTranscriptions);
}

std::optional<QString> RecentTranscriptions::buildRecentContext(const QDateTime& now) const
{
    QList<TranscriptionEntry> inside;
    for (const TranscriptionEntry& entry : entries_)
        if (isInsideWindow(entry, now))
            inside.append(entry);
    if (inside.isEmpty())
        return std::nullopt;

    QStringList lines;
    for (const TranscriptionEntry& entry : inside.mid(qMax<qsizetype>(0, inside.size() - entriesInContext))) {
        const QString& text = entry.polishedText.isEmpty() ? entry.text : entry.polishedText;
        lines.append(QStringLiteral("- \"") + UserCharacters::left(text, charactersPerEntry) + QStringLiteral("\""));
    }
    return QStringLiteral("RECENT CONVERSATION CONTEXT (what user has been dictating):\n") +
           lines.join(QLatin1Char('\n')) +
           QStringLiteral("\n\nUse this to understand:\n"
                          "- What topic/subject the user is discussing\n"
                          "- Names, terms, and jargon they've been using\n"
                          "- The flow of their thoughts");
}

} // namespace parlance
