#include "polish/JsonPost.h"

#include "LoopbackHttpServer.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <latch>
#include <memory>
#include <string>

namespace parlance::testing {
namespace {

using namespace std::chrono_literals;

constexpr int deadline = 60'000;

// Posts on a thread of its own, as the polisher's worker does, while this thread serves the
// loopback server; waits for the answer.
JsonPostAnswer post(const QUrl& url, std::chrono::milliseconds timeout, const HostResolver& resolver)
{
    std::future<JsonPostAnswer> pending =
        std::async(std::launch::async, [&] { return postJson(url, {}, R"({"text":"hello"})", timeout, false, resolver); });
    const bool ended = QTest::qWaitFor(
        [&] { return pending.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, deadline);
    EXPECT_TRUE(ended) << "the post never ended";
    return ended ? pending.get() : JsonPostAnswer{};
}

// The name is looked up by the post itself and each address asked in turn; the server still
// sees the name.
TEST(JsonPostTest, ANamedHostIsAskedAtItsAddressUnderItsName)
{
    LoopbackHttpServer server([](const HttpRequest&) { return HttpResponse{200, R"({"ok":true})"}; });
    QUrl url = server.url(QStringLiteral("/v1/polish"));
    url.setHost(QStringLiteral("api.example.org"));
    std::atomic<int> lookUps = 0;
    // An address that refuses comes first: the next one is tried.
    const JsonPostAnswer answer = post(url, 10s, [&lookUps](const QString& host) {
        ++lookUps;
        EXPECT_EQ(host, QStringLiteral("api.example.org"));
        return HostAddresses{{QHostAddress(QStringLiteral("127.0.0.2")), QHostAddress::LocalHost}, {}};
    });

    EXPECT_TRUE(answer.transportError.isEmpty()) << answer.transportError.toStdString();
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, R"({"ok":true})");
    EXPECT_EQ(lookUps, 1);
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests().first().headers.value("host"), "api.example.org:" + QByteArray::number(url.port()));
    EXPECT_EQ(server.requests().first().body, R"({"text":"hello"})");
}

TEST(JsonPostTest, ANameWithoutAddressIsATransportError)
{
    const JsonPostAnswer answer = post(QUrl(QStringLiteral("https://api.example.org/v1/polish")), 10s,
                                       [](const QString& host) { return HostAddresses{{}, host + QStringLiteral(" has no address")}; });
    EXPECT_EQ(answer.transportError, QStringLiteral("api.example.org has no address"));
    EXPECT_FALSE(answer.status);
}

// A resolver that never answers (a captive or broken network) holds the post no longer than
// its time-out or the application's quit.
struct UnansweredCase {
    const char* name;
    std::chrono::milliseconds timeout;
    bool quits;
    QString transportError;
};

void PrintTo(const UnansweredCase& c, std::ostream* os) { *os << c.name; }

class UnansweredLookUpTest : public ::testing::TestWithParam<UnansweredCase> {};

TEST_P(UnansweredLookUpTest, EndsTheWait)
{
    // Held by the look-up's thread too, which outlives the post; the answer comes at the test's end.
    const auto answer = std::make_shared<std::latch>(1);
    const auto asked = std::make_shared<std::atomic<bool>>(false);
    const std::shared_ptr<void> answerAtTheEnd(nullptr, [answer](void*) { answer->count_down(); });
    const HostResolver silent = [answer, asked](const QString&) {
        *asked = true;
        answer->wait();
        return HostAddresses{{QHostAddress::LocalHost}, {}};
    };
    std::future<JsonPostAnswer> pending = std::async(std::launch::async, [&] {
        return postJson(QUrl(QStringLiteral("https://api.example.org/v1/polish")), {}, "{}", GetParam().timeout,
                        false, silent);
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return asked->load(); }, deadline));
    if (GetParam().quits)
        QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit");
    const bool ended = QTest::qWaitFor(
        [&] { return pending.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, deadline);
    ASSERT_TRUE(ended) << "the post waited for the look-up";
    const JsonPostAnswer ending = pending.get();
    EXPECT_EQ(ending.transportError, GetParam().transportError);
    EXPECT_FALSE(ending.status);
}

INSTANTIATE_TEST_SUITE_P(
    Ends, UnansweredLookUpTest,
    ::testing::Values(UnansweredCase{"applicationQuits", 600s, true, QStringLiteral("The application is quitting")},
                      UnansweredCase{"timeOut", 200ms, false, QStringLiteral("The request timed out")}),
    [](const ::testing::TestParamInfo<UnansweredCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace parlance::testing
