#include "LogCapture.h"
#include "LoopbackHttpServer.h"
#include "core/AppSettings.h"
#include "core/SettingsStore.h"
#include "platform/fake/FakeClock.h"
#include "platform/fake/TemporarySettingsLocation.h"
#include "records/UsageStatsManager.h"

#include <QCoreApplication>
#include <QFile>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <memory>
#include <tuple>
#include <utility>

namespace parlance {
namespace {

using testing::HttpRequest;
using testing::HttpResponse;
using testing::LoopbackHttpServer;

constexpr int generousWaitMilliseconds = 20000;

QStringList namesOf(const QList<FunnelEvent>& events)
{
    QStringList names;
    for (const FunnelEvent& event : events)
        names.append(event.name);
    return names;
}

QJsonObject bodyOf(const HttpRequest& request)
{
    return QJsonDocument::fromJson(request.body).object();
}

QStringList uploadedNames(const HttpRequest& request)
{
    QStringList names;
    for (const QJsonValue& event : bodyOf(request).value("events").toArray())
        names.append(event.toObject().value("name").toString());
    return names;
}

// Counts the requests it starts, so that a second upload is seen the moment it begins.
class CountingNetworkAccessManager final : public QNetworkAccessManager {
public:
    int startedRequests = 0;
    QStringList requestedHosts;

protected:
    QNetworkReply* createRequest(Operation operation, const QNetworkRequest& request, QIODevice* data) override
    {
        ++startedRequests;
        requestedHosts.append(request.url().host());
        return QNetworkAccessManager::createRequest(operation, request, data);
    }
};

class UsageStatsManagerTest : public ::testing::Test {
protected:
    void SetUp() override { store.setString(SettingsKey::apiBaseAddress, baseAddress()); }

    QString baseAddress() const { return server.url().toString(); }

    UsageStatsManager& open()
    {
        stats = std::make_unique<UsageStatsManager>(store, clock, network, QStringLiteral("direct"));
        return *stats;
    }

    double nowSeconds() const { return static_cast<double>(clock.now().toMSecsSinceEpoch()) / 1000.0; }

    // Events named prefix0, prefix1 ... tracked `ageSeconds` ago, stored as the buffer.
    void storeBufferedEvents(int count, const QString& prefix = QStringLiteral("stored"), double ageSeconds = 0)
    {
        QJsonArray events;
        for (int index = 0; index < count; ++index)
            events.append(FunnelEvent{prefix + QString::number(index), nowSeconds() - ageSeconds, {{"channel", "direct"}}}.toJson());
        store.setData(UsageStatsManager::eventBufferKey, QJsonDocument(events).toJson(QJsonDocument::Compact));
    }

    // Runs the upload attempt that `track` queued and waits until its answer is handled.
    bool settle()
    {
        QCoreApplication::sendPostedEvents(stats.get(), QEvent::MetaCall);
        return QTest::qWaitFor([this] { return !stats->isFlushingEvents(); }, generousWaitMilliseconds);
    }

