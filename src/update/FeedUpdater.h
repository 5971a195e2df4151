#pragma once

#include "core/BuildInfo.h"
#include "platform/Updater.h"

#include <QUrl>

namespace parlance {

class Alerts;
class Desktop;
class FeedReader;
struct FeedReading;

// The application's own updater: reads the update feed and offers a newer release for
// download in the browser. A check asked for by the user ends in a small result dialog
// whatever it found; a scheduled one speaks only about a newer release. One check at a time:
// asking while one runs makes the running one report to the user.
class FeedUpdater final : public Updater {
    Q_OBJECT
public:
    FeedUpdater(const QUrl& feed, FeedReader& reader, Alerts& alerts, Desktop& desktop, BuildInfo build,
                QObject* parent = nullptr);

    bool canCheckForUpdates() const override { return !checking_; }
    void checkForUpdates() override;
    void checkForUpdatesInBackground() override;

private:
    void begin(bool userInitiated);
    void finish(const FeedReading& reading);

    QUrl feed_;
    FeedReader& reader_;
    Alerts& alerts_;
    Desktop& desktop_;
    BuildInfo build_;
    bool checking_ = false;
    bool userInitiated_ = false;
};

} // namespace parlance
