#pragma once

#include "insertion/Pause.h"
#include "platform/Accessibility.h"
#include "platform/Desktop.h"
#include "platform/Wording.h"

#include <QMutex>
#include <QObject>

#include <optional>

namespace parlance {

// Which application receives the dictated text: the one in front when the dictation began,
// the last other application that was activated, or a better visible candidate when the
// chosen one does not answer accessibility queries. Tracking and capture run on the main
// thread; resolving and activating run on the insertion thread; the remembered applications
// may be read and set from either.
class TargetTracker final : public QObject {
    Q_OBJECT
public:
    TargetTracker(Desktop& desktop, Accessibility& accessibility, const Wording& wording = platformWording(),
                  Pause pause = pauseCurrentThread);

    // Follows every activation of another application from now on (called once at launch).
    void startTargetTracking();
    // Remembers the front application as the target of the dictation that starts now.
    void captureTargetEarly();
    // The application to insert into instead of `app`, or `app` itself. A target that does not
    // answer in time, or cannot be asked, is kept: it is busy, not gone.
    // `knownProbe`: the answer of a search for the focused element of `app` made moments ago,
    // so that a failing search is not repeated.
    AppRef resolveInsertionTarget(const AppRef& app,
                                  const std::optional<AccessibilityResult<AccessibleElementPtr>>& knownProbe = std::nullopt);
    // Activates `app` and waits up to 500 ms for it to come to the front; false only when the
    // activation request was refused.
    bool activateAndWait(const AppRef& app);

    std::optional<AppRef> previousApp() const;
    void setPreviousApp(const std::optional<AppRef>& app);
    std::optional<AppRef> lastNonParlanceApp() const;

private:
    bool isThisApplication(const std::optional<AppRef>& app) const;
    void noteActivation(const AppRef& app);

    Desktop& desktop_;
    Accessibility& accessibility_;
    const Wording& wording_;
    Pause pause_;
    mutable QMutex mutex_; // guards the two remembered applications
    std::optional<AppRef> previousApp_;
    std::optional<AppRef> lastNonParlanceApp_;
    bool tracking_ = false;
};

} // namespace parlance
