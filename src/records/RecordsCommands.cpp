#include "records/RecordsCommands.h"

#include "core/SettingsStore.h"
#include "platform/Clock.h"
#include "records/HistoryManager.h"
#include "records/UsageTotals.h"
#include "records/VocabularyManager.h"

#include <QTextStream>

#include <cstdio>

namespace parlance {

namespace {

enum ExitStatus { done = 0, writeFailed = 1, wrongArguments = 2 };

void print(FILE* stream, const QString& text)
{
    QTextStream out(stream);
    out << text;
}

int usageError(const QString& synopsis)
{
    print(stderr, QStringLiteral("Usage: parlance %1\n").arg(synopsis));
    return wrongArguments;
}

// Continuation lines of a multi-line text are indented so that every entry starts a line.
QString indentedContinuationLines(QString text)
{
    return text.replace(QLatin1Char('\n'), QStringLiteral("\n\t"));
}

} // namespace

int runHistoryCommand(const QStringList& arguments, const Clock& clock)
{
    const QString synopsis = QStringLiteral("history [--clear]");
    SettingsStore store;
    HistoryManager history(store, clock);
    if (arguments == QStringList{QStringLiteral("--clear")}) {
        history.setItems({});
        return done;
    }
    if (!arguments.isEmpty())
        return usageError(synopsis);

    const QList<HistoryItem> items = history.items();
    if (items.isEmpty()) {
        print(stderr, QStringLiteral("No history yet\n"));
        return done;
    }
    const QDateTime now = clock.now();
    QString listing;
    for (const HistoryItem& item : items)
        listing += item.relativeTime(now) + QLatin1Char('\t') + indentedContinuationLines(item.text) + QLatin1Char('\n');
    print(stdout, listing);
    return done;
}

int runVocabularyCommand(const QStringList& arguments)
{
    const QString synopsis = QStringLiteral("vocabulary [list | add WORD | remove WORD | clear]");
    const QString action = arguments.value(0, QStringLiteral("list"));
    // A name of several words may be given without quotes.
    const QString word = arguments.mid(1).join(QLatin1Char(' '));
    const bool takesWord = action == QLatin1String("add") || action == QLatin1String("remove");
    if ((takesWord && arguments.size() < 2) || (!takesWord && arguments.size() > 1))
        return usageError(synopsis);

    SettingsStore store;
    VocabularyManager vocabulary(store);
    const QString cannotWrite = QStringLiteral("parlance: could not write %1\n").arg(vocabulary.vocabFilePath());

    if (action == QLatin1String("list")) {
        const QStringList words = vocabulary.words();
        if (words.isEmpty())
            print(stderr, QStringLiteral("No custom words\n"));
        else
            print(stdout, words.join(QLatin1Char('\n')) + QLatin1Char('\n'));
        return done;
    }
    if (action == QLatin1String("add")) {
        switch (vocabulary.addWord(word)) {
        case VocabularyManager::AddResult::Added:
            return done;
        case VocabularyManager::AddResult::AlreadyPresent:
            print(stderr, QStringLiteral("\"%1\" is already in the vocabulary\n").arg(word.trimmed()));
            return done;
        case VocabularyManager::AddResult::NothingToAdd:
            return usageError(synopsis);
        case VocabularyManager::AddResult::WriteFailed:
            print(stderr, cannotWrite);
            return writeFailed;
        }
    }
    if (action == QLatin1String("remove")) {
        const std::optional<qsizetype> removed = vocabulary.removeWord(word);
        if (!removed) {
            print(stderr, cannotWrite);
            return writeFailed;
        }
        if (*removed == 0)
            print(stderr, QStringLiteral("\"%1\" is not in the vocabulary\n").arg(word));
        return done;
    }
    if (action == QLatin1String("clear")) {
        if (vocabulary.clearAll())
            return done;
        print(stderr, cannotWrite);
        return writeFailed;
    }
    return usageError(synopsis);
}

int runStatsCommand(const QStringList& arguments, const Clock& clock)
{
    if (!arguments.isEmpty())
        return usageError(QStringLiteral("stats"));
    const SettingsStore store;
    const UsageTotals totals = UsageTotals::read(store);
    print(stdout, QStringLiteral("Transcriptions: %1\nWords: %2\nRecording Time: %3\nMember for: %4\n")
                      .arg(totals.totalTranscriptions)
                      .arg(totals.totalWords)
                      .arg(totals.formattedRecordingTime(), totals.memberDuration(clock.now())));
    return done;
}

} // namespace parlance
