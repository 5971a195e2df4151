#include "polish/CloudClient.h"

#include "LogCapture.h"
#include "LoopbackHttpServer.h"
#include "RemoteBackendCases.h"
#include "WorkerThread.h"

#include "core/AppSettings.h"
#include "core/SettingsStore.h"
#include "platform/fake/FakeKeychain.h"
#include "platform/fake/TemporarySettingsLocation.h"
#include "polish/KeychainHelper.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <ostream>

namespace parlance {
namespace {

using testing::AnswerCase;
using testing::HttpRequest;
using testing::HttpResponse;
using testing::LoopbackHttpServer;

const QString credential = QStringLiteral("pl-first-credential");
const QString renewedCredential = QStringLiteral("pl-renewed-credential");

PolishRequest requestFor(PolishMode mode)
{
    return PolishRequest{QStringLiteral("gpt-4o"), QStringLiteral("SYSTEM"), QStringLiteral("USER"), mode};
}

HttpResponse completion(const QByteArray& text)
{
    return {200, R"({"id":"x","choices":[{"index":0,"message":{"role":"assistant","content":")" + text + R"("}}]})"};
}

// As a bearer-token server refuses: with the challenge header that HTTP clients act on.
const HttpResponse unauthorized{
    401, R"({"error":{"message":"invalid credential"}})", "application/json", {{"WWW-Authenticate", "Bearer"}}};

QByteArray bearerOf(const HttpRequest& request) { return request.headers.value("authorization"); }

class CloudClientTest : public ::testing::Test {
protected:
    void SetUp() override { keychain_.save(KeychainHelper::cloudCredentialAccount, credential); }

    void pointAt(const QString& apiBaseAddress) { settings_.setString(SettingsKey::apiBaseAddress, apiBaseAddress); }

    BackendResult polish(const PolishRequest& request, std::chrono::milliseconds timeout = CloudClient::defaultTimeout)
    {
        CloudClient client(settings_, credentials_, timeout);
        return testing::callOnWorkerThread([&] { return client.polishWithCloud(request); })
            .value_or(BackendResult::failure(QStringLiteral("no result")));
    }

    TemporarySettingsLocation location_;
    SettingsStore settings_{location_.filePath()};
    FakeKeychain keychain_;
    KeychainHelper credentials_{keychain_};
    testing::LogCapture log_;
};

class CloudRequestBodyTest : public CloudClientTest, public ::testing::WithParamInterface<testing::SamplingCase> {};

TEST_P(CloudRequestBodyTest, SendsExactlyTheDocumentedMembersWithTheCredential)
{
    LoopbackHttpServer server([](const HttpRequest&) { return completion("done"); });
    pointAt(server.url().toString());

    const BackendResult result = polish(requestFor(GetParam().mode));

    ASSERT_TRUE(result.succeeded()) << result.failureDescription().toStdString();
    ASSERT_EQ(server.requests().size(), 1);
    const HttpRequest request = server.requests().constFirst();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/v1/polish");
    EXPECT_EQ(request.headers.value("content-type"), "application/json");
    EXPECT_EQ(bearerOf(request), "Bearer " + credential.toLatin1());
    const QJsonObject body = QJsonDocument::fromJson(request.body).object();
    EXPECT_EQ(body.keys(), (QStringList{"max_tokens", "messages", "model", "temperature"}));
    EXPECT_EQ(body.value("model").toString(), QStringLiteral("gpt-4o"));
    const QJsonArray expectedMessages{QJsonObject{{"role", "system"}, {"content", "SYSTEM"}},
                                      QJsonObject{{"role", "user"}, {"content", "USER"}}};
    EXPECT_EQ(body.value("messages").toArray(), expectedMessages);
    EXPECT_EQ(body.value("max_tokens").toVariant().toLongLong(), GetParam().tokenLimit);
    EXPECT_DOUBLE_EQ(body.value("temperature").toDouble(), GetParam().temperature);
    EXPECT_TRUE(log_.contains(QStringLiteral("Using cloud proxy polish")));
}

INSTANTIATE_TEST_SUITE_P(Modes, CloudRequestBodyTest,
                         ::testing::ValuesIn(testing::samplingCases));

class CloudAnswerTest : public CloudClientTest, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(CloudAnswerTest, HandlesTheAnswer)
{
    const AnswerCase& c = GetParam();
    LoopbackHttpServer server([&](const HttpRequest&) { return c.response; });
    pointAt(server.url().toString());

