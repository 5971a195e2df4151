#pragma once

#include "core/BuildInfo.h"
#include "records/FunnelEvent.h"
#include "records/UsageTotals.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <optional>
#include <stop_token>

class QHostAddress;
class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;

namespace parlance {

class Clock;
class SettingsStore;

// The user's lifetime counters for the statistics of the main window, and the buffer of funnel
// events uploaded in batches to "/events" of the maker's API server. Counters and buffer live
// in the settings store and survive restarts. Everything runs on the main thread, but for the
// look-up of the server's name.
class UsageStatsManager final : public QObject {
    Q_OBJECT
    Q_PROPERTY(qint64 totalTranscriptions READ totalTranscriptions NOTIFY totalTranscriptionsChanged)
    Q_PROPERTY(qint64 totalWords READ totalWords NOTIFY totalWordsChanged)
    Q_PROPERTY(double totalRecordingSeconds READ totalRecordingSeconds NOTIFY totalRecordingSecondsChanged)
    Q_PROPERTY(QDateTime memberSince READ memberSince NOTIFY memberSinceChanged)
    Q_PROPERTY(QDateTime lastActive READ lastActive NOTIFY lastActiveChanged)
    Q_PROPERTY(int bufferedEventCount READ bufferedEventCount NOTIFY bufferedEventCountChanged)
    Q_PROPERTY(QString formattedRecordingTime READ formattedRecordingTime NOTIFY totalRecordingSecondsChanged)
    Q_PROPERTY(QString memberDuration READ memberDuration NOTIFY memberSinceChanged)

public:
    static constexpr qsizetype maxBufferedEvents = 500;
    static constexpr int maxEventAgeDays = 14;
    static constexpr qsizetype maxFlushBatchSize = 50;
    static constexpr double minFlushIntervalSeconds = 60.0;
    // With more events than this buffered, an upload does not wait for the interval.
    static constexpr qsizetype eventCountThatSkipsInterval = 5;
    static constexpr int uploadTimeoutMilliseconds = 10000;
    static inline const QString eventBufferKey = QStringLiteral("funnelEventBufferV1");
    static inline const QString lastEventFlushKey = QStringLiteral("funnelEventLastFlushAt");
    static inline const QString eventsPath = QStringLiteral("/events");

    // Loads the counters and the buffer; a first launch stores "memberSince". Events carry
    // `channel` as their "channel" property unless the caller gives one.
    UsageStatsManager(SettingsStore& store, const Clock& clock, QNetworkAccessManager& network,
                      const QString& channel = distributionChannel(), QObject* parent = nullptr);
    ~UsageStatsManager() override;

    qint64 totalTranscriptions() const { return totals_.totalTranscriptions; }
    qint64 totalWords() const { return totals_.totalWords; }
    double totalRecordingSeconds() const { return totals_.totalRecordingSeconds; }
    // Invalid when none.
    QDateTime memberSince() const { return totals_.memberSince; }
    QDateTime lastActive() const { return totals_.lastActive; }
    int bufferedEventCount() const { return static_cast<int>(buffer_.size()); }
    QString formattedRecordingTime() const;
    QString memberDuration() const;

    QList<FunnelEvent> bufferedEvents() const;
    bool isFlushingEvents() const { return !lookingUp_.isNull() || !inFlight_.isNull(); }

    // Counts one finished dictation; words are the pieces between U+0020 spaces.
    void recordTranscription(const QString& text, double durationSeconds);
    // Buffers an event and then, from the event queue, tries an upload.
    void track(const QString& name, const FunnelProperties& properties = {});
    // Uploads the oldest events (at most 50) when more than 5 are buffered or the last
    // successful upload is at least 60 s ago; one upload at a time.
    void flushEvents();
    // Zero counters, a membership starting now, no events.
    Q_INVOKABLE void resetStats();

signals:
    void totalTranscriptionsChanged();
    void totalWordsChanged();
    void totalRecordingSecondsChanged();
    void memberSinceChanged();
    void lastActiveChanged();
    void bufferedEventCountChanged();

private:
    // The serial number tells the events of an upload apart from those that arrive while it
    // is in flight; it lives in memory only.
    struct BufferedEvent {
        FunnelEvent event;
        quint64 serial = 0;
    };

    void load();
    void prune();
    void storeBuffer();
    void setBuffer(QList<BufferedEvent> events);
    void postEvents(const QNetworkRequest& request, const QByteArray& payload, const QList<QHostAddress>& addresses,
                    quint64 lastSerialSent);
    void finishFlush(QNetworkReply* reply, quint64 lastSerialSent);
    std::optional<QUrl> eventsEndpoint();
    double nowSeconds() const;

    SettingsStore& store_;
    const Clock& clock_;
    QNetworkAccessManager& network_;
    QString channel_;
    UsageTotals totals_;
    QList<BufferedEvent> buffer_;
    quint64 nextSerial_ = 1;
    // An upload first looks the server's name up, then sends.
    QPointer<QObject> lookingUp_;
    std::stop_source stopLookUp_;
    QPointer<QNetworkReply> inFlight_;
    bool uploadSkipLogged_ = false;
};

} // namespace parlance
