#pragma once

#include <QString>

#include <optional>

namespace parlance {

class Keychain;

// Credentials of the application in the keychain (service "com.quorvane.parlance"), one per
// account; never in the settings file or the log. A credential travels in an HTTP header, so
// only visible ASCII without blanks is accepted: pasted text is trimmed, and anything else
// is refused on save and reads as none. Blocking, for a few seconds at most (a keychain that
// does not answer reads as none): call off the GUI thread.
class KeychainHelper final {
public:
    // The account of the cloud polishing back-end's bearer credential.
    static inline const QString cloudCredentialAccount = QStringLiteral("cloud-polish");

    explicit KeychainHelper(Keychain& keychain);

    // Replaces the account's credential; false when the value is not a usable credential or
    // the keychain refused it.
    bool save(const QString& value, const QString& account);
    std::optional<QString> read(const QString& account);
    bool remove(const QString& account);

private:
    Keychain& keychain_;
};

} // namespace parlance
