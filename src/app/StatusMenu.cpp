#include "app/StatusMenu.h"

#include "core/BuildInfo.h"
#include "app/TrayIconImage.h"
#include "platform/Wording.h"

#include <QAction>
#include <QMenu>
#include <QSystemTrayIcon>

namespace parlance {

QString versionMenuTitle(const BuildInfo& build)
{
    const QString version = build.shortVersion.isEmpty() ? QStringLiteral("1.0") : build.shortVersion;
    const QString number = build.buildNumber.isEmpty() ? QStringLiteral("1") : build.buildNumber;
    return QStringLiteral("Version %1 (%2)").arg(version, number);
}

StatusMenu::StatusMenu(const BuildInfo& build, const Wording& wording, bool restrictedBuild, QObject* parent)
    : QObject(parent)
    , menu_(std::make_unique<QMenu>())
    , trayIcon_(std::make_unique<QSystemTrayIcon>())
{
    QAction* record = menu_->addAction(PlatformTexts::recordMenuItem(wording));
    connect(record, &QAction::triggered, this, &StatusMenu::recordRequested);
    menu_->addSeparator();
    launchAtLogin_ = menu_->addAction(QStringLiteral("Launch at Login"));
    launchAtLogin_->setCheckable(true);
    if (restrictedBuild) {
        updates_ = menu_->addAction(PlatformTexts::updatesManagedByStore(wording));
        updates_->setEnabled(false);
    } else {
        updates_ = menu_->addAction(QStringLiteral("Check for Updates..."));
    }
    menu_->addSeparator();
    QAction* version = menu_->addAction(versionMenuTitle(build));
    version->setEnabled(false);
    QAction* quit = menu_->addAction(QStringLiteral("Quit"));
    quit->setShortcut(QKeySequence(QStringLiteral("Ctrl+Q")));
    connect(quit, &QAction::triggered, this, &StatusMenu::quitRequested);

    trayIcon_->setIcon(microphoneIcon());
    trayIcon_->setToolTip(build.displayName);
    trayIcon_->setContextMenu(menu_.get());
}

StatusMenu::~StatusMenu() = default;

void StatusMenu::show()
{
    trayIcon_->show();
}

} // namespace parlance
