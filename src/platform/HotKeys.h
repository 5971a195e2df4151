#pragma once

#include <QObject>

namespace parlance {

// Global observation of the trigger modifier (Ctrl on Linux) and the Escape key, whichever
// application is in front.
class HotKeys : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~HotKeys() override = default;

    // Starts watching the trigger modifier; false when the desktop offers no global key events.
    virtual bool start() = 0;
    // Stops watching and lets Escape go.
    virtual void stop() = 0;
    // Takes Escape from every other application (true) or gives it back (false); returns 0 when
    // done, else the desktop's error code (another application holds Escape, for one).
    virtual int setEscapeGrabbed(bool grabbed) = 0;

signals:
    // The modifier state changed: one event per key press or release of a modifier, never for
    // key repeat. `triggerModifierDown` tells whether a trigger modifier key is held afterwards.
    void modifierFlagsChanged(bool triggerModifierDown);
    // Escape was pressed while grabbed.
    void escapePressed();
};

} // namespace parlance
