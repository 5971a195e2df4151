#pragma once

#include "platform/Accessibility.h"
#include "platform/Alerts.h"
#include "platform/Desktop.h"
#include "platform/Wording.h"

#include <QObject>
#include <QSet>

#include <functional>
#include <optional>

namespace parlance {

// The alerts of the insertion chain, each at most once per run (or once per application).
// Every alert is queued on the main thread, so the code that decides to show it goes on at once;
// the alerts of the insertion chain may be asked for from the insertion thread.
class InsertionWorker;

class InsertionAlerts final : public QObject {
    Q_OBJECT
public:
    // Accessibility is turned on from `worker`'s thread: it asks the accessibility bus.
    InsertionAlerts(Alerts& alerts, Desktop& desktop, Accessibility& accessibility, InsertionWorker& worker,
                    const Wording& wording, std::function<bool()> isRestrictedBuild);

    // What "Open Settings" of the auto-paste consent alert opens besides the accessibility settings.
    void setOpenSettingsWindow(std::function<void()> open) { openSettingsWindow_ = std::move(open); }

    // For a terminal-like application while secure input is on; once per application.
    void showSecureInputWarning(const AppRef& app);
    void showAccessibilityAlert();
    void showAutoPasteConsentAlert();
    void showRestrictedBuildNotice();
    void showClipboardFallbackNotice(const std::optional<AppRef>& app);

    // Shared with the record-time accessibility alert: either alert is shown once per run.
    bool accessibilityAlertShown() const { return accessibilityAlertShown_; }
    void setAccessibilityAlertShown() { accessibilityAlertShown_ = true; }

    // Opens the desktop's accessibility settings, or turns accessibility on where there are none.
    void openAccessibilitySettings();

private:
    // From another thread: queues `show` on this object's thread and says so.
    bool handedToOwnThread(std::function<void()> show);
    void showLater(const Alert& alert, std::function<void(int button)> answered = {});

    Alerts& alerts_;
    Desktop& desktop_;
    Accessibility& accessibility_;
    InsertionWorker& worker_;
    const Wording& wording_;
    std::function<bool()> isRestrictedBuild_;
    std::function<void()> openSettingsWindow_;
    QSet<QString> secureInputWarningShownForBundleIDs_;
    QSet<QString> clipboardFallbackNoticeShownForBundleIDs_;
    bool accessibilityAlertShown_ = false;
    bool autoPasteConsentAlertShown_ = false;
    bool appStoreAutoPasteNoticeShown_ = false;
};

} // namespace parlance
