#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace parlance {

class SettingsStore;
struct Wording;

namespace SettingsKey {
inline const QString hotkeyMode = QStringLiteral("hotkeyMode");
inline const QString stopMode = QStringLiteral("stopMode");
inline const QString autoPaste = QStringLiteral("autoPaste");
inline const QString autoPasteUserApproved = QStringLiteral("autoPasteUserApproved");
inline const QString launchAtLoginUserConsented = QStringLiteral("launchAtLoginUserConsented");
inline const QString referralPromptShownCount = QStringLiteral("referralPromptShownCount");
inline const QString referralPromptLastShownAt = QStringLiteral("referralPromptLastShownAt");
inline const QString referralSuccessInsertCount = QStringLiteral("referralSuccessInsertCount");
inline const QString referralCode = QStringLiteral("referralCode");
// Where the maker's API server and web site live; empty means "not configured, send nothing".
inline const QString apiBaseAddress = QStringLiteral("apiBaseAddress");
inline const QString webSiteAddress = QStringLiteral("webSiteAddress");
// Threads per transcription and per local polish; absent or 0: the engines choose.
inline const QString engineThreads = QStringLiteral("engineThreads");
} // namespace SettingsKey

// The engines' thread count from the settings file; 0 (absent, or not a count from 1 to 256)
// lets the engines choose.
int engineThreads(const SettingsStore& store);

// The dictation settings with their defaults. Reads never write; absent keys, and counts or
// times no real use reaches (negative, NaN, infinite, astronomically large), read as defaults.
class AppSettings final {
public:
    static inline const QString defaultHotkeyMode = QStringLiteral("doubleTapCommand");
    static inline const QString defaultStopMode = QStringLiteral("doubleTap");

    explicit AppSettings(SettingsStore& store);

    QString hotkeyMode() const;
    void setHotkeyMode(const QString& mode);
    QString stopMode() const;
    void setStopMode(const QString& mode);
    bool autoPaste() const;
    void setAutoPaste(bool on);
    bool autoPasteUserApproved() const;
    void setAutoPasteUserApproved(bool approved);
    bool launchAtLoginUserConsented() const;
    void setLaunchAtLoginUserConsented(bool consented);
    qint64 referralPromptShownCount() const;
    void setReferralPromptShownCount(qint64 count);
    double referralPromptLastShownAt() const;
    void setReferralPromptLastShownAt(double secondsSince1970);
    qint64 referralSuccessInsertCount() const;
    void setReferralSuccessInsertCount(qint64 count);
    QString referralCode() const;
    void setReferralCode(const QString& code);
    QString apiBaseAddress() const;
    // `path` (such as "/events") under the API base address; none unless that is an http or
    // https address with a host.
    std::optional<QUrl> apiEndpoint(const QString& path) const;
    QString webSiteAddress() const;
    // `path` (such as "/appcast.xml") under the web-site address, on the same terms.
    std::optional<QUrl> webSiteEndpoint(const QString& path) const;

private:
    SettingsStore& store_;
};

// The three migrations run at every launch, in order: trigger mode reset, clipboard mode for
// restricted builds, auto-paste approval for existing users.
void applySettingsMigrations(SettingsStore& store, bool restrictedBuild, const Wording& wording);

} // namespace parlance
