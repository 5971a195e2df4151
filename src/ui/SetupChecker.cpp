#include "ui/SetupChecker.h"

#include "core/DebugLog.h"
#include "core/MainThread.h"
#include "platform/Accessibility.h"
#include "platform/AccessibilitySettings.h"
#include "speech/SpeechRecognizer.h"

namespace parlance {
namespace {

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

SetupChecker::SetupChecker(SetupCheckerServices services, QObject* parent)
    : QObject(parent)
    , services_(std::move(services))
{
    accessibilityWorker_.setMaxThreadCount(1);
    accessibilityWorker_.setObjectName(QStringLiteral("SetupChecker accessibility"));
    checkAccessibility();
}

SetupChecker::~SetupChecker()
{
    accessibilityWorker_.clear();
    accessibilityWorker_.waitForDone();
}

void SetupChecker::setSetupStatus(SetupStatus status)
{
    if (setupStatus_ == status)
        return;
    setupStatus_ = status;
    emit setupStatusChanged();
}

void SetupChecker::setHasAccessibilityPermission(bool granted)
{
    if (hasAccessibilityPermission_ == granted)
        return;
    hasAccessibilityPermission_ = granted;
    emit hasAccessibilityPermissionChanged();
}

void SetupChecker::checkAccessibility()
{
    if (services_.isRestrictedBuild()) {
        setHasAccessibilityPermission(true);
        return;
    }
    // A bus that answers slowly must not pile up one question per poll.
    if (checkRunning_) {
        checkWanted_ = true;
        return;
    }
    runAccessibilityCheck();
}

void SetupChecker::runAccessibilityCheck()
{
    checkRunning_ = true;
    checkWanted_ = false;
    accessibilityWorker_.start([this] {
        const bool trusted = services_.accessibility.isTrusted();
        runQueued(this, [this, trusted] {
            checkRunning_ = false;
            setHasAccessibilityPermission(trusted);
            if (checkWanted_)
                runAccessibilityCheck();
        });
    });
}

void SetupChecker::requestAccessibility()
{
    if (services_.isRestrictedBuild())
        return;
    accessibilityWorker_.start([this] {
        services_.accessibility.requestTrust();
        // The answer to a request is not final (the user may still be deciding): look again later.
        runQueued(this, [this] { runAfter(recheckAfterRequestMs, this, [this] { checkAccessibility(); }); });
    });
}

void SetupChecker::openAccessibilitySettings()
{
    openDesktopAccessibilitySettings(services_.wording, services_.desktop, [this] { requestAccessibility(); });
}

void SetupChecker::checkDependencies()
{
    debugLog(QStringLiteral("checkDependencies called"));
    runQueued(this, [this] { evaluateDependencies(); });
}

void SetupChecker::evaluateDependencies()
{
    const bool ready = services_.recognizer.modelReady();
    const bool loading = services_.recognizer.isModelLoading();
    const bool cached = services_.recognizer.isModelCached();
    debugLog(QStringLiteral("Model status: ready=%1, loading=%2, cached=%3")
                 .arg(boolText(ready), boolText(loading), boolText(cached)));
    if (ready) {
        setSetupStatus(SetupStatus::ready);
        debugLog(QStringLiteral("SetupStatus -> ready"));
    } else if (cached) {
        setSetupStatus(SetupStatus::ready);
        debugLog(QStringLiteral("SetupStatus -> ready (cached, will load in background)"));
    } else if (loading) {
        setSetupStatus(SetupStatus::downloadingModel);
        debugLog(QStringLiteral("SetupStatus -> downloadingModel (already loading)"));
    } else {
        debugLog(QStringLiteral("Model not cached, showing setup window for user consent"));
        setSetupStatus(SetupStatus::downloadingModel);
        debugLog(QStringLiteral("SetupStatus -> downloadingModel (waiting for consent)"));
    }
}

} // namespace parlance
