#include "polish/JsonPost.h"

#include "core/QuitToken.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <algorithm>

namespace parlance {

namespace {

const QString timedOutText = QStringLiteral("The request timed out");
const QString quittingText = QStringLiteral("The application is quitting");

JsonPostAnswer postTo(QNetworkAccessManager& manager, const QNetworkRequest& request, const QByteArray& body,
                      std::chrono::steady_clock::time_point deadline, bool* connectionFailed)
{
    QNetworkReply* reply = manager.post(request, body);
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    bool timedOut = false;
    QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
        timedOut = true;
        reply->abort();
    });
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    timer.start(std::max(std::chrono::milliseconds::zero(),
                         std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())));
    bool quitting = false;
    // Runs on the quitting thread: the abort is handed to this thread's loop.
    const std::stop_callback onQuit(quitToken(), [&] {
        QMetaObject::invokeMethod(&loop, [&] {
            quitting = true;
            reply->abort();
        }, Qt::QueuedConnection);
    });
    if (!reply->isFinished())
        loop.exec();
    timer.stop();

    JsonPostAnswer answer;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (timedOut) {
        answer.transportError = timedOutText;
    } else if (quitting) {
        answer.transportError = quittingText;
    } else if (status.isValid()) {
        answer.status = status.toInt();
        answer.body = reply->readAll();
    } else if (reply->error() != QNetworkReply::NoError) {
        answer.transportError = reply->errorString();
        *connectionFailed = neverConnected(*reply);
    }
    return answer;
}

} // namespace

JsonPostAnswer postJson(const QUrl& url, const HttpHeaders& headers, const QByteArray& body,
                        std::chrono::milliseconds timeout, bool direct, const HostResolver& resolver)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Looked up here: Qt's own look-ups would hold up the application's end.
    const HostAddresses host = lookUpHost(url.host(), {}, resolver, deadline);
    if (host.cancelled)
        return {quittingText};
    if (host.addresses.isEmpty())
        return {std::chrono::steady_clock::now() >= deadline ? timedOutText : host.error};

    // A manager per request: it belongs to the calling worker thread and goes with the call.
    QNetworkAccessManager manager;
    if (direct)
        manager.setProxy(QNetworkProxy::NoProxy);
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    for (const auto& [name, value] : headers)
        request.setRawHeader(name, value);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);

    JsonPostAnswer answer;
    for (const QHostAddress& address : host.addresses) {
        bool connectionFailed = false;
        answer = postTo(manager, requestToAddress(request, address), body, deadline, &connectionFailed);
        if (!connectionFailed)
            break;
    }
    return answer;
}

} // namespace parlance
