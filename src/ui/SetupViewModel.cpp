#include "ui/SetupViewModel.h"

#include "core/SettingsStore.h"
#include "platform/Wording.h"
#include "speech/SpeechModelCatalogue.h"
#include "speech/SpeechRecognizer.h"
#include "ui/RepeatingTimer.h"
#include "ui/SetupChecker.h"
#include "wayland/WaylandTriggerSetup.h"

#include <cmath>

namespace parlance {

SetupViewModel::SetupViewModel(SetupChecker& checker, SpeechRecognizer& recognizer, SettingsStore& settings,
                               const Wording& wording, const QString& appName, TimerFactory& timers, QObject* parent)
    : QObject(parent)
    , checker_(checker)
    , recognizer_(recognizer)
    , settings_(settings)
    , wording_(wording)
    , timers_(timers)
    , appName_(appName.isEmpty() ? QStringLiteral("Parlance") : appName)
{
    connect(&checker_, &SetupChecker::hasAccessibilityPermissionChanged, this, &SetupViewModel::stateChanged);
    for (const auto change : {&SpeechRecognizer::isModelLoadingChanged, &SpeechRecognizer::isLoadingFromCacheChanged,
                              &SpeechRecognizer::modelLoadingProgressChanged, &SpeechRecognizer::modelLoadErrorChanged})
        connect(&recognizer_, change, this, &SetupViewModel::stateChanged);
    connect(&recognizer_, &SpeechRecognizer::modelReadyChanged, this, &SetupViewModel::modelReadyChanged);
    connect(&settings_, &SettingsStore::valueChanged, this, [this](const QString& key) {
        if (key == SpeechSettingsKey::whisperModel)
            emit stateChanged();
    });
}

SetupViewModel::~SetupViewModel() = default;

QString SetupViewModel::tagline() const
{
    return QStringLiteral("Voice-to-text powered by Whisper AI");
}

SetupViewModel::PermissionCard SetupViewModel::permissionCard() const
{
    if (checker_.isRestrictedBuild())
        return PermissionCard::ClipboardMode;
    if (checker_.hasAccessibilityPermission())
        return PermissionCard::Enabled;
    return permissionRequested_ ? PermissionCard::Waiting : PermissionCard::Required;
}

QString SetupViewModel::permissionTitle() const
{
    switch (permissionCard()) {
    case PermissionCard::ClipboardMode:
        return QStringLiteral("Clipboard Mode");
    case PermissionCard::Enabled:
        return QStringLiteral("Accessibility: Enabled");
    case PermissionCard::Required:
    case PermissionCard::Waiting:
        break;
    }
    return QStringLiteral("Accessibility Permission Required");
}

QString SetupViewModel::permissionExplanation() const
{
    return appName_ + QStringLiteral(" needs Accessibility permission to type text into other apps.");
}

QString SetupViewModel::clipboardModeCaption() const
{
    return PlatformTexts::setupClipboardModeCaption(wording_);
}

QString SetupViewModel::waitingText() const
{
    return PlatformTexts::waitingForPermission(wording_, appName_);
}

QString SetupViewModel::openSettingsText() const
{
    return PlatformTexts::openSettingsApplicationButton(wording_);
}

SetupViewModel::ModelCard SetupViewModel::modelCard() const
{
    if (showSuccess_ || recognizer_.modelReady())
        return ModelCard::Ready;
    return recognizer_.isModelLoading() ? ModelCard::Loading : ModelCard::Download;
}

QString SetupViewModel::modelLabel() const
{
    return SpeechModelCatalogue::modelLabel(
        settings_.stringValue(SpeechSettingsKey::whisperModel, SpeechModelCatalogue::defaultShortName()));
}

QString SetupViewModel::downloadCaption() const
{
    // A failed download says why in place of the offer.
    if (!recognizer_.modelLoadError().isEmpty())
        return recognizer_.modelLoadError();
    return QStringLiteral("One-time ") + recognizer_.modelDownloadSizeText() + QStringLiteral(" download for voice recognition");
}

QString SetupViewModel::downloadButtonText() const
{
    return recognizer_.modelLoadError().isEmpty() ? QStringLiteral("Download Now") : QStringLiteral("Try Again");
}

QString SetupViewModel::loadingTitle() const
{
    if (recognizer_.isLoadingFromCache())
        return QStringLiteral("Loading into memory...");
    return QStringLiteral("Downloading ") + modelLabel();
}

bool SetupViewModel::showsDownloadProgress() const
{
    return !recognizer_.isLoadingFromCache();
}

double SetupViewModel::downloadProgress() const
{
    return recognizer_.modelLoadingProgress();
}

QString SetupViewModel::progressText() const
{
    return progressText(recognizer_.modelLoadingProgress());
}

QString SetupViewModel::progressText(double progress)
{
    // The nudge keeps products like 0.29 × 100 = 28.999… from losing a whole percent.
    const int percent = int(std::floor(progress * 100 + 1e-9));
    return QString::number(percent) + QStringLiteral("% — one-time download");
}

bool SetupViewModel::canContinue() const
{
    const bool permission = checker_.isRestrictedBuild() || checker_.hasAccessibilityPermission();
    return permission && modelCard() == ModelCard::Ready;
}

QString SetupViewModel::modifierChip() const
{
    return PlatformTexts::modifierChip(wording_);
}

void SetupViewModel::appeared()
{
    permissionCheckTimer_ = timers_.startRepeating(permissionPollInterval, [this] { checker_.checkAccessibility(); });
    if (recognizer_.modelReady() || recognizer_.isModelLoading())
        return;
    if (settings_.boolValue(SpeechSettingsKey::hasConsentedToModelDownload, false) || recognizer_.isModelCached())
        recognizer_.loadModel();
}

void SetupViewModel::disappeared()
{
    permissionCheckTimer_.reset();
}

void SetupViewModel::grantPermission()
{
    permissionRequested_ = true;
    emit stateChanged();
    checker_.requestAccessibility();
}

void SetupViewModel::openAccessibilitySettings()
{
    checker_.openAccessibilitySettings();
}

void SetupViewModel::downloadNow()
{
    settings_.setBool(SpeechSettingsKey::hasConsentedToModelDownload, true);
    recognizer_.clearNeedsDownloadConsent();
    recognizer_.loadModel();
}

void SetupViewModel::getStarted()
{
    emit dismissRequested();
}

void SetupViewModel::modelReadyChanged()
{
    if (recognizer_.modelReady()) {
        showSuccess_ = true;
        checker_.setSetupStatus(SetupChecker::SetupStatus::ready);
    }
    emit stateChanged();
}

QObject* SetupViewModel::waylandTrigger() const
{
    return waylandTrigger_;
}

void SetupViewModel::setWaylandTrigger(WaylandTriggerSetup* trigger)
{
    waylandTrigger_ = trigger;
    emit stateChanged();
}

QString SetupViewModel::pastePermissionNote() const
{
    if (nativeKeyRoute_ != KeyRoute::portal)
        return {};
    return QStringLiteral("The first time %1 pastes, your desktop asks \u201cAllow remote interaction?\u201d (or in its "
                          "own words). Allow it: that is how %1 presses %2 in other windows.")
        .arg(appName_, wording_.pasteChord);
}

void SetupViewModel::setNativeKeyRoute(KeyRoute route)
{
    nativeKeyRoute_ = route;
    emit stateChanged();
}

} // namespace parlance
