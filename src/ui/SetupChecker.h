#pragma once

#include <QObject>
#include <QThreadPool>

#include <functional>

namespace parlance {

class Accessibility;
class Desktop;
class SpeechRecognizer;
struct Wording;

// What the checker works with; all outlive it.
struct SetupCheckerServices {
    Accessibility& accessibility;
    Desktop& desktop;
    const Wording& wording;
    SpeechRecognizer& recognizer;
    // A store build or a sandboxed process: the accessibility interface is never used there.
    std::function<bool()> isRestrictedBuild;
};

// Decides whether the first dictation has what it needs: the accessibility permission for
// inserting into other applications, and the speech model. Drives the first-run setup window.
//
// Asking the desktop for the permission talks to the accessibility bus, another process, so
// those questions run on a worker thread of the checker; the answers are published on the GUI
// thread through a queued invocation. Published state changes on the GUI thread only.
class SetupChecker final : public QObject {
    Q_OBJECT
    Q_PROPERTY(SetupStatus setupStatus READ setupStatus NOTIFY setupStatusChanged)
    Q_PROPERTY(bool hasAccessibilityPermission READ hasAccessibilityPermission NOTIFY hasAccessibilityPermissionChanged)

public:
    enum class SetupStatus { checking, ready, downloadingModel };
    Q_ENUM(SetupStatus)

    // How long after a request for the permission the checker looks again.
    static constexpr int recheckAfterRequestMs = 1000;

    // Starts the first accessibility check.
    explicit SetupChecker(SetupCheckerServices services, QObject* parent = nullptr);
    // Waits for a question to the bus that is under way (each is bounded by the bus's time-out).
    ~SetupChecker() override;

    SetupStatus setupStatus() const { return setupStatus_; }
    bool hasAccessibilityPermission() const { return hasAccessibilityPermission_; }
    bool isRestrictedBuild() const { return services_.isRestrictedBuild(); }

    // Refreshes `hasAccessibilityPermission`: granted in a restricted build, otherwise what the
    // desktop says. Returns at once; a check asked for while one runs follows it.
    Q_INVOKABLE void checkAccessibility();
    // Asks the desktop to grant the permission (on Linux: turns accessibility on), then checks
    // again a second later. Nothing in a restricted build.
    Q_INVOKABLE void requestAccessibility();
    // Opens the desktop's accessibility settings, or asks for the permission where it has none.
    Q_INVOKABLE void openAccessibilitySettings();
    // Logs the call and evaluates the model state on a later turn of the event loop.
    Q_INVOKABLE void checkDependencies();

    void setSetupStatus(SetupStatus status);

signals:
    void setupStatusChanged();
    void hasAccessibilityPermissionChanged();

private:
    void evaluateDependencies();
    void runAccessibilityCheck();
    void setHasAccessibilityPermission(bool granted);

    SetupCheckerServices services_;
    SetupStatus setupStatus_ = SetupStatus::checking;
    bool hasAccessibilityPermission_ = false;
    // The questions to the accessibility bus, one at a time; never Qt's global pool.
    QThreadPool accessibilityWorker_;
    bool checkRunning_ = false;
    bool checkWanted_ = false;
};

} // namespace parlance
