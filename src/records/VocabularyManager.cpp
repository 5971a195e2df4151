#include "records/VocabularyManager.h"

#include "core/DebugLog.h"
#include "core/SettingsStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStringDecoder>

#include <algorithm>

namespace parlance {

struct VocabularyManager::FileContents {
    enum class State {
        Missing,
        Read,
        // Read whole, but not UTF-8 text: kept aside before the next rewrite.
        NotUtf8,
        // Could not be opened or read (permissions, I/O, not a file): never rewritten.
        ReadFailed,
    };
    State state = State::Missing;
    QStringList words;
};

namespace {

// Every character that ends a line: LF, VT, FF, CR, NEL, LINE SEPARATOR, PARAGRAPH SEPARATOR.
bool isLineBreak(QChar character)
{
    switch (character.unicode()) {
    case 0x000A: case 0x000B: case 0x000C: case 0x000D:
    case 0x0085: case 0x2028: case 0x2029:
        return true;
    default:
        return false;
    }
}

// Tabs and the space characters of Unicode (U+0020, no-break space, ideographic space ...);
// line breaks are not trimmed.
bool isSpaceOrTab(QChar character)
{
    return character == QLatin1Char('\t') || character.category() == QChar::Separator_Space;
}

QString trimmedOfSpacesAndTabs(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isSpaceOrTab(text.at(begin)))
        ++begin;
    while (end > begin && isSpaceOrTab(text.at(end - 1)))
        --end;
    return text.sliced(begin, end - begin);
}

QStringList entriesOf(const QString& text)
{
    QStringList entries;
    qsizetype start = 0;
    for (qsizetype index = 0; index <= text.size(); ++index) {
        if (index < text.size() && !isLineBreak(text.at(index)))
            continue;
        const QString entry = trimmedOfSpacesAndTabs(text.sliced(start, index - start));
        if (!entry.isEmpty())
            entries.append(entry);
        start = index + 1;
    }
    return entries;
}

bool containsIgnoringCase(const QStringList& entries, const QString& word)
{
    const QString lowered = word.toLower();
    return std::any_of(entries.cbegin(), entries.cend(),
                       [&lowered](const QString& entry) { return entry.toLower() == lowered; });
}

} // namespace

QString VocabularyManager::defaultFolderPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/parlance");
}

VocabularyManager::VocabularyManager(SettingsStore& store, const QString& folderPath)
    : filePath_(QDir(folderPath).filePath(fileName))
{
    // A failure shows later as failed writes.
    QDir().mkpath(folderPath);
    migrateLegacyEntries(store);
}

QString VocabularyManager::vocabFilePath() const
{
    return filePath_;
}

QStringList VocabularyManager::words() const
{
    return read().words;
}

VocabularyManager::AddResult VocabularyManager::addWord(const QString& word)
{
    const QString trimmed = trimmedOfSpacesAndTabs(word);
    if (trimmed.isEmpty())
        return AddResult::NothingToAdd;
    const FileContents current = read();
    if (containsIgnoringCase(current.words, trimmed))
        return AddResult::AlreadyPresent;
    return write(current.words + QStringList{trimmed}, current) ? AddResult::Added : AddResult::WriteFailed;
}

std::optional<qsizetype> VocabularyManager::removeWord(const QString& word)
{
    const FileContents current = read();
    const QString lowered = word.toLower();
    QStringList kept = current.words;
    const qsizetype removed = kept.removeIf([&lowered](const QString& entry) { return entry.toLower() == lowered; });
    if (!write(kept, current))
        return std::nullopt;
    return removed;
}

bool VocabularyManager::clearAll()
{
    return write({}, read());
}

VocabularyManager::FileContents VocabularyManager::read() const
{
    using State = FileContents::State;
    QFile file(filePath_);
    if (!file.exists())
        return {};
    const auto readFailed = [&file] {
        debugLog(QStringLiteral("Vocabulary file could not be read (%1); left it unchanged").arg(file.errorString()));
        return FileContents{State::ReadFailed, {}};
    };
    if (!file.open(QIODevice::ReadOnly))
        return readFailed();
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return readFailed();
    QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
    const QString text = decoder(bytes);
    if (decoder.hasError())
        return {State::NotUtf8, {}};
    return {State::Read, entriesOf(text)};
}

bool VocabularyManager::write(const QStringList& words, const FileContents& current) const
{
    using State = FileContents::State;
    // Its content is unknown: a rewrite could lose entries the user still has.
    if (current.state == State::ReadFailed)
        return false;
    if (current.state == State::NotUtf8 && !keepUnreadableFileAside())
        return false;
    QSaveFile file(filePath_);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(words.join(QLatin1Char('\n')).toUtf8());
    return file.commit();
}

bool VocabularyManager::keepUnreadableFileAside() const
{
    QString target = filePath_ + keptAsideSuffix;
    for (int number = 2; QFileInfo::exists(target); ++number)
        target = filePath_ + keptAsideSuffix + QLatin1Char('.') + QString::number(number);
    if (!QFile::rename(filePath_, target))
        return false;
    debugLog(QStringLiteral("Vocabulary file could not be read as UTF-8 text; kept it as %1").arg(target));
    return true;
}

// The earlier storage is removed only once its entries are safely in the file. Entries already
// in the file stay: the legacy list is added behind them instead of replacing them.
void VocabularyManager::migrateLegacyEntries(SettingsStore& store) const
{
    const QStringList legacy = store.stringListValue(vocabKey);
    if (legacy.isEmpty())
        return;
    const FileContents current = read();
    QStringList merged = current.words;
    if (merged.isEmpty()) {
        merged = legacy;
    } else {
        for (const QString& entry : entriesOf(legacy.join(QLatin1Char('\n')))) {
            if (!containsIgnoringCase(merged, entry))
                merged.append(entry);
        }
    }
    if (write(merged, current))
        store.remove(vocabKey);
}

} // namespace parlance
