#include "polish/CloudClient.h"

#include "core/AppSettings.h"
#include "core/DebugLog.h"
#include "polish/JsonPost.h"
#include "polish/KeychainHelper.h"

#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

#include <optional>

namespace parlance {
namespace {

bool isLoopback(const QUrl& url)
{
    if (url.host().compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(url.host());
    return !address.isNull() && address.isLoopback();
}

// "/v1/polish" under the configured API address; none when that address cannot carry the
// credential safely (not HTTPS, unless it is this machine).
std::optional<QUrl> polishAddress(const AppSettings& settings)
{
    std::optional<QUrl> url = settings.apiEndpoint(QStringLiteral("/v1/polish"));
    if (!url || (url->scheme() != QLatin1String("https") && !isLoopback(*url)))
        return std::nullopt;
    url->setQuery(QString());
    url->setFragment(QString());
    return url;
}

BackendResult errorAnswer(const JsonPostAnswer& answer)
{
    const QJsonValue error = QJsonDocument::fromJson(answer.body).object().value(QStringLiteral("error"));
    const QJsonValue message = error.toObject().value(QStringLiteral("message"));
    if (error.isObject() && message.isString())
        return BackendResult::failure(PolishError::apiError(message.toString()));
    return BackendResult::failure(PolishError::apiError(QStringLiteral("HTTP ") + QString::number(*answer.status)));
}

BackendResult successAnswer(const JsonPostAnswer& answer)
{
    const QJsonValue choices = QJsonDocument::fromJson(answer.body).object().value(QStringLiteral("choices"));
    const QJsonValue first = choices.toArray().at(0);
    const QJsonValue message = first.toObject().value(QStringLiteral("message"));
    const QJsonValue content = message.toObject().value(QStringLiteral("content"));
    if (!choices.isArray() || !first.isObject() || !message.isObject() || !content.isString())
        return BackendResult::failure(PolishError::invalidResponse());
    return BackendResult::success(content.toString());
}

} // namespace

CloudClient::CloudClient(SettingsStore& settings, KeychainHelper& credentials, std::chrono::milliseconds timeout)
    : settings_(settings)
    , credentials_(credentials)
    , timeout_(timeout)
{
}

BackendResult CloudClient::polishWithCloud(const PolishRequest& request)
{
    const AppSettings settings(settings_);
    if (settings.apiBaseAddress().isEmpty())
        return BackendResult::failure(PolishError::apiError(QStringLiteral("No API address is configured")));
    const std::optional<QUrl> address = polishAddress(settings);
    if (!address)
        return BackendResult::failure(
            PolishError::apiError(QStringLiteral("The API address must be an https address")));

    const std::optional<QString> credential = credentials_.read(KeychainHelper::cloudCredentialAccount);
    if (!credential)
        return BackendResult::failure(PolishError::apiError(QStringLiteral("No cloud credential in the keychain")));

    debugLog(QStringLiteral("Using cloud proxy polish"));
    const QJsonObject body{
        {QStringLiteral("model"), request.model},
        {QStringLiteral("messages"),
         QJsonArray{QJsonObject{{QStringLiteral("role"), QStringLiteral("system")},
                                {QStringLiteral("content"), request.systemPrompt}},
                    QJsonObject{{QStringLiteral("role"), QStringLiteral("user")},
                                {QStringLiteral("content"), request.userMessage}}}},
        {QStringLiteral("max_tokens"), tokenLimit(request.mode)},
        {QStringLiteral("temperature"), temperature(request.mode)},
    };
    const QByteArray encodedBody = QJsonDocument(body).toJson(QJsonDocument::Compact);
    const auto send = [&](const QString& bearer) {
        return postJson(*address, {{QByteArrayLiteral("Authorization"), "Bearer " + bearer.toLatin1()}},
                        encodedBody, timeout_);
    };

    JsonPostAnswer answer = send(*credential);
    if (answer.status == 401) {
        // One renewal: the keychain may hold a newer credential than the one just refused.
        const std::optional<QString> renewed = credentials_.read(KeychainHelper::cloudCredentialAccount);
        if (renewed && *renewed != *credential)
            answer = send(*renewed);
    }
    return answerResult(answer);
}

BackendResult CloudClient::answerResult(const JsonPostAnswer& answer)
{
    if (!answer.transportError.isEmpty())
        return BackendResult::failure(answer.transportError);
    if (!answer.status)
        return BackendResult::failure(PolishError::invalidResponse());
    if (*answer.status == 200)
        return successAnswer(answer);
    return errorAnswer(answer);
}

} // namespace parlance
