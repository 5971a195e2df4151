#include "app/AppDelegate.h"

#include "core/AppSettings.h"
#include "core/DebugLog.h"
#include "core/MainThread.h"
#include "core/SettingsStore.h"
#include "insertion/CursorLocator.h"
#include "insertion/InsertionAlerts.h"
#include "insertion/TargetTracker.h"
#include "insertion/TextInserter.h"
#include "platform/Accessibility.h"
#include "platform/Alerts.h"
#include "platform/Clipboard.h"
#include "platform/Wording.h"
#include "records/HistoryManager.h"
#include "records/UsageStatsManager.h"
#include "speech/SpeechRecognizer.h"

#include <QPointer>
#include <QScopeGuard>

namespace parlance {
namespace {

QString nameOrNil(const std::optional<AppRef>& app)
{
    return app ? app->localizedName : QStringLiteral("nil");
}

QString nameOrUnknown(const std::optional<AppRef>& app)
{
    return app && !app->localizedName.isEmpty() ? app->localizedName : QStringLiteral("unknown");
}

} // namespace

AppDelegate::AppDelegate(AppDelegateServices services, QObject* parent)
    : QObject(parent), services_(std::move(services))
{
    connect(&services_.recognizer, &SpeechRecognizer::transcriptionFinished, this,
            [this](const TranscriptionResult& result) {
                if (result.failed())
                    showTranscriptionFailure(result.failure);
            });
}

AppDelegate::~AppDelegate() = default;

bool AppDelegate::isPanelVisible() const
{
    return floatingPanel_ && floatingPanel_->isVisible();
}

void AppDelegate::toggleRecording()
{
    if (startBeingDecided_)
        return;
    if (isPanelVisible())
        floatingPanel_->stopRecording();
    else
        startDictation();
}

void AppDelegate::startDictation()
{
    // The question of a start being decided is on screen: the trigger that came meanwhile
    // would start a second dictation behind it.
    if (startBeingDecided_) {
        debugLog(QStringLiteral("Start ignored: another start is waiting for an answer"));
        return;
    }
    services_.tracker.captureTargetEarly();
    runQueued(this, [this] { continueStartDictation(); });
}

void AppDelegate::continueStartDictation()
{
    // A trigger that arrived while another dictation started meanwhile starts nothing twice.
    if (startBeingDecided_ || floatingPanel_)
        return;
    startBeingDecided_ = true;
    const auto decided = qScopeGuard([this] { startBeingDecided_ = false; });

    // Capture begins before any question, so that words spoken right after the trigger are kept.
    const bool modelReady = services_.recognizer.isModelCached()
                            || services_.settings.boolValue(SpeechSettingsKey::hasConsentedToModelDownload, false);
    if (modelReady)
        beginDictation();
    if (!services_.isRestrictedBuild() && !services_.accessibility.isTrusted()
        && !services_.insertionAlerts.accessibilityAlertShown()) {
        services_.insertionAlerts.setAccessibilityAlertShown();
        debugLog(QStringLiteral("Accessibility missing at record time — prompting user"));
        const int answer = services_.alerts.show({Alert::Style::Warning, QStringLiteral("Accessibility Permission Required"),
                                                  PlatformTexts::accessibilityNeededToRecord(services_.wording),
                                                  {QStringLiteral("Open Settings"), QStringLiteral("Record Anyway")}});
        // Only "Record Anyway" records: an alert closed without an answer starts nothing.
        if (answer != 1) {
            discardDictation();
            if (answer == 0)
                services_.insertionAlerts.openAccessibilitySettings();
            return;
        }
    }
    if (modelReady) {
        if (floatingPanel_) // not cancelled while the question was open
            track(QStringLiteral("record_start"));
        return;
    }
    showModelDownloadConsent();
}

void AppDelegate::showModelDownloadConsent()
{
    const QString size = services_.recognizer.modelDownloadSizeText();
    const int answer = services_.alerts.show(
        {Alert::Style::Informational, QStringLiteral("Download Speech Recognition Model"),
         QStringLiteral("Parlance needs to download a speech recognition model (") + size
             + QStringLiteral(") to enable voice-to-text.\n\nThis is a one-time download that enables offline "
                              "transcription. The model will be cached for future use.\n\nDownload size: ")
             + size,
         {QStringLiteral("Download Now"), QStringLiteral("Later")}});
    if (answer != 0) {
        debugLog(QStringLiteral("User declined model download"));
        return;
    }
    services_.settings.setBool(SpeechSettingsKey::hasConsentedToModelDownload, true);
    services_.recognizer.clearNeedsDownloadConsent();
    services_.recognizer.loadModel();
}

void AppDelegate::ensureSpeechModel()
{
    if (services_.recognizer.isModelCached()
        || services_.settings.boolValue(SpeechSettingsKey::hasConsentedToModelDownload, false))
        services_.recognizer.loadModel();
    else
        showModelDownloadConsent();
}

void AppDelegate::createPanel()
{
    floatingPanel_ = services_.makePanel();
    floatingPanel_->setCompletionHandler([guard = QPointer<AppDelegate>(this)](const std::optional<QString>& text) {
        if (guard)
            guard->handleTranscription(text);
    });
}

void AppDelegate::beginDictation()
{
    debugLog(QStringLiteral("Previous app (from early capture): ") + nameOrNil(services_.tracker.previousApp()));
    createPanel();
    if (services_.recordingStarts)
        services_.recordingStarts();
    floatingPanel_->startRecording();
    // The cursor is asked for on the insertion thread. The panel shows next to it when the
    // answer is back, or at the default place when that takes longer, and then moves.
    DictationPanel* panel = floatingPanel_.get();
    const auto place = [this, panel](const std::optional<QRect>& cursor) {
        if (floatingPanel_.get() != panel)
            return; // ended meanwhile
        const bool wasVisible = panel->isVisible();
        panel->showAt(services_.cursorLocator.panelOrigin(cursor));
        if (!wasVisible)
            emit panelVisibilityChanged(true);
    };
    services_.cursorLocator.locateTextCursor(this, [place](const std::optional<QRect>& cursor) { place(cursor); });
    runAfter(panelPlacementWaitMs, this, [this, panel, place] {
        if (floatingPanel_.get() == panel && !panel->isVisible())
            place(std::nullopt);
    });
}

void AppDelegate::discardDictation()
{
    if (!floatingPanel_)
        return;
    services_.recognizer.cancelRecording();
    floatingPanel_->reset();
    closePanel();
}

void AppDelegate::stopDictation()
{
    if (!floatingPanel_ || startBeingDecided_)
        return;
    floatingPanel_->stopRecording();
}

void AppDelegate::cancelDictation()
{
    runQueued(this, [this] {
        if (!floatingPanel_)
            return;
        services_.recognizer.cancelRecording();
        floatingPanel_->reset();
        handleTranscription(std::nullopt);
    });
}

void AppDelegate::retryLastDictation()
{
    if (floatingPanel_ || !services_.recognizer.keptRecording())
        return;
    createPanel();
    floatingPanel_->showAt(services_.cursorLocator.panelOrigin(std::nullopt));
    emit panelVisibilityChanged(true);
    floatingPanel_->retryLastRecording();
}

void AppDelegate::showTranscriptionFailure(const QString& reason)
{
    debugLog(QStringLiteral("Transcription failed, nothing inserted: ") + reason);
    // Scheduled, so the recogniser that reports it goes on at once.
    runQueued(this, [this, reason] {
        const int answer = services_.alerts.show(
            {Alert::Style::Warning, transcriptionFailedTitle,
             reason + QStringLiteral("\n\nNothing was inserted. Your recording is kept: choose \"")
                 + retryLastDictationTitle + QStringLiteral("\" in the menu to try again."),
             {QStringLiteral("OK"), retryLastDictationTitle}});
        // After the failed dictation's panel, whose end is on its way too, has closed.
        if (answer == 1)
            runQueued(this, [this] { retryLastDictation(); });
    });
}

void AppDelegate::closePanel()
{
    if (!floatingPanel_)
        return;
    const std::shared_ptr<DictationPanel> closing(std::move(floatingPanel_));
    closing->hide();
    // The panel may be the caller (its completion handler runs this); it goes once that returned.
    runQueued(this, [closing] {});
    emit panelVisibilityChanged(false);
}

void AppDelegate::handleTranscription(const std::optional<QString>& text)
{
    closePanel();
    if (!text || text->isEmpty())
        return;
    services_.history.add(*text, services_.recognizer.transcriptionLanguage());
    track(QStringLiteral("record_success"), {{QStringLiteral("chars"), QString::number(text->size())}});
    services_.clipboard.setText(*text);

    const AppSettings settings(services_.settings);
    debugLog(QStringLiteral("autoPaste setting: ") + (settings.autoPaste() ? QStringLiteral("true") : QStringLiteral("false")));
    if (!settings.autoPaste()) {
        debugLog(QStringLiteral("Auto-paste is DISABLED in settings"));
        return;
    }
    if (services_.isRestrictedBuild()) {
        services_.insertionAlerts.showRestrictedBuildNotice();
        return;
    }
    if (!settings.autoPasteUserApproved()) {
        debugLog(QStringLiteral("Auto-paste not user-approved yet, showing consent alert"));
        services_.insertionAlerts.showAutoPasteConsentAlert();
        return;
    }
    debugLog(QStringLiteral("Auto-paste ENABLED, previousApp: ") + nameOrNil(services_.tracker.previousApp()));
    scheduleInsertion(*text);
}

void AppDelegate::scheduleInsertion(const QString& text)
{
    const std::optional<AppRef> target =
        services_.tracker.previousApp() ? services_.tracker.previousApp() : services_.tracker.lastNonParlanceApp();
    if (!target) {
        debugLog(QStringLiteral("No previous app saved! Pasting to current focus"));
        runAfter(insertionDelayWithoutTargetMs, this, [this, text] {
            services_.inserter.insertTextInBackground(
                text, std::nullopt,
                [guard = QPointer<AppDelegate>(this)](const InsertionOutcome& outcome, const std::optional<AppRef>&) {
                    if (guard)
                        guard->recordInsertionOutcome(outcome, guard->services_.desktop.frontmostApplication());
                });
        });
        return;
    }
    debugLog(QStringLiteral("Will activate: ") + nameOrUnknown(target));
    runAfter(insertionDelayWithTargetMs, this, [this, text, target = *target] {
        services_.inserter.activateAndInsert(text, target,
                                             [guard = QPointer<AppDelegate>(this)](const InsertionOutcome& outcome,
                                                                                  const std::optional<AppRef>& app) {
                                                 if (guard)
                                                     guard->recordInsertionOutcome(outcome, app);
                                             });
    });
}

void AppDelegate::recordInsertionOutcome(const InsertionOutcome& outcome, const std::optional<AppRef>& app)
{
    const QString appName = nameOrUnknown(app);
    switch (outcome.kind) {
    case InsertionOutcome::Kind::Accessibility:
    case InsertionOutcome::Kind::Keyboard:
        track(QStringLiteral("insert_success"),
              {{QStringLiteral("mode"), outcome.kind == InsertionOutcome::Kind::Accessibility ? QStringLiteral("ax")
                                                                                              : QStringLiteral("fallback")},
               {QStringLiteral("app"), appName}});
        if (services_.countInsertionSuccess)
            services_.countInsertionSuccess(appName);
        return;
    case InsertionOutcome::Kind::Clipboard:
        track(QStringLiteral("insert_fallback_clipboard"),
              {{QStringLiteral("reason"), outcome.reason}, {QStringLiteral("app"), appName}});
        return;
    }
}

void AppDelegate::track(const QString& name, FunnelProperties properties)
{
    // Fire and forget: recorded after the caller's work, on the GUI thread.
    runQueued(this, [this, name, properties = std::move(properties)] { services_.stats.track(name, properties); });
}

} // namespace parlance
