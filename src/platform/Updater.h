#pragma once

#include <QObject>
#include <QString>

namespace parlance {

// Checks the update feed and tells the user what it found. Lives on the GUI thread.
class Updater : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~Updater() override = default;

    // False while a check runs (a second one would only repeat it).
    virtual bool canCheckForUpdates() const = 0;
    // Asked by the user: the outcome is always shown, "up to date" and failures included.
    virtual void checkForUpdates() = 0;
    // Scheduled: only a newer version is shown.
    virtual void checkForUpdatesInBackground() = 0;

signals:
    // A check ended with an error; `error` describes it.
    void aborted(const QString& error);
    void canCheckForUpdatesChanged();
};

} // namespace parlance
