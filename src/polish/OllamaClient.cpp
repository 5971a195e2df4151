#include "polish/OllamaClient.h"

#include "core/DebugLog.h"
#include "core/SettingsStore.h"
#include "core/Utf8Tail.h"
#include "platform/ProcessRunner.h"
#include "polish/JsonPost.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace parlance {
namespace {

// Ollama's model names: [host/][namespace/]name[:tag]. Anything else (a leading dash read as
// an option, blanks, control characters) is refused before it reaches the command line.
bool isPlausibleModelName(const QString& model)
{
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9_][A-Za-z0-9_.:/+@-]*$"));
    return pattern.match(model).hasMatch();
}

// The end of the error output that goes into the log: where a failing pull says why.
constexpr qsizetype loggedErrorBytes = 2 * 1024;

} // namespace

OllamaClient::OllamaClient(SettingsStore& settings, ProcessRunner& processRunner, QUrl address,
                           std::chrono::milliseconds timeout)
    : settings_(settings)
    , processRunner_(processRunner)
    , address_(std::move(address))
    , timeout_(timeout)
{
}

BackendResult OllamaClient::polishWithOllama(const PolishRequest& request)
{
    const QString model = request.model.trimmed();
    if (model.isEmpty())
        return BackendResult::failure(PolishError::ollamaError(QStringLiteral("Model name is empty")));

    const QJsonObject body{
        {QStringLiteral("model"), model},
        {QStringLiteral("prompt"), request.systemPrompt + QStringLiteral("\n\n") + request.userMessage},
        {QStringLiteral("stream"), false},
        {QStringLiteral("options"),
         QJsonObject{{QStringLiteral("temperature"), temperature(request.mode)},
                     {QStringLiteral("num_predict"), tokenLimit(request.mode)}}},
    };
    return answerResult(postJson(address_, {}, QJsonDocument(body).toJson(QJsonDocument::Compact), timeout_, true));
}

BackendResult OllamaClient::answerResult(const JsonPostAnswer& answer)
{
    if (!answer.transportError.isEmpty())
        return BackendResult::failure(answer.transportError);
    if (!answer.status)
        return BackendResult::failure(PolishError::invalidResponse());
    if (*answer.status != 200)
        return BackendResult::failure(PolishError::ollamaError(QStringLiteral("HTTP ") + QString::number(*answer.status)));
    const QJsonValue response = QJsonDocument::fromJson(answer.body).object().value(QStringLiteral("response"));
    if (!response.isString())
        return BackendResult::failure(PolishError::invalidResponse());
    return BackendResult::success(response.toString());
}

bool OllamaClient::bootstrapOllama(const QString& model, const QString& completionKey)
{
    if (settings_.boolValue(completionKey, false))
        return true;

    const ProcessResult lookup = processRunner_.run(QStringLiteral("/usr/bin/which"), {QStringLiteral("ollama")}, lookupTimeLimit);
    if (lookup.exitCode != 0) {
        debugLog(QStringLiteral("Ollama binary not found; falling back to on-device polish"));
        return false;
    }
    if (!isPlausibleModelName(model)) {
        debugLog(QStringLiteral("Ollama bootstrap refused the model name \"") + model + QStringLiteral("\""));
        return false;
    }

    debugLog(QStringLiteral("Bootstrapping Ollama model ") + model + QStringLiteral(" in background"));
    const ProcessResult pull =
        processRunner_.run(QStringLiteral("/usr/bin/env"), {QStringLiteral("ollama"), QStringLiteral("pull"), model},
                           pullTimeLimit);
    if (pull.exitCode != 0) {
        debugLog(QStringLiteral("Ollama bootstrap failed (") + QString::number(pull.exitCode) + QStringLiteral("): ")
                 + QString::fromUtf8(utf8Tail(pull.standardError.trimmed().toUtf8(), loggedErrorBytes)));
        return false;
    }
    settings_.setBool(completionKey, true);
    debugLog(QStringLiteral("Ollama model ready: ") + model);
    return true;
}

} // namespace parlance
