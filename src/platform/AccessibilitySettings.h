#pragma once

#include "platform/Desktop.h"
#include "platform/Wording.h"

#include <functional>

namespace parlance {

// Opens the desktop's accessibility settings. Where the desktop has no settings page to open,
// turning accessibility on is the grant, so `turnAccessibilityOn` runs instead.
inline void openDesktopAccessibilitySettings(const Wording& wording, Desktop& desktop,
                                             const std::function<void()>& turnAccessibilityOn)
{
    if (!wording.accessibilitySettingsUrl.isEmpty())
        desktop.openUrl(wording.accessibilitySettingsUrl);
    else
        turnAccessibilityOn();
}

} // namespace parlance
