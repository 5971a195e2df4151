#pragma once

#include <QObject>

namespace parlance {

// Global observation of the trigger modifier and the Escape key.
class HotKeys : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~HotKeys() override = default;

    virtual bool start() = 0;
    virtual void stop() = 0;
    // Escape is taken from other applications only while the recording panel is visible.
    virtual void setEscapeGrabbed(bool grabbed) = 0;

signals:
    // The trigger modifier went down or up alone (`otherModifiers` tells whether other
    // modifiers were held); `timestampMs` is monotonic.
    void triggerModifierChanged(bool pressed, bool otherModifiers, qint64 timestampMs);
    void escapePressed();
};

} // namespace parlance
