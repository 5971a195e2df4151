#include "core/SettingsStore.h"
#include "platform/fake/FakeClock.h"
#include "platform/fake/TemporarySettingsLocation.h"
#include "records/HistoryManager.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace parlance {
namespace {

// FakeClock's default moment, 2026-01-15 12:00:00 UTC, in seconds since 2001-01-01 UTC.
constexpr double fakeNowSinceReferenceDate = 790171200.0;

class HistoryManagerTest : public ::testing::Test {
protected:
    QByteArray stored() { return store.dataValue(HistoryManager::historyKey); }
    QStringList texts()
    {
        QStringList result;
        for (const HistoryItem& item : history.items())
            result.append(item.text);
        return result;
    }

    TemporarySettingsLocation location;
    SettingsStore store{location.filePath()};
    FakeClock clock;
    HistoryManager history{store, clock};
};

TEST_F(HistoryManagerTest, StoredJsonReadsBackAndIsWrittenAgainByteForByte)
{
    const QByteArray json =
        R"([{"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","text":"Second \"take\"\nwith a line","timestamp":790171200.5},)"
        R"({"id":"0F8FAD5B-D9CB-469F-A165-70867728950E","text":"First","timestamp":790084800}])";
    store.setData(HistoryManager::historyKey, json);

    const QList<HistoryItem> items = history.items();
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0].id, QUuid::fromString(QStringLiteral("e621e1f8-c36c-495a-93fc-0c247a3e6e5f")));
    EXPECT_EQ(items[0].text, QStringLiteral("Second \"take\"\nwith a line"));
    EXPECT_EQ(items[0].timestamp, QDateTime(QDate(2026, 1, 15), QTime(12, 0, 0, 500), Qt::UTC));
    EXPECT_EQ(items[1].timestamp, QDateTime(QDate(2026, 1, 14), QTime(12, 0), Qt::UTC));

    history.setItems(items);
    EXPECT_EQ(stored(), json);
}

TEST_F(HistoryManagerTest, AnAddedEntryHasExactlyIdTextAndTimestamp)
{
    history.add(QStringLiteral("Hello there"));

    const QJsonDocument document = QJsonDocument::fromJson(stored());
    ASSERT_TRUE(document.isArray());
    ASSERT_EQ(document.array().size(), 1);
    const QJsonObject entry = document.array().at(0).toObject();
    EXPECT_EQ(entry.keys(), (QStringList{"id", "text", "timestamp"}));
    EXPECT_TRUE(QRegularExpression("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$")
                    .match(entry.value("id").toString())
                    .hasMatch())
        << entry.value("id").toString().toStdString();
    EXPECT_EQ(entry.value("text").toString(), QStringLiteral("Hello there"));
    EXPECT_DOUBLE_EQ(entry.value("timestamp").toDouble(), fakeNowSinceReferenceDate);
    EXPECT_EQ(history.items().at(0).timestamp, clock.now());
}

TEST_F(HistoryManagerTest, TheSpokenLanguageIsKeptWithTheEntry)
{
    history.add(QStringLiteral("Guten Morgen"), QStringLiteral("de"));
    history.add(QStringLiteral("Plain text"));

    const QJsonArray array = QJsonDocument::fromJson(stored()).array();
    ASSERT_EQ(array.size(), 2);
    EXPECT_EQ(array[1].toObject().value(QStringLiteral("language")).toString(), QStringLiteral("de"));
    // Without a known language the entry is written as before, without the key.
    EXPECT_FALSE(array[0].toObject().contains(QStringLiteral("language")));

    const QList<HistoryItem> items = history.items();
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[1].language, QStringLiteral("de"));
    EXPECT_EQ(items[0].language, QString());
}

// Entries written before languages were recorded, and one whose language is not a text,
// read with no language; nothing of the list is lost.
TEST_F(HistoryManagerTest, EntriesWithoutAReadableLanguageStillRead)
{
    store.setData(HistoryManager::historyKey,
                  R"([{"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","text":"Older","timestamp":790171200},)"
                  R"({"id":"0F8FAD5B-D9CB-469F-A165-70867728950E","text":"Odd","timestamp":790084800,"language":7},)"
                  R"({"id":"7C9E6679-7425-40DE-944B-E07FC1F90AE7","text":"Salut","timestamp":790084700,"language":"fr"}])");

    const QList<HistoryItem> items = history.items();
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items[0].language, QString());
    EXPECT_EQ(items[1].language, QString());
    EXPECT_EQ(items[2].language, QStringLiteral("fr"));
}

TEST_F(HistoryManagerTest, ARepeatedTextMovesToTheFrontAsANewEntry)
{
    history.add(QStringLiteral("Hello"));
    const HistoryItem first = history.items().at(0);
    clock.advanceSeconds(10);
    history.add(QStringLiteral("World"));
    clock.advanceSeconds(10);
    history.add(QStringLiteral("Hello"));

    const QList<HistoryItem> items = history.items();
    ASSERT_EQ(texts(), (QStringList{"Hello", "World"}));
    EXPECT_NE(items[0].id, first.id);
    EXPECT_EQ(items[0].timestamp, first.timestamp.addSecs(20));
}

