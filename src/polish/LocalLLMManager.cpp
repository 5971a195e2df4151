#include "polish/LocalLLMManager.h"

#include "core/AppSettings.h"
#include "core/DebugLog.h"
#include "core/MainThread.h"
#include "core/SettingsStore.h"
#include "polish/LocalModelRuntime.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QFuture>
#include <QStandardPaths>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <filesystem>

namespace parlance {

namespace {

// Moves `from` over `to`, replacing it in one step.
bool replaceFile(const QString& from, const QString& to)
{
    std::error_code error;
    std::filesystem::rename(QFile::encodeName(from).toStdString(), QFile::encodeName(to).toStdString(), error);
    return !error;
}

constexpr auto manifestPath = "/v1/llm-manifest";

struct ManifestAnswer {
    QByteArray body;
    QString error; // empty when a 2xx answer arrived
};

// The manifest, fetched on the calling worker thread and ended early by `stop` or the quit.
ManifestAnswer fetchManifest(const QUrl& url, std::stop_token stop)
{
    ManifestAnswer answer;
    const FileDownload::Result result = FileDownload::fetchBytes(url, &answer.body, FileDownload::Options{.stop = stop});
    answer.error = result.error;
    return answer;
}

// Where a model file is downloaded before it replaces the one in use.
QString partialPath(const QString& modelPath)
{
    return modelPath + QStringLiteral(".download");
}

std::optional<ModelManifest> storedManifest(const SettingsStore& settings)
{
    const QByteArray stored = settings.dataValue(LocalLLMSettingsKey::manifest);
    return stored.isEmpty() ? std::nullopt : ModelManifest::fromJson(stored);
}

} // namespace

QString LocalLLMManager::defaultModelFolder()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
        .filePath(QStringLiteral("parlance/Models/LLM"));
}

LocalLLMManager::LocalLLMManager(SettingsStore& settings, QObject* parent)
    : LocalLLMManager(settings, Options{}, parent)
{
}

LocalLLMManager::LocalLLMManager(SettingsStore& settings, Options options, QObject* parent)
    : QObject(parent), settings_(settings), options_(std::move(options)),
      manifest_(storedManifest(settings).value_or(ModelManifest::builtInDefault()))
{
    networkWorker_.setObjectName(QStringLiteral("LocalLLM network"));
    networkWorker_.setMaxThreadCount(2);
    engineWorker_.setObjectName(QStringLiteral("LocalLLM engine"));
    engineWorker_.setMaxThreadCount(1);
    isModelReady_ = QFileInfo::exists(modelPath());
    if (QCoreApplication* application = QCoreApplication::instance())
        connect(application, &QCoreApplication::aboutToQuit, this, &LocalLLMManager::cancelRunningWork);
}

LocalLLMManager::~LocalLLMManager()
{
    cancelRunningWork();
    networkWorker_.waitForDone();
    engineWorker_.waitForDone();
}

ModelManifest LocalLLMManager::manifest() const
{
    std::lock_guard lock(mutex_);
    return manifest_;
}

QString LocalLLMManager::modelPath() const
{
    return QDir(options_.modelFolder).filePath(manifest().filename);
}

std::optional<QUrl> LocalLLMManager::manifestURL() const
{
    return AppSettings(settings_).apiEndpoint(QLatin1String(manifestPath));
}

void LocalLLMManager::ensureModel()
{
    if (QFileInfo::exists(modelPath())) {
        setModelReady(true);
        return;
    }
    if (!isDownloading_)
        startDownload(manifest());
}

