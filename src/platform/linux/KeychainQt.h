#pragma once

#include "platform/Keychain.h"

namespace parlance {

// Secrets in the desktop's Secret Service (GNOME Keyring, KWallet ...) through QtKeychain, as
// items of the service "com.quorvane.parlance". Never falls back to a plain-text file.
// Blocking, except `removeInBackground`; callable from any thread except the keychain's own.
class KeychainQt final : public Keychain {
public:
    static inline const QString serviceName = QStringLiteral("com.quorvane.parlance");

    std::optional<QString> read(const QString& account) override;
    bool save(const QString& account, const QString& secret) override;
    bool remove(const QString& account) override;
    void removeInBackground(const QString& account) override;
};

} // namespace parlance
