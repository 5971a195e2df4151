#pragma once

#include "platform/Accessibility.h"
#include "platform/Alerts.h"
#include "platform/AudioInput.h"
#include "platform/Clipboard.h"
#include "platform/Clock.h"
#include "platform/CompositorControl.h"
#include "platform/Desktop.h"
#include "platform/InsertionRoutes.h"
#include "platform/HotKeys.h"
#include "platform/Keyboard.h"
#include "platform/Keychain.h"
#include "platform/LoginItems.h"
#include "platform/ProcessRunner.h"
#include "platform/SystemRecognizer.h"
#include "platform/Wording.h"

#include <functional>
#include <memory>

namespace parlance {

class WaylandConnection;

// The desktop services the application uses, created once by the composition root.
// Services that a build does not provide yet stay empty.
struct Platform {
    std::unique_ptr<Clock> clock;
    std::unique_ptr<Alerts> alerts;
    std::unique_ptr<Clipboard> clipboard;
    std::unique_ptr<Keychain> keychain;
    std::unique_ptr<ProcessRunner> processRunner;
    std::unique_ptr<Desktop> desktop;
    std::unique_ptr<Accessibility> accessibility;
    std::unique_ptr<Keyboard> keyboard;
    std::unique_ptr<HotKeys> hotKeys;
    std::unique_ptr<AudioInput> audioInput;
    std::unique_ptr<SystemRecognizer> systemRecognizer;
    std::unique_ptr<LoginItems> loginItems;
    // Where a Wayland compositor is told to run the trigger.
    std::unique_ptr<CompositorControl> compositorControl;
    // The trigger key read from the keyboards' devices, for users who may read them and opt in.
    std::unique_ptr<HotKeys> inputDeviceHotKeys;
    bool mayReadInputDevices = false;
    const Wording* wording = &platformWording();
    // Given the session's insertion routes once they are known, on the GUI thread; `wayland` is
    // Parlance's own connection to the compositor, null where there is none. Empty where the
    // clipboard and the keys do not depend on them.
    std::function<void(const InsertionRoutes& routes, std::shared_ptr<WaylandConnection> wayland)> useInsertionRoutes;
};

// The real services of the platform this build runs on (needs a QApplication). In a Wayland
// session the clipboard and the keys into native windows follow the routes given later to
// `useInsertionRoutes`; until then the insertion thread waits for them (bounded).
std::unique_ptr<Platform> createPlatform();

} // namespace parlance