void LocalLLMManager::startDownload(const ModelManifest& manifest)
{
    debugLog(QStringLiteral("LocalLLM: Downloading ") + manifest.name + QStringLiteral(" (") +
             parlance::modelSizeText(manifest.size) + QStringLiteral(")"));
    setDownloadError({});
    const QUrl url(manifest.url, QUrl::StrictMode);
    if (!FileDownload::isSecureAddress(url)) {
        debugLog(QStringLiteral("LocalLLM: Bad model URL"));
        setDownloadError(FileDownload::failureText(manifest.name, {FileDownload::Result::Outcome::Failed, {}}));
        return;
    }
    quint64 serial = 0;
    std::stop_token stop;
    {
        std::lock_guard lock(mutex_);
        downloadStop_.request_stop();
        serial = ++downloadSerial_;
        downloadStop_ = std::stop_source();
        stop = downloadStop_.get_token();
    }
    downloading_ = manifest;
    setDownloading(true);
    setDownloadProgress(0.0, 0, manifest.size);
    QDir().mkpath(options_.modelFolder);
    (void)QtConcurrent::run(&networkWorker_, [this, manifest, url, serial, stop] {
        runDownload(manifest, url, serial, stop);
    });
}

void LocalLLMManager::runDownload(const ModelManifest& manifest, const QUrl& url, quint64 serial, std::stop_token stop)
{
    // Progress reaches the GUI thread at most once per thousandth, not once per network packet.
    int shownPermille = -1;
    FileDownload::Options options;
    // The manifest's size is not demanded of an answer that announces its own: a rounded or
    // outdated figure would fail every update. The built-in manifest's is rounded throughout.
    options.sizeWithoutAnnouncement = manifest == ModelManifest::builtInDefault() ? 0 : manifest.size;
    options.stop = stop;
    options.progress = [this, &shownPermille](qint64 received, qint64 total) {
        const int permille = total > 0 ? int(std::min<qint64>(received * 1000 / total, 1000)) : 0;
        if (permille == shownPermille)
            return;
        shownPermille = permille;
        runQueued(this, [this, permille, received, total] { setDownloadProgress(permille / 1000.0, received, total); });
    };
    const QString destination = partialPath(QDir(options_.modelFolder).filePath(manifest.filename));
    const FileDownload::Result result = FileDownload::download(url, destination, options);
    runQueued(this, [this, manifest, serial, result] { finishDownload(manifest, serial, result); });
}

void LocalLLMManager::finishDownload(const ModelManifest& manifest, quint64 serial, const FileDownload::Result& result)
{
    const QString destination = QDir(options_.modelFolder).filePath(manifest.filename);
    bool current = false;
    {
        std::lock_guard lock(mutex_);
        current = serial == downloadSerial_;
    }
    if (!current) {
        // A later download replaced this one; it runs on.
        QFile::remove(partialPath(destination));
        emit downloadFinished(false);
        return;
    }
    setDownloading(false);
    downloading_.reset();
    switch (result.outcome) {
    case FileDownload::Result::Outcome::Failed:
    case FileDownload::Result::Outcome::Unreachable:
    case FileDownload::Result::Outcome::Cancelled:
        debugLog(QStringLiteral("LocalLLM: Download failed — ") + result.error);
        break;
    case FileDownload::Result::Outcome::SaveFailed:
        debugLog(QStringLiteral("LocalLLM: Save failed — ") + result.error);
        break;
    case FileDownload::Result::Outcome::Saved:
        break;
    }
    if (result.saved() && !replaceFile(partialPath(destination), destination)) {
        debugLog(QStringLiteral("LocalLLM: Save failed — cannot move the download to ") + destination);
        setDownloadError(FileDownload::failureText(manifest.name, {FileDownload::Result::Outcome::SaveFailed, {}}));
        emit downloadFinished(false);
        return;
    }
    if (!result.saved()) {
        // The model in use, if any, stays.
        if (result.outcome != FileDownload::Result::Outcome::Cancelled)
            setDownloadError(FileDownload::failureText(manifest.name, result));
        emit downloadFinished(false);
        return;
    }
    if (manifest != this->manifest()) {
        {
            std::lock_guard lock(mutex_);
            manifest_ = manifest;
            ++manifestSerial_;
            runtime_.reset();
        }
        emit manifestChanged();
    }
    // The model just saved replaces every other one.
    QDir folder(options_.modelFolder);
    const QStringList leftovers =
        folder.entryList({QStringLiteral("*.gguf"), QStringLiteral("*.gguf.download")}, QDir::Files | QDir::Hidden);
    for (const QString& file : leftovers) {
        if (file != manifest.filename)
            folder.remove(file);
    }
    // 0 when the file's attributes cannot be read.
    const qint64 saved = QFileInfo(destination).size();
    debugLog(QStringLiteral("LocalLLM: Model saved (") + parlance::modelSizeText(saved) + QStringLiteral(")"));
    setModelReady(true);
    setDownloadProgress(1.0, saved, saved);
    settings_.setData(LocalLLMSettingsKey::manifest, manifest.toJson());
    settings_.setString(LocalLLMSettingsKey::modelVersion, manifest.version);
    emit downloadFinished(true);
    if (options_.loadsAfterDownload)
        loadRuntime();
}

