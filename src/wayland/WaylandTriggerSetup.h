#pragma once

#include "wayland/CompositorTrigger.h"

#include <QObject>
#include <QString>
#include <QThreadPool>

#include <functional>
#include <optional>

namespace parlance {

class SettingsStore;

// The trigger of a Wayland session as the setup and settings windows show it: what works on this
// desktop, the trigger in use, and turning the compositor's trigger on and off with the user's
// consent. The desktop's settings are changed on a worker of its own, one job after another;
// the state lives in the settings store, so a trigger that is on stays on across runs. GUI
// thread only.
class WaylandTriggerSetup final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString desktopName READ desktopName CONSTANT)
    Q_PROPERTY(QString whatWorks READ whatWorks NOTIFY changed)
    Q_PROPERTY(bool canSetUp READ canSetUp CONSTANT)
    Q_PROPERTY(bool isOn READ isOn NOTIFY changed)
    Q_PROPERTY(bool isBusy READ isBusy NOTIFY changed)
    Q_PROPERTY(QString triggerText READ triggerText NOTIFY changed)
    Q_PROPERTY(QString statusText READ statusText NOTIFY changed)
    Q_PROPERTY(bool hasShortcut READ hasShortcut CONSTANT)
    Q_PROPERTY(QString shortcut READ shortcut NOTIFY changed)
    Q_PROPERTY(QString configSnippet READ configSnippet CONSTANT)
    Q_PROPERTY(bool offersInputDevices READ offersInputDevices CONSTANT)
    Q_PROPERTY(bool mayReadInputDevices READ mayReadInputDevices NOTIFY changed)
    Q_PROPERTY(bool inputDevicesOn READ inputDevicesOn NOTIFY changed)
    Q_PROPERTY(QString inputDevicesText READ inputDevicesText NOTIFY changed)

public:
    // The settings keys of the trigger's state.
    static inline const QString onKey = QStringLiteral("waylandTriggerOn");
    static inline const QString kwinShortcutSetKey = QStringLiteral("waylandTriggerKwinShortcutSet");
    static inline const QString kwinPreviousControlKey = QStringLiteral("waylandTriggerKwinPreviousControl");
    static inline const QString gnomePathKey = QStringLiteral("waylandTriggerGnomePath");
    static inline const QString gnomeBindingKey = QStringLiteral("waylandTriggerGnomeBinding");
    static inline const QString inputDevicesKey = QStringLiteral("waylandTriggerInputDevices");

    // `control` and `settings` outlive the object.
    WaylandTriggerSetup(TriggerDesktop desktop, CompositorControl& control, SettingsStore& settings,
                        TriggerTarget target, QObject* parent = nullptr);
    // Waits for the job under way.
    ~WaylandTriggerSetup() override;

    QString desktopName() const;
    QString whatWorks() const;
    bool canSetUp() const { return desktop_ != TriggerDesktop::other; }
    bool isOn() const;
    bool isBusy() const { return jobs_ > 0; }
    QString triggerText() const;
    QString statusText() const { return statusText_; }
    bool hasShortcut() const { return desktop_ == TriggerDesktop::gnome; }
    QString shortcut() const;
    QString configSnippet() const;
    // Taps of the trigger key come from the compositor alone (KWin, sway): the X11 key events
    // that may arrive as well must not count them twice.
    bool compositorTaps() const;

    // Desktops whose compositor reports no taps: the keyboards' devices can, for members of the
    // `input` group who opt in.
    bool offersInputDevices() const { return desktop_ == TriggerDesktop::gnome || desktop_ == TriggerDesktop::other; }
    bool mayReadInputDevices() const { return mayReadInputDevices_; }
    // Set by the composition root: whether this user may read the keyboards' devices.
    void setMayReadInputDevices(bool may);
    bool inputDevicesOn() const;
    // What reading the devices means, or how to become able to.
    QString inputDevicesText() const;
    // The user's opt-in to reading the trigger key from the keyboards' devices.
    Q_INVOKABLE void setInputDevicesOn(bool on);

    // The user's consent: sets the compositor's trigger up.
    Q_INVOKABLE void turnOn();
    // Removes what Parlance set up, and only that.
    Q_INVOKABLE void turnOff();
    // GNOME's chord; changes the shortcut at once when it is on.
    Q_INVOKABLE void setShortcut(const QString& chord);

    // At launch: sway forgets bindings made at run time when it restarts, so they are made again;
    // on GNOME the desktop portal is asked whether it offers global shortcuts.
    void start();
    // sway: Escape cancels through a binding that exists only while the panel shows.
    void panelVisibilityChanged(bool visible);

signals:
    void changed();
    void compositorTapsChanged(bool active);
    // The trigger key is read from the keyboards' devices (true) or from the X11 server again.
    void inputDevicesChanged(bool on);

private:
    TriggerRecord storedRecord() const;
    void store(const TriggerRecord& record);
    void finish(const TriggerOutcome& outcome, bool on, const QString& doneText);
    // Runs `job` on the worker and `done` with its result on this object's thread.
    template <typename Result>
    void post(std::function<Result()> job, std::function<void(const Result&)> done);

    const TriggerDesktop desktop_;
    CompositorControl& control_;
    SettingsStore& settings_;
    CompositorTrigger trigger_;
    QString statusText_;
    std::optional<bool> globalShortcutsPortal_;
    bool escapeBound_ = false;
    bool mayReadInputDevices_ = false;
    int jobs_ = 0;
    // Declared last: destroyed (and so waited for) first.
    QThreadPool worker_;
};

} // namespace parlance
