#include "core/SettingsStore.h"
#include "core/AppSettings.h"
#include "platform/fake/TemporarySettingsLocation.h"

#include <QFile>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace parlance {
namespace {

class SettingsStoreTest : public ::testing::Test {
protected:
    TemporarySettingsLocation location;
    SettingsStore store{location.filePath()};
};

TEST_F(SettingsStoreTest, AbsentKeysReadAsTheirDefaultsWithoutBeingCreated)
{
    EXPECT_TRUE(store.boolValue("autoPaste", true));
    EXPECT_FALSE(store.boolValue("autoPaste", false));
    EXPECT_EQ(store.integerValue("count", 7), 7);
    EXPECT_DOUBLE_EQ(store.doubleValue("at", 1.5), 1.5);
    EXPECT_EQ(store.stringValue("mode", "clean"), "clean");
    EXPECT_EQ(store.stringListValue("words", {"a"}), QStringList{"a"});
    EXPECT_EQ(store.dataValue("blob", "x"), QByteArray("x"));
    EXPECT_FALSE(store.dateValue("since").isValid());

    for (const char* key : {"autoPaste", "count", "at", "mode", "words", "blob", "since"})
        EXPECT_FALSE(store.contains(key)) << key;
    EXPECT_FALSE(QFile::exists(location.filePath())) << "reading created the settings file";
}

TEST_F(SettingsStoreTest, EveryTypeSurvivesAFreshStoreOnTheSameFile)
{
    const QDateTime since(QDate(2025, 3, 4), QTime(5, 6, 7), Qt::UTC);
    const QByteArray json = R"([{"id":"A","text":"héllo, wörld"}])";
    store.setBool("flag", false);
    store.setInteger("count", 1234567890123);
    store.setDouble("at", 1712345678.25);
    store.setString("mode", "naïve, with = and ; signs");
    store.setStringList("words", {"Anthropic", "Claude, Jr."});
    store.setStringList("single", {"only"});
    store.setData("blob", json);
    store.setDate("since", since);

    SettingsStore reopened(location.filePath());
    EXPECT_FALSE(reopened.boolValue("flag", true));
    EXPECT_EQ(reopened.integerValue("count", 0), 1234567890123);
    EXPECT_DOUBLE_EQ(reopened.doubleValue("at", 0), 1712345678.25);
    EXPECT_EQ(reopened.stringValue("mode"), "naïve, with = and ; signs");
    EXPECT_EQ(reopened.stringListValue("words"), (QStringList{"Anthropic", "Claude, Jr."}));
    EXPECT_EQ(reopened.stringListValue("single"), QStringList{"only"});
    EXPECT_EQ(reopened.dataValue("blob"), json);
    EXPECT_EQ(reopened.dateValue("since").toUTC(), since);
}

TEST_F(SettingsStoreTest, AValueOfAnotherTypeReadsAsTheDefault)
{
    store.setString("flag", "maybe");
    store.setString("count", "many");
    store.setString("blob", "text, not data");
    EXPECT_TRUE(store.boolValue("flag", true));
    EXPECT_FALSE(store.boolValue("flag", false));
    EXPECT_EQ(store.integerValue("count", 3), 3);
    EXPECT_EQ(store.dataValue("blob", "fallback"), QByteArray("fallback"));
    EXPECT_FALSE(store.dateValue("count").isValid());
}

struct StoredNumberCase {
    const char* name;
    const char* stored;
    qint64 integer;       // integerValue("n", 7)
    double real;          // doubleValue("n", 1.5)
    qint64 count;         // integerValue("n", 7, 0, largestCount)
    double seconds;       // doubleValue("n", 1.5, 0, largestSeconds)
};

void PrintTo(const StoredNumberCase& c, std::ostream* os) { *os << c.name; }

class StoredNumberTest : public SettingsStoreTest, public ::testing::WithParamInterface<StoredNumberCase> {};

// A hand-edited or damaged settings file never yields an undefined conversion: what is no
// number of the asked range reads as the default.
TEST_P(StoredNumberTest, ReadsOnlyFiniteNumbersOfTheAskedRange)
{
    const StoredNumberCase& c = GetParam();
    store.setString("n", QString::fromLatin1(c.stored));
    SettingsStore reopened(location.filePath());

    EXPECT_EQ(reopened.integerValue("n", 7), c.integer);
    EXPECT_EQ(reopened.doubleValue("n", 1.5), c.real);
    EXPECT_EQ(reopened.integerValue("n", 7, 0, SettingsStore::largestCount), c.count);
    EXPECT_EQ(reopened.doubleValue("n", 1.5, 0, SettingsStore::largestSeconds), c.seconds);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, StoredNumberTest,
    ::testing::Values(StoredNumberCase{"integer", "42", 42, 42.0, 42, 42.0},
                      StoredNumberCase{"fraction", "12.75", 12, 12.75, 12, 12.75},
                      StoredNumberCase{"negative", "-5", -5, -5.0, 7, 1.5},
                      StoredNumberCase{"negativeFraction", "-2.5", -2, -2.5, 7, 1.5},
                      StoredNumberCase{"nan", "nan", 7, 1.5, 7, 1.5},
                      StoredNumberCase{"infinity", "inf", 7, 1.5, 7, 1.5},
                      StoredNumberCase{"negativeInfinity", "-inf", 7, 1.5, 7, 1.5},
                      StoredNumberCase{"huge", "1e300", 7, 1e300, 7, 1.5},
                      StoredNumberCase{"hugeNegative", "-1e300", 7, -1e300, 7, 1.5},
                      StoredNumberCase{"justBeyondTheIntegers", "9223372036854775808", 7, 9223372036854775808.0, 7, 1.5},
                      StoredNumberCase{"largestInteger", "9223372036854775807", 9223372036854775807, 9223372036854775807.0,
                                       7, 1.5},
                      StoredNumberCase{"beyondAnyCount", "1e17", 100000000000000000, 1e17, 7, 1.5}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SettingsStoreTest, RemovingAKeyRestoresItsDefaultAndSignalsOnlyWhenSomethingChanged)
{
    QSignalSpy changes(&store, &SettingsStore::valueChanged);
    store.setBool("autoPaste", false);
    store.remove("autoPaste");
    store.remove("autoPaste");
    EXPECT_TRUE(store.boolValue("autoPaste", true));
    ASSERT_EQ(changes.count(), 2);
    EXPECT_EQ(changes.at(1).at(0).toString(), "autoPaste");
}

TEST_F(SettingsStoreTest, RemovingEverythingEmptiesTheStore)
{
    store.setString("a", "1");
    store.setInteger("b", 2);
    store.removeAll();
    EXPECT_FALSE(store.contains("a"));
    EXPECT_FALSE(SettingsStore(location.filePath()).contains("b"));
}

TEST_F(SettingsStoreTest, AnotherStoreOnTheSameFileSeesWritesAfterReload)
{
    SettingsStore other(location.filePath());
    EXPECT_FALSE(other.contains("mode"));
    store.setString("mode", "email");
    other.reload();
    EXPECT_EQ(other.stringValue("mode"), "email");
}

TEST_F(SettingsStoreTest, EngineThreadsAreACountFromOneTo256OrLeftToTheEngines)
{
    EXPECT_EQ(engineThreads(store), 0);
    const std::pair<const char*, int> cases[] = {{"1", 1}, {"6", 6}, {"256", 256}, {"0", 0},
                                                 {"-3", 0}, {"257", 0}, {"all", 0}};
    for (const auto& [stored, expected] : cases) {
        store.setString(SettingsKey::engineThreads, QString::fromLatin1(stored));
        EXPECT_EQ(engineThreads(store), expected) << stored;
    }
}

} // namespace
} // namespace parlance
