#include "update/AppcastParser.h"

#include <QByteArray>

#include <gtest/gtest.h>

namespace parlance {
namespace {

QByteArray feedWithItems(const QByteArray& items,
                         const QByteArray& namespaces = R"(xmlns:sparkle="http://www.andymatuschak.org/xml-namespaces/sparkle")")
{
    return R"(<?xml version="1.0" encoding="utf-8"?>
<rss version="2.0" )" + namespaces + R"(>
  <channel>
    <title>Parlance</title>
)" + items + R"(
  </channel>
</rss>
)";
}

QByteArray item(const QByteArray& title, const QByteArray& shortVersion, const QByteArray& build,
                const QByteArray& url = "https://example.org/download")
{
    return "<item><title>" + title + "</title><enclosure url=\"" + url + "\" sparkle:shortVersionString=\""
           + shortVersion + "\" sparkle:version=\"" + build + "\" length=\"1\" type=\"application/octet-stream\"/></item>\n";
}

TEST(AppcastParserTest, ReadsAReleaseFromItsEnclosure)
{
    QString error;
    const auto latest = AppcastParser::latestItem(feedWithItems(item("Parlance 1.4.2", "1.4.2", "42")), &error);
    ASSERT_TRUE(latest);
    EXPECT_EQ(*latest, (AppcastItem{"Parlance 1.4.2", "1.4.2", "42", "https://example.org/download"}));
    EXPECT_TRUE(error.isEmpty());
}

TEST(AppcastParserTest, TheNewestOfSeveralItemsWinsInAnyOrder)
{
    const QByteArray older = item("Parlance 1.9", "1.9", "90", "https://example.org/1.9");
    const QByteArray newest = item("Parlance 1.10", "1.10", "100", "https://example.org/1.10");
    const QByteArray oldest = item("Parlance 1.2", "1.2", "20", "https://example.org/1.2");
    for (const QByteArray& items : {newest + older + oldest, oldest + older + newest, older + newest + oldest}) {
        const auto latest = AppcastParser::latestItem(feedWithItems(items));
        ASSERT_TRUE(latest);
        EXPECT_EQ(latest->title, "Parlance 1.10");
        EXPECT_EQ(latest->downloadURL, "https://example.org/1.10");
    }

    // The same version: the build number decides, and with that equal too the later item.
    const auto byBuild = AppcastParser::latestItem(
        feedWithItems(item("Build 43", "2.0", "43", "https://example.org/43") + item("Build 42", "2.0", "42")));
    ASSERT_TRUE(byBuild);
    EXPECT_EQ(byBuild->title, "Build 43");
    const auto later = AppcastParser::latestItem(
        feedWithItems(item("First", "2.0", "42", "https://example.org/first") + item("Second", "2.0", "42", "https://example.org/second")));
    ASSERT_TRUE(later);
    EXPECT_EQ(later->title, "Second");
}

TEST(AppcastParserTest, EnclosuresWithoutUrlAreIgnored)
{
    const QByteArray withoutUrl = R"(<item><title>Parlance 9.0</title>
        <enclosure sparkle:shortVersionString="9.0" sparkle:version="900"/></item>)";
    EXPECT_FALSE(AppcastParser::latestItem(feedWithItems(withoutUrl)));

    const QByteArray emptyUrl = R"(<item><title>Parlance 8.0</title>
        <enclosure url="  " sparkle:shortVersionString="8.0" sparkle:version="800"/></item>)";
    const auto latest = AppcastParser::latestItem(feedWithItems(withoutUrl + emptyUrl + item("Parlance 1.0", "1.0", "10")));
    ASSERT_TRUE(latest);
    EXPECT_EQ(latest->shortVersion, "1.0");

