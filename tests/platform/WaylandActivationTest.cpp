#include "LogCapture.h"

#include "platform/linux/WaylandActivation.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

namespace parlance::testing {
namespace {

using wayland_activation::Outcome;

// sway's side of one IPC exchange, on a thread of its own: reads the request, writes `answer`
// (nothing: closes without answering).
class FakeSwaySocket {
public:
    FakeSwaySocket(const QString& path, QByteArray answer)
        : thread_([this, path, answer = std::move(answer)] { serve(path, answer); })
    {
        std::unique_lock lock(mutex_);
        listening_.wait(lock, [this] { return ready_; });
    }
    ~FakeSwaySocket() { thread_.join(); }

    QByteArray request() const { return request_; }

private:
    void serve(const QString& path, const QByteArray& answer)
    {
        QLocalServer server;
        server.listen(path);
        {
            std::lock_guard lock(mutex_);
            ready_ = true;
        }
        listening_.notify_one();
        if (!server.waitForNewConnection(5000))
            return;
        QLocalSocket* client = server.nextPendingConnection();
        while (client->bytesAvailable() < 14 + 16 && client->waitForReadyRead(2000)) {
        }
        request_ = client->readAll();
        if (!answer.isEmpty()) {
            client->write(answer);
            client->waitForBytesWritten(2000);
        }
        client->disconnectFromServer();
    }

    std::mutex mutex_;
    std::condition_variable listening_;
    bool ready_ = false;
    QByteArray request_;
    std::thread thread_;
};

struct SwayAnswerCase {
    const char* name;
    QByteArray answer;
    Outcome expected;
};

void PrintTo(const SwayAnswerCase& c, std::ostream* os)
{
    *os << c.name;
}

class SwayActivationTest : public ::testing::TestWithParam<SwayAnswerCase> {};

TEST_P(SwayActivationTest, AsksSwayToFocusTheProcessAndReadsTheAnswer)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("sway-ipc.sock"));
    FakeSwaySocket sway(path, GetParam().answer);
    LogCapture log;
    EXPECT_EQ(wayland_activation::activateOnSway(path, 4242), GetParam().expected)
        << log.messages().join('\n').toStdString();
    EXPECT_EQ(sway.request(), wayland_activation::swayMessage(0, "[pid=4242] focus"));
}

const SwayAnswerCase swayAnswerCases[] = {
    {"FocusedIsActivated", wayland_activation::swayMessage(0, R"([ { "success": true } ])"), Outcome::activated},
    {"NoMatchingWindowIsRefused",
     wayland_activation::swayMessage(0, R"([ { "success": false, "parse_error": false, "error": "No matching node." } ])"),
     Outcome::refused},
    {"AnAnswerCutShortIsUnavailable", wayland_activation::swayMessage(0, R"([ { "success": true } ])").left(20),
     Outcome::unavailable},
    {"NoAnswerIsUnavailable", QByteArray(), Outcome::unavailable},
};
INSTANTIATE_TEST_SUITE_P(Answers, SwayActivationTest, ::testing::ValuesIn(swayAnswerCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SwayActivation, WithoutSwayItIsUnavailable)
{
    QTemporaryDir folder;
    EXPECT_EQ(wayland_activation::activateOnSway(folder.filePath(QStringLiteral("gone.sock")), 4242),
              Outcome::unavailable);
}

TEST(SwayActivation, MessagesAreMagicLengthTypeAndPayloadInHostOrder)
{
    const QByteArray message = wayland_activation::swayMessage(7, "abc");
    ASSERT_EQ(message.size(), 6 + 4 + 4 + 3);
    EXPECT_TRUE(message.startsWith("i3-ipc"));
    quint32 length = 0;
    quint32 type = 0;
    std::memcpy(&length, message.constData() + 6, 4);
    std::memcpy(&type, message.constData() + 10, 4);
    EXPECT_EQ(length, 3u);
    EXPECT_EQ(type, 7u);
    EXPECT_TRUE(message.endsWith("abc"));
}

} // namespace
} // namespace parlance::testing