TEST_F(HistoryManagerTest, TextsMatchUnderCanonicalEquivalenceOnly)
{
    history.add(QStringLiteral("caf\u00e9"));      // é as one code point
    history.add(QStringLiteral("cafe\u0301"));     // e and a combining acute accent
    history.add(QStringLiteral("Cafe\u0301"));     // another letter case
    history.add(QStringLiteral("cafe\u0301 "));    // a trailing space
    EXPECT_EQ(texts(), (QStringList{"cafe\u0301 ", "Cafe\u0301", "cafe\u0301"}));
}

TEST_F(HistoryManagerTest, AnEmptyTextIsIgnoredButSpacesAreKept)
{
    history.add(QString());
    EXPECT_FALSE(store.contains(HistoryManager::historyKey));

    history.add(QStringLiteral("   "));
    EXPECT_EQ(texts(), QStringList{"   "});
}

TEST_F(HistoryManagerTest, TheListKeepsTheNewestTwenty)
{
    for (int number = 1; number <= 21; ++number) {
        history.add(QStringLiteral("text %1").arg(number));
        clock.advanceSeconds(1);
    }
    const QStringList stored = texts();
    ASSERT_EQ(stored.size(), HistoryManager::maxItems);
    EXPECT_EQ(stored.first(), QStringLiteral("text 21"));
    EXPECT_EQ(stored.last(), QStringLiteral("text 2"));
}

TEST_F(HistoryManagerTest, ClearingStoresAnEmptyArray)
{
    history.add(QStringLiteral("Hello"));
    history.setItems({});
    EXPECT_EQ(stored(), QByteArray("[]"));
    EXPECT_TRUE(history.items().isEmpty());
}

struct UndecodableCase {
    const char* name;
    QByteArray data;
};

void PrintTo(const UndecodableCase& c, std::ostream* os) { *os << c.name; }

class UndecodableHistoryTest : public HistoryManagerTest, public ::testing::WithParamInterface<UndecodableCase> {};

TEST_P(UndecodableHistoryTest, ReadsAsEmptyAndTheNextAddReplacesIt)
{
    store.setData(HistoryManager::historyKey, GetParam().data);
    EXPECT_TRUE(history.items().isEmpty());

    history.add(QStringLiteral("Fresh"));
    EXPECT_EQ(texts(), QStringList{"Fresh"});
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, UndecodableHistoryTest,
    ::testing::Values(
        UndecodableCase{"not_json", "not json at all"},
        UndecodableCase{"object_instead_of_array", R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F"})"},
        UndecodableCase{"missing_text", R"([{"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","timestamp":1}])"},
        UndecodableCase{"malformed_uuid", R"([{"id":"E621E1F8-C36C","text":"a","timestamp":1}])"},
        UndecodableCase{"uuid_in_braces", R"([{"id":"{E621E1F8-C36C-495A-93FC-0C247A3E6E5F}","text":"a","timestamp":1}])"},
        UndecodableCase{"timestamp_as_text", R"([{"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","text":"a","timestamp":"1"}])"},
        UndecodableCase{"one_bad_entry_of_two",
                        R"([{"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","text":"a","timestamp":1},{"text":"b"}])"}),
    [](const auto& info) { return std::string(info.param.name); });

struct RelativeTimeCase {
    const char* name;
    qint64 ageMilliseconds;
    const char* expected;
};

void PrintTo(const RelativeTimeCase& c, std::ostream* os) { *os << c.name; }

class RelativeTimeTest : public ::testing::TestWithParam<RelativeTimeCase> {};

TEST_P(RelativeTimeTest, ReadsTheAgeInWholeUnits)
{
    const QDateTime now(QDate(2026, 1, 15), QTime(12, 0), Qt::UTC);
    const HistoryItem item{QUuid::createUuid(), QStringLiteral("text"), now.addMSecs(-GetParam().ageMilliseconds)};
    EXPECT_EQ(item.relativeTime(now), QString::fromUtf8(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(Boundaries, RelativeTimeTest,
                         ::testing::Values(RelativeTimeCase{"in_the_future", -5000, "just now"},
                                           RelativeTimeCase{"just_under_a_minute", 59900, "just now"},
                                           RelativeTimeCase{"one_minute", 60000, "1m ago"},
                                           RelativeTimeCase{"five_minutes", 300000, "5m ago"},
                                           RelativeTimeCase{"just_under_an_hour", 3599000, "59m ago"},
                                           RelativeTimeCase{"one_hour", 3600000, "1h ago"},
                                           RelativeTimeCase{"just_under_a_day", 86399000, "23h ago"},
                                           RelativeTimeCase{"one_day", 86400000, "1d ago"},
                                           RelativeTimeCase{"forty_days", 40 * 86400000LL, "40d ago"}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace parlance