    TemporarySettingsLocation location;
    SettingsStore store{location.filePath()};
    FakeClock clock;
    CountingNetworkAccessManager network;
    int status = 200;
    // Runs while a request is in flight, before the server answers it.
    std::function<void()> duringRequest;
    LoopbackHttpServer server{[this](const HttpRequest&) {
        if (duringRequest)
            std::exchange(duringRequest, {})();
        HttpResponse response;
        response.status = status;
        return response;
    }};
    std::unique_ptr<UsageStatsManager> stats;
};

TEST_F(UsageStatsManagerTest, TheFirstEventIsUploadedAtOnce)
{
    UsageStatsManager& manager = open();
    manager.track(QStringLiteral("record_success"), {{"chars", "12"}});
    ASSERT_TRUE(settle());

    ASSERT_EQ(server.requests().size(), 1);
    const HttpRequest request = server.requests().at(0);
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/events");
    EXPECT_EQ(request.headers.value("content-type"), "application/json");
    const QJsonObject body = bodyOf(request);
    EXPECT_EQ(body.keys(), (QStringList{"channel", "events"}));
    EXPECT_EQ(body.value("channel").toString(), QStringLiteral("direct"));
    const QJsonArray events = body.value("events").toArray();
    ASSERT_EQ(events.size(), 1);
    const QJsonObject event = events.at(0).toObject();
    EXPECT_EQ(event.value("name").toString(), QStringLiteral("record_success"));
    EXPECT_DOUBLE_EQ(event.value("timestamp").toDouble(), nowSeconds());
    EXPECT_EQ(event.value("properties").toObject(), (QJsonObject{{"channel", "direct"}, {"chars", "12"}}));

    EXPECT_EQ(manager.bufferedEventCount(), 0);
    EXPECT_DOUBLE_EQ(store.doubleValue(UsageStatsManager::lastEventFlushKey, 0), nowSeconds());
}

// The server's name is looked up off this thread and Qt is handed an address, since its own
// look-ups would hold up the quit; the server still sees the name.
TEST_F(UsageStatsManagerTest, TheServersNameIsLookedUpAndItsAddressAsked)
{
    const int port = server.url().port();
    store.setString(SettingsKey::apiBaseAddress, QStringLiteral("http://localhost:%1").arg(port));
    testing::LogCapture log;
    UsageStatsManager& manager = open();
    manager.track(QStringLiteral("app_open"));
    ASSERT_TRUE(settle());

    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests().first().headers.value("host"), "localhost:" + QByteArray::number(port));
    ASSERT_FALSE(network.requestedHosts.isEmpty());
    for (const QString& host : network.requestedHosts)
        EXPECT_TRUE(QHostAddress(host).isLoopback()) << host.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Looking up localhost")));
    EXPECT_EQ(manager.bufferedEventCount(), 0);
}

TEST_F(UsageStatsManagerTest, AfterARecentUploadTheSixthEventSendsAllSix)
{
    UsageStatsManager& manager = open();
    manager.track(QStringLiteral("app_open"));
    ASSERT_TRUE(settle());
    ASSERT_EQ(server.requests().size(), 1);

    for (int number = 1; number <= 5; ++number) {
        clock.advanceSeconds(5);
        manager.track(QStringLiteral("event%1").arg(number));
        ASSERT_TRUE(settle());
        EXPECT_EQ(manager.bufferedEventCount(), number);
    }
    EXPECT_EQ(server.requests().size(), 1);

    manager.track(QStringLiteral("event6"));
    ASSERT_TRUE(settle());
    ASSERT_EQ(server.requests().size(), 2);
    EXPECT_EQ(uploadedNames(server.requests().at(1)),
              (QStringList{"event1", "event2", "event3", "event4", "event5", "event6"}));
    EXPECT_EQ(manager.bufferedEventCount(), 0);
}

TEST_F(UsageStatsManagerTest, OneEventIsSentOnceAMinuteHasPassed)
{
    store.setDouble(UsageStatsManager::lastEventFlushKey, nowSeconds() - 59);
    UsageStatsManager& manager = open();
    manager.track(QStringLiteral("early"));
    ASSERT_TRUE(settle());
    EXPECT_TRUE(server.requests().isEmpty());

    clock.advanceSeconds(1);
    manager.track(QStringLiteral("on_time"));
    ASSERT_TRUE(settle());
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(uploadedNames(server.requests().at(0)), (QStringList{"early", "on_time"}));
}

TEST_F(UsageStatsManagerTest, AnUploadSendsTheOldestFiftyAndKeepsTheRest)
{
    storeBufferedEvents(119);
    UsageStatsManager& manager = open();
    ASSERT_EQ(manager.bufferedEventCount(), 119);
    manager.track(QStringLiteral("newest"));
    ASSERT_TRUE(settle());

    ASSERT_EQ(server.requests().size(), 1);
    const QStringList sent = uploadedNames(server.requests().at(0));
    ASSERT_EQ(sent.size(), 50);
    EXPECT_EQ(sent.first(), QStringLiteral("stored0"));
    EXPECT_EQ(sent.last(), QStringLiteral("stored49"));
    EXPECT_EQ(manager.bufferedEventCount(), 70);
    EXPECT_EQ(manager.bufferedEvents().first().name, QStringLiteral("stored50"));
    EXPECT_EQ(manager.bufferedEvents().last().name, QStringLiteral("newest"));

    // The stored buffer follows.
    UsageStatsManager reloaded(store, clock, network, QStringLiteral("direct"));
    EXPECT_EQ(reloaded.bufferedEvents(), manager.bufferedEvents());
}

TEST_F(UsageStatsManagerTest, AServerErrorChangesNothing)
{
    status = 500;
    testing::LogCapture log;
    UsageStatsManager& manager = open();
    manager.track(QStringLiteral("app_open"));
    ASSERT_TRUE(settle());

    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(namesOf(manager.bufferedEvents()), QStringList{"app_open"});
    EXPECT_FALSE(store.contains(UsageStatsManager::lastEventFlushKey));
    EXPECT_TRUE(log.messages().filter("Event flush failed").isEmpty());

    // The next event tries again with both.
    status = 204;
    manager.track(QStringLiteral("record_start"));
    ASSERT_TRUE(settle());
    ASSERT_EQ(server.requests().size(), 2);
    EXPECT_EQ(uploadedNames(server.requests().at(1)), (QStringList{"app_open", "record_start"}));
    EXPECT_EQ(manager.bufferedEventCount(), 0);
}

TEST_F(UsageStatsManagerTest, AnEventTrackedDuringAnUploadStays)
{
    UsageStatsManager& manager = open();
    bool flushingDuringRequest = false;
    duringRequest = [&] {
        flushingDuringRequest = manager.isFlushingEvents();
        clock.advanceSeconds(120);
        manager.track(QStringLiteral("during"));
        QCoreApplication::sendPostedEvents(&manager, QEvent::MetaCall);
    };
    manager.track(QStringLiteral("first"));
    ASSERT_TRUE(settle());

    EXPECT_TRUE(flushingDuringRequest);
    EXPECT_EQ(network.startedRequests, 1) << "one upload at a time; the rest waits for the next event";
    EXPECT_EQ(uploadedNames(server.requests().at(0)), QStringList{"first"});
    EXPECT_EQ(namesOf(manager.bufferedEvents()), QStringList{"during"});
}

TEST_F(UsageStatsManagerTest, EventsTrackedAfterAResetDuringAnUploadStay)
{
    UsageStatsManager& manager = open();
    duringRequest = [&] {
        manager.resetStats();
        manager.track(QStringLiteral("after_reset"));
    };
    manager.track(QStringLiteral("before_reset"));
    ASSERT_TRUE(settle());
    EXPECT_EQ(namesOf(manager.bufferedEvents()), QStringList{"after_reset"});
}

TEST_F(UsageStatsManagerTest, EventsDroppedByTheCapDuringAnUploadDoNotCostUnsentOnes)
{
    storeBufferedEvents(500);
    UsageStatsManager& manager = open();
    // Drops stored1, which is part of the upload.
    duringRequest = [&] { manager.track(QStringLiteral("x2")); };
    manager.track(QStringLiteral("x1")); // drops stored0; stored1 .. stored50 go up
    ASSERT_TRUE(settle());

    ASSERT_EQ(server.requests().size(), 1);
    const QStringList sent = uploadedNames(server.requests().at(0));
    EXPECT_EQ(sent.first(), QStringLiteral("stored1"));
    EXPECT_EQ(sent.last(), QStringLiteral("stored50"));
    const QStringList remaining = namesOf(manager.bufferedEvents());
    EXPECT_EQ(remaining.size(), 451);
    EXPECT_EQ(remaining.first(), QStringLiteral("stored51"));
    EXPECT_EQ(remaining.mid(remaining.size() - 2), (QStringList{"x1", "x2"}));
}

TEST_F(UsageStatsManagerTest, ATransportErrorIsLoggedAndKeepsTheEvents)
{
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close();
    store.setString(SettingsKey::apiBaseAddress, QStringLiteral("http://127.0.0.1:%1").arg(port));

    testing::LogCapture log;
    UsageStatsManager& manager = open();
    manager.track(QStringLiteral("app_open"));
    ASSERT_TRUE(settle());

    EXPECT_TRUE(log.contains(QStringLiteral("Event flush failed: Connection refused"))) << log.messages().join('\n').toStdString();
    EXPECT_EQ(manager.bufferedEventCount(), 1);
    EXPECT_FALSE(store.contains(UsageStatsManager::lastEventFlushKey));
}

TEST_F(UsageStatsManagerTest, AnAnswerThatIsNoHttpIsLoggedAsAFailureAndKeepsTheEvents)
{
    QTcpServer garbled;
    ASSERT_TRUE(garbled.listen(QHostAddress::LocalHost));
    QObject::connect(&garbled, &QTcpServer::newConnection, [&garbled] {
        QTcpSocket* socket = garbled.nextPendingConnection();
        socket->write("this is not HTTP\r\n\r\n");
        socket->disconnectFromHost();
    });
    store.setString(SettingsKey::apiBaseAddress, QStringLiteral("http://127.0.0.1:%1").arg(garbled.serverPort()));

    testing::LogCapture log;
    UsageStatsManager& manager = open();
    manager.track(QStringLiteral("app_open"));
    ASSERT_TRUE(settle());

    EXPECT_EQ(log.messages().filter(QStringLiteral("Event flush failed: ")).size(), 1)
        << log.messages().join('\n').toStdString();
    EXPECT_EQ(manager.bufferedEventCount(), 1);
    EXPECT_FALSE(store.contains(UsageStatsManager::lastEventFlushKey));
}

// An HTTPS server on 127.0.0.1 that agrees on HTTP/2 and then sends a malformed frame: the
// request fails with a protocol error (a code from 201 on) before any HTTP status arrived.
class MalformedHttp2Server final {
public:
    MalformedHttp2Server()
    {
        QSslConfiguration server = QSslConfiguration::defaultConfiguration();
        server.setLocalCertificate(certificate());
        server.setPrivateKey(privateKey());
        server.setAllowedNextProtocols({QSslConfiguration::ALPNProtocolHTTP2});
        server_.setSslConfiguration(server);
        QObject::connect(&server_, &QTcpServer::pendingConnectionAvailable, &server_, [this] {
            QTcpSocket* socket = server_.nextPendingConnection();
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                socket->readAll();
                // A SETTINGS frame announcing 3 bytes: settings come in 6-byte entries.
                socket->write(QByteArray("\x00\x00\x03\x04\x00\x00\x00\x00\x00" "abc", 12));
            });
        });
        // The client trusts the server's certificate while this object lives.
        QSslConfiguration client = previousDefault_;
        client.addCaCertificate(certificate());
        QSslConfiguration::setDefaultConfiguration(client);
        listening_ = server_.listen(QHostAddress::LocalHost);
    }

    ~MalformedHttp2Server() { QSslConfiguration::setDefaultConfiguration(previousDefault_); }

    bool isListening() const { return listening_; }
    QString address() const { return QStringLiteral("https://127.0.0.1:%1").arg(server_.serverPort()); }

