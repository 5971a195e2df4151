#include "polish/RecentTranscriptions.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace parlance {
namespace {

const QString blockHead = QStringLiteral("RECENT CONVERSATION CONTEXT (what user has been dictating):\n");
const QString blockTail = QStringLiteral(
    "\n\nUse this to understand:\n- What topic/subject the user is discussing\n- Names, terms, and jargon they've "
    "been using\n- The flow of their thoughts");

class RecentTranscriptionsTest : public ::testing::Test {
protected:
    // The listed lines of the block, or nothing.
    std::optional<QStringList> listedAt(const QDateTime& time) const
    {
        const std::optional<QString> block = recent.buildRecentContext(time);
        if (!block)
            return std::nullopt;
        EXPECT_TRUE(block->startsWith(blockHead));
        EXPECT_TRUE(block->endsWith(blockTail));
        return block->mid(blockHead.size(), block->size() - blockHead.size() - blockTail.size()).split('\n');
    }

    QDateTime start = QDateTime(QDate(2026, 1, 15), QTime(12, 0), Qt::UTC);
    RecentTranscriptions recent;
};

TEST_F(RecentTranscriptionsTest, NoEntriesNoBlock)
{
    EXPECT_FALSE(recent.buildRecentContext(start));
}

TEST_F(RecentTranscriptionsTest, ListsTheLastFiveInsideTheWindowOldestFirst)
{
    for (int i = 1; i <= 7; ++i)
        recent.recordTranscription(QStringLiteral("raw %1").arg(i), QStringLiteral("polished %1").arg(i),
                                   QStringLiteral("Slack"), start.addSecs(i));
    EXPECT_EQ(listedAt(start.addSecs(10)),
              (QStringList{"- \"polished 3\"", "- \"polished 4\"", "- \"polished 5\"", "- \"polished 6\"",
                           "- \"polished 7\""}));
}

TEST_F(RecentTranscriptionsTest, TheWindowIsThreeHundredSecondsExclusive)
{
    recent.recordTranscription(QStringLiteral("old"), QStringLiteral("old one"), QStringLiteral("Mail"), start);
    recent.recordTranscription(QStringLiteral("new"), QStringLiteral("new one"), QStringLiteral("Mail"),
                               start.addSecs(2));
    EXPECT_EQ(listedAt(start.addSecs(299)), (QStringList{"- \"old one\"", "- \"new one\""}));
    EXPECT_EQ(listedAt(start.addSecs(300)), (QStringList{"- \"new one\""}));
    EXPECT_EQ(listedAt(start.addSecs(301)), (QStringList{"- \"new one\""}));
    EXPECT_FALSE(listedAt(start.addSecs(302)));
}

TEST_F(RecentTranscriptionsTest, ListsTheRawTextWhenThePolishedOneIsEmptyAndCutsAtTwoHundredCharacters)
{
    recent.recordTranscription(QStringLiteral("raw words"), QStringLiteral("  "), QStringLiteral("Notes"), start);
    recent.recordTranscription(QStringLiteral("raw"), QString(250, QLatin1Char('a')), QStringLiteral("Notes"), start);
    // A thumbs-up with a skin tone is one character of two code points.
    QString thumbs;
    for (int i = 0; i < 250; ++i)
        thumbs += QStringLiteral("👍🏽");
    recent.recordTranscription(QStringLiteral("raw"), thumbs, QStringLiteral("Notes"), start);

    const std::optional<QStringList> lines = listedAt(start);
    ASSERT_TRUE(lines);
    ASSERT_EQ(lines->size(), 3);
    EXPECT_EQ(lines->at(0), QStringLiteral("- \"raw words\""));
    EXPECT_EQ(lines->at(1), QStringLiteral("- \"") + QString(200, QLatin1Char('a')) + QStringLiteral("\""));
    EXPECT_EQ(lines->at(2), QStringLiteral("- \"") + thumbs.left(200 * QStringLiteral("👍🏽").size()) +
                                QStringLiteral("\""));
}

TEST_F(RecentTranscriptionsTest, RecordingTrimsAndPrunesToTheWindowAndToTen)
{
    recent.recordTranscription(QStringLiteral("stale"), QStringLiteral("stale"), QStringLiteral("Slack"), start);
    for (int i = 1; i <= 12; ++i)
        recent.recordTranscription(QStringLiteral("raw %1").arg(i), QStringLiteral("  polished %1\n").arg(i),
                                   QStringLiteral("Slack"), start.addSecs(300 + i));
    ASSERT_EQ(recent.entries().size(), 10);
    EXPECT_EQ(recent.entries().first().text, QStringLiteral("raw 3"));
    EXPECT_EQ(recent.entries().last().polishedText, QStringLiteral("polished 12"));
    EXPECT_EQ(recent.entries().last().appContext, QStringLiteral("Slack"));
    EXPECT_EQ(recent.entries().last().timestamp, start.addSecs(312));
}

// Only a recording prunes: old entries stay in memory but are never listed.
TEST_F(RecentTranscriptionsTest, OldEntriesStayUntilTheNextRecording)
{
    recent.recordTranscription(QStringLiteral("a"), QStringLiteral("a"), QStringLiteral("Slack"), start);
    EXPECT_FALSE(listedAt(start.addSecs(400)));
    EXPECT_EQ(recent.entries().size(), 1);
    recent.recordTranscription(QStringLiteral("b"), QStringLiteral("b"), QStringLiteral("Slack"), start.addSecs(400));
    EXPECT_EQ(recent.entries().size(), 1);
}

} // namespace
} // namespace parlance
