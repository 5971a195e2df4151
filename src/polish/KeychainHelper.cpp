#include "polish/KeychainHelper.h"

#include "platform/Keychain.h"

#include <algorithm>

namespace parlance {
namespace {

bool isUsableCredential(const QString& value)
{
    return !value.isEmpty()
        && std::all_of(value.cbegin(), value.cend(), [](QChar c) { return c.unicode() > 0x20 && c.unicode() < 0x7f; });
}

} // namespace

KeychainHelper::KeychainHelper(Keychain& keychain)
    : keychain_(keychain)
{
}

bool KeychainHelper::save(const QString& value, const QString& account)
{
    const QString credential = value.trimmed();
    if (!isUsableCredential(credential))
        return false;
    return keychain_.save(account, credential);
}

std::optional<QString> KeychainHelper::read(const QString& account)
{
    std::optional<QString> credential = keychain_.read(account);
    if (!credential || !isUsableCredential(*credential))
        return std::nullopt;
    return credential;
}

bool KeychainHelper::remove(const QString& account)
{
    return keychain_.remove(account);
}

} // namespace parlance
