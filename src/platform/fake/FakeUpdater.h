#pragma once

#include "platform/Updater.h"

namespace parlance {

// Counts the checks it is asked for; the test ends a check with `abort` or `finish`.
class FakeUpdater final : public Updater {
public:
    bool canCheckForUpdates() const override { return !checking; }
    void checkForUpdates() override { begin(userChecks); }
    void checkForUpdatesInBackground() override { begin(backgroundChecks); }

    void finish()
    {
        checking = false;
        emit canCheckForUpdatesChanged();
    }
    void abort(const QString& error)
    {
        finish();
        emit aborted(error);
    }

    int userChecks = 0;
    int backgroundChecks = 0;
    bool checking = false;

private:
    void begin(int& counter)
    {
        ++counter;
        checking = true;
        emit canCheckForUpdatesChanged();
    }
};

} // namespace parlance