private:
    static QByteArray readTlsFile(const char* name)
    {
        QFile file(QStringLiteral(PARLANCE_TEST_TLS_DIR "/") + QLatin1String(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    static QSslCertificate certificate() { return QSslCertificate(readTlsFile("loopback-cert.pem"), QSsl::Pem); }
    static QSslKey privateKey() { return QSslKey(readTlsFile("loopback-key.pem"), QSsl::Rsa, QSsl::Pem); }

    QSslConfiguration previousDefault_ = QSslConfiguration::defaultConfiguration();
    QSslServer server_;
    bool listening_ = false;
};

TEST_F(UsageStatsManagerTest, AProtocolErrorWithoutAnHttpStatusIsLoggedAsAFailureAndKeepsTheEvents)
{
    MalformedHttp2Server malformed;
    ASSERT_TRUE(malformed.isListening());
    store.setString(SettingsKey::apiBaseAddress, malformed.address());
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QVariant status;
    QObject::connect(&network, &QNetworkAccessManager::finished, [&](QNetworkReply* reply) {
        error = reply->error();
        status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    });

    testing::LogCapture log;
    UsageStatsManager& manager = open();
    manager.track(QStringLiteral("app_open"));
    ASSERT_TRUE(settle());

    // The fixture must produce what it stands for: a protocol error, no HTTP status.
    ASSERT_GE(error, QNetworkReply::ContentAccessDenied);
    ASSERT_FALSE(status.isValid());
    EXPECT_EQ(log.messages().filter(QStringLiteral("Event flush failed: ")).size(), 1)
        << log.messages().join('\n').toStdString();
    EXPECT_EQ(manager.bufferedEventCount(), 1);
    EXPECT_FALSE(store.contains(UsageStatsManager::lastEventFlushKey));
}

TEST_F(UsageStatsManagerTest, WithoutAnApiAddressEventsAreKeptAndOneLineSaysSo)
{
    store.remove(SettingsKey::apiBaseAddress);
    testing::LogCapture log;
    UsageStatsManager& manager = open();
    for (int number = 0; number < 7; ++number) {
        manager.track(QStringLiteral("event%1").arg(number));
        ASSERT_TRUE(settle());
        EXPECT_FALSE(manager.isFlushingEvents());
    }
    EXPECT_EQ(manager.bufferedEventCount(), 7);
    EXPECT_EQ(log.messages().filter("Event upload skipped").size(), 1);
    EXPECT_TRUE(log.contains(QStringLiteral("Event upload skipped: no API base address is set")));
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(UsageStatsManagerTest, AnApiAddressWithAPathKeepsIt)
{
    store.setString(SettingsKey::apiBaseAddress, baseAddress() + QStringLiteral("/api/v1/"));
    open().track(QStringLiteral("app_open"));
    ASSERT_TRUE(settle());
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests().at(0).path, "/api/v1/events");
}

TEST_F(UsageStatsManagerTest, EventsOlderThanFourteenDaysAreDropped)
{
    store.remove(SettingsKey::apiBaseAddress);
    QJsonArray stored{FunnelEvent{"too_old", nowSeconds() - 14 * 86400 - 1, {}}.toJson(),
                      FunnelEvent{"just_in_time", nowSeconds() - 14 * 86400, {}}.toJson()};
    store.setData(UsageStatsManager::eventBufferKey, QJsonDocument(stored).toJson(QJsonDocument::Compact));

    UsageStatsManager& manager = open();
    EXPECT_EQ(namesOf(manager.bufferedEvents()), QStringList{"just_in_time"});

    clock.advanceSeconds(15 * 86400);
    manager.track(QStringLiteral("today"));
    EXPECT_EQ(namesOf(manager.bufferedEvents()), QStringList{"today"});
    const QJsonArray kept = QJsonDocument::fromJson(store.dataValue(UsageStatsManager::eventBufferKey)).array();
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(kept.at(0).toObject().value("name").toString(), QStringLiteral("today"));
}

TEST_F(UsageStatsManagerTest, TheBufferKeepsTheNewestFiveHundred)
{
    store.remove(SettingsKey::apiBaseAddress);
    storeBufferedEvents(501);
    UsageStatsManager& manager = open();
    EXPECT_EQ(manager.bufferedEventCount(), 500);
    EXPECT_EQ(manager.bufferedEvents().first().name, QStringLiteral("stored1"));
    EXPECT_EQ(QJsonDocument::fromJson(store.dataValue(UsageStatsManager::eventBufferKey)).array().size(), 500);
}

TEST_F(UsageStatsManagerTest, AnUndecodableBufferIsReplaced)
{
    store.remove(SettingsKey::apiBaseAddress);
    store.setData(UsageStatsManager::eventBufferKey, R"([{"name":"a","timestamp":1,"properties":{"n":1}}])");
    UsageStatsManager& manager = open();
    EXPECT_EQ(manager.bufferedEventCount(), 0);
    EXPECT_EQ(store.dataValue(UsageStatsManager::eventBufferKey), QByteArray("[]"));
}

TEST_F(UsageStatsManagerTest, TheFirstLaunchStoresTheMembershipStart)
{
    UsageStatsManager& manager = open();
    EXPECT_EQ(store.dateValue(UsageTotals::memberSinceKey), clock.now());
    EXPECT_EQ(manager.memberSince(), clock.now());
    EXPECT_EQ(manager.memberDuration(), QStringLiteral("Today"));
    EXPECT_FALSE(manager.lastActive().isValid());
    EXPECT_EQ(manager.totalTranscriptions(), 0);

    // A later launch keeps it.
    clock.advanceSeconds(3 * 86400);
    UsageStatsManager later(store, clock, network, QStringLiteral("direct"));
    EXPECT_EQ(later.memberDuration(), QStringLiteral("3 days"));
}

// What a hand-edited or damaged settings file may hold where a number belongs.
const char* const unusableNumbers[] = {"nan", "inf", "-inf", "1e300", "-1e300", "-5", "9223372036854775807"};

class UnusableStoredNumberTest : public UsageStatsManagerTest,
                                 public ::testing::WithParamInterface<std::tuple<QString, const char*>> {
protected:
    // The settings file as another program left it.
    void writeSettingsFile(const QString& key, const char* value)
    {
        store.setString(SettingsKey::apiBaseAddress, baseAddress());
        QFile file(location.filePath());
        ASSERT_TRUE(file.open(QIODevice::Append | QIODevice::Text));
        file.write(key.toLatin1() + '=' + value + '\n');
        file.close();
        store.reload();
    }
};

// Totals read as a fresh start and go on counting from there.
TEST_P(UnusableStoredNumberTest, ReadsAsTheDefault)
{
    const auto& [key, value] = GetParam();
    writeSettingsFile(key, value);
    UsageStatsManager& manager = open();

    EXPECT_EQ(manager.totalTranscriptions(), 0);
    EXPECT_EQ(manager.totalWords(), 0);
    EXPECT_EQ(manager.totalRecordingSeconds(), 0.0);
    EXPECT_EQ(manager.formattedRecordingTime(), QStringLiteral("< 1 min"));
    EXPECT_EQ(manager.memberDuration(), QStringLiteral("Today"));

    manager.recordTranscription(QStringLiteral("two words"), 90.0);
    EXPECT_EQ(store.integerValue(UsageTotals::totalTranscriptionsKey, -1), 1);
    EXPECT_EQ(store.integerValue(UsageTotals::totalWordsKey, -1), 2);
    EXPECT_EQ(store.doubleValue(UsageTotals::totalSecondsKey, -1), 90.0);
    EXPECT_EQ(manager.formattedRecordingTime(), QStringLiteral("1 min"));
}

// An unusable time of the last upload counts as none: the first event goes out at once.
TEST_P(UnusableStoredNumberTest, LastUploadTimeReadsAsNone)
{
    writeSettingsFile(UsageStatsManager::lastEventFlushKey, std::get<1>(GetParam()));
    UsageStatsManager& manager = open();
    manager.track(QStringLiteral("app_open"));
    ASSERT_TRUE(settle());

    EXPECT_EQ(server.requests().size(), 1);
    EXPECT_EQ(manager.bufferedEventCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Numbers, UnusableStoredNumberTest,
    ::testing::Combine(::testing::Values(UsageTotals::totalTranscriptionsKey, UsageTotals::totalWordsKey,
                                         UsageTotals::totalSecondsKey, UsageTotals::memberSinceKey,
                                         UsageTotals::lastActiveKey),
                       ::testing::ValuesIn(unusableNumbers)),
    [](const auto& info) {
        std::string name = std::get<0>(info.param).toStdString() + "_" + std::get<1>(info.param);
        std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
        return name;
    });

struct WordCountCase {
    const char* name;
    const char* text;
    qint64 words;
};

void PrintTo(const WordCountCase& c, std::ostream* os) { *os << c.name; }

class WordCountTest : public UsageStatsManagerTest, public ::testing::WithParamInterface<WordCountCase> {};

TEST_P(WordCountTest, WordsAreSeparatedBySpacesOnly)
{
    UsageStatsManager& manager = open();
    manager.recordTranscription(QString::fromUtf8(GetParam().text), 1.0);
    EXPECT_EQ(manager.totalWords(), GetParam().words);
}

INSTANTIATE_TEST_SUITE_P(Texts, WordCountTest,
                         ::testing::Values(WordCountCase{"newline_joins", "two\nwords", 1},
                                           WordCountCase{"tab_joins", "two\twords", 1},
                                           WordCountCase{"double_space", "two  words", 2},
                                           WordCountCase{"padded", "  three short words ", 3},
                                           WordCountCase{"only_spaces", "   ", 0},
                                           WordCountCase{"no_break_space_joins", "two\u00a0words", 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(UsageStatsManagerTest, TranscriptionsAddUpAndAreStored)
{
    UsageStatsManager& manager = open();
    QSignalSpy wordsChanged(&manager, &UsageStatsManager::totalWordsChanged);
    manager.recordTranscription(QStringLiteral("hello world"), 2.5);
    clock.advanceSeconds(30);
    manager.recordTranscription(QStringLiteral("one more time"), 100.0);

    EXPECT_EQ(wordsChanged.size(), 2);
    EXPECT_EQ(manager.property("totalTranscriptions").toLongLong(), 2);
    EXPECT_EQ(manager.totalWords(), 5);
    EXPECT_DOUBLE_EQ(manager.totalRecordingSeconds(), 102.5);
    EXPECT_EQ(manager.property("formattedRecordingTime").toString(), QStringLiteral("1 min"));
    EXPECT_EQ(manager.lastActive(), clock.now());

    EXPECT_EQ(store.integerValue(UsageTotals::totalTranscriptionsKey, 0), 2);
    EXPECT_EQ(store.integerValue(UsageTotals::totalWordsKey, 0), 5);
    EXPECT_DOUBLE_EQ(store.doubleValue(UsageTotals::totalSecondsKey, 0), 102.5);
    EXPECT_EQ(store.dateValue(UsageTotals::lastActiveKey), clock.now());
}

TEST_F(UsageStatsManagerTest, ResetClearsCountersAndEventsAndRestartsTheMembership)
{
    store.remove(SettingsKey::apiBaseAddress);
    UsageStatsManager& manager = open();
    manager.recordTranscription(QStringLiteral("some words here"), 70);
    manager.track(QStringLiteral("app_open"));
    store.setDouble(UsageStatsManager::lastEventFlushKey, 5);
    clock.advanceSeconds(40 * 86400);
    QSignalSpy countChanged(&manager, &UsageStatsManager::bufferedEventCountChanged);

    manager.resetStats();

    EXPECT_EQ(manager.totalTranscriptions(), 0);
    EXPECT_EQ(manager.totalWords(), 0);
    EXPECT_EQ(manager.totalRecordingSeconds(), 0);
    EXPECT_FALSE(manager.lastActive().isValid());
    EXPECT_EQ(manager.memberSince(), clock.now());
    EXPECT_EQ(manager.bufferedEventCount(), 0);
    EXPECT_EQ(countChanged.size(), 1);
    for (const QString& key : {UsageTotals::totalTranscriptionsKey, UsageTotals::totalWordsKey,
                               UsageTotals::totalSecondsKey, UsageTotals::lastActiveKey,
                               UsageStatsManager::eventBufferKey, UsageStatsManager::lastEventFlushKey})
        EXPECT_FALSE(store.contains(key)) << key.toStdString();
    EXPECT_EQ(store.dateValue(UsageTotals::memberSinceKey), clock.now());
}

struct RecordingTimeCase {
    double seconds;
    const char* text;
};

class RecordingTimeTest : public ::testing::TestWithParam<RecordingTimeCase> {};

TEST_P(RecordingTimeTest, ReadsMinutesThenHours)
{
    UsageTotals totals;
    totals.totalRecordingSeconds = GetParam().seconds;
    EXPECT_EQ(totals.formattedRecordingTime(), QString::fromUtf8(GetParam().text));
}

INSTANTIATE_TEST_SUITE_P(Texts, RecordingTimeTest,
                         ::testing::Values(RecordingTimeCase{0, "< 1 min"}, RecordingTimeCase{59.9, "< 1 min"},
                                           RecordingTimeCase{60, "1 min"}, RecordingTimeCase{125, "2 min"},
                                           RecordingTimeCase{3599, "59 min"}, RecordingTimeCase{3600, "1h 0m"},
                                           RecordingTimeCase{7500, "2h 5m"}, RecordingTimeCase{90061, "25h 1m"}));

struct MembershipCase {
    qint64 days;
    const char* text;
};

class MembershipTest : public ::testing::TestWithParam<MembershipCase> {};

TEST_P(MembershipTest, ReadsDaysMonthsAndYears)
{
    UsageTotals totals;
    totals.memberSince = QDateTime(QDate(2025, 3, 1), QTime(9, 30), Qt::UTC);
    EXPECT_EQ(totals.memberDuration(totals.memberSince.addDays(GetParam().days)), QString::fromUtf8(GetParam().text));
}

INSTANTIATE_TEST_SUITE_P(
    Texts, MembershipTest,
    ::testing::Values(MembershipCase{0, "Today"}, MembershipCase{1, "1 day"}, MembershipCase{2, "2 days"},
                      MembershipCase{29, "29 days"}, MembershipCase{30, "1 month"}, MembershipCase{40, "1 month"},
                      MembershipCase{59, "1 month"}, MembershipCase{60, "2 months"}, MembershipCase{364, "12 months"},
                      MembershipCase{365, "1 year"}, MembershipCase{729, "1 year"}, MembershipCase{730, "2 years"},
                      MembershipCase{-3, "-3 days"}));

TEST(MembershipDurationTest, WithoutAStartItIsANewMember)
{
    EXPECT_EQ(UsageTotals{}.memberDuration(QDateTime::currentDateTimeUtc()), QStringLiteral("New member"));
}

// Whole days of the local calendar: a day is complete when the same local time comes round
// again, whether it took 23 hours (spring forward) or the clock is an hour short of it.
TEST(MembershipDurationTest, CountsWholeDaysOfTheLocalCalendar)
{
    const QByteArray previousZone = qgetenv("TZ");
    qputenv("TZ", "Europe/Berlin");
    UsageTotals totals;
    totals.memberSince = QDateTime(QDate(2026, 3, 28), QTime(12, 0), Qt::LocalTime);
    const QDateTime sameTimeNextDay(QDate(2026, 3, 29), QTime(12, 0), Qt::LocalTime);
    EXPECT_EQ(totals.memberSince.secsTo(sameTimeNextDay), 23 * 3600);
    EXPECT_EQ(totals.memberDuration(sameTimeNextDay), QStringLiteral("1 day"));
    EXPECT_EQ(totals.memberDuration(sameTimeNextDay.addSecs(-60)), QStringLiteral("Today"));
    if (previousZone.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", previousZone);
}

} // namespace
} // namespace parlance
