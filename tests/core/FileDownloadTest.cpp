#include "core/FileDownload.h"

#include "LoopbackHttpServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <latch>
#include <mutex>
#include <ostream>

namespace parlance::testing {
namespace {

using Outcome = FileDownload::Result::Outcome;

QByteArray body(qsizetype size)
{
    QByteArray bytes(size, '\0');
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char('a' + i % 26);
    return bytes;
}

struct StopCase {
    const char* name;
    void (*stop)(std::stop_source& source);
};

void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

const StopCase stopCases[] = {
    {"stopRequest", [](std::stop_source& source) { source.request_stop(); }},
    {"applicationQuits", [](std::stop_source&) { QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit"); }},
};

// A download on a thread of its own while this thread serves the loopback server.
class FileDownloadTest : public ::testing::Test {
protected:
    FileDownload::Result download(const QUrl& url, FileDownload::Options options = {})
    {
        std::future<FileDownload::Result> pending =
            std::async(std::launch::async, [&] { return FileDownload::download(url, destination(), options); });
        const bool ended = QTest::qWaitFor(
            [&] { return pending.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 120'000);
        EXPECT_TRUE(ended) << "the download did not end";
        return pending.get();
    }

    QString destination() const { return folder_.filePath(QStringLiteral("models/file.bin")); }
    QStringList filesLeft() const
    {
        return QDir(folder_.filePath(QStringLiteral("models"))).entryList(QDir::Files | QDir::Hidden);
    }
    QByteArray saved() const
    {
        QFile file(destination());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QTemporaryDir folder_;
    const QByteArray content_ = body(300'000);
    HttpResponse answer_{200, content_, "application/octet-stream"};
    LoopbackHttpServer server_{[this](const HttpRequest&) { return answer_; }};
};

TEST_F(FileDownloadTest, completeAnswerIsSavedWithProgressUpToItsSize)
{
    std::mutex mutex;
    qint64 lastReceived = -1;
    qint64 lastTotal = -1;
    FileDownload::Options options;
    options.expectedSize = content_.size();
    options.progress = [&](qint64 received, qint64 total) {
        std::lock_guard lock(mutex);
        lastReceived = received;
        lastTotal = total;
    };
    const FileDownload::Result result = download(server_.url(QStringLiteral("/file.bin")), options);
    EXPECT_TRUE(result.saved()) << result.error.toStdString();
    EXPECT_TRUE(result.error.isEmpty());
    EXPECT_EQ(saved(), content_);
    EXPECT_EQ(lastReceived, content_.size());
    EXPECT_EQ(lastTotal, content_.size());
    EXPECT_EQ(filesLeft(), QStringList{QStringLiteral("file.bin")});
}

TEST_F(FileDownloadTest, bodyWithoutLengthCountsWhenNobodyGivesASize)
{
    answer_.announcesLength = false;
    const FileDownload::Result result = download(server_.url(QStringLiteral("/file.bin")));
    EXPECT_TRUE(result.saved()) << result.error.toStdString();
    EXPECT_EQ(saved(), content_);
}

TEST_F(FileDownloadTest, answersThatAreNotTheWholeFileLeaveNothingBehind)
{
    HttpResponse truncated = answer_;
    truncated.body = content_.left(1000);
    truncated.announcedLength = content_.size();
    HttpResponse lengthlessShort = answer_;
    lengthlessShort.body = content_.left(1000);
    lengthlessShort.announcesLength = false;
    HttpResponse lengthlessLong = answer_;
    lengthlessLong.body = content_ + "extra";
    lengthlessLong.announcesLength = false;
    HttpResponse otherSize = answer_;
    otherSize.body = content_ + "extra";
    struct Case {
        const char* label;
        HttpResponse answer;
        const char* errorPart;
    } cases[] = {
        {"not found", {404, "Entry not found", "text/plain"}, "HTTP status 404"},
        {"server error", {500, "oops", "text/plain"}, "HTTP status 500"},
        {"connection drops mid-transfer", truncated, ""},
        {"no length and short of the expected size", lengthlessShort, "incomplete: 1000 of 300000 bytes"},
        {"no length and longer than the expected size", lengthlessLong, "more than the expected 300000 bytes"},
        {"announces another size than expected", otherSize, "announces 300005 bytes instead of the expected 300000"},
    };
    for (const Case& c : cases) {
        answer_ = c.answer;
        const FileDownload::Result result =
            download(server_.url(QStringLiteral("/file.bin")), FileDownload::Options{.expectedSize = content_.size()});
        EXPECT_EQ(result.outcome, Outcome::Failed) << c.label;
        EXPECT_TRUE(result.error.contains(QLatin1String(c.errorPart))) << c.label << ": " << result.error.toStdString();
        EXPECT_FALSE(result.error.isEmpty()) << c.label;
        EXPECT_TRUE(filesLeft().isEmpty()) << c.label << ": " << filesLeft().join(' ').toStdString();
    }
}

// A size known only roughly (a manifest's figure) is demanded only of a body without an
// announced length, which would otherwise count whole however early the connection ended.
TEST_F(FileDownloadTest, aSizeForUnannouncedBodiesLeavesAnnouncedOnesToTheServer)
{
    const FileDownload::Options options{.sizeWithoutAnnouncement = content_.size() + 1000};
    EXPECT_TRUE(download(server_.url(QStringLiteral("/file.bin")), options).saved());
    EXPECT_EQ(saved(), content_);

    answer_.announcesLength = false;
    const FileDownload::Result unannounced = download(server_.url(QStringLiteral("/file.bin")), options);
    EXPECT_EQ(unannounced.outcome, Outcome::Failed);
    EXPECT_TRUE(unannounced.error.contains(QStringLiteral("incomplete: 300000 of 301000 bytes"))) << unannounced.error.toStdString();
    EXPECT_EQ(saved(), content_) << "the earlier file stays";
}

TEST_F(FileDownloadTest, failedDownloadKeepsTheFileThatWasThere)
{
    ASSERT_TRUE(QDir().mkpath(QFileInfo(destination()).absolutePath()));
    QFile earlier(destination());
    ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
    earlier.write("earlier model");
    earlier.close();
    answer_ = {404, "gone", "text/plain"};
    EXPECT_FALSE(download(server_.url(QStringLiteral("/file.bin"))).saved());
    EXPECT_EQ(saved(), QByteArray("earlier model"));
}

TEST_F(FileDownloadTest, onlyWebAddressesAreFetched)
{
    for (const char* address : {"file:///etc/hostname", "ftp://127.0.0.1/file.bin", "http:///file.bin", "file.bin", ""}) {
        const FileDownload::Result result = download(QUrl(QLatin1String(address)));
        EXPECT_EQ(result.outcome, Outcome::Failed) << address;
        EXPECT_TRUE(result.error.contains(QStringLiteral("not an http or https address"))) << result.error.toStdString();
    }
    EXPECT_TRUE(server_.requests().isEmpty());
    EXPECT_TRUE(filesLeft().isEmpty());
}

TEST_F(FileDownloadTest, unreachableServerFails)
{
    const FileDownload::Result result = download(QUrl(QStringLiteral("http://127.0.0.1:1/file.bin")));
    EXPECT_EQ(result.outcome, Outcome::Unreachable);
    EXPECT_FALSE(result.error.isEmpty());
    EXPECT_TRUE(filesLeft().isEmpty());
}

// A file altered on the way would be parsed by the engines: plain http only from this machine.
TEST_F(FileDownloadTest, plainHttpOnlyFromTheLoopbackAddress)
{
    for (const char* address : {"http://models.example.org/file.bin", "http://10.0.0.1/file.bin", "http://[2001:db8::1]/file.bin"}) {
        const FileDownload::Result result = download(QUrl(QLatin1String(address)));
        EXPECT_EQ(result.outcome, Outcome::Failed) << address;
        EXPECT_TRUE(result.error.contains(QStringLiteral("not an https address"))) << result.error.toStdString();
        EXPECT_FALSE(FileDownload::isSecureAddress(QUrl(QLatin1String(address)))) << address;
    }
    for (const char* address : {"https://models.example.org/file.bin", "http://127.0.0.1:8080/file.bin",
                                "http://localhost/file.bin", "http://[::1]/file.bin"})
        EXPECT_TRUE(FileDownload::isSecureAddress(QUrl(QLatin1String(address)))) << address;
    EXPECT_TRUE(filesLeft().isEmpty());
}

// The host is looked up by the download itself; the server still sees its name.
TEST_F(FileDownloadTest, aNamedHostIsAskedAtItsAddressUnderItsName)
{
    QUrl url = server_.url(QStringLiteral("/file.bin"));
    url.setHost(QStringLiteral("localhost"));
    QStringList lookedUp;
    std::mutex mutex;
    FileDownload::Options options;
    // An address that refuses comes first: the next one is tried.
    options.resolver = [&](const QString& host) {
        std::lock_guard lock(mutex);
        lookedUp.append(host);
        return HostAddresses{{QHostAddress(QStringLiteral("127.0.0.2")), QHostAddress::LocalHost}, {}};
    };
    const FileDownload::Result result = download(url, options);
    EXPECT_TRUE(result.saved()) << result.error.toStdString();
    EXPECT_EQ(saved(), content_);
    EXPECT_EQ(lookedUp, QStringList{QStringLiteral("localhost")});
    ASSERT_FALSE(server_.requests().isEmpty());
    EXPECT_EQ(server_.requests().last().headers.value("host"), "localhost:" + QByteArray::number(url.port()));
}

TEST_F(FileDownloadTest, redirectsAreFollowedToTheFile)
{
    LoopbackHttpServer redirecting([this](const HttpRequest& request) {
        if (request.path == "/moved")
            return HttpResponse{302, "", "text/plain", {{"Location", server_.url(QStringLiteral("/file.bin")).toEncoded()}}};
        return HttpResponse{404, "no", "text/plain"};
    });
    const FileDownload::Result result = download(redirecting.url(QStringLiteral("/moved")));
    EXPECT_TRUE(result.saved()) << result.error.toStdString();
    EXPECT_EQ(saved(), content_);
}

TEST_F(FileDownloadTest, aNameThatIsNotFoundIsNoConnection)
{
    FileDownload::Options options;
    options.resolver = [](const QString& host) { return HostAddresses{{}, host + QStringLiteral(" cannot be looked up")}; };
    const FileDownload::Result result = download(QUrl(QStringLiteral("https://models.example.org/file.bin")), options);
    EXPECT_EQ(result.outcome, Outcome::Unreachable);
    EXPECT_TRUE(result.error.contains(QStringLiteral("models.example.org cannot be looked up"))) << result.error.toStdString();
    EXPECT_TRUE(filesLeft().isEmpty());
}

// A resolver that never answers (a captive or broken network) holds up neither a stop nor
// the application's quit.
class UnansweredLookupTest : public FileDownloadTest, public ::testing::WithParamInterface<StopCase> {};

TEST_P(UnansweredLookupTest, EndsTheWaitAtOnce)
{
    std::stop_source stop;
    // Held by the look-up's thread too, which may outlive this test; the answer comes at its end.
    const auto answer = std::make_shared<std::latch>(1);
    const auto asked = std::make_shared<std::atomic<bool>>(false);
    FileDownload::Options options;
    options.stop = stop.get_token();
    options.resolver = [answer, asked](const QString&) {
        *asked = true;
        answer->wait();
        return HostAddresses{{QHostAddress::LocalHost}, {}};
    };
    std::future<FileDownload::Result> pending = std::async(std::launch::async, [&] {
        return FileDownload::download(QUrl(QStringLiteral("https://models.example.org/file.bin")), destination(), options);
    });
    // Declared after the download: the answer comes before its end is awaited.
    const std::shared_ptr<void> answerAtTheEnd(nullptr, [answer](void*) { answer->count_down(); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return asked->load(); }, 60'000));
    GetParam().stop(stop);
    const bool ended = QTest::qWaitFor(
        [&] { return pending.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 60'000);
    ASSERT_TRUE(ended) << "the download waited for the look-up";
    EXPECT_EQ(pending.get().outcome, Outcome::Cancelled);
    EXPECT_TRUE(filesLeft().isEmpty());
}

class StoppedDownloadTest : public FileDownloadTest, public ::testing::WithParamInterface<StopCase> {};

TEST_P(StoppedDownloadTest, EndsAStalledTransferWithoutAFile)
{
    answer_.body = content_.left(100'000);
    answer_.announcedLength = content_.size();
    answer_.stallsAfterBody = true;
    std::stop_source stop;
    std::atomic<qint64> received = 0;
    FileDownload::Options options;
    options.stop = stop.get_token();
    options.progress = [&](qint64 bytes, qint64) { received = bytes; };
    std::future<FileDownload::Result> pending = std::async(std::launch::async, [&] {
        return FileDownload::download(server_.url(QStringLiteral("/file.bin")), destination(), options);
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return received == 100'000; }, 60'000)) << received;
    GetParam().stop(stop);
    const bool ended = QTest::qWaitFor(
        [&] { return pending.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 60'000);
    if (!ended)
        stop.request_stop(); // never leave the download behind
    ASSERT_TRUE(ended);
    const FileDownload::Result result = pending.get();
    EXPECT_EQ(result.outcome, Outcome::Cancelled);
    EXPECT_TRUE(result.error.contains(QStringLiteral("cancelled"))) << result.error.toStdString();
    EXPECT_TRUE(filesLeft().isEmpty()) << filesLeft().join(' ').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Stops, StoppedDownloadTest, ::testing::ValuesIn(stopCases),
                         [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(Stops, UnansweredLookupTest, ::testing::ValuesIn(stopCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FileDownloadFailureText, SaysWhatFailedWhyAndWhatToDo)
{
    const std::pair<Outcome, QString> cases[] = {
        {Outcome::Unreachable, QStringLiteral("Whisper Turbo could not be downloaded: the download server cannot be "
                                              "reached. Check the internet connection, then choose \"Try Again\".")},
        {Outcome::Failed, QStringLiteral("Whisper Turbo could not be downloaded: the download server answered with an "
                                         "error. Choose \"Try Again\" later.")},
        {Outcome::SaveFailed, QStringLiteral("Whisper Turbo could not be saved: the disk is full or cannot be written. "
                                             "Free some space, then choose \"Try Again\".")},
        {Outcome::Cancelled, QString()},
        {Outcome::Saved, QString()},
    };
    for (const auto& [outcome, text] : cases)
        EXPECT_EQ(FileDownload::failureText(QStringLiteral("Whisper Turbo"), {outcome, QStringLiteral("detail")}), text);
}

TEST_F(FileDownloadTest, stoppedBeforeItBeganAsksNothing)
{
    std::stop_source stop;
    stop.request_stop();
    EXPECT_EQ(download(server_.url(QStringLiteral("/file.bin")), FileDownload::Options{.stop = stop.get_token()}).outcome,
              Outcome::Cancelled);
    EXPECT_TRUE(server_.requests().isEmpty());
}

TEST_F(FileDownloadTest, unwritableDestinationIsASaveFailure)
{
    QFile blocker(folder_.filePath(QStringLiteral("models")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const FileDownload::Result result = download(server_.url(QStringLiteral("/file.bin")));
    EXPECT_EQ(result.outcome, Outcome::SaveFailed);
    EXPECT_FALSE(result.error.isEmpty());
}

} // namespace
} // namespace parlance::testing
