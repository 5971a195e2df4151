#pragma once

#include "platform/Keychain.h"

#include <QHash>
#include <QMutex>
#include <QMutexLocker>

namespace parlance {

// Secrets in memory; safe to use from any thread.
class FakeKeychain final : public Keychain {
public:
    std::optional<QString> read(const QString& account) override
    {
        QMutexLocker lock(&mutex_);
        const auto found = secrets_.constFind(account);
        if (found == secrets_.constEnd())
            return std::nullopt;
        return *found;
    }

    bool save(const QString& account, const QString& secret) override
    {
        QMutexLocker lock(&mutex_);
        secrets_.insert(account, secret);
        return true;
    }

    bool remove(const QString& account) override
    {
        QMutexLocker lock(&mutex_);
        secrets_.remove(account);
        return true;
    }

    void removeInBackground(const QString& account) override { remove(account); }

private:
    QMutex mutex_;
    QHash<QString, QString> secrets_;
};

} // namespace parlance
