#include "records/UsageStatsManager.h"

#include "core/AppSettings.h"
#include "core/DebugLog.h"
#include "core/HostLookup.h"
#include "core/MainThread.h"
#include "core/SettingsStore.h"
#include "core/WorkerPool.h"
#include "platform/Clock.h"

#include <QFutureWatcher>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QtConcurrent/QtConcurrentRun>

namespace parlance {

namespace {

constexpr double secondsPerDay = 86400.0;

QThreadPool& lookUpPool()
{
    static QThreadPool& pool = createWorkerPool(QStringLiteral("usage events"), 1);
    return pool;
}

} // namespace

UsageStatsManager::UsageStatsManager(SettingsStore& store, const Clock& clock, QNetworkAccessManager& network,
                                     const QString& channel, QObject* parent)
    : QObject(parent)
    , store_(store)
    , clock_(clock)
    , network_(network)
    , channel_(channel)
{
    load();
}

UsageStatsManager::~UsageStatsManager()
{
    stopLookUp_.request_stop();
    if (inFlight_) {
        inFlight_->disconnect(this);
        inFlight_->abort();
        inFlight_->deleteLater();
    }
}

QString UsageStatsManager::formattedRecordingTime() const
{
    return totals_.formattedRecordingTime();
}

QString UsageStatsManager::memberDuration() const
{
    return totals_.memberDuration(clock_.now());
}

QList<FunnelEvent> UsageStatsManager::bufferedEvents() const
{
    QList<FunnelEvent> events;
    events.reserve(buffer_.size());
    for (const BufferedEvent& buffered : buffer_)
        events.append(buffered.event);
    return events;
}

void UsageStatsManager::load()
{
    totals_ = UsageTotals::read(store_);
    if (!totals_.memberSince.isValid()) {
        totals_.memberSince = clock_.now();
        store_.setDate(UsageTotals::memberSinceKey, totals_.memberSince);
    }

    // Undecodable data is left for the prune below to overwrite.
    const QJsonDocument stored = QJsonDocument::fromJson(store_.dataValue(eventBufferKey));
    QList<BufferedEvent> events;
    for (const QJsonValue& value : stored.array()) {
        std::optional<FunnelEvent> event = FunnelEvent::fromJson(value);
        if (!event) {
            events.clear();
            break;
        }
        events.append({std::move(*event), nextSerial_++});
    }
    buffer_ = std::move(events);
    prune();
}

void UsageStatsManager::recordTranscription(const QString& text, double durationSeconds)
{
    totals_.totalTranscriptions += 1;
    totals_.totalWords += text.split(QLatin1Char(' '), Qt::SkipEmptyParts).size();
    totals_.totalRecordingSeconds += durationSeconds;
    totals_.lastActive = clock_.now();

    store_.setInteger(UsageTotals::totalTranscriptionsKey, totals_.totalTranscriptions);
    store_.setInteger(UsageTotals::totalWordsKey, totals_.totalWords);
    store_.setDouble(UsageTotals::totalSecondsKey, totals_.totalRecordingSeconds);
    store_.setDate(UsageTotals::lastActiveKey, totals_.lastActive);

    emit totalTranscriptionsChanged();
    emit totalWordsChanged();
    emit totalRecordingSecondsChanged();
    emit lastActiveChanged();
}

void UsageStatsManager::track(const QString& name, const FunnelProperties& properties)
{
    FunnelProperties withChannel = properties;
    if (!withChannel.contains(QStringLiteral("channel")))
        withChannel.insert(QStringLiteral("channel"), channel_);
    buffer_.append({FunnelEvent{name, nowSeconds(), withChannel}, nextSerial_++});
    prune();
    runQueued(this, [this] { flushEvents(); });
}

void UsageStatsManager::prune()
{
    const double cutoff = nowSeconds() - maxEventAgeDays * secondsPerDay;
    QList<BufferedEvent> kept = buffer_;
    kept.removeIf([cutoff](const BufferedEvent& buffered) { return buffered.event.timestamp < cutoff; });
    if (kept.size() > maxBufferedEvents)
        kept.remove(0, kept.size() - maxBufferedEvents);
    setBuffer(std::move(kept));
    storeBuffer();
}

void UsageStatsManager::storeBuffer()
{
    QJsonArray array;
    for (const BufferedEvent& buffered : buffer_)
        array.append(buffered.event.toJson());
    store_.setData(eventBufferKey, QJsonDocument(array).toJson(QJsonDocument::Compact));
}

void UsageStatsManager::setBuffer(QList<BufferedEvent> events)
{
    const qsizetype previousCount = buffer_.size();
    buffer_ = std::move(events);
    if (buffer_.size() != previousCount)
        emit bufferedEventCountChanged();
}

void UsageStatsManager::flushEvents()
{
    if (isFlushingEvents() || buffer_.isEmpty())
        return;
    const double lastFlush = store_.doubleValue(lastEventFlushKey, 0, 0, SettingsStore::largestSeconds);
    if (buffer_.size() <= eventCountThatSkipsInterval && nowSeconds() - lastFlush < minFlushIntervalSeconds)
        return;
    const std::optional<QUrl> endpoint = eventsEndpoint();
    if (!endpoint)
        return;

    const qsizetype batchSize = std::min(buffer_.size(), maxFlushBatchSize);
    QJsonArray events;
    for (qsizetype index = 0; index < batchSize; ++index)
        events.append(buffer_.at(index).event.toJson());
    const QJsonObject body{{QStringLiteral("events"), events}, {QStringLiteral("channel"), channel_}};

    QNetworkRequest request(*endpoint);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    request.setTransferTimeout(uploadTimeoutMilliseconds);
    const QByteArray payload = QJsonDocument(body).toJson(QJsonDocument::Compact);
    const quint64 lastSerialSent = buffer_.at(batchSize - 1).serial;

    // The name is looked up off this thread with lookUpHost, which ends at quit, and the events
    // go to its address: Qt's own look-ups would hold up the application's end.
    auto* lookUp = new QFutureWatcher<HostAddresses>(this);
    lookingUp_ = lookUp;
    connect(lookUp, &QFutureWatcherBase::finished, this, [this, lookUp, request, payload, lastSerialSent] {
        lookUp->deleteLater();
        lookingUp_.clear();
        const HostAddresses host = lookUp->result();
        if (host.addresses.isEmpty()) {
            debugLog(QStringLiteral("Event flush failed: ") + host.error);
            return;
        }
        postEvents(request, payload, host.addresses, lastSerialSent);
    });
    lookUp->setFuture(QtConcurrent::run(&lookUpPool(), [host = endpoint->host(), stop = stopLookUp_.get_token()] {
        return lookUpHost(host, stop);
    }));
}

// Sends to the first of `addresses`, and to the next when that one takes no connection.
void UsageStatsManager::postEvents(const QNetworkRequest& request, const QByteArray& payload,
                                   const QList<QHostAddress>& addresses, quint64 lastSerialSent)
{
    QNetworkReply* reply = network_.post(requestToAddress(request, addresses.first()), payload);
    inFlight_ = reply;
    connect(reply, &QNetworkReply::finished, this, [this, reply, request, payload, addresses, lastSerialSent] {
        if (addresses.size() > 1 && neverConnected(*reply)) {
            reply->deleteLater();
            postEvents(request, payload, addresses.mid(1), lastSerialSent);
            return;
        }
        finishFlush(reply, lastSerialSent);
    });
}

// Removes exactly the events of the upload that are still buffered: events tracked while it
// was in flight, or after a reset, stay for the next upload.
void UsageStatsManager::finishFlush(QNetworkReply* reply, quint64 lastSerialSent)
{
    reply->deleteLater();
    inFlight_.clear();

    // Zero when no HTTP answer came: connection, time-out, TLS, proxy and protocol failures alike.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status == 0 && reply->error() != QNetworkReply::NoError) {
        debugLog(QStringLiteral("Event flush failed: ") + reply->errorString());
        return;
    }
    if (status < 200 || status > 299)
        return;

