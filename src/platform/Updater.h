#pragma once

namespace parlance {

// Checks the update feed.
class Updater {
public:
    virtual ~Updater() = default;
    virtual bool canCheckForUpdates() const = 0;
    virtual void checkForUpdates() = 0;            // asked by the user
    virtual void checkForUpdatesInBackground() = 0; // scheduled
};

} // namespace parlance
