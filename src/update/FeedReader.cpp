#include "update/FeedReader.h"

#include "core/FileDownload.h"
#include "core/MainThread.h"

#include <QPointer>

#include <memory>

namespace parlance {

// Lives on the reader's thread, where each read blocks until it ends.
class FeedReader::Worker final : public QObject {
public:
    using Deliver = std::function<void(const FeedReading&)>;

    explicit Worker(std::stop_token stop) : stop_(std::move(stop)) {}

    void read(const QUrl& url, const FeedLimits& limits, const Deliver& deliver)
    {
        // Names are looked up and redirects followed as downloads do, so no look-up of Qt's
        // own holds up the application's end.
        QByteArray body;
        const FileDownload::Result result =
            FileDownload::fetchBytes(url, &body,
                                     {.maximumSize = limits.maximumBytes,
                                      .timeLimit = limits.timeout,
                                      .stop = stop_,
                                      .name = QStringLiteral("the feed")});
        if (result.outcome == FileDownload::Result::Outcome::Cancelled)
            return;
        FeedReading reading;
        if (!result.saved())
            reading.error = result.error;
        else
            reading.latestItem = AppcastParser::latestItem(body, &reading.error);
        deliver(reading);
    }

private:
    const std::stop_token stop_;
};

FeedReader::FeedReader(FeedLimits limits)
    : limits_(limits)
    , worker_(new Worker(stop_.get_token()))
{
    thread_.setObjectName(QStringLiteral("update feed"));
    worker_->moveToThread(&thread_);
    // The worker and its transfers end on their own thread as it stops.
    QObject::connect(&thread_, &QThread::finished, worker_, &QObject::deleteLater);
    thread_.start();
}

FeedReader::~FeedReader()
{
    stop_.request_stop();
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
