#pragma once

#include "core/BuildInfo.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace parlance {

class Alerts;
class Clock;
class Desktop;
class FeedReader;
class SettingsStore;
class Updater;
struct FeedReading;

struct UpdateManagerServices {
    SettingsStore& settings;
    Alerts& alerts;
    Desktop& desktop;
    const Clock& clock;
    BuildInfo build = BuildInfo::current();
};

struct UpdateManagerOptions {
    // How often the schedule looks at the clock; the wall clock decides, so a day spent
    // suspended still counts as a day.
    std::chrono::milliseconds scheduleTick = std::chrono::hours(1);
    std::chrono::seconds checkInterval = std::chrono::hours(24);
    std::chrono::milliseconds feedTimeout = std::chrono::seconds(30);
    // Makes the updater for the feed; the application's own feed updater when empty.
    std::function<std::unique_ptr<Updater>(const QUrl& feed, FeedReader& reader)> makeUpdater;
};

// Update checking of an unrestricted build. The feed is the web site's "/appcast.xml"; with no
// web-site address there is no updater and no check of any kind. The updater checks once at
// start and then daily in the background, and when the user asks; when one of its checks ends
// with an error, the manager runs a fallback check of its own that offers a newer release.
//
// For the menu: `checkForUpdates` is the action of "Check for Updates..."; the item is
// enabled while `canCheckForUpdates` holds.
class UpdateManager final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool canCheckForUpdates READ canCheckForUpdates NOTIFY canCheckForUpdatesChanged)

public:
    static inline const QString appcastPath = QStringLiteral("/appcast.xml");
    static inline const QString updaterName = QStringLiteral("Parlance updater");
    static inline const QString abortReason = QStringLiteral("updater-aborted");

    explicit UpdateManager(UpdateManagerServices services, UpdateManagerOptions options = {},
                           QObject* parent = nullptr);
    ~UpdateManager() override;

    // The feed address: the web-site address with "/appcast.xml", https unless the web site is
    // on this machine; none otherwise. Worked out once.
    std::optional<QUrl> appcastURL();
    // Whether there is an updater at all (a feed is configured).
    bool hasUpdater() const { return updater_ != nullptr; }
    // An updater exists and no check of it runs.
    bool canCheckForUpdates() const;
    bool isFallbackCheckInProgress() const { return fallbackCheckInProgress_; }

public slots:
    // "Check for Updates...": a check whose outcome is always shown; nothing without a feed.
    void checkForUpdates();
    // The updater's report that a check ended with `error`: logged, then the fallback check.
    void updaterDidAbort(const QString& error);

signals:
    void canCheckForUpdatesChanged();

private:
    void runScheduledCheckWhenDue();
    void runFallbackCheck(const QString& reason);
    void finishFallbackCheck(const QString& reason, const FeedReading& reading);

    UpdateManagerServices services_;
    std::unique_ptr<FeedReader> reader_;
    std::optional<std::optional<QUrl>> appcastURL_;
    std::unique_ptr<Updater> updater_;
    QTimer schedule_;
    std::chrono::seconds checkInterval_;
    QDateTime lastScheduledCheck_;
    bool fallbackCheckInProgress_ = false;
};

// The update manager of an unrestricted build; none for a restricted build, which checks for
// updates in no way (its menus show "Updates are managed by ..." instead).
std::unique_ptr<UpdateManager> createUpdateManager(UpdateManagerServices services, bool restrictedBuild,
                                                   UpdateManagerOptions options = {});

} // namespace parlance
