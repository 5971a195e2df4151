// The Whisper model of the recogniser: which one, whether it is on disk, loading and reloading.
#include "speech/SpeechRecognizer.h"

#include "core/DebugLog.h"
#include "core/MainThread.h"
#include "core/SettingsStore.h"
#include "speech/SpeechModelCatalogue.h"

#include <QDir>
#include <QPointer>
#include <QStandardPaths>

#include <algorithm>
#include <cmath>

namespace parlance {
namespace {

// Where the ticker stops; only a finished load shows more.
constexpr double tickerCeiling = 0.9;

QString homeCacheFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
}

} // namespace

QString SpeechRecognizerOptions::defaultEngineCacheFolder()
{
    const QString cache = homeCacheFolder();
    return cache.isEmpty() ? QString() : QDir(cache).filePath(QStringLiteral("whisper.cpp"));
}

QString SpeechRecognizerOptions::defaultModelHubFolder()
{
    return QDir(QDir::homePath()).filePath(QStringLiteral(".cache/huggingface/hub"));
}

QString SpeechRecognizer::resolvedModelName() const
{
    return SpeechModelCatalogue::forShortName(
               services_.settings.stringValue(SpeechSettingsKey::whisperModel, SpeechModelCatalogue::defaultShortName()))
        .folderName;
}

int SpeechRecognizer::modelDownloadSizeMB() const
{
    return SpeechModelCatalogue::forShortName(
               services_.settings.stringValue(SpeechSettingsKey::whisperModel, SpeechModelCatalogue::defaultShortName()))
        .downloadSizeMB;
}

QString SpeechRecognizer::modelDownloadSizeText() const
{
    return SpeechModelCatalogue::sizeText(modelDownloadSizeMB());
}

bool SpeechRecognizer::isModelCached() const
{
    const QString name = resolvedModelName();
    // Only the model's own file counts: another model's folder or an earlier load says nothing
    // about whether loading this one downloads.
    if (services_.engine.hasModel(name)) {
        debugLog(QStringLiteral("Model ") + name + QStringLiteral(" found cached at: ") + services_.engine.modelStorageFolder());
        return true;
    }
    debugLog(QStringLiteral("Model ") + name + QStringLiteral(" not found in cache"));
    return false;
}

void SpeechRecognizer::loadModel()
{
    // Decided at once, not through the queue, so a second request in the same turn is refused too.
    if (speechEngine_ || isModelLoading_) {
        debugLog(QStringLiteral("loadModel called but already loading or loaded"));
        setIsRefreshingModel(false);
        return;
    }
    const bool cached = isModelCached();
    if (!cached && !services_.settings.boolValue(SpeechSettingsKey::hasConsentedToModelDownload, false)) {
        debugLog(QStringLiteral("Model download requires user consent - size: ") + modelDownloadSizeText());
        runQueued(this, [this] { setNeedsDownloadConsent(true); });
        setIsRefreshingModel(false);
        return;
    }
    const QString modelName = resolvedModelName();
    debugLog(cached ? QStringLiteral("Starting Whisper model load from cache: ") + modelName
                    : QStringLiteral("Starting Whisper model load with download: ") + modelName);
    setModelLoadError({});
    setIsModelLoading(true);
    setIsLoadingFromCache(cached);
    setNeedsDownloadConsent(false);
    setModelLoadingProgress(cached ? 0.5 : 0.0);
    runQueued(this, [this, modelName] { runLoadTask(modelName); });
}

void SpeechRecognizer::runLoadTask(const QString& modelName)
{
    debugLog(QStringLiteral("Initializing Whisper engine with model: ") + modelName);
    setModelLoadingProgress(0.1);

    const bool fromCache = isLoadingFromCache_;
    tickerTotal_ = fromCache ? 0.5 : 0.1;
    tickerStep_ = fromCache ? 0.1 : 0.02;
    followsDownloadBytes_ = false;
    progressTicker_.start(fromCache ? options_.cachedLoadTickInterval : options_.downloadTickInterval);

    // Progress arrives on the engine's thread; only changes of a tenth of a percent are posted.
    auto lastPermille = std::make_shared<std::atomic<int>>(-1);
    SpeechModelDownloadProgress progress = [guard = QPointer<SpeechRecognizer>(this), lastPermille](qint64 received,
                                                                                                   qint64 total) {
        if (total <= 0)
            return;
        const int permille = int(std::clamp<qint64>(received * 1000 / total, 0, 1000));
        if (lastPermille->exchange(permille) == permille)
            return;
        runOnMainThread([guard, permille] {
            if (guard)
                guard->followDownload(permille / 1000.0);
        });
    };
    services_.engine.initialize(modelName, std::move(progress))
        .then(this, [this, modelName](const SpeechEngineLoad& load) { finishLoad(modelName, load); });
}

