#pragma once

#include "update/AppcastParser.h"

#include <QObject>
#include <QString>
#include <QThread>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>
#include <stop_token>

namespace parlance {

// What one read of the update feed found.
struct FeedReading {
    // Why the feed could not be read (transport error, time-out, too large, not well-formed);
    // empty when it was.
    QString error;
    // The newest release the feed announces; none when it announces none or could not be read.
    std::optional<AppcastItem> latestItem;
};

// Bounds of one read of the update feed.
struct FeedLimits {
    // The whole transfer, from the request to the last byte.
    std::chrono::milliseconds timeout = std::chrono::seconds(30);
    qsizetype maximumBytes = AppcastParser::maximumFeedBytes;
};

// Fetches the update feed and parses it on a thread of its own, so neither the transfer nor
// the parsing holds up the GUI thread. Each read is bounded in time and size; destroying the
// reader cancels what runs.
class FeedReader final {
public:
    explicit FeedReader(FeedLimits limits = {});
    ~FeedReader();
    FeedReader(const FeedReader&) = delete;
    FeedReader& operator=(const FeedReader&) = delete;

    using Done = std::function<void(const FeedReading& reading)>;
    // Reads `url` as FileDownload fetches (https, or http on the loopback address; redirects
    // never from https to http; the name looked up so that the quit never waits for it). `done`
    // runs on the calling thread through its event loop, never inline, and not at all once
    // `receiver` (an object of that thread) is gone, nor after the application began to quit.
    // Call from the thread that created the reader.
    void read(const QUrl& url, QObject* receiver, Done done);

private:
    class Worker;

    FeedLimits limits_;
    std::stop_source stop_; // ends the read under way as the reader goes
    QObject relay_; // the creating thread's end: results arrive here
    QThread thread_;
    Worker* worker_;
};

} // namespace parlance
