#include "ui/PreferencesViewModel.h"

#include "core/AppSettings.h"
#include "core/MainThread.h"
#include "core/SettingsStore.h"
#include "platform/Wording.h"
#include "polish/KeychainHelper.h"
#include "polish/LocalLLMManager.h"
#include "polish/TextPolisher.h"
#include "speech/SpeechModelCatalogue.h"
#include "speech/SpeechRecognizer.h"
#include "speech/SpokenLanguage.h"
#include "wayland/WaylandTriggerSetup.h"

#include <QFileInfo>
#include <QMetaEnum>
#include <QVariantMap>

namespace parlance {
namespace {

// The settings the window shows, with the value it assumes while a key is absent.
constexpr bool defaultAutoPaste = true;
constexpr bool defaultAiPolishEnabled = true;
const QString defaultPolishMode = QStringLiteral("clean");

QVariantMap choice(const QString& value, const QString& label, bool available = true)
{
    return {{QStringLiteral("value"), value}, {QStringLiteral("label"), label},
            {QStringLiteral("available"), available}};
}

QString styleLabel(PolishMode mode)
{
    switch (mode) {
    case PolishMode::clean:
        return QStringLiteral("Clean — Minimal fixes, keeps your voice");
    case PolishMode::professional:
        return QStringLiteral("Professional — Business-ready, formal");
    case PolishMode::casual:
        return QStringLiteral("Casual — Friendly and conversational");
    case PolishMode::concise:
        return QStringLiteral("Concise — Shorter, to the point");
    case PolishMode::email:
        return QStringLiteral("Email — Formatted as a ready-to-send email");
    case PolishMode::bullets:
        return QStringLiteral("Bullet Points — Extract key points as a list");
    case PolishMode::genius:
        return QStringLiteral("Genius Mode ✨ — AI rewrites for maximum clarity & impact");
    }
    return {};
}

QString providerLabel(PolishProvider provider, const Wording& wording, bool builtInAvailable)
{
    switch (provider) {
    case PolishProvider::localAI:
        return QStringLiteral("Local AI — runs on this computer, free and private");
    case PolishProvider::appleIntelligence:
        return wording.builtInLanguageModel + QStringLiteral(" — ")
               + (builtInAvailable ? QStringLiteral("the system's own model")
                                   : PlatformTexts::builtInModelUnavailable(wording));
    case PolishProvider::onDevice:
        return QStringLiteral("Basic rules — quick fixes without an AI model");
    case PolishProvider::ollama:
        return QStringLiteral("Ollama — a model on your own Ollama server");
    case PolishProvider::cloudPro:
        return QStringLiteral("Parlance Cloud — polished on our servers with your key");
    }
    return {};
}

} // namespace

PreferencesViewModel::LocalModelLine PreferencesViewModel::localModelLine(const LocalModelFacts& facts)
{
    if (facts.ready)
        return {LocalModelStatus::ready, facts.name + QStringLiteral(" ready"),
                QStringLiteral("v") + facts.version + QStringLiteral(" · ") + modelSizeText(facts.fileBytes)
                    + QStringLiteral(" · 100% local, free, private")};
    if (facts.downloading)
        return {LocalModelStatus::downloading, QStringLiteral("Downloading ") + facts.name + QStringLiteral("..."),
                modelSizeText(facts.announcedBytes)
                    + QStringLiteral(" one-time download. Falls back to basic mode until ready.")};
    if (facts.loading)
        return {LocalModelStatus::loading, QStringLiteral("Loading AI model..."), QString()};
    if (!facts.downloadError.isEmpty())
        return {LocalModelStatus::failed, QStringLiteral("AI model download failed"), facts.downloadError};
    return {LocalModelStatus::needed, QStringLiteral("AI model needed"),
            QStringLiteral("One-time ") + modelSizeText(facts.announcedBytes)
                + QStringLiteral(" download for smart AI polish.")};
}

QString PreferencesViewModel::whisperModelStatus(const QString& shortName, bool anyModelLoaded)
{
    const SpeechModel* known = SpeechModelCatalogue::find(shortName);
    const QString displayName = known ? known->displayName : QStringLiteral("Whisper ") + shortName;
    const int megabytes = SpeechModelCatalogue::forShortName(shortName).downloadSizeMB;
    return displayName + QStringLiteral(" (") + SpeechModelCatalogue::sizeText(megabytes)
           + (anyModelLoaded ? QStringLiteral(")") : QStringLiteral(") — not downloaded"));
}

QString PreferencesViewModel::downloadProgressText(double progress)
{
    // The small addition keeps 0.29 at 29 %, where the product of the two doubles falls just below.
    return QString::number(int(progress * 100 + 1e-9)) + QStringLiteral("% — one-time download");
}

PreferencesViewModel::PreferencesViewModel(PreferencesServices services, QObject* parent)
    : QObject(parent)
    , services_(std::move(services))
    , credentials_(std::make_shared<KeychainHelper>(services_.keychain))
{
    keychainWorker_.setObjectName(QStringLiteral("Preferences keychain"));
    keychainWorker_.setMaxThreadCount(1);

    connect(&services_.settings, &SettingsStore::valueChanged, this, &PreferencesViewModel::settingChanged);
    connect(&services_.settings, &SettingsStore::cleared, this, &PreferencesViewModel::allSettingsChanged);

    TextPolisher* polisher = &services_.polisher;
    for (const auto signal : {&TextPolisher::isEnabledChanged, &TextPolisher::polishModeChanged,
                              &TextPolisher::polishProviderChanged, &TextPolisher::ollamaModelNameChanged,
                              &TextPolisher::customContextChanged})
        connect(polisher, signal, this, &PreferencesViewModel::aiPolishChanged);

    LocalLLMManager* localModel = &services_.localModel;
    for (const auto signal : {&LocalLLMManager::isModelReadyChanged, &LocalLLMManager::isModelLoadingChanged,
                              &LocalLLMManager::isDownloadingChanged, &LocalLLMManager::downloadProgressChanged,
                              &LocalLLMManager::manifestChanged, &LocalLLMManager::downloadErrorChanged})
        connect(localModel, signal, this, &PreferencesViewModel::localModelChanged);

    SpeechRecognizer* recognizer = &services_.recognizer;
    for (const auto signal : {&SpeechRecognizer::isModelLoadingChanged, &SpeechRecognizer::isRefreshingModelChanged,
                              &SpeechRecognizer::modelLoadingProgressChanged,
                              &SpeechRecognizer::isLoadingFromCacheChanged, &SpeechRecognizer::modelLoadErrorChanged})
        connect(recognizer, signal, this, &PreferencesViewModel::speechModelStateChanged);
}

PreferencesViewModel::~PreferencesViewModel()
{
    keychainWorker_.clear();
    keychainWorker_.waitForDone();
}

void PreferencesViewModel::settingChanged(const QString& key)
{
    if (key == SettingsKey::hotkeyMode || key == SettingsKey::stopMode)
        emit recordingTriggersChanged();
    else if (key == SpeechSettingsKey::whisperModel || key == SpeechSettingsKey::lastSuccessfullyLoadedWhisperModel
             || key == SpeechSettingsKey::spokenLanguage)
        emit whisperModelChanged();
    else if (key == SettingsKey::autoPaste || key == SettingsKey::autoPasteUserApproved)
        emit autoPasteChanged();
    else if (key == SpeechSettingsKey::showWordsWhileSpeaking)
        emit showWordsWhileSpeakingChanged();
    else if (key == PolishSettingsKey::enabled || key == PolishSettingsKey::mode)
        emit aiPolishChanged();
}

void PreferencesViewModel::allSettingsChanged()
{
    emit recordingTriggersChanged();
    emit showWordsWhileSpeakingChanged();
    emit whisperModelChanged();
    emit autoPasteChanged();
    emit aiPolishChanged();
}

// AI Polish

bool PreferencesViewModel::aiPolishEnabled() const
{
    return services_.settings.boolValue(PolishSettingsKey::enabled, defaultAiPolishEnabled);
}

void PreferencesViewModel::setAiPolishEnabled(bool enabled)
{
    services_.polisher.setEnabled(enabled);
}

QString PreferencesViewModel::polishMode() const
{
    return services_.settings.stringValue(PolishSettingsKey::mode, defaultPolishMode);
}

void PreferencesViewModel::setPolishMode(const QString& mode)
{
    if (const std::optional<PolishMode> known = polishModeFromRawValue(mode))
        services_.polisher.setPolishMode(*known);
}

QVariantList PreferencesViewModel::polishModeChoices() const
{
    QVariantList choices;
    for (PolishMode mode : allPolishModes())
        choices.append(choice(rawValue(mode), styleLabel(mode)));
    return choices;
}

QString PreferencesViewModel::polishProvider() const
{
    return rawValue(services_.polisher.polishProvider());
}

void PreferencesViewModel::setPolishProvider(const QString& provider)
{
    const std::optional<PolishProvider> known = polishProviderFromRawValue(provider);
    if (!known || (*known == PolishProvider::appleIntelligence && !services_.polisher.isBuiltInModelAvailable()))
        return;
    services_.polisher.setPolishProvider(*known);
    if (*known == PolishProvider::cloudPro)
        refreshCloudCredential();
}

QVariantList PreferencesViewModel::providerChoices() const
{
    const bool builtInAvailable = services_.polisher.isBuiltInModelAvailable();
    QVariantList choices;
    for (PolishProvider provider : allPolishProviders())
        choices.append(choice(rawValue(provider), providerLabel(provider, services_.wording, builtInAvailable),
                              provider != PolishProvider::appleIntelligence || builtInAvailable));
    return choices;
}

QString PreferencesViewModel::ollamaModelName() const
{
    return services_.polisher.ollamaModelName();
}

void PreferencesViewModel::setOllamaModelName(const QString& name)
{
    const QString trimmed = name.trimmed();
    if (!trimmed.isEmpty() && trimmed != ollamaModelName())
        services_.polisher.setOllamaModelName(trimmed);
}

QString PreferencesViewModel::customContext() const
{
    return services_.polisher.customContext();
}

void PreferencesViewModel::setCustomContext(const QString& context)
{
    if (context != customContext())
        services_.polisher.setCustomContext(context);
}

// The local model

PreferencesViewModel::LocalModelLine PreferencesViewModel::currentLocalModelLine() const
{
    const LocalLLMManager& model = services_.localModel;
    const ModelManifest manifest = model.manifest();
    LocalModelFacts facts{model.isModelReady(), model.isDownloading(), model.isModelLoading(), manifest.name,
                          manifest.version, manifest.size, 0, model.downloadError()};
    if (facts.ready)
        facts.fileBytes = QFileInfo(model.modelPath()).size();
    return localModelLine(facts);
}

QString PreferencesViewModel::localModelState() const
{
    return QString::fromLatin1(QMetaEnum::fromType<LocalModelStatus>().valueToKey(int(localModelStatus())));
}

double PreferencesViewModel::localModelProgress() const
{
    return services_.localModel.downloadProgress();
}

void PreferencesViewModel::downloadLocalModel()
{
    services_.localModel.ensureModel();
}

// The cloud credential

void PreferencesViewModel::runKeychainJob(const QString& busyText, std::function<bool(KeychainHelper&)> job,
                                          std::function<void(bool)> finished)
{
    ++keychainJobs_;
    setCloudCredentialState(hasCloudCredential_, busyText);
    keychainWorker_.start([this, credentials = credentials_, job = std::move(job), finished = std::move(finished)] {
        const bool result = job(*credentials);
        runQueued(this, [this, finished, result] {
            --keychainJobs_;
            finished(result);
        });
    });
}

void PreferencesViewModel::setCloudCredentialState(bool stored, const QString& status)
{
    hasCloudCredential_ = stored;
    cloudCredentialStatus_ = status;
    emit cloudCredentialChanged();
}

void PreferencesViewModel::refreshCloudCredential()
{
    runKeychainJob(
        QStringLiteral("Checking your keychain..."),
        [](KeychainHelper& credentials) { return credentials.read(KeychainHelper::cloudCredentialAccount).has_value(); },
        [this](bool stored) {
            setCloudCredentialState(stored, stored ? QStringLiteral("A key is stored in your keychain.")
                                                   : QStringLiteral("No key stored yet."));
        });
}

void PreferencesViewModel::saveCloudCredential(const QString& credential)
{
    runKeychainJob(
        QStringLiteral("Saving to your keychain..."),
        [credential](KeychainHelper& credentials) {
            return credentials.save(credential, KeychainHelper::cloudCredentialAccount);
        },
        [this](bool saved) {
            if (saved)
                setCloudCredentialState(true, QStringLiteral("A key is stored in your keychain."));
            else
                setCloudCredentialState(hasCloudCredential_,
                                        QStringLiteral("Not saved: the keychain refused it, or the key holds "
                                                       "blanks or unusual characters."));
        });
}

void PreferencesViewModel::removeCloudCredential()
{
    runKeychainJob(
        QStringLiteral("Removing the key from your keychain..."),
        [](KeychainHelper& credentials) { return credentials.remove(KeychainHelper::cloudCredentialAccount); },
        [this](bool removed) {
            if (removed)
                setCloudCredentialState(false, QStringLiteral("No key stored yet."));
            else
                setCloudCredentialState(hasCloudCredential_, QStringLiteral("The keychain did not remove the key."));
        });
}

// Start and stop

QString PreferencesViewModel::hotkeyMode() const
{
    return AppSettings(services_.settings).hotkeyMode();
}

void PreferencesViewModel::setHotkeyMode(const QString& mode)
{
    AppSettings(services_.settings).setHotkeyMode(mode);
}

QVariantList PreferencesViewModel::hotkeyChoices() const
{
    return {choice(AppSettings::defaultHotkeyMode, PlatformTexts::doubleTapChoice(services_.wording))};
}

QString PreferencesViewModel::stopMode() const
{
    return AppSettings(services_.settings).stopMode();
}

void PreferencesViewModel::setStopMode(const QString& mode)
{
    AppSettings(services_.settings).setStopMode(mode);
}

QVariantList PreferencesViewModel::stopChoices() const
{
    return {choice(QStringLiteral("doubleTap"), QStringLiteral("Double-tap modifier (recommended)")),
            choice(QStringLiteral("singleTap"), QStringLiteral("Single-tap modifier")),
            choice(QStringLiteral("clickOnly"), QStringLiteral("Click checkmark only"))};
}

// The Whisper model

QString PreferencesViewModel::whisperModel() const
{
    return services_.settings.stringValue(SpeechSettingsKey::whisperModel, SpeechModelCatalogue::defaultShortName());
}

void PreferencesViewModel::setWhisperModel(const QString& shortName)
{
    if (!SpeechModelCatalogue::find(shortName) || shortName == whisperModel())
        return;
    services_.settings.setString(SpeechSettingsKey::whisperModel, shortName);
    services_.recognizer.modelSettingChanged();
}

QVariantList PreferencesViewModel::whisperModelChoices() const
{
    QVariantList choices;
    for (const SpeechModel& model : SpeechModelCatalogue::all())
        choices.append(choice(model.shortName, model.pickerLabel));
    return choices;
}

QString PreferencesViewModel::spokenLanguage() const
{
    if (!SpeechModelCatalogue::forShortName(whisperModel()).isMultilingual())
        return SpokenLanguages::english;
    return SpokenLanguages::chosen(services_.settings);
}

void PreferencesViewModel::setSpokenLanguage(const QString& choice)
{
    if (choice != SpokenLanguages::automatic && !SpokenLanguages::find(choice))
        return;
    services_.settings.setString(SpeechSettingsKey::spokenLanguage, choice);
}

QVariantList PreferencesViewModel::spokenLanguageChoices() const
{
    if (!SpeechModelCatalogue::forShortName(whisperModel()).isMultilingual())
        return {choice(SpokenLanguages::english, SpokenLanguages::displayName(SpokenLanguages::english))};
    QVariantList choices{choice(SpokenLanguages::automatic, SpokenLanguages::displayName(SpokenLanguages::automatic))};
    for (const SpokenLanguage& language : SpokenLanguages::all())
        choices.append(choice(language.code, language.nativeName));
    return choices;
}

QString PreferencesViewModel::spokenLanguageNote() const
{
    const SpeechModel& model = SpeechModelCatalogue::forShortName(whisperModel());
    if (model.isMultilingual())
        return {};
    QString note = QStringLiteral("%1 knows English only, so English is the one language it offers.")
                       .arg(model.displayName);
    const QString wanted = SpokenLanguages::chosen(services_.settings);
    if (wanted == SpokenLanguages::english)
        return note;
    const SpeechModel& alternative = SpeechModelCatalogue::forShortName(model.multilingualAlternative);
    const QString purpose = wanted == SpokenLanguages::automatic
        ? QStringLiteral("To have the language detected")
        : QStringLiteral("To dictate in ") + SpokenLanguages::displayName(wanted);
    return note + QLatin1Char(' ') + purpose
        + QStringLiteral(", choose %1, the multilingual model of the same size.").arg(alternative.displayName);
}

QString PreferencesViewModel::multilingualModelSuggestion() const
{
    const SpeechModel& model = SpeechModelCatalogue::forShortName(whisperModel());
    if (model.isMultilingual() || SpokenLanguages::chosen(services_.settings) == SpokenLanguages::english)
        return {};
    return model.multilingualAlternative;
}

void PreferencesViewModel::useMultilingualModel()
{
    if (const QString alternative = multilingualModelSuggestion(); !alternative.isEmpty())
        setWhisperModel(alternative);
}

QString PreferencesViewModel::whisperModelStatus() const
{
    return whisperModelStatus(whisperModel(),
                              services_.settings.contains(SpeechSettingsKey::lastSuccessfullyLoadedWhisperModel));
}

QString PreferencesViewModel::refreshButtonText() const
{
    if (services_.recognizer.isRefreshingModel())
        return QStringLiteral("Downloading...");
    if (services_.recognizer.isModelLoading())
        return QStringLiteral("Loading...");
    if (!services_.recognizer.modelLoadError().isEmpty())
        return QStringLiteral("Try Again");
    return QStringLiteral("Refresh Model");
}

QString PreferencesViewModel::speechModelError() const
{
    return services_.recognizer.modelLoadError();
}

bool PreferencesViewModel::isSpeechModelBusy() const
{
    return services_.recognizer.isRefreshingModel() || services_.recognizer.isModelLoading();
}

bool PreferencesViewModel::showsSpeechModelProgress() const
{
    return services_.recognizer.isModelLoading() && !services_.recognizer.isRefreshingModel();
}

double PreferencesViewModel::speechModelProgress() const
{
    return services_.recognizer.modelLoadingProgress();
}

QString PreferencesViewModel::speechModelProgressText() const
{
    const SpeechRecognizer& recognizer = services_.recognizer;
    if (!recognizer.isModelLoading() || recognizer.isLoadingFromCache())
        return {};
    return downloadProgressText(recognizer.modelLoadingProgress());
}

void PreferencesViewModel::refreshSpeechModel()
{
    if (!isSpeechModelBusy())
        services_.recognizer.refreshModel();
}

// Auto-paste

void PreferencesViewModel::setAccessibilityOn(bool on)
{
    if (on == accessibilityOn_)
        return;
    accessibilityOn_ = on;
    emit accessibilityChanged();
}

void PreferencesViewModel::turnOnAccessibility()
{
    if (services_.requestAccessibility)
        services_.requestAccessibility();
}

bool PreferencesViewModel::autoPaste() const
{
    return services_.settings.boolValue(SettingsKey::autoPaste, defaultAutoPaste);
}

bool PreferencesViewModel::showWordsWhileSpeaking() const
{
    return services_.settings.boolValue(SpeechSettingsKey::showWordsWhileSpeaking,
                                        SpeechSettingsKey::defaultShowWordsWhileSpeaking);
}

void PreferencesViewModel::setShowWordsWhileSpeaking(bool on)
{
    services_.settings.setBool(SpeechSettingsKey::showWordsWhileSpeaking, on);
}

void PreferencesViewModel::setAutoPaste(bool on)
{
    if (services_.restrictedBuild)
        return;
    AppSettings settings(services_.settings);
    if (on && !settings.autoPasteUserApproved()) {
        // Back to off until the user agreed on the sheet; the toggle follows the stored value.
        settings.setAutoPaste(false);
        showAutoPasteConsent_ = true;
        emit autoPasteChanged();
        return;
    }
    settings.setAutoPaste(on);
}

void PreferencesViewModel::declineAutoPaste()
{
    showAutoPasteConsent_ = false;
    emit autoPasteChanged();
}

void PreferencesViewModel::approveAutoPaste()
{
    AppSettings settings(services_.settings);
    settings.setAutoPasteUserApproved(true);
    settings.setAutoPaste(true);
    if (!services_.restrictedBuild && services_.requestAccessibility)
        services_.requestAccessibility();
    showAutoPasteConsent_ = false;
    emit autoPasteChanged();
}

QString PreferencesViewModel::autoPasteUnavailableText() const
{
    return PlatformTexts::autoPasteUnavailable(services_.wording);
}

QString PreferencesViewModel::clipboardPasteHint() const
{
    return PlatformTexts::clipboardPasteHint(services_.wording);
}

void PreferencesViewModel::windowShown()
{
    services_.polisher.prepareProvider();
    if (services_.polisher.polishProvider() == PolishProvider::cloudPro)
        refreshCloudCredential();
}

QObject* PreferencesViewModel::waylandTrigger() const
{
    return services_.waylandTrigger;
}

} // namespace parlance
