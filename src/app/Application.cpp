#include "app/Application.h"

#include "core/AppSettings.h"
#include "core/BuildInfo.h"
#include "core/DebugLog.h"
#include "core/SettingsStore.h"
#include "app/StatusMenu.h"
#include "platform/Platform.h"

#include <QApplication>
#include <QSystemTrayIcon>

namespace parlance {

Application::Application()
    : platform_(createPlatform())
    , settings_(std::make_unique<SettingsStore>())
{
}

Application::~Application() = default;

void Application::start()
{
    DebugLog::startNewRun();
    const BuildInfo build = BuildInfo::current();
    debugLog(QStringLiteral("%1 %2 (%3) starting, channel %4")
                 .arg(build.displayName, build.shortVersion, build.buildNumber, distributionChannel(build)));

    applySettingsMigrations(*settings_, isRestrictedBuild(), *platform_->wording);

    statusMenu_ = std::make_unique<StatusMenu>(build);
    connect(statusMenu_.get(), &StatusMenu::quitRequested, qApp, &QApplication::quit);
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        debugLog(QStringLiteral("No system tray yet; the tray icon appears when the desktop provides one"));
    statusMenu_->show();
}

} // namespace parlance
