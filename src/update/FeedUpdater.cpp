#include "update/FeedUpdater.h"

#include "platform/Alerts.h"
#include "update/FeedReader.h"
#include "update/UpdateOffer.h"

namespace parlance {

FeedUpdater::FeedUpdater(const QUrl& feed, FeedReader& reader, Alerts& alerts, Desktop& desktop, BuildInfo build,
                         QObject* parent)
    : Updater(parent)
    , feed_(feed)
    , reader_(reader)
    , alerts_(alerts)
    , desktop_(desktop)
    , build_(std::move(build))
{
}

void FeedUpdater::checkForUpdates()
{
    begin(true);
}

void FeedUpdater::checkForUpdatesInBackground()
{
    begin(false);
}

void FeedUpdater::begin(bool userInitiated)
{
    userInitiated_ = userInitiated_ || userInitiated;
    if (checking_)
        return;
    checking_ = true;
    emit canCheckForUpdatesChanged();
    reader_.read(feed_, this, [this](const FeedReading& reading) { finish(reading); });
}

void FeedUpdater::finish(const FeedReading& reading)
{
    const bool tellUser = userInitiated_;
    checking_ = false;
    userInitiated_ = false;
    emit canCheckForUpdatesChanged();

    if (!reading.error.isEmpty()) {
        emit aborted(reading.error);
        if (tellUser) {
            alerts_.show({Alert::Style::Warning, QStringLiteral("Update Error"),
                          QStringLiteral("%1 could not check for updates: %2.\n\nPlease try again later.")
                              .arg(build_.displayName, reading.error),
                          {QStringLiteral("OK")}});
        }
        return;
    }
    if (reading.latestItem && isNewerThanRunning(*reading.latestItem, build_)) {
        offerUpdate(*reading.latestItem, alerts_, desktop_);
        return;
    }
    if (tellUser) {
        alerts_.show({Alert::Style::Informational, QStringLiteral("You’re up to date"),
                      QStringLiteral("%1 %2 is the newest version available.")
                          .arg(build_.displayName, build_.shortVersion),
                      {QStringLiteral("OK")}});
    }
}

} // namespace parlance
