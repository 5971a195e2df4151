#pragma once

#include <QString>

#include <optional>

namespace parlance {

// The desktop services through which a Wayland compositor is told to run Parlance's trigger:
// KWin's configuration reload, sway's command socket, GSettings and the desktop portal. Every
// call asks another process and waits for it: worker threads only.
class CompositorControl {
public:
    struct Result {
        bool ok = false;
        QString error; // why it failed, for the log and the user
    };

    virtual ~CompositorControl() = default;

    // KWin reads its configuration files again.
    virtual Result reconfigureKwin() = 0;
    // Runs one sway command (as `swaymsg` would) in the running sway.
    virtual Result runSwayCommand(const QString& command) = 0;
    // A GSettings key's value as GVariant text; `schema` is "schema" or, for a relocatable
    // schema, "schema:/its/path/". Nothing when it cannot be read.
    virtual std::optional<QString> readGSetting(const QString& schema, const QString& key) = 0;
    // Stores `value`, GVariant text, under the key.
    virtual Result writeGSetting(const QString& schema, const QString& key, const QString& value) = 0;
    // Puts the key back to its default, which for a relocatable schema removes it.
    virtual Result resetGSetting(const QString& schema, const QString& key) = 0;
    // Whether the desktop portal offers global shortcuts (org.freedesktop.portal.GlobalShortcuts).
    virtual bool hasGlobalShortcutsPortal() = 0;
};

} // namespace parlance
