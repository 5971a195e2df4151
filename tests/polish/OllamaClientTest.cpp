#include "polish/OllamaClient.h"

#include "LoopbackHttpServer.h"
#include "RemoteBackendCases.h"
#include "WorkerThread.h"

#include "core/SettingsStore.h"
#include "platform/fake/TemporarySettingsLocation.h"
#include "platform/linux/ProcessRunnerQt.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>

#include <gtest/gtest.h>


namespace parlance {
namespace {

using testing::AnswerCase;
using testing::HttpRequest;
using testing::HttpResponse;
using testing::LoopbackHttpServer;

PolishRequest requestFor(PolishMode mode, const QString& model = QStringLiteral("qwen3:4b"))
{
    return PolishRequest{model, QStringLiteral("SYSTEM"), QStringLiteral("USER"), mode};
}

class OllamaClientTest : public ::testing::Test {
protected:
    BackendResult polish(const PolishRequest& request, LoopbackHttpServer& server,
                         std::chrono::milliseconds timeout = OllamaClient::defaultTimeout)
    {
        OllamaClient client(settings_, processRunner_, server.url(QStringLiteral("/api/generate")), timeout);
        return testing::callOnWorkerThread([&] { return client.polishWithOllama(request); })
            .value_or(BackendResult::failure(QStringLiteral("no result")));
    }

    TemporarySettingsLocation location_;
    SettingsStore settings_{location_.filePath()};
    ProcessRunnerQt processRunner_;
};

HttpResponse generated(const QByteArray& text)
{
    return {200, R"({"model":"qwen3:4b","response":")" + text + R"(","done":true})"};
}

class OllamaRequestBodyTest : public OllamaClientTest, public ::testing::WithParamInterface<testing::SamplingCase> {};

TEST_P(OllamaRequestBodyTest, SendsExactlyTheDocumentedMembers)
{
    LoopbackHttpServer server([](const HttpRequest&) { return generated("done"); });

    const BackendResult result = polish(requestFor(GetParam().mode, QStringLiteral(" \tqwen3:4b\n")), server);

    ASSERT_TRUE(result.succeeded()) << result.failureDescription().toStdString();
    ASSERT_EQ(server.requests().size(), 1);
    const HttpRequest request = server.requests().constFirst();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/api/generate");
    EXPECT_EQ(request.headers.value("content-type"), "application/json");
    const QJsonObject body = QJsonDocument::fromJson(request.body).object();
    EXPECT_EQ(body.keys(), (QStringList{"model", "options", "prompt", "stream"}));
    EXPECT_EQ(body.value("model").toString(), QStringLiteral("qwen3:4b"));
    EXPECT_EQ(body.value("prompt").toString(), QStringLiteral("SYSTEM\n\nUSER"));
    EXPECT_TRUE(body.value("stream").isBool());
    EXPECT_FALSE(body.value("stream").toBool());
    const QJsonObject options = body.value("options").toObject();
    EXPECT_EQ(options.keys(), (QStringList{"num_predict", "temperature"}));
    EXPECT_DOUBLE_EQ(options.value("temperature").toDouble(), GetParam().temperature);
    EXPECT_EQ(options.value("num_predict").toVariant().toLongLong(), GetParam().tokenLimit);
}

INSTANTIATE_TEST_SUITE_P(Modes, OllamaRequestBodyTest,
                         ::testing::ValuesIn(testing::samplingCases));

class OllamaAnswerTest : public OllamaClientTest, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(OllamaAnswerTest, HandlesTheAnswer)
{
    const AnswerCase& c = GetParam();
    LoopbackHttpServer server([&](const HttpRequest&) { return c.response; });

    const BackendResult result = polish(requestFor(PolishMode::clean), server);

    testing::expectOutcome(result, c);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, OllamaAnswerTest,
    ::testing::Values(
        AnswerCase{"response", generated("Hello there."), true, QStringLiteral("Hello there.")},
        AnswerCase{"emptyResponse", generated(""), true, QString()},
        AnswerCase{"withoutResponse", {200, R"({"done":true})"}, false, QStringLiteral("Invalid AI provider response")},
        AnswerCase{"responseNotText", {200, R"({"response":42})"}, false, QStringLiteral("Invalid AI provider response")},
        AnswerCase{"notJson", {200, "<html>hi</html>", "text/html"}, false, QStringLiteral("Invalid AI provider response")},
        AnswerCase{"notFound", {404, R"({"error":"model 'qwen3:4b' not found"})"}, false, QStringLiteral("Ollama error: HTTP 404")},
        AnswerCase{"serverError", {500, "oops", "text/plain"}, false, QStringLiteral("Ollama error: HTTP 500")}),
    testing::answerCaseName);

TEST_F(OllamaClientTest, BlankModelNameFailsBeforeSending)
{
    LoopbackHttpServer server([](const HttpRequest&) { return generated("never"); });

    const BackendResult result = polish(requestFor(PolishMode::clean, QStringLiteral("  \n\t ")), server);

    EXPECT_FALSE(result.succeeded());
    EXPECT_EQ(result.failureDescription(), QStringLiteral("Ollama error: Model name is empty"));
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(OllamaClientTest, NoServerListeningFailsWithTheNetworkError)
{
    QTcpServer reserved;
    ASSERT_TRUE(reserved.listen(QHostAddress::LocalHost, 0));
    const quint16 closedPort = reserved.serverPort();
    reserved.close();
    OllamaClient client(settings_, processRunner_,
                        QUrl(QStringLiteral("http://127.0.0.1:%1/api/generate").arg(closedPort)));

    const auto result = testing::callOnWorkerThread([&] { return client.polishWithOllama(requestFor(PolishMode::clean)); });

    ASSERT_TRUE(result);
    EXPECT_FALSE(result->succeeded());
    EXPECT_TRUE(result->failureDescription().contains(QStringLiteral("refused"), Qt::CaseInsensitive))
        << result->failureDescription().toStdString();
}

TEST_F(OllamaClientTest, ServerThatNeverAnswersTimesOut)
{
    LoopbackHttpServer server([](const HttpRequest&) { return HttpResponse{.neverAnswer = true}; });

    // Long enough that a loaded machine still delivers the request before the time-out.
    const BackendResult result = polish(requestFor(PolishMode::clean), server, std::chrono::seconds(2));

    EXPECT_FALSE(result.succeeded());
    EXPECT_EQ(result.failureDescription(), QStringLiteral("The request timed out"));
    EXPECT_EQ(server.requests().size(), 1);
}

} // namespace
} // namespace parlance