void SpeechRecognizer::tickProgress()
{
    // Rounded, so that tenths add up to the ceiling instead of stopping just below it.
    const double next = std::round((tickerTotal_ + tickerStep_) * 1e6) / 1e6;
    if (isModelLoading_ && !followsDownloadBytes_ && modelLoadingProgress_ < tickerCeiling)
        setModelLoadingProgress(std::min(next, tickerCeiling));
    if (next < tickerCeiling)
        tickerTotal_ = next;
    else
        progressTicker_.stop();
}

void SpeechRecognizer::followDownload(double fraction)
{
    if (!isModelLoading_)
        return;
    // The bytes replace the ticker's estimate; the rest of the scale is left for loading.
    followsDownloadBytes_ = true;
    setModelLoadingProgress(std::max(modelLoadingProgress_, fraction * tickerCeiling));
}

void SpeechRecognizer::finishLoad(const QString& modelName, const SpeechEngineLoad& load)
{
    progressTicker_.stop();
    const bool fromCache = isLoadingFromCache_;
    if (!load.instance) {
        setIsModelLoading(false);
        setIsLoadingFromCache(false);
        setModelReady(false);
        setModelLoadingProgress(0.0);
        setIsRefreshingModel(false);
        debugLog(QStringLiteral("Failed to load Whisper model: ") + load.error);
        const QString name = SpeechModelCatalogue::forShortName(
                                 services_.settings.stringValue(SpeechSettingsKey::whisperModel,
                                                                SpeechModelCatalogue::defaultShortName()))
                                 .displayName;
        setModelLoadError(!load.userMessage.isEmpty() ? load.userMessage
                          : fromCache ? QStringLiteral("%1 could not be loaded. Choose \"Try Again\" to download it again.").arg(name)
                                      : QStringLiteral("%1 could not be downloaded. Choose \"Try Again\".").arg(name));
        return;
    }
    debugLog(QStringLiteral("Whisper engine initialized, setting up..."));
    setModelLoadingProgress(1.0);
    speechEngine_ = load.instance;
    loadedModelName_ = modelName;
    setIsModelLoading(false);
    setIsLoadingFromCache(false);
    setModelReady(true);
    setIsRefreshingModel(false);
    services_.settings.setString(SpeechSettingsKey::lastSuccessfullyLoadedWhisperModel, modelName);
    debugLog(QStringLiteral("Whisper model loaded successfully: ") + modelName);
}

void SpeechRecognizer::modelSettingChanged()
{
    const QString newName = resolvedModelName();
    if (!loadedModelName_ || *loadedModelName_ == newName)
        return;
    debugLog(QStringLiteral("Model setting changed from ") + *loadedModelName_ + QStringLiteral(" to ") + newName
             + QStringLiteral(", reloading..."));
    speechEngine_.reset();
    setModelReady(false);
    loadedModelName_.reset();
    loadModel();
}

void SpeechRecognizer::refreshModel()
{
    if (isModelLoading_)
        return;
    debugLog(QStringLiteral("Refreshing Whisper model..."));
    setIsRefreshingModel(true);
    setModelReady(false);
    speechEngine_.reset();
    loadedModelName_.reset();
    clearModelCache();
    services_.settings.remove(SpeechSettingsKey::lastSuccessfullyLoadedWhisperModel);
    services_.settings.setBool(SpeechSettingsKey::hasConsentedToModelDownload, true);
    loadModel();
}

void SpeechRecognizer::clearModelCache()
{
    QStringList folders{services_.engine.modelStorageFolder(), options_.engineCacheFolder};
    // Only the Whisper models' folder of the hub's cache, never the whole cache.
    if (!options_.modelHubFolder.isEmpty())
        folders.append(QDir(options_.modelHubFolder).filePath(QStringLiteral("models--ggerganov--whisper.cpp")));
    for (const QString& folder : std::as_const(folders)) {
        if (folder.isEmpty() || !QDir(folder).exists())
            continue;
        QDir(folder).removeRecursively();
        debugLog(QStringLiteral("Cleared model cache: ") + folder);
    }
}

void SpeechRecognizer::setModelLoadError(const QString& error)
{
    if (modelLoadError_ == error)
        return;
    modelLoadError_ = error;
    emit modelLoadErrorChanged();
}

void SpeechRecognizer::clearNeedsDownloadConsent()
{
    setNeedsDownloadConsent(false);
}

} // namespace parlance