void LocalLLMManager::checkForUpdate()
{
    const std::optional<QUrl> url = manifestURL();
    if (!url) {
        debugLog(QStringLiteral("LocalLLM: No API address set; skipping the model update check"));
        emit updateCheckFinished();
        return;
    }
    std::stop_token stop;
    {
        std::lock_guard lock(mutex_);
        stop = checkStop_.get_token();
    }
    (void)QtConcurrent::run(&networkWorker_, [this, url = *url, stop] {
        const ManifestAnswer answer = fetchManifest(url, stop);
        runQueued(this, [this, answer] { finishManifestCheck(answer.body, answer.error); });
    });
}

void LocalLLMManager::finishManifestCheck(const QByteArray& body, const QString& transportError)
{
    QString error = transportError;
    const std::optional<ModelManifest> announced =
        error.isEmpty() ? ModelManifest::fromJson(body, &error) : std::nullopt;
    if (!announced)
        debugLog(QStringLiteral("LocalLLM: Manifest check failed — ") + error);
    // The model being downloaded now may be the announced one; its completion stores the manifest.
    else if (announced->version != settings_.stringValue(LocalLLMSettingsKey::modelVersion) &&
             !(isDownloading_ && downloading_ == *announced)) {
        debugLog(QStringLiteral("LocalLLM: New model available — ") + announced->name + QStringLiteral(" v") +
                 announced->version);
        installManifest(*announced);
    }
    emit updateCheckFinished();
}

void LocalLLMManager::installManifest(const ModelManifest& manifest)
{
    // The model in use stays until the new one is on disk.
    startDownload(manifest);
}

void LocalLLMManager::loadRuntime()
{
    if (!QFileInfo::exists(modelPath()))
        return;
    (void)QtConcurrent::run(&engineWorker_, [this] { runtimeOnEngineThread(); });
}

std::shared_ptr<LocalModelRuntime> LocalLLMManager::runtimeOnEngineThread()
{
    quint64 serial = 0;
    {
        std::lock_guard lock(mutex_);
        if (runtime_)
            return runtime_;
        serial = manifestSerial_;
    }
    const QString path = modelPath();
    if (!QFileInfo::exists(path))
        return nullptr;
    runQueued(this, [this] { setModelLoading(true); });
    debugLog(QStringLiteral("LocalLLM: Warming up model..."));
    const LocalModelLoad load = LocalModelRuntime::loadNow(path, options_.threads > 0 ? options_.threads : engineThreads(settings_));
    std::shared_ptr<LocalModelRuntime> runtime;
    {
        std::lock_guard lock(mutex_);
        // A model loaded for a manifest that was replaced meanwhile is dropped.
        if (load.runtime && serial == manifestSerial_)
            runtime_ = runtime = load.runtime;
    }
    if (runtime)
        debugLog(QStringLiteral("LocalLLM: Model loaded and ready"));
    runQueued(this, [this] { setModelLoading(false); });
    return runtime;
}

