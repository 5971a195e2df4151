#pragma once

#include <QString>

#include <optional>

namespace parlance {

// Secrets of the user, stored by the desktop's secret service. Blocking calls, bounded in time:
// use them off the GUI thread.
class Keychain {
public:
    virtual ~Keychain() = default;
    virtual std::optional<QString> read(const QString& account) = 0;
    virtual bool save(const QString& account, const QString& secret) = 0;
    virtual bool remove(const QString& account) = 0;
    // Starts removing the account's secret and returns at once, so the GUI thread may call it;
    // a failure is only logged.
    virtual void removeInBackground(const QString& account) = 0;
};

} // namespace parlance
