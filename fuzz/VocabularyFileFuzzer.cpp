// The vocabulary file, which the user may edit with any text editor.
#include "FuzzSupport.h"

#include "records/VocabularyManager.h"

#include <QDir>
#include <QFile>
#include <QStringDecoder>

using namespace parlance;

namespace {

struct Setup {
    fuzz::ScratchSettings settings;
    QDir vocabularyFolder{settings.folder->filePath(QStringLiteral("vocabulary"))};
};

bool isBlank(QChar character)
{
    return character == QLatin1Char('\t') || character.category() == QChar::Separator_Space;
}

QStringList withoutIgnoringCase(QStringList words, const QString& word)
{
    words.removeIf([&word](const QString& entry) { return entry.toLower() == word.toLower(); });
    return words;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Setup setup;
    const QByteArray bytes = fuzz::bytesOf(data, size);
    setup.vocabularyFolder.removeRecursively();
    setup.vocabularyFolder.mkpath(QStringLiteral("."));
    const QString path = setup.vocabularyFolder.filePath(VocabularyManager::fileName);
    QFile file(path);
    fuzz::require(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size(), "the fuzzed file is written");
    file.close();
    QStringDecoder utf8(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
    utf8(bytes);
    const bool readable = !utf8.hasError();

    VocabularyManager vocabulary(setup.settings.store, setup.vocabularyFolder.path());
    const QStringList words = vocabulary.words();
    for (const QString& word : words) {
        fuzz::require(!word.isEmpty(), "no entry is empty");
        fuzz::require(!isBlank(word.front()) && !isBlank(word.back()), "entries are trimmed");
        fuzz::require(word.split(QLatin1Char('\n')).size() == 1 && word.split(QLatin1Char('\r')).size() == 1,
                      "an entry is one line");
    }

    const QString added = QStringLiteral("Parlance");
    const VocabularyManager::AddResult result = vocabulary.addWord(added);
    fuzz::require(result == VocabularyManager::AddResult::Added || result == VocabularyManager::AddResult::AlreadyPresent,
                  "a word can always be added");
    const QStringList afterAdding = vocabulary.words();
    fuzz::require(withoutIgnoringCase(afterAdding, added).size() < afterAdding.size(), "the added word is listed");
    if (readable) {
        fuzz::require(afterAdding.mid(0, words.size()) == words, "adding keeps the earlier entries");
    } else {
        QFile keptAside(path + VocabularyManager::keptAsideSuffix);
        fuzz::require(keptAside.open(QIODevice::ReadOnly) && keptAside.readAll() == bytes,
                      "an unreadable file is kept aside unchanged");
    }

    const std::optional<qsizetype> removed = vocabulary.removeWord(added);
    fuzz::require(removed && *removed >= 1, "the added word can be removed");
    fuzz::require(vocabulary.words() == withoutIgnoringCase(afterAdding, added), "removing leaves the other entries");
    return 0;
}
