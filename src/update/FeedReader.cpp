#include "update/FeedReader.h"

#include "core/MainThread.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>

#include <memory>

namespace parlance {

// Lives on the reader's thread and owns the network objects there.
class FeedReader::Worker final : public QObject {
public:
    using Deliver = std::function<void(const FeedReading&)>;

    void read(const QUrl& url, const FeedLimits& limits, const Deliver& deliver)
    {
        if (!network_)
            network_ = new QNetworkAccessManager(this);
        QNetworkRequest request(url);
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
        request.setMaximumRedirectsAllowed(5);
        request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
        // Uncompressed, so the size limit counts what the server sends.
        request.setRawHeader("Accept-Encoding", "identity");
        QNetworkReply* reply = network_->get(request);

        struct Transfer {
            QByteArray body;
            QString abortReason;
        };
        auto transfer = std::make_shared<Transfer>();
        const auto abortWith = [reply, transfer](const QString& reason) {
            if (transfer->abortReason.isEmpty())
                transfer->abortReason = reason;
            reply->abort();
        };

        auto* deadline = new QTimer(reply);
        deadline->setSingleShot(true);
        connect(deadline, &QTimer::timeout, reply, [abortWith, limits] {
            abortWith(QStringLiteral("no complete answer within %1 s").arg(limits.timeout.count() / 1000.0));
        });
        deadline->start(limits.timeout);

        connect(reply, &QNetworkReply::readyRead, reply, [reply, transfer, abortWith, limits] {
            transfer->body += reply->read(limits.maximumBytes + 1 - transfer->body.size());
            if (transfer->body.size() > limits.maximumBytes)
                abortWith(QStringLiteral("the feed is larger than %1 bytes").arg(limits.maximumBytes));
        });
        connect(reply, &QNetworkReply::finished, this, [reply, transfer, deliver] {
            reply->deleteLater();
            FeedReading reading;
            if (!transfer->abortReason.isEmpty())
                reading.error = transfer->abortReason;
            else if (reply->error() != QNetworkReply::NoError)
                reading.error = reply->errorString();
            else
                reading.latestItem = AppcastParser::latestItem(transfer->body, &reading.error);
            deliver(reading);
        });
    }

private:
    QNetworkAccessManager* network_ = nullptr;
};

FeedReader::FeedReader(FeedLimits limits)
    : limits_(limits)
    , worker_(new Worker)
{
    thread_.setObjectName(QStringLiteral("update feed"));
    worker_->moveToThread(&thread_);
    // The worker and its transfers end on their own thread as it stops.
    QObject::connect(&thread_, &QThread::finished, worker_, &QObject::deleteLater);
    thread_.start();
}

FeedReader::~FeedReader()
{
    thread_.quit();
    thread_.wait();
}

void FeedReader::read(const QUrl& url, QObject* receiver, Done done)
{
    QPointer<QObject> guard(receiver);
    QObject* relay = &relay_;
    // The relay outlives the thread, so the worker may always post to it.
    Worker::Deliver deliver = [relay, guard, done = std::move(done)](const FeedReading& reading) {
        runQueued(relay, [guard, done, reading] {
            if (guard)
                done(reading);
        });
    };
    runQueued(worker_, [worker = worker_, url, limits = limits_, deliver = std::move(deliver)] {
        worker->read(url, limits, deliver);
    });
}

} // namespace parlance
