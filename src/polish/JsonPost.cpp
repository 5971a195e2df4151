#include "polish/JsonPost.h"

#include "core/QuitToken.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

namespace parlance {

JsonPostAnswer postJson(const QUrl& url, const HttpHeaders& headers, const QByteArray& body,
                        std::chrono::milliseconds timeout, bool direct)
{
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

    QNetworkReply* reply = manager.post(request, body);
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    bool timedOut = false;
    QObject::connect(&deadline, &QTimer::timeout, &loop, [&] {
        timedOut = true;
        reply->abort();
    });
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    deadline.start(timeout);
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
    deadline.stop();

    JsonPostAnswer answer;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (timedOut) {
        answer.transportError = QStringLiteral("The request timed out");
    } else if (quitting) {
        answer.transportError = QStringLiteral("The application is quitting");
    } else if (status.isValid()) {
        answer.status = status.toInt();
        answer.body = reply->readAll();
    } else if (reply->error() != QNetworkReply::NoError) {
        answer.transportError = reply->errorString();
    }
    return answer;
}

} // namespace parlance
