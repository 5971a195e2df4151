#include "core/FileDownload.h"

#include "core/QuitToken.h"

#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>

#include <memory>
#include <optional>

namespace parlance {

namespace {

using Outcome = FileDownload::Result::Outcome;

} // namespace

bool FileDownload::isWebAddress(const QUrl& url)
{
    const QString scheme = url.scheme();
    return url.isValid() && !url.host().isEmpty() &&
           (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

FileDownload::Result FileDownload::download(const QUrl& url, const QString& destinationPath, const Options& options)
{
    const QString target = url.toDisplayString();
    if (!isWebAddress(url))
        return {Outcome::Failed, QStringLiteral("%1 is not an http or https address").arg(target)};
    if (options.stop.stop_requested())
        return {Outcome::Cancelled, QStringLiteral("download of %1 cancelled").arg(target)};
    if (!QDir().mkpath(QFileInfo(destinationPath).absolutePath()))
        return {Outcome::SaveFailed, QStringLiteral("cannot create the folder of %1").arg(destinationPath)};
    QSaveFile file(destinationPath);
    if (!file.open(QIODevice::WriteOnly))
        return {Outcome::SaveFailed, QStringLiteral("cannot write %1: %2").arg(destinationPath, file.errorString())};

    QNetworkAccessManager network;
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setTransferTimeout(stallTimeoutMilliseconds);
    // Without transfer compression the body's size is the announced Content-Length.
    request.setRawHeader("Accept-Encoding", "identity");
    std::unique_ptr<QNetworkReply> reply(network.get(request));

    qint64 received = 0;
    bool writeFailed = false;
    // The size the body must have: the server's announcement, else the caller's.
    std::optional<qint64> announced;
    std::optional<Result> refusal;
    auto refuse = [&](Result result) {
        if (!refusal)
            refusal = std::move(result);
        reply->abort();
    };
    auto readAnnouncement = [&] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (!length.isValid() || announced)
            return;
        announced = length.toLongLong();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const bool success = status >= 200 && status <= 299;
        if (success && options.expectedSize > 0 && *announced != options.expectedSize)
            refuse({Outcome::Failed, QStringLiteral("%1 announces %2 bytes instead of the expected %3")
                                         .arg(target)
                                         .arg(*announced)
                                         .arg(options.expectedSize)});
    };
    auto drain = [&] {
        if (!reply->isOpen())
            return;
        const QByteArray chunk = reply->readAll();
        if (chunk.isEmpty())
            return;
        received += chunk.size();
        if (!writeFailed && file.write(chunk) != chunk.size()) {
            writeFailed = true;
            refuse({Outcome::SaveFailed, QStringLiteral("cannot write %1: %2").arg(destinationPath, file.errorString())});
        }
        if (options.expectedSize > 0 && received > options.expectedSize)
            refuse({Outcome::Failed, QStringLiteral("%1 sends more than the expected %2 bytes")
                                         .arg(target)
                                         .arg(options.expectedSize)});
        // Counted here rather than from downloadProgress, which Qt emits at most every 100 ms
        // and so can leave out the last figures before a stall.
        if (options.progress)
            options.progress(received, announced.value_or(options.expectedSize));
    };

    QEventLoop loop;
    QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, &loop, readAnnouncement);
    // Only the final answer's length counts, not a redirect's.
    QObject::connect(reply.get(), &QNetworkReply::redirected, &loop, [&] { announced.reset(); });
    QObject::connect(reply.get(), &QNetworkReply::readyRead, &loop, drain);
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // Runs on the stopping thread: the abort is handed to this thread's loop.
    const auto cancel = [&] {
        QMetaObject::invokeMethod(&loop, [&] {
            refuse({Outcome::Cancelled, QStringLiteral("download of %1 cancelled").arg(target)});
        }, Qt::QueuedConnection);
    };
    const std::stop_callback onStop(options.stop, cancel);
    const std::stop_callback onQuit(quitToken(), cancel);
    if (!reply->isFinished())
        loop.exec();
    readAnnouncement();
    drain();

    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const qint64 expected = announced.value_or(options.expectedSize);
    Result result{Outcome::Saved, {}};
    if (refusal)
        result = *refusal;
    else if (status < 200 || status > 299)
        result = {Outcome::Failed, status == 0 ? QStringLiteral("download of %1 failed: %2").arg(target, reply->errorString())
                                               : QStringLiteral("download of %1 failed: HTTP status %2").arg(target).arg(status)};
    else if (reply->error() != QNetworkReply::NoError)
        result = {Outcome::Failed, QStringLiteral("download of %1 failed: %2").arg(target, reply->errorString())};
    else if (expected > 0 && received != expected)
        result = {Outcome::Failed,
                  QStringLiteral("download of %1 is incomplete: %2 of %3 bytes").arg(target).arg(received).arg(expected)};
    else if (!file.commit())
        result = {Outcome::SaveFailed, QStringLiteral("cannot write %1: %2").arg(destinationPath, file.errorString())};
    if (!result.saved())
        file.cancelWriting();
    return result;
}

bool FileDownload::fetch(const QUrl& url, const QString& destinationPath, QString* error, const Progress& progress)
{
    const Result result = download(url, destinationPath, Options{.progress = progress});
    *error = result.error;
    return result.saved();
}

} // namespace parlance