BackendResult LocalLLMManager::generate(const QString& systemPrompt, const QString& userMessage)
{
    if (!QFileInfo::exists(modelPath()))
        return BackendResult::failure(LocalModelError::modelNotReady());
    const quint64 cancellations = cancellations_;
    {
        // Counted and posted under the lock, so that the posts arrive in the order of the counts.
        std::lock_guard lock(mutex_);
        ++activeGenerations_;
        runQueued(this, [this] { setGenerating(true); });
    }
    QFuture<BackendResult> pending = QtConcurrent::run(&engineWorker_, [this, systemPrompt, userMessage, cancellations] {
        // Cancelled while it waited for an earlier generation.
        if (cancellations != cancellations_)
            return BackendResult::failure(LocalModelError::generationFailed(QStringLiteral("Cancelled")));
        const std::shared_ptr<LocalModelRuntime> runtime = runtimeOnEngineThread();
        if (!runtime)
            return BackendResult::failure(LocalModelError::modelNotReady());
        // Cancelled (or the application quit) while the model loaded: no whole generation follows.
        if (cancellations != cancellations_)
            return BackendResult::failure(LocalModelError::generationFailed(QStringLiteral("Cancelled")));
        const LocalModelReply reply = runtime->generateNow(systemPrompt, userMessage, options_.seed);
        debugLog(QStringLiteral("LocalLLM: %1 prompt tokens (%2 kept), %3 reply tokens, first after %4 s, all in %5 s")
                     .arg(reply.promptTokens)
                     .arg(reply.reusedPromptTokens)
                     .arg(reply.replyTokens)
                     .arg(reply.firstTokenSeconds, 0, 'f', 2)
                     .arg(reply.totalSeconds, 0, 'f', 2));
        if (!reply.completed())
            return BackendResult::failure(LocalModelError::generationFailed(reply.error));
        const QString text = reply.text.trimmed();
        if (text.isEmpty())
            return BackendResult::failure(LocalModelError::generationFailed(QStringLiteral("Empty response")));
        return BackendResult::success(text);
    });
    const BackendResult result = pending.result();
    {
        std::lock_guard lock(mutex_);
        // Still generating while a later call waits or runs.
        const bool stillGenerating = --activeGenerations_ > 0;
        runQueued(this, [this, stillGenerating] { setGenerating(stillGenerating); });
    }
    return result;
}

void LocalLLMManager::cancelRunningWork()
{
    std::lock_guard lock(mutex_);
    downloadStop_.request_stop();
    checkStop_.request_stop();
    // Tokens handed out keep the request; later checks get a fresh source.
    checkStop_ = std::stop_source();
    cancelGenerationsLocked();
}

void LocalLLMManager::cancelGenerations()
{
    std::lock_guard lock(mutex_);
    cancelGenerationsLocked();
}

void LocalLLMManager::cancelGenerationsLocked()
{
    ++cancellations_;
    if (runtime_)
        runtime_->cancel();
}

void LocalLLMManager::setModelReady(bool ready)
{
    if (isModelReady_ == ready)
        return;
    isModelReady_ = ready;
    emit isModelReadyChanged();
}

void LocalLLMManager::setModelLoading(bool loading)
{
    if (isModelLoading_ == loading)
        return;
    isModelLoading_ = loading;
    emit isModelLoadingChanged();
}

void LocalLLMManager::setDownloading(bool downloading)
{
    if (isDownloading_ == downloading)
        return;
    isDownloading_ = downloading;
    emit isDownloadingChanged();
}

void LocalLLMManager::setDownloadProgress(double progress, qint64 received, qint64 total)
{
    if (received == downloadedBytes_ && total == downloadTotalBytes_ && progress == downloadProgress_)
        return;
    downloadedBytes_ = received;
    downloadTotalBytes_ = total;
    downloadProgress_ = progress;
    emit downloadProgressChanged();
}

void LocalLLMManager::setDownloadError(const QString& error)
{
    if (downloadError_ == error)
        return;
    downloadError_ = error;
    emit downloadErrorChanged();
}

void LocalLLMManager::setGenerating(bool generating)
{
    if (isGenerating_ == generating)
        return;
    isGenerating_ = generating;
    emit isGeneratingChanged();
}

} // namespace parlance