    // Enclosures outside an item announce nothing.
    EXPECT_FALSE(AppcastParser::latestItem(feedWithItems(
        R"(<enclosure url="https://example.org/x" sparkle:shortVersionString="3.0" sparkle:version="3"/>)")));
}

TEST(AppcastParserTest, TitleIsTheTitleElementOnOneLine)
{
    struct TitleCase {
        QByteArray item;
        QString title;
    };
    const TitleCase cases[] = {
        {"<item>\n  <title>\n      Parlance 1.4\n  </title>\n"
         "  <enclosure url=\"https://example.org/d\" sparkle:version=\"14\"/>\n</item>",
         "Parlance 1.4"},
        {"<item><title>Parlance\n\t  1.5   beta</title><enclosure url=\"https://example.org/d\" sparkle:version=\"15\"/></item>",
         "Parlance 1.5 beta"},
        // Release notes and other text of the item are not part of the title.
        {"<item><title>Parlance 1.6</title><description><![CDATA[<h2>Fixed</h2>]]></description>"
         "<enclosure url=\"https://example.org/d\" sparkle:version=\"16\"/></item>",
         "Parlance 1.6"},
        // The title may follow the enclosure.
        {"<item><enclosure url=\"https://example.org/d\" sparkle:version=\"17\"/><title>Parlance 1.7</title></item>",
         "Parlance 1.7"},
        {"<item><title>  \n  </title><enclosure url=\"https://example.org/d\" sparkle:version=\"18\"/></item>",
         "New Version"},
        {"<item><enclosure url=\"https://example.org/d\" sparkle:version=\"19\"/></item>", "New Version"},
        {"<item><title>Parlance &amp; friends 2.0</title><enclosure url=\"https://example.org/d\" sparkle:version=\"20\"/></item>",
         "Parlance & friends 2.0"},
    };
    for (const TitleCase& c : cases) {
        const auto latest = AppcastParser::latestItem(feedWithItems(c.item));
        ASSERT_TRUE(latest) << c.item.constData();
        EXPECT_EQ(latest->title, c.title) << c.item.constData();
    }

    const auto long_ = AppcastParser::latestItem(feedWithItems(item(QByteArray(5000, 'x'), "1.0", "1")));
    ASSERT_TRUE(long_);
    EXPECT_EQ(long_->title, QString(AppcastParser::maximumTitleLength, QLatin1Char('x')));
}

TEST(AppcastParserTest, VersionAttributesAreFoundByTheirNamespace)
{
    const QByteArray otherPrefix = feedWithItems(
        R"(<item><title>T</title><enclosure url="https://example.org/d" upd:shortVersionString="1.4.2" upd:version="42"/></item>)",
        R"(xmlns:upd="http://www.andymatuschak.org/xml-namespaces/sparkle")");
    const auto viaOtherPrefix = AppcastParser::latestItem(otherPrefix);
    ASSERT_TRUE(viaOtherPrefix);
    EXPECT_EQ(viaOtherPrefix->shortVersion, "1.4.2");
    EXPECT_EQ(viaOtherPrefix->buildNumber, "42");

    // The familiar prefix bound to a different namespace is not the updater's.
    const QByteArray foreignNamespace = feedWithItems(item("T", "1.4.2", "42"), R"(xmlns:sparkle="urn:example:other")");
    const auto foreign = AppcastParser::latestItem(foreignNamespace);
    ASSERT_TRUE(foreign);
    EXPECT_EQ(foreign->shortVersion, "0");
    EXPECT_EQ(foreign->buildNumber, "0");

    // Unprefixed attributes of the same names are not the updater's either.
    const auto plain = AppcastParser::latestItem(
        feedWithItems(R"(<item><title>T</title><enclosure url="https://example.org/d" version="5" shortVersionString="5"/></item>)"));
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->shortVersion, "0");

    // A prefix that is never declared makes the document unreadable.
    QString error;
    EXPECT_FALSE(AppcastParser::latestItem(feedWithItems(item("T", "1.4.2", "42"), ""), &error));
    EXPECT_FALSE(error.isEmpty());
}

TEST(AppcastParserTest, ShortVersionFallsBackToTheBuildNumberThenZero)
{
    const auto onlyBuild = AppcastParser::latestItem(
        feedWithItems(R"(<item><title>T</title><enclosure url="https://example.org/d" sparkle:version="57"/></item>)"));
    ASSERT_TRUE(onlyBuild);
    EXPECT_EQ(onlyBuild->shortVersion, "57");
    EXPECT_EQ(onlyBuild->buildNumber, "57");

    const auto neither = AppcastParser::latestItem(
        feedWithItems(R"(<item><title>T</title><enclosure url="https://example.org/d"/></item>)"));
    ASSERT_TRUE(neither);
    EXPECT_EQ(neither->shortVersion, "0");
    EXPECT_EQ(neither->buildNumber, "0");
}

TEST(AppcastParserTest, DamagedOrHostileFeedsYieldNothing)
{
    const QByteArray complete = feedWithItems(item("Parlance 2.0", "2.0", "200") + item("Parlance 1.0", "1.0", "100"));
    struct HostileCase {
        const char* what;
        QByteArray feed;
    };
    QByteArray deep;
    for (int i = 0; i < 100000; ++i)
        deep += "<a>";
    QByteArray manyItems;
    while (manyItems.size() < AppcastParser::maximumFeedBytes)
        manyItems += item("Parlance 1.0", "1.0", "1");
    const HostileCase cases[] = {
        {"cut inside the last item", complete.left(complete.lastIndexOf("<item>") + 20)},
        {"cut after the last item", complete.left(complete.indexOf("</channel>"))},
        {"empty", QByteArray()},
        {"not XML", "HTTP/1.1 404 Not Found\r\n\r\n<html><body>gone"},
        {"over the size limit", feedWithItems(manyItems)},
        {"nested without end", feedWithItems(item("Parlance 3.0", "3.0", "3") + deep)},
        {"entity expansion",
         R"(<?xml version="1.0"?><!DOCTYPE rss [<!ENTITY a "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa">)"
         R"(<!ENTITY b "&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;"><!ENTITY c "&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;">)"
         R"(<!ENTITY d "&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;"><!ENTITY e "&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;">)"
         R"(<!ENTITY f "&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;"><!ENTITY g "&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;">]>)"
         R"(<rss xmlns:sparkle="http://www.andymatuschak.org/xml-namespaces/sparkle"><channel><item><title>&g;</title>)"
         R"(<enclosure url="https://example.org/d" sparkle:version="9"/></item></channel></rss>)"},
    };
    ASSERT_TRUE(AppcastParser::latestItem(complete));
    for (const HostileCase& c : cases) {
        QString error;
        EXPECT_FALSE(AppcastParser::latestItem(c.feed, &error)) << c.what;
        EXPECT_FALSE(error.isEmpty()) << c.what;
    }
}

TEST(AppcastParserTest, AFeedWithoutReleasesIsReadableAndEmpty)
{
    QString error = QStringLiteral("stale");
    EXPECT_FALSE(AppcastParser::latestItem(feedWithItems(""), &error));
    EXPECT_TRUE(error.isEmpty());
}

} // namespace
} // namespace parlance
