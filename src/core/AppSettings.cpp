#include "core/AppSettings.h"

#include "core/DebugLog.h"
#include "core/SettingsStore.h"
#include "platform/Wording.h"

namespace parlance {

int engineThreads(const SettingsStore& store)
{
    return int(store.integerValue(SettingsKey::engineThreads, 0, 1, 256));
}

AppSettings::AppSettings(SettingsStore& store)
    : store_(store)
{
}

QString AppSettings::hotkeyMode() const { return store_.stringValue(SettingsKey::hotkeyMode, defaultHotkeyMode); }
void AppSettings::setHotkeyMode(const QString& mode) { store_.setString(SettingsKey::hotkeyMode, mode); }
QString AppSettings::stopMode() const { return store_.stringValue(SettingsKey::stopMode, defaultStopMode); }
void AppSettings::setStopMode(const QString& mode) { store_.setString(SettingsKey::stopMode, mode); }
bool AppSettings::autoPaste() const { return store_.boolValue(SettingsKey::autoPaste, true); }
void AppSettings::setAutoPaste(bool on) { store_.setBool(SettingsKey::autoPaste, on); }
bool AppSettings::autoPasteUserApproved() const { return store_.boolValue(SettingsKey::autoPasteUserApproved, false); }
void AppSettings::setAutoPasteUserApproved(bool approved) { store_.setBool(SettingsKey::autoPasteUserApproved, approved); }
bool AppSettings::launchAtLoginUserConsented() const { return store_.boolValue(SettingsKey::launchAtLoginUserConsented, false); }
void AppSettings::setLaunchAtLoginUserConsented(bool consented) { store_.setBool(SettingsKey::launchAtLoginUserConsented, consented); }
qint64 AppSettings::referralPromptShownCount() const { return store_.integerValue(SettingsKey::referralPromptShownCount, 0, 0, SettingsStore::largestCount); }
void AppSettings::setReferralPromptShownCount(qint64 count) { store_.setInteger(SettingsKey::referralPromptShownCount, count); }
double AppSettings::referralPromptLastShownAt() const { return store_.doubleValue(SettingsKey::referralPromptLastShownAt, 0, 0, SettingsStore::largestSeconds); }
void AppSettings::setReferralPromptLastShownAt(double secondsSince1970) { store_.setDouble(SettingsKey::referralPromptLastShownAt, secondsSince1970); }
qint64 AppSettings::referralSuccessInsertCount() const { return store_.integerValue(SettingsKey::referralSuccessInsertCount, 0, 0, SettingsStore::largestCount); }
void AppSettings::setReferralSuccessInsertCount(qint64 count) { store_.setInteger(SettingsKey::referralSuccessInsertCount, count); }
QString AppSettings::referralCode() const { return store_.stringValue(SettingsKey::referralCode); }
void AppSettings::setReferralCode(const QString& code) { store_.setString(SettingsKey::referralCode, code); }
QString AppSettings::apiBaseAddress() const { return store_.stringValue(SettingsKey::apiBaseAddress).trimmed(); }
namespace {

// `path` under `base`; none unless `base` is an http or https address with a host.
std::optional<QUrl> endpointUnder(const QString& base, const QString& path)
{
    QUrl endpoint(base, QUrl::StrictMode);
    const bool web = endpoint.scheme() == QLatin1String("https") || endpoint.scheme() == QLatin1String("http");
    if (!endpoint.isValid() || endpoint.host().isEmpty() || !web)
        return std::nullopt;
    QString basePath = endpoint.path();
    while (basePath.endsWith(QLatin1Char('/')))
        basePath.chop(1);
    endpoint.setPath(basePath + path);
    return endpoint;
}

} // namespace

std::optional<QUrl> AppSettings::apiEndpoint(const QString& path) const { return endpointUnder(apiBaseAddress(), path); }

QString AppSettings::webSiteAddress() const { return store_.stringValue(SettingsKey::webSiteAddress).trimmed(); }
std::optional<QUrl> AppSettings::webSiteEndpoint(const QString& path) const { return endpointUnder(webSiteAddress(), path); }

void applySettingsMigrations(SettingsStore& store, bool restrictedBuild, const Wording& wording)
{
    AppSettings settings(store);

    if (settings.hotkeyMode() != AppSettings::defaultHotkeyMode) {
        settings.setHotkeyMode(AppSettings::defaultHotkeyMode);
        debugLog(QStringLiteral("Hotkey mode reset to doubleTapCommand"));
    }

    if (restrictedBuild && settings.autoPaste()) {
        settings.setAutoPaste(false);
        settings.setAutoPasteUserApproved(false);
        debugLog(PlatformTexts::restrictedBuildMigrationLog(wording));
    }

    // Only an approval that was never stored is migrated; a false result is tried again at
    // the next launch.
    if (!store.contains(SettingsKey::autoPasteUserApproved) && settings.autoPaste()) {
        settings.setAutoPasteUserApproved(true);
        debugLog(QStringLiteral("Auto-paste approval migrated for existing users"));
    }
}

} // namespace parlance
