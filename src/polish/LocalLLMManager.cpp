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
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QStandardPaths>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

namespace parlance {

namespace {

constexpr auto manifestPath = "/v1/llm-manifest";
constexpr int manifestTimeoutMilliseconds = 30'000;

struct ManifestAnswer {
    QByteArray body;
    QString error; // empty when a 2xx answer arrived
};

// A plain GET of the manifest on the calling worker thread, bounded in time and ended early by `stop`.
ManifestAnswer fetchManifest(const QUrl& url, std::stop_token stop)
{
    QNetworkAccessManager network;
    QNetworkRequest request(url);
    request.setTransferTimeout(manifestTimeoutMilliseconds);
    std::unique_ptr<QNetworkReply> reply(network.get(request));
    QEventLoop loop;
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    const std::stop_callback onStop(stop, [&] {
        QMetaObject::invokeMethod(reply.get(), &QNetworkReply::abort, Qt::QueuedConnection);
    });
    if (!reply->isFinished())
        loop.exec();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status >= 200 && status <= 299 && reply->error() == QNetworkReply::NoError)
        return {reply->readAll(), {}};
    // An error status says more than Qt's text for it.
    return {{}, status >= 300 ? QStringLiteral("HTTP status %1").arg(status) : reply->errorString()};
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
    const bool onDisk = QFileInfo::exists(modelPath());
    if (!isDownloading_ && !onDisk) {
        const ModelManifest manifest = this->manifest();
        debugLog(QStringLiteral("LocalLLM: Downloading ") + manifest.name + QStringLiteral(" (") +
                 parlance::modelSizeText(manifest.size) + QStringLiteral(")"));
        setDownloading(true);
        setDownloadProgress(0.0, 0, manifest.size);
        const QUrl url(manifest.url, QUrl::StrictMode);
        if (!FileDownload::isWebAddress(url)) {
            debugLog(QStringLiteral("LocalLLM: Bad model URL"));
            setDownloading(false);
            return;
        }
        quint64 serial = 0;
        std::stop_token stop;
        {
            std::lock_guard lock(mutex_);
            serial = manifestSerial_;
            downloadStop_ = std::stop_source();
            stop = downloadStop_.get_token();
        }
        QDir().mkpath(options_.modelFolder);
        (void)QtConcurrent::run(&networkWorker_, [this, manifest, url, serial, stop] {
            runDownload(manifest, url, serial, stop);
        });
        return;
    }
    if (onDisk)
        setModelReady(true);
}

void LocalLLMManager::runDownload(const ModelManifest& manifest, const QUrl& url, quint64 serial, std::stop_token stop)
{
    // Progress reaches the GUI thread at most once per thousandth, not once per network packet.
    int shownPermille = -1;
    FileDownload::Options options;
    // The built-in manifest's size is a rounded figure for display; the server's length still counts.
    options.expectedSize = manifest == ModelManifest::builtInDefault() ? 0 : manifest.size;
    options.stop = stop;
    options.progress = [this, &shownPermille](qint64 received, qint64 total) {
        const int permille = total > 0 ? int(std::min<qint64>(received * 1000 / total, 1000)) : 0;
        if (permille == shownPermille)
            return;
        shownPermille = permille;
        runQueued(this, [this, permille, received, total] { setDownloadProgress(permille / 1000.0, received, total); });
    };
    const QString destination = QDir(options_.modelFolder).filePath(manifest.filename);
    const FileDownload::Result result = FileDownload::download(url, destination, options);
    runQueued(this, [this, manifest, serial, result] { finishDownload(manifest, serial, result); });
}

void LocalLLMManager::finishDownload(const ModelManifest& manifest, quint64 serial, const FileDownload::Result& result)
{
    setDownloading(false);
    const QString destination = QDir(options_.modelFolder).filePath(manifest.filename);
    switch (result.outcome) {
    case FileDownload::Result::Outcome::Failed:
    case FileDownload::Result::Outcome::Cancelled:
        debugLog(QStringLiteral("LocalLLM: Download failed — ") + result.error);
        break;
    case FileDownload::Result::Outcome::SaveFailed:
        debugLog(QStringLiteral("LocalLLM: Save failed — ") + result.error);
        break;
    case FileDownload::Result::Outcome::Saved:
        break;
    }
    bool current = false;
    {
        std::lock_guard lock(mutex_);
        current = serial == manifestSerial_;
    }
    if (!current) {
        // Another manifest was installed meanwhile: its model replaces this one.
        if (result.saved())
            QFile::remove(destination);
        emit downloadFinished(false);
        ensureModel();
        return;
    }
    if (!result.saved()) {
        emit downloadFinished(false);
        return;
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
             !(isDownloading_ && *announced == manifest())) {
        debugLog(QStringLiteral("LocalLLM: New model available — ") + announced->name + QStringLiteral(" v") +
                 announced->version);
        installManifest(*announced);
    }
    emit updateCheckFinished();
}

void LocalLLMManager::installManifest(const ModelManifest& manifest)
{
    {
        std::lock_guard lock(mutex_);
        downloadStop_.request_stop();
    }
    QFile::remove(modelPath());
    QDir folder(options_.modelFolder);
    for (const QString& file : folder.entryList({QStringLiteral("*.gguf")}, QDir::Files | QDir::Hidden))
        folder.remove(file);
    {
        std::lock_guard lock(mutex_);
        manifest_ = manifest;
        ++manifestSerial_;
        runtime_.reset();
    }
    emit manifestChanged();
    setModelReady(false);
    ensureModel();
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
        const LocalModelReply reply = runtime->generateNow(systemPrompt, userMessage, options_.seed);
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

void LocalLLMManager::setGenerating(bool generating)
{
    if (isGenerating_ == generating)
        return;
    isGenerating_ = generating;
    emit isGeneratingChanged();
}

} // namespace parlance
