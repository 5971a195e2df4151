#pragma once

#include "platform/LoginItems.h"

namespace parlance {

// The XDG autostart entry ~/.config/autostart/parlance.desktop, which desktops run at login.
class LoginItemsXdg final : public LoginItems {
public:
    // `autostartFolder` defaults to "autostart" in the user's configuration folder; `program`
    // (the file the entry starts) to $APPIMAGE when set, else this executable.
    explicit LoginItemsXdg(QString autostartFolder = {}, QString program = {});

    bool isEnabled() const override;
    bool setEnabled(bool enabled, QString* error) override;

    QString entryPath() const;

private:
    QString autostartFolder_;
    QString program_;
};

} // namespace parlance
