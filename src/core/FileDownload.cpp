#include "core/FileDownload.h"

#include "core/QuitToken.h"

#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <optional>

namespace parlance {

namespace {

using Outcome = FileDownload::Result::Outcome;
using Result = FileDownload::Result;

// Takes a chunk of the body; false when it could not be kept, with the reason in `error`.
using BodySink = std::function<bool(const QByteArray& chunk, QString* error)>;

bool isLoopbackHost(const QString& host)
{
    const QHostAddress address(host);
    return host == QLatin1String("localhost") || (!address.isNull() && address.isLoopback());
}

bool isRedirect(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// One request of a transfer: to one address of the host, redirects not followed.
struct Hop {
    std::optional<Result> result;   // set unless the answer was a redirect
    QUrl redirectedTo;              // the next address when it was one
    bool connectionFailed = false;  // nothing arrived: another address may answer
};

class Transfer {
public:
    Transfer(const QUrl& url, const FileDownload::Options& options, BodySink sink)
        : target_(options.name.isEmpty() ? url.toDisplayString() : options.name)
        , options_(options)
        , sink_(std::move(sink))
        , deadline_(options.timeLimit > std::chrono::milliseconds::zero()
                        ? std::chrono::steady_clock::now() + options.timeLimit
                        : std::chrono::steady_clock::time_point::max())
    {
    }

    Result run(QUrl url)
    {
        for (int redirects = 0;; ++redirects) {
            if (!FileDownload::isSecureAddress(url))
                return {Outcome::Failed, QStringLiteral("%1 is not an https address").arg(url.toDisplayString())};
            if (cancelled())
                return cancellation();
            const HostAddresses host = lookUpHost(url.host(), options_.stop, options_.resolver, deadline_);
            if (host.cancelled || cancelled())
                return cancellation();
            if (timeIsUp())
                return timeout();
            if (host.addresses.isEmpty())
                return {Outcome::Unreachable, QStringLiteral("download of %1 failed: %2").arg(target_, host.error)};
            Hop hop;
            for (const QHostAddress& address : host.addresses) {
                hop = ask(url, address);
                if (!hop.connectionFailed)
                    break;
            }
            if (hop.result)
                return *hop.result;
            if (redirects == FileDownload::maximumRedirects)
                return {Outcome::Failed, QStringLiteral("download of %1 failed: too many redirects").arg(target_)};
            // Never from https to plain http (the check above also refuses a non-loopback http).
            if (url.scheme() == QLatin1String("https") && hop.redirectedTo.scheme() != QLatin1String("https"))
                return {Outcome::Failed, QStringLiteral("download of %1 failed: redirected to the insecure %2")
                                             .arg(target_, hop.redirectedTo.toDisplayString())};
            url = hop.redirectedTo;
        }
    }

private:
    // The size the caller wants: demanded always, or only of a body without announced length.
    qint64 sizeWanted() const
    {
        return options_.expectedSize > 0 ? options_.expectedSize : options_.sizeWithoutAnnouncement;
    }
    bool cancelled() const { return options_.stop.stop_requested() || quitToken().stop_requested(); }
    Result cancellation() const { return {Outcome::Cancelled, QStringLiteral("download of %1 cancelled").arg(target_)}; }
    bool timeIsUp() const { return std::chrono::steady_clock::now() >= deadline_; }
    Result timeout() const
    {
        return {Outcome::Unreachable, QStringLiteral("download of %1 failed: no complete answer within %2 s")
                                          .arg(target_)
                                          .arg(static_cast<double>(options_.timeLimit.count()) / 1000.0)};
    }
    Result tooLarge() const
    {
        return {Outcome::Failed, QStringLiteral("%1 is larger than %2 bytes").arg(target_).arg(options_.maximumSize)};
    }

    Hop ask(const QUrl& url, const QHostAddress& address)
    {
        QNetworkRequest request = requestToAddress(QNetworkRequest(url), address);
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        request.setTransferTimeout(FileDownload::stallTimeoutMilliseconds);
        // Without transfer compression the body's size is the announced Content-Length.
        request.setRawHeader("Accept-Encoding", "identity");
        std::unique_ptr<QNetworkReply> reply(network_.get(request));

        qint64 received = 0;
        int status = 0;
        // The size the body must have: the server's announcement, else the caller's.
        std::optional<qint64> announced;
        std::optional<Result> refusal;
        const auto refuse = [&](Result result) {
            if (!refusal)
                refusal = std::move(result);
            reply->abort();
        };
        const auto readAnnouncement = [&] {
            status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
            if (!length.isValid() || announced || status < 200 || status > 299)
                return;
            announced = length.toLongLong();
            if (options_.maximumSize > 0 && *announced > options_.maximumSize)
                refuse(tooLarge());
            if (options_.expectedSize > 0 && *announced != options_.expectedSize)
                refuse({Outcome::Failed, QStringLiteral("%1 announces %2 bytes instead of the expected %3")
                                             .arg(target_)
                                             .arg(*announced)
                                             .arg(options_.expectedSize)});
        };
        const auto drain = [&] {
            if (!reply->isOpen())
                return;
            const QByteArray chunk = reply->readAll();
            // Only the file's own answer is kept, not an error page or a redirect's body.
            if (chunk.isEmpty() || status < 200 || status > 299 || refusal)
                return;
            received += chunk.size();
            if (options_.maximumSize > 0 && received > options_.maximumSize) {
                refuse(tooLarge());
                return;
            }
            QString error;
            if (!sink_(chunk, &error)) {
                refuse({Outcome::SaveFailed, error});
                return;
            }
            const qint64 limit = announced ? options_.expectedSize : sizeWanted();
            if (limit > 0 && received > limit)
                refuse({Outcome::Failed, QStringLiteral("%1 sends more than the expected %2 bytes").arg(target_).arg(limit)});
            // Counted here rather than from downloadProgress, which Qt emits at most every 100 ms
            // and so can leave out the last figures before a stall.
            if (options_.progress)
                options_.progress(received, announced.value_or(sizeWanted()));
        };

        QEventLoop loop;
        QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, &loop, readAnnouncement);
        QObject::connect(reply.get(), &QNetworkReply::readyRead, &loop, drain);
        QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
        // Runs on the stopping thread: the abort is handed to this thread's loop.
        const auto cancel = [&] {
            QMetaObject::invokeMethod(&loop, [&] { refuse(cancellation()); }, Qt::QueuedConnection);
        };
        const std::stop_callback onStop(options_.stop, cancel);
        const std::stop_callback onQuit(quitToken(), cancel);
        QTimer timeLimit;
        if (deadline_ != std::chrono::steady_clock::time_point::max()) {
            timeLimit.setSingleShot(true);
            QObject::connect(&timeLimit, &QTimer::timeout, &loop, [&] { refuse(timeout()); });
            timeLimit.start(std::max(std::chrono::milliseconds::zero(),
                                     std::chrono::duration_cast<std::chrono::milliseconds>(
                                         deadline_ - std::chrono::steady_clock::now())));
        }
        if (!reply->isFinished())
            loop.exec();
        readAnnouncement();
        drain();

        if (refusal)
            return {*refusal};
        if (isRedirect(status)) {
            const QUrl location = reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
            if (location.isEmpty())
                return {Result{Outcome::Failed, QStringLiteral("download of %1 failed: HTTP status %2 without a location")
                                                    .arg(target_)
                                                    .arg(status)}};
            return {std::nullopt, url.resolved(location)};
        }
        if (status == 0) {
            const QNetworkReply::NetworkError error = reply->error();
            const bool secureChannelFailed =
                error == QNetworkReply::SslHandshakeFailedError || error == QNetworkReply::InsecureRedirectError;
            const Result failure{secureChannelFailed ? Outcome::Failed : Outcome::Unreachable,
                                 QStringLiteral("download of %1 failed: %2").arg(target_, reply->errorString())};
            return {failure, {}, !secureChannelFailed};
        }
        if (status < 200 || status > 299)
            return {Result{Outcome::Failed, QStringLiteral("download of %1 failed: HTTP status %2").arg(target_).arg(status)}};
        if (reply->error() != QNetworkReply::NoError)
            return {Result{Outcome::Failed, QStringLiteral("download of %1 failed: %2").arg(target_, reply->errorString())}};
        const qint64 expected = announced.value_or(sizeWanted());
        if (expected > 0 && received != expected)
            return {Result{Outcome::Failed, QStringLiteral("download of %1 is incomplete: %2 of %3 bytes")
                                                .arg(target_)
                                                .arg(received)
                                                .arg(expected)}};
        return {Result{Outcome::Saved, {}}};
    }

    const QString target_;
    const FileDownload::Options& options_;
    const BodySink sink_;
    const std::chrono::steady_clock::time_point deadline_;
    QNetworkAccessManager network_;
};

} // namespace

bool FileDownload::isWebAddress(const QUrl& url)
{
    const QString scheme = url.scheme();
    return url.isValid() && !url.host().isEmpty() &&
           (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

bool FileDownload::isSecureAddress(const QUrl& url)
{
    return isWebAddress(url) && (url.scheme() == QLatin1String("https") || isLoopbackHost(url.host()));
}

FileDownload::Result FileDownload::download(const QUrl& url, const QString& destinationPath, const Options& options)
{
    const QString target = url.toDisplayString();
    if (!isWebAddress(url))
        return {Outcome::Failed, QStringLiteral("%1 is not an http or https address").arg(target)};
    if (!isSecureAddress(url))
        return {Outcome::Failed, QStringLiteral("%1 is not an https address").arg(target)};
    if (options.stop.stop_requested())
        return {Outcome::Cancelled, QStringLiteral("download of %1 cancelled").arg(target)};
    if (!QDir().mkpath(QFileInfo(destinationPath).absolutePath()))
        return {Outcome::SaveFailed, QStringLiteral("cannot create the folder of %1").arg(destinationPath)};
    QSaveFile file(destinationPath);
    if (!file.open(QIODevice::WriteOnly))
        return {Outcome::SaveFailed, QStringLiteral("cannot write %1: %2").arg(destinationPath, file.errorString())};
    Transfer transfer(url, options, [&](const QByteArray& chunk, QString* error) {
        if (file.write(chunk) == chunk.size())
            return true;
        *error = QStringLiteral("cannot write %1: %2").arg(destinationPath, file.errorString());
        return false;
    });
    Result result = transfer.run(url);
    if (result.saved() && !file.commit())
        result = {Outcome::SaveFailed, QStringLiteral("cannot write %1: %2").arg(destinationPath, file.errorString())};
    if (!result.saved())
        file.cancelWriting();
    return result;
}

FileDownload::Result FileDownload::fetchBytes(const QUrl& url, QByteArray* body, const Options& options)
{
    body->clear();
    if (!isWebAddress(url))
        return {Outcome::Failed, QStringLiteral("%1 is not an http or https address").arg(url.toDisplayString())};
    Transfer transfer(url, options, [body](const QByteArray& chunk, QString*) {
        body->append(chunk);
        return true;
    });
    const Result result = transfer.run(url);
    if (!result.saved())
        body->clear();
    return result;
}

QString FileDownload::failureText(const QString& what, const Result& result)
{
    switch (result.outcome) {
    case Outcome::Unreachable:
        return QStringLiteral("%1 could not be downloaded: the download server cannot be reached. "
                              "Check the internet connection, then choose \"Try Again\".")
            .arg(what);
    case Outcome::SaveFailed:
        return QStringLiteral("%1 could not be saved: the disk is full or cannot be written. "
                              "Free some space, then choose \"Try Again\".")
            .arg(what);
    case Outcome::Failed:
        return QStringLiteral("%1 could not be downloaded: the download server answered with an error. "
                              "Choose \"Try Again\" later.")
            .arg(what);
    case Outcome::Saved:
    case Outcome::Cancelled:
        break;
    }
    return {};
}

bool FileDownload::fetch(const QUrl& url, const QString& destinationPath, QString* error, const Progress& progress)
{
    const Result result = download(url, destinationPath, Options{.progress = progress});
    *error = result.error;
    return result.saved();
}

} // namespace parlance
