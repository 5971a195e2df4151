#include "ProcessRun.h"
#include "core/SettingsStore.h"
#include "platform/fake/FakeClock.h"
#include "records/HistoryManager.h"
#include "records/UsageTotals.h"
#include "records/VocabularyManager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace parlance {
namespace {

using testing::ProcessRun;

// Runs the real executable as a user with a home of its own, without a desktop session.
class RecordsCommandsTest : public ::testing::Test {
protected:
    QString dataFolder() const { return home.filePath(QStringLiteral(".local/share")); }
    QString settingsPath() const { return home.filePath(QStringLiteral(".config/parlance/parlance.conf")); }
    QString vocabularyPath() const { return dataFolder() + QStringLiteral("/parlance/vocabulary.txt"); }

    ProcessRun run(const QStringList& arguments) const
    {
        return testing::runToEnd(QStringLiteral(PARLANCE_EXECUTABLE), arguments, testing::withoutDisplay(home.path()));
    }

    QTemporaryDir home;
};

TEST_F(RecordsCommandsTest, HistoryListsNewestFirstWithAgesAndClears)
{
    {
        SettingsStore store(settingsPath());
        FakeClock clock(QDateTime::currentDateTimeUtc().addDays(-3).addSecs(-3600));
        HistoryManager history(store, clock);
        history.add(QStringLiteral("First dictation"));
        clock.set(QDateTime::currentDateTimeUtc().addSecs(-(2 * 3600 + 1800)));
        history.add(QStringLiteral("Two lines\nof text"));
    }

    const ProcessRun listed = run({QStringLiteral("history")});
    EXPECT_EQ(listed.exitCode, 0) << listed.standardError.toStdString();
    EXPECT_EQ(listed.standardOutput, QStringLiteral("2h ago\tTwo lines\n\tof text\n3d ago\tFirst dictation\n"));

    const ProcessRun cleared = run({QStringLiteral("history"), QStringLiteral("--clear")});
    EXPECT_EQ(cleared.exitCode, 0) << cleared.standardError.toStdString();
    EXPECT_EQ(SettingsStore(settingsPath()).dataValue(HistoryManager::historyKey), QByteArray("[]"));

    const ProcessRun empty = run({QStringLiteral("history")});
    EXPECT_EQ(empty.exitCode, 0);
    EXPECT_TRUE(empty.standardOutput.isEmpty());
    EXPECT_EQ(empty.standardError, QStringLiteral("No history yet\n"));

    EXPECT_EQ(run({QStringLiteral("history"), QStringLiteral("--everything")}).exitCode, 2);
}

TEST_F(RecordsCommandsTest, VocabularyAddsListsRemovesAndClears)
{
    ASSERT_EQ(run({"vocabulary", "add", "  Anthropic  "}).exitCode, 0);
    ASSERT_EQ(run({"vocabulary", "add", "New", "York"}).exitCode, 0);
    const ProcessRun duplicate = run({"vocabulary", "add", "anthropic"});
    EXPECT_EQ(duplicate.exitCode, 0);
    EXPECT_TRUE(duplicate.standardError.contains("already in the vocabulary")) << duplicate.standardError.toStdString();

    const ProcessRun listed = run({"vocabulary"});
    EXPECT_EQ(listed.exitCode, 0);
    EXPECT_EQ(listed.standardOutput, QStringLiteral("Anthropic\nNew York\n"));

    EXPECT_EQ(run({"vocabulary", "remove", "ANTHROPIC"}).exitCode, 0);
    EXPECT_EQ(run({"vocabulary", "list"}).standardOutput, QStringLiteral("New York\n"));

    EXPECT_EQ(run({"vocabulary", "clear"}).exitCode, 0);
    EXPECT_TRUE(QFileInfo::exists(vocabularyPath()));
    EXPECT_EQ(QFileInfo(vocabularyPath()).size(), 0);
    EXPECT_EQ(run({"vocabulary"}).standardError, QStringLiteral("No custom words\n"));

    for (const QStringList& wrong : {QStringList{"vocabulary", "add"}, QStringList{"vocabulary", "add", " \t"},
                                     QStringList{"vocabulary", "list", "extra"}, QStringList{"vocabulary", "sort"}})
        EXPECT_EQ(run(wrong).exitCode, 2) << wrong.join(' ').toStdString();
}

TEST_F(RecordsCommandsTest, VocabularyMovesTheLegacyListFirst)
{
    SettingsStore(settingsPath()).setStringList(VocabularyManager::vocabKey, {"x", "y"});
    EXPECT_EQ(run({"vocabulary"}).standardOutput, QStringLiteral("x\ny\n"));
    EXPECT_FALSE(SettingsStore(settingsPath()).contains(VocabularyManager::vocabKey));
}

TEST_F(RecordsCommandsTest, VocabularyReportsAFileItCannotWrite)
{
    // A plain file where the data folder should be.
    ASSERT_TRUE(QDir().mkpath(dataFolder()));
    QFile blocker(dataFolder() + QStringLiteral("/parlance"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    const ProcessRun failed = run({"vocabulary", "add", "word"});
    EXPECT_EQ(failed.exitCode, 1);
    EXPECT_TRUE(failed.standardError.contains("could not write")) << failed.standardError.toStdString();
}

TEST_F(RecordsCommandsTest, StatsShowTheCountersWithoutChangingThem)
{
    {
        SettingsStore store(settingsPath());
        store.setInteger(UsageTotals::totalTranscriptionsKey, 3);
        store.setInteger(UsageTotals::totalWordsKey, 12);
        store.setDouble(UsageTotals::totalSecondsKey, 7500.4);
        store.setDate(UsageTotals::memberSinceKey, QDateTime::currentDateTime().addDays(-40));
    }
    QFile settingsFile(settingsPath());
    ASSERT_TRUE(settingsFile.open(QIODevice::ReadOnly));
    const QByteArray before = settingsFile.readAll();
    settingsFile.close();

    const ProcessRun stats = run({"stats"});
    EXPECT_EQ(stats.exitCode, 0) << stats.standardError.toStdString();
    EXPECT_EQ(stats.standardOutput,
              QStringLiteral("Transcriptions: 3\nWords: 12\nRecording Time: 2h 5m\nMember for: 1 month\n"));

    ASSERT_TRUE(settingsFile.open(QIODevice::ReadOnly));
    EXPECT_EQ(settingsFile.readAll(), before);
    EXPECT_EQ(run({"stats", "--verbose"}).exitCode, 2);
}

TEST_F(RecordsCommandsTest, StatsOfANewUserCreateNoSettings)
{
    const ProcessRun stats = run({"stats"});
    EXPECT_EQ(stats.exitCode, 0);
    EXPECT_EQ(stats.standardOutput,
              QStringLiteral("Transcriptions: 0\nWords: 0\nRecording Time: < 1 min\nMember for: New member\n"));
    EXPECT_FALSE(QFileInfo::exists(settingsPath()));
}

} // namespace
} // namespace parlance