    QList<BufferedEvent> remaining = buffer_;
    remaining.removeIf([lastSerialSent](const BufferedEvent& buffered) { return buffered.serial <= lastSerialSent; });
    setBuffer(std::move(remaining));
    prune();
    store_.setDouble(lastEventFlushKey, nowSeconds());
}

void UsageStatsManager::resetStats()
{
    totals_ = UsageTotals{};
    totals_.memberSince = clock_.now();
    for (const QString& key : {UsageTotals::totalTranscriptionsKey, UsageTotals::totalWordsKey,
                               UsageTotals::totalSecondsKey, UsageTotals::lastActiveKey, eventBufferKey,
                               lastEventFlushKey})
        store_.remove(key);
    store_.setDate(UsageTotals::memberSinceKey, totals_.memberSince);
    setBuffer({});

    emit totalTranscriptionsChanged();
    emit totalWordsChanged();
    emit totalRecordingSecondsChanged();
    emit memberSinceChanged();
    emit lastActiveChanged();
}

// The API base address setting + "/events"; without one, events stay buffered and one log line
// says why.
std::optional<QUrl> UsageStatsManager::eventsEndpoint()
{
    const AppSettings settings(store_);
    if (std::optional<QUrl> endpoint = settings.apiEndpoint(eventsPath))
        return endpoint;
    const QString base = settings.apiBaseAddress();
    if (!uploadSkipLogged_) {
        uploadSkipLogged_ = true;
        debugLog(base.isEmpty()
                     ? QStringLiteral("Event upload skipped: no API base address is set")
                     : QStringLiteral("Event upload skipped: the API base address \"%1\" is not an http or https address").arg(base));
    }
    return std::nullopt;
}

double UsageStatsManager::nowSeconds() const
{
    return static_cast<double>(clock_.now().toMSecsSinceEpoch()) / 1000.0;
}

} // namespace parlance
