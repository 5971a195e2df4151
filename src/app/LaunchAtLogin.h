#pragma once

#include <QObject>

namespace parlance {

class Alerts;
class LoginItems;
class SettingsStore;

// The "Launch at Login" switch: asks once before the first registration, then switches the
// login entry on and off.
class LaunchAtLogin final : public QObject {
    Q_OBJECT
public:
    LaunchAtLogin(LoginItems& loginItems, SettingsStore& settings, Alerts& alerts, QObject* parent = nullptr);

    bool isEnabled() const;
    Q_INVOKABLE void toggleLaunchAtLogin();

signals:
    // The menu item's check mark: whether the entry is now registered.
    void checkedChanged(bool checked);

private:
    LoginItems& loginItems_;
    SettingsStore& settings_;
    Alerts& alerts_;
};

} // namespace parlance
