#include "wayland/WaylandTriggerSetup.h"

#include "core/DebugLog.h"
#include "core/MainThread.h"
#include "core/SettingsStore.h"

namespace parlance {
namespace {

const QString escapeNotSeen =
    QStringLiteral(" Over Wayland windows Parlance cannot see Escape: the panel's ✕ button or `parlance --cancel` "
                   "cancels a dictation.");

} // namespace

WaylandTriggerSetup::WaylandTriggerSetup(TriggerDesktop desktop, CompositorControl& control, SettingsStore& settings,
                                         TriggerTarget target, QObject* parent)
    : QObject(parent)
    , desktop_(desktop)
    , control_(control)
    , settings_(settings)
    , trigger_(desktop, control, std::move(target))
{
    worker_.setMaxThreadCount(1);
    worker_.setObjectName(QStringLiteral("Wayland trigger"));
}

WaylandTriggerSetup::~WaylandTriggerSetup() = default;

QString WaylandTriggerSetup::desktopName() const
{
    switch (desktop_) {
    case TriggerDesktop::gnome: return QStringLiteral("GNOME");
    case TriggerDesktop::kde: return QStringLiteral("KDE Plasma");
    case TriggerDesktop::wlroots: return QStringLiteral("sway");
    case TriggerDesktop::other: break;
    }
    return QStringLiteral("this Wayland desktop");
}

QString WaylandTriggerSetup::whatWorks() const
{
    switch (desktop_) {
    case TriggerDesktop::kde:
        return QStringLiteral("On Wayland Parlance sees Ctrl only while an X11 window is in front. KWin can tell "
                              "Parlance of each lone Ctrl tap, so that double-tap Ctrl works over every window.")
               + escapeNotSeen;
    case TriggerDesktop::wlroots:
        return QStringLiteral("On Wayland Parlance sees Ctrl only while an X11 window is in front. sway can run "
                              "`parlance --tap` at each lone Ctrl tap, so that double-tap Ctrl works over every "
                              "window, and Escape cancels while the panel shows. To keep the binding after sway "
                              "restarts, add this line to your sway config:");
    case TriggerDesktop::gnome: {
        QString text = QStringLiteral("GNOME lets no program see keys over Wayland windows. A keyboard shortcut "
                                      "starts and stops dictation instead.")
                       + escapeNotSeen;
        if (globalShortcutsPortal_)
            text += *globalShortcutsPortal_
                        ? QStringLiteral(" The desktop's portal offers global shortcuts as well.")
                        : QStringLiteral(" This desktop's portal offers no global shortcuts (GNOME 48 brings them).");
        return text;
    }
    case TriggerDesktop::other: break;
    }
    return QStringLiteral("This desktop offers Parlance no trigger of its own: bind a key to `parlance --toggle` in "
                          "its settings.")
           + escapeNotSeen;
}

bool WaylandTriggerSetup::isOn() const
{
    return canSetUp() && settings_.boolValue(onKey, false);
}

QString WaylandTriggerSetup::triggerText() const
{
    if (!isOn()) {
        if (desktop_ == TriggerDesktop::other)
            return QStringLiteral("Trigger: your own key running `parlance --toggle`");
        const QString text =
            QStringLiteral("Trigger: double-tap Ctrl while an X11 window is in front, or the tray's Record");
        if (desktop_ != TriggerDesktop::gnome)
            return text;
        return text + QStringLiteral(". Setting up adds the shortcut %1 (changeable in Settings).").arg(shortcut());
    }
    switch (desktop_) {
    case TriggerDesktop::kde: return QStringLiteral("Trigger: double-tap Ctrl, reported by KWin");
    case TriggerDesktop::wlroots: return QStringLiteral("Trigger: double-tap Ctrl, reported by sway");
    case TriggerDesktop::gnome: return QStringLiteral("Trigger: %1 starts and stops dictation").arg(shortcut());
    case TriggerDesktop::other: break;
    }
    return {};
}

QString WaylandTriggerSetup::shortcut() const
{
    return settings_.stringValue(gnomeBindingKey, CompositorTrigger::defaultGnomeBinding);
}

QString WaylandTriggerSetup::configSnippet() const
{
    return desktop_ == TriggerDesktop::wlroots ? trigger_.swayConfigSnippet() : QString();
}

bool WaylandTriggerSetup::compositorTaps() const
{
    return isOn() && (desktop_ == TriggerDesktop::kde || desktop_ == TriggerDesktop::wlroots);
}

void WaylandTriggerSetup::setMayReadInputDevices(bool may)
{
    const bool wasOn = inputDevicesOn();
    mayReadInputDevices_ = may;
    emit changed();
    if (inputDevicesOn() != wasOn)
        emit inputDevicesChanged(inputDevicesOn());
}

bool WaylandTriggerSetup::inputDevicesOn() const
{
    return offersInputDevices() && mayReadInputDevices_ && settings_.boolValue(inputDevicesKey, false);
}

QString WaylandTriggerSetup::inputDevicesText() const
{
    if (!mayReadInputDevices_) {
        return QStringLiteral("Members of the input group can let Parlance read Ctrl from the keyboards themselves "
                              "(/dev/input), so that double-tap Ctrl works over every window: "
                              "`sudo usermod -aG input $USER`, then log in again.");
    }
    return QStringLiteral("You are in the input group, so Parlance can read Ctrl from the keyboards themselves "
                          "(/dev/input) and double-tap Ctrl works over every window. Any program of yours can read "
                          "every key you type that way; Parlance looks at Ctrl and Escape only, and Escape still "
                          "reaches the window in front.");
}

void WaylandTriggerSetup::setInputDevicesOn(bool on)
{
    if (!offersInputDevices() || !mayReadInputDevices_ || on == inputDevicesOn())
        return;
    settings_.setBool(inputDevicesKey, on);
    debugLog(on ? QStringLiteral("Reading the trigger key from the keyboards' devices")
                : QStringLiteral("No longer reading the keyboards' devices"));
    emit changed();
    emit inputDevicesChanged(on);
}

void WaylandTriggerSetup::turnOn()
{
    if (!canSetUp())
        return;
    debugLog(QStringLiteral("Setting up the %1 trigger").arg(desktopName()));
    post<TriggerOutcome>(
        [this, record = storedRecord(), binding = shortcut()] { return trigger_.turnOn(record, binding); },
        [this](const TriggerOutcome& outcome) { finish(outcome, outcome.ok, QStringLiteral("Set up.")); });
}

void WaylandTriggerSetup::turnOff()
{
    debugLog(QStringLiteral("Removing the %1 trigger").arg(desktopName()));
    post<TriggerOutcome>([this, record = storedRecord()] { return trigger_.turnOff(record); },
                         [this](const TriggerOutcome& outcome) {
                             finish(outcome, !outcome.ok, QStringLiteral("Removed."));
                         });
}

void WaylandTriggerSetup::setShortcut(const QString& chord)
{
    const QString trimmed = chord.trimmed();
    if (!CompositorTrigger::isGnomeChord(trimmed)) {
        statusText_ = CompositorTrigger::notAChordMessage(trimmed);
        emit changed();
        return;
    }
    settings_.setString(gnomeBindingKey, trimmed);
    statusText_.clear();
    emit changed();
    if (!isOn())
        return;
    post<CompositorControl::Result>([this, trimmed] { return trigger_.changeGnomeBinding(trimmed); },
                                    [this](const CompositorControl::Result& result) {
                                        statusText_ = result.ok ? QStringLiteral("Shortcut changed.") : result.error;
                                    });
}

void WaylandTriggerSetup::start()
{
    if (desktop_ == TriggerDesktop::gnome) {
        post<bool>([this] { return control_.hasGlobalShortcutsPortal(); }, [this](const bool& present) {
            globalShortcutsPortal_ = present;
            debugLog(present ? QStringLiteral("The desktop portal offers global shortcuts")
                             : QStringLiteral("The desktop portal offers no global shortcuts"));
        });
    }
    if (desktop_ == TriggerDesktop::wlroots && isOn())
        turnOn();
}

void WaylandTriggerSetup::panelVisibilityChanged(bool visible)
{
    const bool bind = visible && isOn() && desktop_ == TriggerDesktop::wlroots;
    if (bind == escapeBound_)
        return;
    escapeBound_ = bind;
    worker_.start([this, bind] {
        const CompositorControl::Result result = trigger_.setEscapeBinding(bind);
        debugLog(result.ok ? QStringLiteral("sway's Escape binding %1").arg(QLatin1String(bind ? "made" : "removed"))
                           : QStringLiteral("sway's Escape binding failed: ") + result.error);
    });
}

TriggerRecord WaylandTriggerSetup::storedRecord() const
{
    TriggerRecord record;
    record.kwinShortcutSet = settings_.boolValue(kwinShortcutSetKey, false);
    if (settings_.contains(kwinPreviousControlKey))
        record.kwinPreviousControl = settings_.stringValue(kwinPreviousControlKey);
    record.gnomePath = settings_.stringValue(gnomePathKey);
    return record;
}

void WaylandTriggerSetup::store(const TriggerRecord& record)
{
    settings_.setBool(kwinShortcutSetKey, record.kwinShortcutSet);
    if (record.kwinPreviousControl)
        settings_.setString(kwinPreviousControlKey, *record.kwinPreviousControl);
    else
        settings_.remove(kwinPreviousControlKey);
    settings_.setString(gnomePathKey, record.gnomePath);
}

void WaylandTriggerSetup::finish(const TriggerOutcome& outcome, bool on, const QString& doneText)
{
    const bool tapsBefore = compositorTaps();
    store(outcome.record);
    settings_.setBool(onKey, on);
    statusText_ = outcome.error.isEmpty() ? doneText : outcome.error;
    debugLog(QStringLiteral("%1 trigger %2: %3").arg(desktopName(), QLatin1String(on ? "on" : "off"), statusText_));
    if (compositorTaps() != tapsBefore)
        emit compositorTapsChanged(compositorTaps());
}

template <typename Result>
void WaylandTriggerSetup::post(std::function<Result()> job, std::function<void(const Result&)> done)
{
    ++jobs_;
    emit changed();
    worker_.start([this, job = std::move(job), done = std::move(done)] {
        const Result result = job();
        runQueued(this, [this, result, done] {
            --jobs_;
            done(result);
            emit changed();
        });
    });
}

} // namespace parlance
