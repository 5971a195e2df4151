#pragma once

#include <QDateTime>
#include <QObject>

#include <functional>
#include <optional>

namespace parlance {

class Clock;
class HotKeys;
class SettingsStore;

// Turns key input into the controller's start, stop and cancel requests: a double tap of the
// trigger modifier starts a dictation, the stop mode decides what stops it, and Escape cancels
// it while the recording panel is visible. The requests are emitted from a queued invocation on
// this object's thread, never inside the key event's callback.
class TriggerDetector final : public QObject {
    Q_OBJECT
public:
    struct PanelState {
        bool exists = false;
        bool visible = false;
    };

    // The ways a dictation is cancelled, named in the log.
    enum class CancelWay { escapeKey, cancelCommand, compositorEscape };

    // The longest gap between two presses that still counts as a double tap.
    static constexpr qint64 doubleTapIntervalMs = 400;

    // `hotKeys`, `settings` and `clock` outlive the detector; `panelState` tells whether the
    // recording panel exists and is visible (a dictation is recording or processing).
    TriggerDetector(HotKeys& hotKeys, SettingsStore& settings, Clock& clock, std::function<PanelState()> panelState,
                    QObject* parent = nullptr);
    ~TriggerDetector() override;

    // Starts watching the keys (again, when called a second time).
    void setupHotkeys();
    // Watches `hotKeys` (which outlives the detector) instead of the keys watched so far.
    void useHotKeys(HotKeys& hotKeys);
    // Call after the recording panel has shown or hidden: Escape is taken from the other
    // applications only while the panel is visible.
    void panelVisibilityChanged();

    // While on, the compositor reports each tap of the trigger key (handleCommandPress) and the
    // desktop's own key events of the modifier are not counted: they may arrive as well.
    void setCompositorTaps(bool on);

    void handleFlagsChanged(bool triggerModifierDown);
    // One transition of the trigger modifier from released to pressed.
    void handleCommandPress();
    void handleEscapeKey() { handleCancel(CancelWay::escapeKey); }
    // Cancels the dictation while the panel is visible.
    void handleCancel(CancelWay way);

signals:
    void startRequested();
    void stopRequested();
    void cancelRequested();

private:
    void escapeHotKeyPressed();
    bool panelVisible() const;
    void schedule(void (TriggerDetector::*request)());

    HotKeys* hotKeys_;
    SettingsStore& settings_;
    Clock& clock_;
    std::function<PanelState()> panelState_;
    std::optional<QDateTime> lastModifierPressTime_;
    bool isModifierDown_ = false;
    bool compositorTaps_ = false;
    bool escapeGrabRequested_ = false;
    QList<QMetaObject::Connection> connections_;
};

} // namespace parlance
