#pragma once

#include "platform/Keychain.h"

#include <chrono>

namespace parlance {

// Secrets in the desktop's Secret Service (GNOME Keyring, KWallet ...) through QtKeychain, as
// items of the service "com.quorvane.parlance". Never falls back to a plain-text file.
// Blocking, except `removeInBackground`, but never longer than the time limit: a keyring that
// does not answer (a locked one showing its unlock prompt, a hung service) counts as having no
// item, with one log line, and a call still waiting when the application is about to quit fails
// at once. Callable from any thread except the keychain's own.
class KeychainQt final : public Keychain {
public:
    static inline const QString serviceName = QStringLiteral("com.quorvane.parlance");
    static constexpr std::chrono::milliseconds defaultTimeLimit{5000};

    explicit KeychainQt(std::chrono::milliseconds timeLimit = defaultTimeLimit);

    std::optional<QString> read(const QString& account) override;
    bool save(const QString& account, const QString& secret) override;
    bool remove(const QString& account) override;
    void removeInBackground(const QString& account) override;

private:
    std::chrono::milliseconds timeLimit_;
};

} // namespace parlance
