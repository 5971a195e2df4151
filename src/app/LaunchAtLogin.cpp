#include "app/LaunchAtLogin.h"

#include "core/AppSettings.h"
#include "core/DebugLog.h"
#include "platform/Alerts.h"
#include "platform/LoginItems.h"

namespace parlance {

LaunchAtLogin::LaunchAtLogin(LoginItems& loginItems, SettingsStore& settings, Alerts& alerts, QObject* parent)
    : QObject(parent), loginItems_(loginItems), settings_(settings), alerts_(alerts)
{
}

bool LaunchAtLogin::isEnabled() const
{
    return loginItems_.isEnabled();
}

void LaunchAtLogin::toggleLaunchAtLogin()
{
    const bool enable = !loginItems_.isEnabled();
    AppSettings settings(settings_);
    if (enable && !settings.launchAtLoginUserConsented()) {
        const int answer = alerts_.show(
            {Alert::Style::Informational, QStringLiteral("Enable Launch at Login?"),
             QStringLiteral("Parlance will start automatically after you log in. You can disable this anytime from "
                            "the menu."),
             {QStringLiteral("Enable"), QStringLiteral("Cancel")}});
        if (answer != 0)
            return;
        settings.setLaunchAtLoginUserConsented(true);
    }
    QString error;
    if (!loginItems_.setEnabled(enable, &error)) {
        debugLog(QStringLiteral("Failed to toggle launch at login: ") + error);
        return;
    }
    emit checkedChanged(loginItems_.isEnabled());
}

} // namespace parlance