    const BackendResult result = polish(requestFor(PolishMode::clean));

    testing::expectOutcome(result, c);
    EXPECT_EQ(server.requests().size(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, CloudAnswerTest,
    ::testing::Values(
        AnswerCase{"content", completion("Polished."), true, QStringLiteral("Polished.")},
        AnswerCase{"noChoices", {200, R"({"choices":[]})"}, false, QStringLiteral("Invalid AI provider response")},
        AnswerCase{"choicesNotArray", {200, R"({"choices":{"message":{"content":"x"}}})"}, false,
                   QStringLiteral("Invalid AI provider response")},
        AnswerCase{"messageNotObject", {200, R"({"choices":[{"message":"x"}]})"}, false,
                   QStringLiteral("Invalid AI provider response")},
        AnswerCase{"contentNotText", {200, R"({"choices":[{"message":{"content":null}}]})"}, false,
                   QStringLiteral("Invalid AI provider response")},
        AnswerCase{"notJson", {200, "<html></html>", "text/html"}, false, QStringLiteral("Invalid AI provider response")},
        AnswerCase{"errorMessage", {500, R"({"error":{"message":"overloaded"}})"}, false,
                   QStringLiteral("Cloud API error: overloaded")},
        AnswerCase{"errorBodyNotJson", {500, "Internal Server Error", "text/plain"}, false,
                   QStringLiteral("Cloud API error: HTTP 500")},
        AnswerCase{"errorNotObject", {500, R"({"error":"overloaded"})"}, false, QStringLiteral("Cloud API error: HTTP 500")},
        AnswerCase{"errorMessageNotText", {429, R"({"error":{"message":7}})"}, false,
                   QStringLiteral("Cloud API error: HTTP 429")},
        AnswerCase{"redirectNotFollowed", {307, {}, "text/plain", {{"Location", "http://127.0.0.1:9/v1/polish"}}}, false,
                   QStringLiteral("Cloud API error: HTTP 307")}),
    testing::answerCaseName);

TEST_F(CloudClientTest, RenewedCredentialIsTriedOnceAfterA401)
{
    LoopbackHttpServer server([&](const HttpRequest& request) {
        if (bearerOf(request) == "Bearer " + credential.toLatin1()) {
            keychain_.save(KeychainHelper::cloudCredentialAccount, renewedCredential);
            return unauthorized;
        }
        return completion("Second answer.");
    });
    pointAt(server.url().toString());

    const BackendResult result = polish(requestFor(PolishMode::email));

    EXPECT_TRUE(result.succeeded());
    EXPECT_EQ(result.text(), QStringLiteral("Second answer."));
    ASSERT_EQ(server.requests().size(), 2);
    EXPECT_EQ(bearerOf(server.requests()[1]), "Bearer " + renewedCredential.toLatin1());
    EXPECT_EQ(server.requests()[1].body, server.requests()[0].body);
}

TEST_F(CloudClientTest, SecondRefusalFailsWithoutAThirdRequest)
{
    LoopbackHttpServer server([&](const HttpRequest&) {
        keychain_.save(KeychainHelper::cloudCredentialAccount,
                       QStringLiteral("pl-renewed-%1").arg(server.requests().size()));
        return unauthorized;
    });
    pointAt(server.url().toString());

    const BackendResult result = polish(requestFor(PolishMode::clean));

    EXPECT_FALSE(result.succeeded());
    EXPECT_EQ(result.failureDescription(), QStringLiteral("Cloud API error: invalid credential"));
    EXPECT_EQ(server.requests().size(), 2);
}

struct UnrenewedCase {
    const char* name;
    bool removeCredential;
};

void PrintTo(const UnrenewedCase& c, std::ostream* os) { *os << c.name; }

class CloudWithoutRenewalTest : public CloudClientTest, public ::testing::WithParamInterface<UnrenewedCase> {};

// Without a different credential in the keychain the refusal is the answer: retrying the same
// credential could only be refused again.
TEST_P(CloudWithoutRenewalTest, RefusalIsAnErrorAnswerAfterOneRequest)
{
    LoopbackHttpServer server([&](const HttpRequest&) {
        if (GetParam().removeCredential)
            keychain_.remove(KeychainHelper::cloudCredentialAccount);
        return HttpResponse{401, {}, "text/plain"};
    });
    pointAt(server.url().toString());

    const BackendResult result = polish(requestFor(PolishMode::clean));

    EXPECT_EQ(result.failureDescription(), QStringLiteral("Cloud API error: HTTP 401"));
    EXPECT_EQ(server.requests().size(), 1);
}

INSTANTIATE_TEST_SUITE_P(Renewal, CloudWithoutRenewalTest,
                         ::testing::Values(UnrenewedCase{"sameCredential", false}, UnrenewedCase{"credentialRemoved", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CloudClientTest, ServerThatNeverAnswersTimesOut)
{
    LoopbackHttpServer server([](const HttpRequest&) { return HttpResponse{.neverAnswer = true}; });
    pointAt(server.url().toString());

    // Long enough that a loaded machine still delivers the request before the time-out.
    const BackendResult result = polish(requestFor(PolishMode::clean), std::chrono::seconds(2));

    EXPECT_EQ(result.failureDescription(), QStringLiteral("The request timed out"));
    EXPECT_EQ(server.requests().size(), 1);
}

TEST_F(CloudClientTest, ApiAddressWithAPathPrefixKeepsIt)
{
    LoopbackHttpServer server([](const HttpRequest&) { return completion("ok"); });
    pointAt(server.url(QStringLiteral("/parlance/")).toString());

    EXPECT_TRUE(polish(requestFor(PolishMode::clean)).succeeded());

    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests().constFirst().path, "/parlance/v1/polish");
}

TEST_F(CloudClientTest, MissingCredentialFailsWithoutSending)
{
    LoopbackHttpServer server([](const HttpRequest&) { return completion("never"); });
    pointAt(server.url().toString());
    keychain_.remove(KeychainHelper::cloudCredentialAccount);

    const BackendResult result = polish(requestFor(PolishMode::clean));

    EXPECT_EQ(result.failureDescription(), QStringLiteral("Cloud API error: No cloud credential in the keychain"));
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_FALSE(log_.contains(QStringLiteral("Using cloud proxy polish")));
}

struct AddressCase {
    const char* name;
    QString apiBaseAddress;
    QString description;
};

void PrintTo(const AddressCase& c, std::ostream* os) { *os << c.name; }

class CloudAddressTest : public CloudClientTest, public ::testing::WithParamInterface<AddressCase> {};

// Nothing leaves the machine unless the user configured where to, and the credential never
// travels in clear text to another machine.
TEST_P(CloudAddressTest, UnusableApiAddressFailsAtOnce)
{
    pointAt(GetParam().apiBaseAddress);

    const BackendResult result = polish(requestFor(PolishMode::clean));

    EXPECT_FALSE(result.succeeded());
    EXPECT_EQ(result.failureDescription(), GetParam().description);
    EXPECT_FALSE(log_.contains(QStringLiteral("Using cloud proxy polish")));
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, CloudAddressTest,
    ::testing::Values(
        AddressCase{"empty", QString(), QStringLiteral("Cloud API error: No API address is configured")},
        AddressCase{"blank", QStringLiteral("  "), QStringLiteral("Cloud API error: No API address is configured")},
        AddressCase{"plainHttpElsewhere", QStringLiteral("http://api.example.invalid"),
                    QStringLiteral("Cloud API error: The API address must be an https address")},
        AddressCase{"otherScheme", QStringLiteral("ftp://127.0.0.1"),
                    QStringLiteral("Cloud API error: The API address must be an https address")},
        AddressCase{"noHost", QStringLiteral("https://"),
                    QStringLiteral("Cloud API error: The API address must be an https address")}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CloudClientTest, CredentialStaysOutOfTheSettingsFileAndTheLog)
{
    LoopbackHttpServer server([](const HttpRequest&) { return HttpResponse{500, R"({"error":{"message":"overloaded"}})"}; });
    pointAt(server.url().toString());

    polish(requestFor(PolishMode::clean));

    QFile settingsFile(location_.filePath());
    ASSERT_TRUE(settingsFile.open(QIODevice::ReadOnly));
    EXPECT_FALSE(settingsFile.readAll().contains(credential.toLatin1()));
    EXPECT_FALSE(log_.messages().join(QLatin1Char('\n')).contains(credential));
    EXPECT_FALSE(log_.messages().isEmpty());
}

} // namespace
} // namespace parlance
