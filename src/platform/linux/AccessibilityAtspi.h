#pragma once

#include "platform/Accessibility.h"

namespace parlance {

// Other applications' user interfaces through the AT-SPI accessibility bus. Trusted means the
// bus answers and accessibility is switched on (org.a11y.Status IsEnabled, which the desktop
// keeps in its toolkit-accessibility setting). Every request is bounded by the bus time-out;
// a dead element or a bus error becomes an error code, never a crash or a hang. One thread
// only: the one that created it, or the one attached since.
class AccessibilityAtspi final : public Accessibility {
public:
    AccessibilityAtspi();
    ~AccessibilityAtspi() override;

    bool isTrusted() const override;
    bool requestTrust() override;
    AccessibilityResult<AccessibleElementPtr> focusedElement(qint64 pid) const override;
    AccessibilityResult<qint64> focusedApplication() const override;
    void attachToCurrentThread() override;

private:
    bool connected_ = false;
};

} // namespace parlance
