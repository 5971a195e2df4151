#pragma once

#include "platform/CompositorControl.h"

#include <QString>

#include <optional>

namespace parlance {

// The Wayland desktops whose compositor can run Parlance's trigger, each in its own way.
enum class TriggerDesktop { gnome, kde, wlroots, other };

// Where the compositor's trigger reaches Parlance.
struct TriggerTarget {
    QString program; // the absolute path of the parlance executable
    // The session-bus method KWin calls once per lone Ctrl tap.
    QString busService;
    QString busPath;
    QString busInterface;
    QString kwinrcPath; // KWin's configuration file
};

// What Parlance changed in the desktop's settings, kept so that turning the trigger off puts back
// exactly what was there before.
struct TriggerRecord {
    bool kwinShortcutSet = false;
    std::optional<QString> kwinPreviousControl; // the Control shortcut Parlance replaced
    QString gnomePath;                          // Parlance's custom keybinding; empty when none
};

struct TriggerOutcome {
    bool ok = false;
    QString error; // what went wrong, for the user; may be set when ok (a partial success)
    TriggerRecord record;
};

// Sets up and removes the compositor's trigger of one desktop: KWin's modifier-only shortcut
// for Ctrl calling `Tap`, sway's release binding of Control_L running `parlance --tap` (and its
// Escape binding while the panel shows), GNOME's custom shortcut running `parlance --toggle`.
// Every call waits for other processes: worker threads only.
class CompositorTrigger {
public:
    static inline const QString kwinGroup = QStringLiteral("ModifierOnlyShortcuts");
    static inline const QString kwinKey = QStringLiteral("Control");
    static inline const QString gnomeMediaKeysSchema = QStringLiteral("org.gnome.settings-daemon.plugins.media-keys");
    static inline const QString gnomeCustomKeybindingSchema =
        QStringLiteral("org.gnome.settings-daemon.plugins.media-keys.custom-keybinding");
    static inline const QString gnomeKeybindingPath =
        QStringLiteral("/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/parlance/");
    static inline const QString defaultGnomeBinding = QStringLiteral("<Super><Alt>d");

    CompositorTrigger(TriggerDesktop desktop, CompositorControl& control, TriggerTarget target);

    // Sets the trigger up; `record` is what an earlier set-up left, `gnomeBinding` GNOME's chord.
    TriggerOutcome turnOn(const TriggerRecord& record, const QString& gnomeBinding);
    // Removes what `record` says Parlance set up, and nothing else.
    TriggerOutcome turnOff(const TriggerRecord& record);
    // KDE, at each launch while the trigger is on: writes KWin's Control shortcut again when
    // kwinrc holds none (a reset desktop configuration); a Control shortcut of the user's stays.
    TriggerOutcome restoreKwinShortcut(const TriggerRecord& record);
    // GNOME: the shortcut's chord, changed in place.
    CompositorControl::Result changeGnomeBinding(const QString& gnomeBinding);
    // sway: Escape runs `parlance --escape` while `bound`; without effect elsewhere.
    CompositorControl::Result setEscapeBinding(bool bound);

    // The sway configuration lines that keep the trigger after sway restarts.
    QString swayConfigSnippet() const;
    // The value of KWin's Control shortcut that calls Parlance's `Tap`.
    QString kwinShortcutValue() const;
    // Whether `chord` is a key chord as GNOME writes them ("<Super><Alt>d").
    static bool isGnomeChord(const QString& chord);
    // Why `chord` is refused, for the user.
    static QString notAChordMessage(const QString& chord);
    // Whether the program's path can go into a compositor's command line unquoted.
    bool programPathIsPlain() const;

private:
    TriggerOutcome setKwinShortcut(const TriggerRecord& record);
    TriggerOutcome setKwinShortcut(const TriggerRecord& record, const QString& kwinrc);
    TriggerOutcome removeKwinShortcut(const TriggerRecord& record);
    TriggerOutcome addGnomeShortcut(const TriggerRecord& record, const QString& gnomeBinding);
    TriggerOutcome removeGnomeShortcut(const TriggerRecord& record);
    QString commandLine(const QString& option) const;
    QString swayBinding(const QString& key, const QString& option) const;
    QString gnomeKeybindingSchema(const QString& path) const;

    TriggerDesktop desktop_;
    CompositorControl& control_;
    TriggerTarget target_;
};

} // namespace parlance
