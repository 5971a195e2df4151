#include "UpdateFeedServer.h"
#include "update/FeedReader.h"

#include <QCoreApplication>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace parlance {
namespace {

using namespace std::chrono_literals;
using testing::feedAnnouncing;

constexpr int generousWaitMilliseconds = 20000;

class FeedReaderTest : public ::testing::Test {
protected:
    // Reads the feed and waits for the answer.
    std::optional<FeedReading> read(FeedReader& reader)
    {
        std::optional<FeedReading> result;
        reader.read(site.server.url(QStringLiteral("/appcast.xml")), &receiver, [&](const FeedReading& reading) {
            EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
            result = reading;
        });
        EXPECT_FALSE(result) << "answered inline";
        EXPECT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, generousWaitMilliseconds));
        return result;
    }

    testing::UpdateFeedServer site;
    QObject receiver;
};

TEST_F(FeedReaderTest, ReadsTheNewestReleaseAndAnswersOnTheCallingThread)
{
    site.answer.body = feedAnnouncing("1.5", "50", "https://example.org/1.5");
    FeedReader reader;
    const std::optional<FeedReading> reading = read(reader);
    ASSERT_TRUE(reading);
    EXPECT_TRUE(reading->error.isEmpty()) << reading->error.toStdString();
    ASSERT_TRUE(reading->latestItem);
    EXPECT_EQ(*reading->latestItem, (AppcastItem{"Parlance 1.5", "1.5", "50", "https://example.org/1.5"}));
    ASSERT_EQ(site.server.requests().size(), 1);
    EXPECT_EQ(site.server.requests().first().method, "GET");
    EXPECT_EQ(site.server.requests().first().path, "/appcast.xml");
}

// The feed's host name is looked up by the reader, which hands Qt an address; the site still
// sees the name.
TEST_F(FeedReaderTest, ANamedSiteIsAskedAtItsAddressUnderItsName)
{
    QUrl url = site.server.url(QStringLiteral("/appcast.xml"));
    url.setHost(QStringLiteral("localhost"));
    FeedReader reader;
    std::optional<FeedReading> reading;
    reader.read(url, &receiver, [&](const FeedReading& answer) { reading = answer; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return reading.has_value(); }, generousWaitMilliseconds));
    EXPECT_TRUE(reading->error.isEmpty()) << reading->error.toStdString();
    EXPECT_TRUE(reading->latestItem);
    ASSERT_EQ(site.server.requests().size(), 1);
    EXPECT_EQ(site.server.requests().first().headers.value("host"), "localhost:" + QByteArray::number(url.port()));
}

TEST_F(FeedReaderTest, FailedReadsSayWhyAndAnnounceNothing)
{
    struct FailureCase {
        const char* what;
        testing::HttpResponse answer;
        QString errorPart;
    };
    const QByteArray feed = feedAnnouncing("1.5", "50");
    const FailureCase cases[] = {
        {"larger than the limit", {200, QByteArray(4096, ' ') + feed, "application/rss+xml", {}, false, -1}, "larger than 1000 bytes"},
        {"never answered", {200, feed, "application/rss+xml", {}, true, -1}, "no complete answer within 1 s"},
        {"not found", {404, "<html>gone</html>", "text/html", {}, false, -1}, ""},
        {"cut off mid-transfer", {200, feed.left(200), "application/rss+xml", {}, false, 200 + 500}, ""},
        {"not well-formed", {200, feed.left(feed.size() - 30), "application/rss+xml", {}, false, -1}, "not well-formed"},
    };
    FeedReader reader(FeedLimits{1s, 1000});
    for (const FailureCase& c : cases) {
        site.answer = c.answer;
        // The feed itself is under the limit, so only the padded answer exceeds it.
        ASSERT_LT(feed.size(), 1000);
        const std::optional<FeedReading> reading = read(reader);
        ASSERT_TRUE(reading) << c.what;
        EXPECT_FALSE(reading->latestItem) << c.what;
        EXPECT_FALSE(reading->error.isEmpty()) << c.what;
        EXPECT_TRUE(reading->error.contains(c.errorPart)) << c.what << ": " << reading->error.toStdString();
    }
}

TEST_F(FeedReaderTest, DestroyingTheReaderCancelsAHangingRead)
{
    site.answer.neverAnswer = true;
    bool answered = false;
    auto reader = std::make_unique<FeedReader>();
    reader->read(site.server.url(QStringLiteral("/appcast.xml")), &receiver, [&](const FeedReading&) { answered = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return !site.server.requests().isEmpty(); }, generousWaitMilliseconds));

    reader.reset();
    QCoreApplication::processEvents();
    EXPECT_FALSE(answered);
}

TEST_F(FeedReaderTest, NoAnswerReachesAReceiverThatIsGone)
{
    FeedReader reader;
    bool answered = false;
    auto shortLived = std::make_unique<QObject>();
    reader.read(site.server.url(QStringLiteral("/appcast.xml")), shortLived.get(), [&](const FeedReading&) { answered = true; });
    shortLived.reset();
    // A second read shows when the first one's answer would have arrived.
    ASSERT_TRUE(read(reader));
    EXPECT_FALSE(answered);
}

} // namespace
} // namespace parlance
