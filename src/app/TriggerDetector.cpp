#include "app/TriggerDetector.h"

#include "core/DebugLog.h"
#include "core/MainThread.h"
#include "core/SettingsStore.h"
#include "platform/Clock.h"
#include "platform/HotKeys.h"

namespace parlance {

namespace {

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

QString cancelWayName(TriggerDetector::CancelWay way)
{
    switch (way) {
    case TriggerDetector::CancelWay::escapeKey: return QStringLiteral("Escape");
    case TriggerDetector::CancelWay::cancelCommand: return QStringLiteral("parlance --cancel");
    case TriggerDetector::CancelWay::compositorEscape: return QStringLiteral("compositor Escape binding");
    }
    return {};
}

} // namespace

TriggerDetector::TriggerDetector(HotKeys& hotKeys, SettingsStore& settings, Clock& clock,
                                 std::function<PanelState()> panelState, QObject* parent)
    : QObject(parent)
    , hotKeys_(&hotKeys)
    , settings_(settings)
    , clock_(clock)
    , panelState_(std::move(panelState))
{
}

TriggerDetector::~TriggerDetector()
{
    if (escapeGrabRequested_)
        hotKeys_->setEscapeGrabbed(false);
}

void TriggerDetector::setupHotkeys()
{
    for (const QMetaObject::Connection& connection : std::as_const(connections_))
        disconnect(connection);
    connections_.clear();
    hotKeys_->stop();
    escapeGrabRequested_ = false;

    connections_ << connect(hotKeys_, &HotKeys::escapePressed, this, &TriggerDetector::escapeHotKeyPressed)
                 << connect(hotKeys_, &HotKeys::modifierFlagsChanged, this, &TriggerDetector::handleFlagsChanged);
    hotKeys_->start();
    panelVisibilityChanged();
}

void TriggerDetector::useHotKeys(HotKeys& hotKeys)
{
    if (&hotKeys == hotKeys_)
        return;
    hotKeys_->stop();
    hotKeys_ = &hotKeys;
    isModifierDown_ = false;
    setupHotkeys();
}

void TriggerDetector::panelVisibilityChanged()
{
    // Escape belongs to the other applications except while a dictation can be cancelled.
    const bool visible = panelVisible();
    if (visible == escapeGrabRequested_)
        return;
    escapeGrabRequested_ = visible;
    if (!visible) {
        hotKeys_->setEscapeGrabbed(false);
        debugLog(QStringLiteral("ESC hotkey released"));
        return;
    }
    debugLog(QStringLiteral("Setting up ESC key as global hotkey"));
    // Without the grab the dictation runs on; only Escape does not cancel it.
    if (const int status = hotKeys_->setEscapeGrabbed(true); status == 0)
        debugLog(QStringLiteral("ESC hotkey registered successfully"));
    else
        debugLog(QStringLiteral("Failed to register ESC hotkey: %1").arg(status));
}

void TriggerDetector::setCompositorTaps(bool on)
{
    if (on == compositorTaps_)
        return;
    compositorTaps_ = on;
    debugLog(on ? QStringLiteral("Trigger taps come from the compositor; the desktop's Ctrl events are not counted")
                : QStringLiteral("Trigger taps come from the desktop's Ctrl events"));
}

void TriggerDetector::handleFlagsChanged(bool triggerModifierDown)
{
    if (!triggerModifierDown) {
        isModifierDown_ = false;
        return;
    }
    if (isModifierDown_)
        return; // still held: a repeat or another modifier changed
    isModifierDown_ = true;
    if (!compositorTaps_)
        handleCommandPress();
}

void TriggerDetector::handleCommandPress()
{
    const QDateTime now = clock_.now();
    const bool doubleTap = lastModifierPressTime_ && lastModifierPressTime_->msecsTo(now) < doubleTapIntervalMs;

    if (panelVisible()) {
        const QString stopMode = settings_.stringValue(QStringLiteral("stopMode"), QStringLiteral("doubleTap"));
        if (stopMode == QLatin1String("clickOnly"))
            return;
        if (stopMode == QLatin1String("doubleTap") && !doubleTap) {
            lastModifierPressTime_ = now;
            return;
        }
        lastModifierPressTime_.reset();
        schedule(&TriggerDetector::stopRequested);
        return;
    }
    if (!doubleTap) {
        lastModifierPressTime_ = now;
        return;
    }
    lastModifierPressTime_.reset();
    schedule(&TriggerDetector::startRequested);
}

void TriggerDetector::escapeHotKeyPressed()
{
    debugLog(QStringLiteral("ESC hotkey triggered"));
    runQueued(this, [this] { handleEscapeKey(); });
}

void TriggerDetector::handleCancel(CancelWay way)
{
    const QString wayName = cancelWayName(way);
    const PanelState panel = panelState_();
    const bool visible = panel.exists && panel.visible;
    debugLog(QStringLiteral("Cancel by %1, panel=%2, visible=%3")
                 .arg(wayName, boolText(panel.exists), boolText(visible)));
    if (!visible) {
        debugLog(QStringLiteral("Panel not visible, ignoring ") + wayName);
        return;
    }
    debugLog(QStringLiteral("Canceling recording via ") + wayName);
    emit cancelRequested();
}

bool TriggerDetector::panelVisible() const
{
    const PanelState panel = panelState_();
    return panel.exists && panel.visible;
}

void TriggerDetector::schedule(void (TriggerDetector::*request)())
{
    // Queued, so that what the controller does (an alert's own event loop included) never runs
    // inside the key event's callback.
    runQueued(this, [this, request] { (this->*request)(); });
}

} // namespace parlance
