#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace parlance {

class SettingsStore;

// The user's custom words and names, one per line in the UTF-8 file "vocabulary.txt". The file
// is the only state: every read re-reads it and every change rewrites it whole and atomically,
// so another process (the command line, a text editor) may change it at any time.
// Main thread only.
class VocabularyManager final {
public:
    enum class AddResult { Added, NothingToAdd, AlreadyPresent, WriteFailed };

    // The settings key of the earlier storage, a list of strings moved into the file once.
    static inline const QString vocabKey = QStringLiteral("CustomVocabulary");
    static inline const QString fileName = QStringLiteral("vocabulary.txt");
    // A file that cannot be read as UTF-8 is renamed to this name (plus a number when taken)
    // before the list is written again, so that its content is never overwritten.
    static inline const QString keptAsideSuffix = QStringLiteral(".unreadable");

    // "parlance" in the user's XDG data folder.
    static QString defaultFolderPath();

    // Creates the folder and moves the entries of the earlier settings key into the file.
    explicit VocabularyManager(SettingsStore& store, const QString& folderPath = defaultFolderPath());

    QString vocabFilePath() const;

    // The entries in file order; empty when the file is missing or unreadable. A file that
    // exists but cannot be opened or read (permissions, I/O, a folder in its place) is logged
    // and never rewritten: every change fails until it can be read again.
    QStringList words() const;

    // Appends `word` without its surrounding spaces and tabs, unless an entry already equals it
    // ignoring letter case.
    AddResult addWord(const QString& word);
    // Removes every entry equal to `word` ignoring letter case and rewrites the file, also when
    // nothing matched. The number of entries removed; none when the file could not be written.
    std::optional<qsizetype> removeWord(const QString& word);
    // Leaves the file in place, empty.
    bool clearAll();

private:
    struct FileContents;

    FileContents read() const;
    bool write(const QStringList& words, const FileContents& current) const;
    bool keepUnreadableFileAside() const;
    void migrateLegacyEntries(SettingsStore& store) const;

    QString filePath_;
};

} // namespace parlance
