#pragma once

#include "platform/Accessibility.h"

#include <atomic>
#include <memory>

namespace parlance {

class AtspiBus;

// Other applications' user interfaces through the AT-SPI accessibility bus. Trusted means the
// bus answers and accessibility is switched on (org.a11y.Status IsEnabled, which the desktop
// keeps in its toolkit-accessibility setting). Every request is bounded by the bus time-out;
// a dead element or a bus error becomes an error code, never a crash or a hang. Requests may
// come from any thread but the GUI thread, which never waits for another application.
//
// isTrusted() on the GUI thread answers from what the bus last said (asked at start-up, then
// followed through its change signal), so that thread does not wait for the bus; on other
// threads it asks afresh.
class AccessibilityAtspi final : public Accessibility {
public:
    AccessibilityAtspi();
    ~AccessibilityAtspi() override;

    bool isTrusted() const override;
    bool requestTrust() override;
    AccessibilityResult<AccessibleElementPtr> focusedElement(qint64 pid) const override;
    AccessibilityResult<qint64> focusedApplication() const override;

private:
    class StatusWatcher;

    // Asks the bus afresh whether accessibility is on and it answers, and remembers the answer.
    bool refreshEnabled() const;

    std::shared_ptr<AtspiBus> bus_;
    // -1 while the bus has not said; written by the watcher and by fresh questions.
    mutable std::atomic<int> enabled_ = -1;
    std::unique_ptr<StatusWatcher> statusWatcher_;
};

} // namespace parlance
