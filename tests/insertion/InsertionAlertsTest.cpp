#include "InsertionFixture.h"

namespace parlance::testing {
namespace {

using InsertionAlertsTest = InsertionFixture;

TEST_F(InsertionAlertsTest, AlertsAppearOnlyAfterTheDecidingCodeHasReturned)
{
    alerts.showClipboardFallbackNotice(editor);
    EXPECT_TRUE(alertsShown.shown.isEmpty());
    runQueuedWork();
    EXPECT_EQ(alertsShown.shown.size(), 1);
}

TEST_F(InsertionAlertsTest, ClipboardNoticeComesOncePerApplication)
{
    alerts.showClipboardFallbackNotice(editor);
    alerts.showClipboardFallbackNotice(editor);
    alerts.showClipboardFallbackNotice(browser);
    // Without an identity the name is the key; without either, "unknown".
    alerts.showClipboardFallbackNotice(AppRef{7, QString(), QStringLiteral("Scratchpad")});
    alerts.showClipboardFallbackNotice(AppRef{8, QString(), QStringLiteral("Scratchpad")});
    alerts.showClipboardFallbackNotice(std::nullopt);
    alerts.showClipboardFallbackNotice(AppRef{9, QString(), QString()});
    runQueuedWork();
    ASSERT_EQ(alertsShown.shown.size(), 4);
    const Alert& first = alertsShown.shown.first();
    EXPECT_EQ(first.style, Alert::Style::Informational);
    EXPECT_EQ(first.title, "Text copied to clipboard");
    EXPECT_EQ(first.text, "Parlance couldn't insert text automatically in Kate.\n\n"
                          "Your transcription is copied. Click the target field and press Ctrl+V.");
    EXPECT_EQ(first.buttons, QStringList{"OK"});
    EXPECT_TRUE(alertsShown.shown.last().text.contains("automatically in the current app."));
}

TEST_F(InsertionAlertsTest, SecureInputWarningComesOncePerApplication)
{
    alerts.showSecureInputWarning(terminal);
    alerts.showSecureInputWarning(terminal);
    alerts.showSecureInputWarning(AppRef{9, QStringLiteral("kitty"), QStringLiteral("kitty")});
    runQueuedWork();
    ASSERT_EQ(alertsShown.shown.size(), 2);
    EXPECT_EQ(alertsShown.shown.first().text,
              "Your terminal has Secure Keyboard Entry enabled, which blocks Parlance from pasting text.\n\n"
              "Turn it off to allow auto‑paste:\n• xterm → Ctrl+left click → Secure Keyboard (uncheck)\n"
              "• Other terminals: close the program that holds the keyboard");
    EXPECT_EQ(log.messages().count("Secure Keyboard Entry is enabled for Terminal. Auto-paste may be blocked."), 1);
}

TEST_F(InsertionAlertsTest, AccessibilityAlertComesOncePerRunAndTurnsAccessibilityOn)
{
    alerts.showAccessibilityAlert();
    alerts.showAccessibilityAlert();
    runQueuedWork();
    ASSERT_EQ(alertsShown.shown.size(), 1);
    const Alert& alert = alertsShown.shown.first();
    EXPECT_EQ(alert.style, Alert::Style::Warning);
    EXPECT_EQ(alert.buttons, (QStringList{"Open Settings", "OK"}));
    EXPECT_TRUE(alerts.accessibilityAlertShown());
    // This desktop has no settings page to open: the answer turns accessibility on instead, from
    // the insertion thread, since it asks the accessibility bus.
    finishWorkerJobs();
    EXPECT_EQ(accessibility.trustRequests, 1);
    EXPECT_TRUE(accessibility.trustRequestThread && accessibility.trustRequestThread != QThread::currentThread());
    EXPECT_TRUE(desktop.openedUrls.isEmpty());
}

TEST_F(InsertionAlertsTest, AccessibilityAlertOpensTheSettingsPageWhereThereIsOne)
{
    InsertionAlerts macAlerts{alertsShown, desktop, accessibility, worker, macWording(), [] { return false; }};
    macAlerts.showAccessibilityAlert();
    runQueuedWork();
    EXPECT_EQ(desktop.openedUrls,
              QStringList{"x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility"});
}

TEST_F(InsertionAlertsTest, AccessibilityAlertIsSkippedAfterTheRecordTimeAlertAndInRestrictedBuilds)
{
    alerts.setAccessibilityAlertShown();
    alerts.showAccessibilityAlert();
    InsertionAlerts restricted{alertsShown, desktop, accessibility, worker, linuxWording(), [] { return true; }};
    restricted.showAccessibilityAlert();
    runQueuedWork();
    EXPECT_TRUE(alertsShown.shown.isEmpty());
    EXPECT_FALSE(restricted.accessibilityAlertShown());
}

TEST_F(InsertionAlertsTest, AutoPasteConsentOpensSettingsOnlyWhenAsked)
{
    int settingsOpened = 0;
    alerts.setOpenSettingsWindow([&] { ++settingsOpened; });
    alertsShown.answers = {1};
    alerts.showAutoPasteConsentAlert();
    runQueuedWork();
    EXPECT_EQ(settingsOpened, 0);
    ASSERT_EQ(alertsShown.shown.size(), 1);
    EXPECT_EQ(alertsShown.shown.first().title, "Enable Auto‑Paste");
    EXPECT_EQ(alertsShown.shown.first().buttons, (QStringList{"Open Settings", "Not Now"}));

    InsertionAlerts second{alertsShown, desktop, accessibility, worker, linuxWording(), [] { return false; }};
    second.setOpenSettingsWindow([&] { ++settingsOpened; });
    second.showAutoPasteConsentAlert();
    runQueuedWork();
    EXPECT_EQ(settingsOpened, 1);
    finishWorkerJobs();
    EXPECT_EQ(accessibility.trustRequests, 1);

    alerts.showAutoPasteConsentAlert();
    runQueuedWork();
    EXPECT_EQ(alertsShown.shown.size(), 2) << "once per run";
}

TEST_F(InsertionAlertsTest, RestrictedBuildNoticeOnlyInRestrictedBuildsAndOnce)
{
    alerts.showRestrictedBuildNotice();
    runQueuedWork();
    EXPECT_TRUE(alertsShown.shown.isEmpty());

    restrictedBuild = true;
    alerts.showRestrictedBuildNotice();
    alerts.showRestrictedBuildNotice();
    alerts.showAutoPasteConsentAlert();
    runQueuedWork();
    ASSERT_EQ(alertsShown.shown.size(), 1);
    EXPECT_EQ(alertsShown.shown.first().title, "Auto‑Paste is unavailable in this build");
    EXPECT_EQ(alertsShown.shown.first().text,
              "This Flatpak build uses copy-to-clipboard mode due sandbox and review restrictions.\n\n"
              "Your transcription is copied automatically. Paste with Ctrl+V in the target app.");
}

} // namespace
} // namespace parlance::testing
