#include "LogCapture.h"
#include "core/SettingsStore.h"
#include "platform/fake/TemporarySettingsLocation.h"
#include "records/VocabularyManager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace parlance {
namespace {

class VocabularyManagerTest : public ::testing::Test {
protected:
    QString folderPath() const { return dataFolder.filePath(QStringLiteral("parlance")); }
    QString filePath() const { return folderPath() + QStringLiteral("/vocabulary.txt"); }

    VocabularyManager& open()
    {
        vocabulary = std::make_unique<VocabularyManager>(store, folderPath());
        return *vocabulary;
    }

    void writeFile(const QByteArray& bytes, const QString& path = {})
    {
        QDir().mkpath(folderPath());
        QFile file(path.isEmpty() ? filePath() : path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    QByteArray fileBytes(const QString& path = {}) const
    {
        QFile file(path.isEmpty() ? filePath() : path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

    QTemporaryDir dataFolder;
    TemporarySettingsLocation location;
    SettingsStore store{location.filePath()};
    std::unique_ptr<VocabularyManager> vocabulary;
};

struct FileFormatCase {
    const char* name;
    QByteArray bytes;
    QStringList words;
};

void PrintTo(const FileFormatCase& c, std::ostream* os) { *os << c.name; }

class VocabularyFileFormatTest : public VocabularyManagerTest, public ::testing::WithParamInterface<FileFormatCase> {};

TEST_P(VocabularyFileFormatTest, ReadsEveryLineBreakAndTrimsSpacesAndTabs)
{
    writeFile(GetParam().bytes);
    EXPECT_EQ(open().words(), GetParam().words);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, VocabularyFileFormatTest,
    ::testing::Values(
        FileFormatCase{"crlf_blank_lines_and_padding", "a\r\nb\n\n  c  ", {"a", "b", "c"}},
        FileFormatCase{"unicode_line_breaks",
                       QString::fromUtf8("a\u0085b\u2028c\u2029d\ve\ff\rg").toUtf8(),
                       {"a", "b", "c", "d", "e", "f", "g"}},
        FileFormatCase{"tabs_and_unicode_spaces", QString::fromUtf8("\t x y \t\n\u00a0z\u3000").toUtf8(),
                       {"x y", "z"}},
        FileFormatCase{"byte_order_mark", "\xEF\xBB\xBF" "first\nsecond", {"first", "second"}},
        FileFormatCase{"non_ascii_entries", "Zoë\nJosé Ñuñez\n東京", {"Zoë", "José Ñuñez", "東京"}},
        FileFormatCase{"only_blank_lines", "\n \r\n\t\n", {}},
        FileFormatCase{"empty", "", {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(VocabularyManagerTest, AMissingFileReadsAsEmpty)
{
    EXPECT_TRUE(open().words().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(filePath()));
    EXPECT_TRUE(QFileInfo(folderPath()).isDir());
}

TEST_F(VocabularyManagerTest, WordsAreTrimmedAndComparedIgnoringCase)
{
    VocabularyManager& words = open();
    EXPECT_EQ(words.addWord(QStringLiteral("  Anthropic  ")), VocabularyManager::AddResult::Added);
    EXPECT_EQ(words.addWord(QStringLiteral("Ärger")), VocabularyManager::AddResult::Added);
    EXPECT_EQ(fileBytes(), QByteArray("Anthropic\nÄrger"));

    EXPECT_EQ(words.addWord(QStringLiteral("anthropic")), VocabularyManager::AddResult::AlreadyPresent);
    EXPECT_EQ(words.addWord(QStringLiteral("\tÄRGER")), VocabularyManager::AddResult::AlreadyPresent);
    EXPECT_EQ(words.words(), (QStringList{"Anthropic", "Ärger"}));

    EXPECT_EQ(words.removeWord(QStringLiteral("ANTHROPIC")), 1);
    EXPECT_EQ(words.words(), QStringList{"Ärger"});
}

TEST_F(VocabularyManagerTest, RemovingTakesEveryCaseVariantAndDoesNotTrimTheArgument)
{
    writeFile("Claude\nclaude\nCLAUDE\nOther");
    VocabularyManager& words = open();
    EXPECT_EQ(words.removeWord(QStringLiteral(" claude")), 0);
    EXPECT_EQ(words.removeWord(QStringLiteral("cLaUdE")), 3);
    EXPECT_EQ(fileBytes(), QByteArray("Other"));
}

TEST_F(VocabularyManagerTest, RemovingAnAbsentWordRewritesTheCanonicalForm)
{
    writeFile("a\r\n  b\r\n\r\nc");
    EXPECT_EQ(open().removeWord(QStringLiteral("zzz")), 0);
    EXPECT_EQ(fileBytes(), QByteArray("a\nb\nc"));
}

TEST_F(VocabularyManagerTest, NothingToAddLeavesTheFileUntouched)
{
    writeFile("a\r\nb");
    VocabularyManager& words = open();
    for (const QString& blank : {QString(), QStringLiteral("   "), QStringLiteral(" \t \t")})
        EXPECT_EQ(words.addWord(blank), VocabularyManager::AddResult::NothingToAdd);
    EXPECT_EQ(words.addWord(QStringLiteral("A")), VocabularyManager::AddResult::AlreadyPresent);
    EXPECT_EQ(fileBytes(), QByteArray("a\r\nb"));
}

TEST_F(VocabularyManagerTest, AnInteriorLineBreakMakesTwoEntries)
{
    VocabularyManager& words = open();
    words.addWord(QStringLiteral("first"));
    words.addWord(QStringLiteral("New\nYork"));
    EXPECT_EQ(fileBytes(), QByteArray("first\nNew\nYork"));
    EXPECT_EQ(words.words(), (QStringList{"first", "New", "York"}));
}

TEST_F(VocabularyManagerTest, ClearingLeavesAnEmptyFile)
{
    writeFile("a\nb");
    VocabularyManager& words = open();
    EXPECT_TRUE(words.clearAll());
    EXPECT_TRUE(words.words().isEmpty());
    EXPECT_TRUE(QFileInfo::exists(filePath()));
    EXPECT_EQ(QFileInfo(filePath()).size(), 0);
}

TEST_F(VocabularyManagerTest, AnotherProgramsEditIsSeenAtTheNextAccess)
{
    VocabularyManager& words = open();
    words.addWord(QStringLiteral("mine"));
    writeFile("edited\nelsewhere");
    EXPECT_EQ(words.words(), (QStringList{"edited", "elsewhere"}));
    words.addWord(QStringLiteral("again"));
    EXPECT_EQ(fileBytes(), QByteArray("edited\nelsewhere\nagain"));
}

TEST_F(VocabularyManagerTest, AFileThatIsNotUtf8IsKeptAsideBeforeTheFirstRewrite)
{
    const QByteArray latin1 = "Zo\xEB\nJos\xE9";
    writeFile(latin1);
    testing::LogCapture log;
    VocabularyManager& words = open();
    EXPECT_TRUE(words.words().isEmpty());
    EXPECT_EQ(fileBytes(), latin1) << "reading never changes the file";

    EXPECT_EQ(words.addWord(QStringLiteral("Zoe")), VocabularyManager::AddResult::Added);
    EXPECT_EQ(fileBytes(), QByteArray("Zoe"));
    const QString keptAside = filePath() + VocabularyManager::keptAsideSuffix;
    EXPECT_EQ(fileBytes(keptAside), latin1);
    EXPECT_TRUE(log.contains(QStringLiteral("Vocabulary file could not be read as UTF-8 text; kept it as ") + keptAside))
        << log.messages().join('\n').toStdString();

    // A second unreadable file does not replace the first one kept aside.
    writeFile("\xFF\xFE");
    EXPECT_TRUE(words.clearAll());
    EXPECT_EQ(fileBytes(keptAside), latin1);
    EXPECT_EQ(fileBytes(keptAside + QStringLiteral(".2")), QByteArray("\xFF\xFE"));
    EXPECT_EQ(fileBytes(), QByteArray());
}

// A file that cannot be opened, even by root: a folder where the file should be, holding
// something of the user's.
class UnopenableVocabularyTest : public VocabularyManagerTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QDir().mkpath(filePath()));
        writeFile("kept", inside());
    }

    QString inside() const { return filePath() + QStringLiteral("/notes"); }

    void expectUntouched() const
    {
        EXPECT_TRUE(QFileInfo(filePath()).isDir());
        EXPECT_EQ(fileBytes(inside()), QByteArray("kept"));
        EXPECT_EQ(QDir(folderPath()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                  QStringList{VocabularyManager::fileName});
    }

    testing::LogCapture log;
};

TEST_F(UnopenableVocabularyTest, EveryChangeFailsLeavesItUntouchedAndIsLogged)
{
    VocabularyManager& words = open();

    EXPECT_TRUE(words.words().isEmpty());
    EXPECT_EQ(words.addWord(QStringLiteral("Zoe")), VocabularyManager::AddResult::WriteFailed);
    EXPECT_EQ(words.removeWord(QStringLiteral("Zoe")), std::nullopt);
    EXPECT_FALSE(words.clearAll());

    expectUntouched();
    const QStringList failures = log.messages().filter(QStringLiteral("Vocabulary file could not be read ("));
    EXPECT_EQ(failures.size(), 4) << log.messages().join('\n').toStdString();
    for (const QString& line : failures)
        EXPECT_TRUE(line.endsWith(QStringLiteral("); left it unchanged"))) << line.toStdString();
}

TEST_F(UnopenableVocabularyTest, MigrationKeepsTheLegacyKey)
{
    store.setStringList(VocabularyManager::vocabKey, {"x", "y"});
    open();

    EXPECT_EQ(store.stringListValue(VocabularyManager::vocabKey), (QStringList{"x", "y"}));
    expectUntouched();
}

TEST_F(VocabularyManagerTest, LegacyEntriesMoveIntoTheFileAndTheKeyGoes)
{
    store.setStringList(VocabularyManager::vocabKey, {"x", "y"});
    EXPECT_EQ(open().words(), (QStringList{"x", "y"}));
    EXPECT_EQ(fileBytes(), QByteArray("x\ny"));
    EXPECT_FALSE(store.contains(VocabularyManager::vocabKey));
}

TEST_F(VocabularyManagerTest, AnEmptyLegacyListChangesNothing)
{
    store.setStringList(VocabularyManager::vocabKey, {});
    open();
    EXPECT_TRUE(store.contains(VocabularyManager::vocabKey));
    EXPECT_FALSE(QFileInfo::exists(filePath()));
}

TEST_F(VocabularyManagerTest, LegacyEntriesJoinWordsAlreadyInTheFile)
{
    writeFile("Kept\ny");
    store.setStringList(VocabularyManager::vocabKey, {"x", " Y ", "z"});
    EXPECT_EQ(open().words(), (QStringList{"Kept", "y", "x", "z"}));
    EXPECT_FALSE(store.contains(VocabularyManager::vocabKey));
}

TEST_F(VocabularyManagerTest, AFailedMigrationWriteKeepsTheLegacyKey)
{
    // A plain file where the folder should be: nothing can be written below it.
    writeFile("in the way", dataFolder.filePath(QStringLiteral("blocked")));
    store.setStringList(VocabularyManager::vocabKey, {"x", "y"});
    VocabularyManager words(store, dataFolder.filePath(QStringLiteral("blocked")));
    EXPECT_EQ(store.stringListValue(VocabularyManager::vocabKey), (QStringList{"x", "y"}));
    EXPECT_EQ(words.addWord(QStringLiteral("z")), VocabularyManager::AddResult::WriteFailed);
    EXPECT_FALSE(words.clearAll());
}

} // namespace
} // namespace parlance
