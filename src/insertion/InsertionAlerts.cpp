#include "insertion/InsertionAlerts.h"

#include "core/DebugLog.h"
#include "core/MainThread.h"
#include "insertion/ApplicationName.h"
#include "insertion/InsertionWorker.h"
#include "platform/AccessibilitySettings.h"

#include <QThread>

namespace parlance {

namespace {

// The key of an application in the once-per-application sets.
QString alertKey(const std::optional<AppRef>& app)
{
    if (app && !app->bundleIdentifier.isEmpty())
        return app->bundleIdentifier;
    return applicationName(app, QStringLiteral("unknown"));
}

const QString openSettingsButton = QStringLiteral("Open Settings");

} // namespace

InsertionAlerts::InsertionAlerts(Alerts& alerts, Desktop& desktop, Accessibility& accessibility,
                                 InsertionWorker& worker, const Wording& wording,
                                 std::function<bool()> isRestrictedBuild)
    : alerts_(alerts)
    , desktop_(desktop)
    , accessibility_(accessibility)
    , worker_(worker)
    , wording_(wording)
    , isRestrictedBuild_(std::move(isRestrictedBuild))
{
}

void InsertionAlerts::showLater(const Alert& alert, std::function<void(int button)> answered)
{
    runQueued(this, [this, alert, answered = std::move(answered)] {
        const int button = alerts_.show(alert);
        if (answered)
            answered(button);
    });
}

void InsertionAlerts::openAccessibilitySettings()
{
    openDesktopAccessibilitySettings(wording_, desktop_, [this] {
        Accessibility& accessibility = accessibility_;
        worker_.post([&accessibility] { accessibility.requestTrust(); });
    });
}

bool InsertionAlerts::handedToOwnThread(std::function<void()> show)
{
    if (QThread::currentThread() == thread())
        return false;
    runQueued(this, std::move(show));
    return true;
}

void InsertionAlerts::showSecureInputWarning(const AppRef& app)
{
    if (handedToOwnThread([this, app] { showSecureInputWarning(app); }))
        return;
    const QString key = alertKey(app);
    if (secureInputWarningShownForBundleIDs_.contains(key))
        return;
    secureInputWarningShownForBundleIDs_.insert(key);
    debugLog(QStringLiteral("Secure Keyboard Entry is enabled for %1. Auto-paste may be blocked.")
                 .arg(applicationName(app, QStringLiteral("unknown"))));
    showLater({Alert::Style::Warning, QStringLiteral("Secure Keyboard Entry is blocking auto‑paste"),
               PlatformTexts::secureInputWarning(wording_), {QStringLiteral("OK")}});
}

void InsertionAlerts::showAccessibilityAlert()
{
    if (handedToOwnThread([this] { showAccessibilityAlert(); }))
        return;
    if (isRestrictedBuild_() || accessibilityAlertShown_)
        return;
    accessibilityAlertShown_ = true;
    showLater({Alert::Style::Warning, QStringLiteral("Accessibility Permission Required"),
               PlatformTexts::accessibilityNeededToInsert(wording_), {openSettingsButton, QStringLiteral("OK")}},
              [this](int button) {
                  if (button == 0)
                      openAccessibilitySettings();
              });
}

void InsertionAlerts::showAutoPasteConsentAlert()
{
    if (isRestrictedBuild_() || autoPasteConsentAlertShown_)
        return;
    autoPasteConsentAlertShown_ = true;
    showLater({Alert::Style::Informational, QStringLiteral("Enable Auto‑Paste"),
               QStringLiteral("Auto‑paste inserts your transcription into other apps using Accessibility.\n\n"
                              "To enable this core feature:\n1) Turn on Auto‑Paste in Settings\n"
                              "2) Grant Accessibility access"),
               {openSettingsButton, QStringLiteral("Not Now")}},
              [this](int button) {
                  if (button != 0)
                      return;
                  if (openSettingsWindow_)
                      openSettingsWindow_();
                  openAccessibilitySettings();
              });
}

void InsertionAlerts::showRestrictedBuildNotice()
{
    if (!isRestrictedBuild_() || appStoreAutoPasteNoticeShown_)
        return;
    appStoreAutoPasteNoticeShown_ = true;
    showLater({Alert::Style::Informational, QStringLiteral("Auto‑Paste is unavailable in this build"),
               PlatformTexts::restrictedBuildNotice(wording_), {QStringLiteral("OK")}});
}

void InsertionAlerts::showClipboardFallbackNotice(const std::optional<AppRef>& app)
{
    if (handedToOwnThread([this, app] { showClipboardFallbackNotice(app); }))
        return;
    const QString key = alertKey(app);
    if (clipboardFallbackNoticeShownForBundleIDs_.contains(key))
        return;
    clipboardFallbackNoticeShownForBundleIDs_.insert(key);
    showLater({Alert::Style::Informational, QStringLiteral("Text copied to clipboard"),
               PlatformTexts::clipboardFallbackNotice(wording_, applicationName(app, QStringLiteral("the current app"))),
               {QStringLiteral("OK")}});
}

} // namespace parlance
