#pragma once

#include <QObject>

#include <memory>

class QAction;
class QMenu;
class QSystemTrayIcon;

namespace parlance {

struct BuildInfo;
struct Wording;

// The tray icon and its menu.
class StatusMenu final : public QObject {
    Q_OBJECT
public:
    StatusMenu(const BuildInfo& build, const Wording& wording, bool restrictedBuild, QObject* parent = nullptr);
    ~StatusMenu() override;

    void show();
    QSystemTrayIcon* trayIcon() const { return trayIcon_.get(); }
    QMenu* menu() const { return menu_.get(); }
    // Checkable; its check mark shows whether Parlance starts at login.
    QAction* launchAtLoginAction() const { return launchAtLogin_; }
    // "Check for Updates..." (enabled while a check can start), or in a restricted build the
    // disabled note that the store manages updates.
    QAction* updatesAction() const { return updates_; }

signals:
    void recordRequested();
    void quitRequested();

private:
    std::unique_ptr<QMenu> menu_;
    std::unique_ptr<QSystemTrayIcon> trayIcon_;
    QAction* launchAtLogin_ = nullptr;
    QAction* updates_ = nullptr;
};

// The version line of the menu: "Version " + short version + " (" + build + ")", with "1.0"
// and "1" standing in for values the build lacks.
QString versionMenuTitle(const BuildInfo& build);

} // namespace parlance
