#include "speech/FileDownload.h"

#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>

#include <algorithm>
#include <memory>

namespace parlance {

bool FileDownload::fetch(const QUrl& url, const QString& destinationPath, QString* error, const Progress& progress)
{
    const QString target = url.toDisplayString();
    if (!QDir().mkpath(QFileInfo(destinationPath).absolutePath())) {
        *error = QStringLiteral("cannot create the folder of %1").arg(destinationPath);
        return false;
    }
    QSaveFile file(destinationPath);
    if (!file.open(QIODevice::WriteOnly)) {
        *error = QStringLiteral("cannot write %1: %2").arg(destinationPath, file.errorString());
        return false;
    }

    QNetworkAccessManager network;
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setTransferTimeout(stallTimeoutMilliseconds);
    // Without transfer compression the body's size is the announced Content-Length.
    request.setRawHeader("Accept-Encoding", "identity");
    std::unique_ptr<QNetworkReply> reply(network.get(request));

    qint64 received = 0;
    bool writeFailed = false;
    auto drain = [&] {
        const QByteArray chunk = reply->readAll();
        received += chunk.size();
        if (!writeFailed && file.write(chunk) != chunk.size()) {
            writeFailed = true;
            reply->abort();
        }
    };
    QEventLoop loop;
    QObject::connect(reply.get(), &QNetworkReply::readyRead, &loop, drain);
    if (progress) {
        QObject::connect(reply.get(), &QNetworkReply::downloadProgress, &loop,
                         [&progress](qint64 bytesReceived, qint64 bytesTotal) {
                             progress(bytesReceived, std::max<qint64>(bytesTotal, 0));
                         });
    }
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    if (!reply->isFinished())
        loop.exec();
    drain();

    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QVariant announced = reply->header(QNetworkRequest::ContentLengthHeader);
    if (writeFailed)
        *error = QStringLiteral("cannot write %1: %2").arg(destinationPath, file.errorString());
    else if (status != 0 && (status < 200 || status > 299))
        *error = QStringLiteral("download of %1 failed: HTTP status %2").arg(target).arg(status);
    else if (reply->error() != QNetworkReply::NoError)
        *error = QStringLiteral("download of %1 failed: %2").arg(target, reply->errorString());
    else if (announced.isValid() && announced.toLongLong() != received)
        *error = QStringLiteral("download of %1 is incomplete: %2 of %3 bytes")
                     .arg(target)
                     .arg(received)
                     .arg(announced.toLongLong());
    else if (!file.commit())
        *error = QStringLiteral("cannot write %1: %2").arg(destinationPath, file.errorString());
    else
        return true;
    file.cancelWriting();
    return false;
}

} // namespace parlance
