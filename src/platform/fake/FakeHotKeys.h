#pragma once

#include "platform/HotKeys.h"

#include <QList>

namespace parlance {

// Key events that the test scripts: modifier changes and Escape presses, delivered only while
// started (Escape only while grabbed), as the desktop would.
class FakeHotKeys final : public HotKeys {
public:
    bool start() override
    {
        ++startCount;
        started = startSucceeds;
        return started;
    }
    void stop() override
    {
        started = false;
        escapeGrabbed = false;
    }
    int setEscapeGrabbed(bool grabbed) override
    {
        grabRequests.append(grabbed);
        escapeGrabbed = grabbed && grabStatus == 0;
        return grabbed ? grabStatus : 0;
    }

    // The trigger modifier goes down and up again.
    void tap()
    {
        press();
        release();
    }
    void press() { changeFlags(true); }
    void release() { changeFlags(false); }
    void changeFlags(bool triggerModifierDown)
    {
        if (started)
            emit modifierFlagsChanged(triggerModifierDown);
    }
    void pressEscape()
    {
        if (started && escapeGrabbed)
            emit escapePressed();
    }

    bool startSucceeds = true;
    int grabStatus = 0;
    int startCount = 0;
    bool started = false;
    bool escapeGrabbed = false;
    QList<bool> grabRequests;
};

} // namespace parlance
