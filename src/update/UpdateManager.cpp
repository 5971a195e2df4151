#include "update/UpdateManager.h"

#include "core/AppSettings.h"
#include "core/DebugLog.h"
#include "core/MainThread.h"
#include "platform/Clock.h"
#include "platform/Updater.h"
#include "update/FeedReader.h"
#include "update/FeedUpdater.h"
#include "update/UpdateOffer.h"

#include <QHostAddress>

namespace parlance {
namespace {

bool isOnThisMachine(const QUrl& url)
{
    const QString host = url.host();
    return host == QLatin1String("localhost") || QHostAddress(host).isLoopback();
}

} // namespace

UpdateManager::UpdateManager(UpdateManagerServices services, UpdateManagerOptions options, QObject* parent)
    : QObject(parent)
    , services_(std::move(services))
    , reader_(std::make_unique<FeedReader>(FeedLimits{options.feedTimeout}))
    , checkInterval_(options.checkInterval)
{
    const std::optional<QUrl> feed = appcastURL();
    if (!feed)
        return;
    updater_ = options.makeUpdater ? options.makeUpdater(*feed, *reader_)
                                   : std::make_unique<FeedUpdater>(*feed, *reader_, services_.alerts,
                                                                   services_.desktop, services_.build);
    connect(updater_.get(), &Updater::aborted, this, &UpdateManager::updaterDidAbort);
    connect(updater_.get(), &Updater::canCheckForUpdatesChanged, this, &UpdateManager::canCheckForUpdatesChanged);

    connect(&schedule_, &QTimer::timeout, this, &UpdateManager::runScheduledCheckWhenDue);
    schedule_.start(options.scheduleTick);
    runAfter(0, this, [this] { runScheduledCheckWhenDue(); });
}

UpdateManager::~UpdateManager() = default;

std::optional<QUrl> UpdateManager::appcastURL()
{
    if (appcastURL_)
        return *appcastURL_;
    const AppSettings settings(services_.settings);
    std::optional<QUrl> feed = settings.webSiteEndpoint(appcastPath);
    if (settings.webSiteAddress().isEmpty()) {
        debugLog(QStringLiteral("No web-site address is set; update checks are off"));
    } else if (!feed) {
        debugLog(QStringLiteral("The web-site address is not an http or https address; update checks are off"));
    } else if (feed->scheme() != QLatin1String("https") && !isOnThisMachine(*feed)) {
        debugLog(QStringLiteral("The update feed needs an https web-site address; update checks are off"));
        feed.reset();
    }
    appcastURL_ = feed;
    return feed;
}

bool UpdateManager::canCheckForUpdates() const
{
    return updater_ && updater_->canCheckForUpdates();
}

void UpdateManager::checkForUpdates()
{
    if (updater_)
        updater_->checkForUpdates();
}

void UpdateManager::updaterDidAbort(const QString& error)
{
    debugLog(updaterName + QStringLiteral(" update error: ") + error);
    runFallbackCheck(abortReason);
}

void UpdateManager::runScheduledCheckWhenDue()
{
    const QDateTime now = services_.clock.now();
    if (lastScheduledCheck_.isValid()) {
        const qint64 elapsed = lastScheduledCheck_.secsTo(now);
        // A clock set back counts as due, or the next check could be months away.
        if (elapsed >= 0 && elapsed < checkInterval_.count())
            return;
    }
    lastScheduledCheck_ = now;
    if (updater_->canCheckForUpdates())
        updater_->checkForUpdatesInBackground();
}

void UpdateManager::runFallbackCheck(const QString& reason)
{
    if (fallbackCheckInProgress_)
        return;
    const std::optional<QUrl> feed = appcastURL();
    if (!feed)
        return;
    fallbackCheckInProgress_ = true;
    reader_->read(*feed, this, [this, reason](const FeedReading& reading) { finishFallbackCheck(reason, reading); });
}

void UpdateManager::finishFallbackCheck(const QString& reason, const FeedReading& reading)
{
    if (!reading.error.isEmpty())
        debugLog(QStringLiteral("Manual update check failed (%1): %2").arg(reason, reading.error));
    else if (reading.latestItem && isNewerThanRunning(*reading.latestItem, services_.build))
        // The check lasts until its alert is answered, so a further error adds no second one.
        offerUpdate(*reading.latestItem, services_.alerts, services_.desktop);
    fallbackCheckInProgress_ = false;
}

std::unique_ptr<UpdateManager> createUpdateManager(UpdateManagerServices services, bool restrictedBuild,
                                                   UpdateManagerOptions options)
{
    if (restrictedBuild)
        return nullptr;
    return std::make_unique<UpdateManager>(std::move(services), std::move(options));
}

} // namespace parlance
