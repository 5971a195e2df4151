#pragma once

#include "core/FileDownload.h"
#include "polish/ModelManifest.h"
#include "polish/PolishBackends.h"

#include <QObject>
#include <QString>
#include <QThreadPool>
#include <QUrl>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>

namespace parlance {

class LocalModelRuntime;
class SettingsStore;

namespace LocalLLMSettingsKey {
// JSON of the manifest whose model was last downloaded completely.
inline const QString manifest = QStringLiteral("localLLMManifest");
// Its "version"; absent means none.
inline const QString modelVersion = QStringLiteral("localLLMModelVersion");
} // namespace LocalLLMSettingsKey

// The downloadable local language model behind the "local_ai" polishing back-end: decides which
// model file to use (the stored manifest, else the built-in one), downloads it with progress,
// replaces it when the maker's manifest endpoint announces another version, loads it into
// llama.cpp and runs one completion per polish.
//
// Threads: the object lives on the GUI thread, where its published properties change and where
// ensureModel, checkForUpdate, installManifest and loadRuntime are called; they return at once.
// Downloads and the manifest check run on a network worker of the manager, loading and
// generation on an engine worker of its own, one job after another, so generations never
// overlap. generate blocks its calling thread, which must not be the GUI thread. When the
// application quits, a running download and generation are cancelled, not awaited.
class LocalLLMManager final : public QObject, public LocalModelBackend {
    Q_OBJECT
    Q_PROPERTY(bool isModelReady READ isModelReady NOTIFY isModelReadyChanged)
    Q_PROPERTY(bool isModelLoading READ isModelLoading NOTIFY isModelLoadingChanged)
    Q_PROPERTY(bool isDownloading READ isDownloading NOTIFY isDownloadingChanged)
    Q_PROPERTY(double downloadProgress READ downloadProgress NOTIFY downloadProgressChanged)
    Q_PROPERTY(qint64 downloadedBytes READ downloadedBytes NOTIFY downloadProgressChanged)
    Q_PROPERTY(qint64 downloadTotalBytes READ downloadTotalBytes NOTIFY downloadProgressChanged)
    Q_PROPERTY(QString downloadError READ downloadError NOTIFY downloadErrorChanged)
    Q_PROPERTY(bool isGenerating READ isGenerating NOTIFY isGeneratingChanged)
    Q_PROPERTY(QString modelName READ modelName NOTIFY manifestChanged)
    Q_PROPERTY(QString modelVersion READ modelVersion NOTIFY manifestChanged)
    Q_PROPERTY(QString modelSizeText READ modelSizeText NOTIFY manifestChanged)

public:
    struct Options {
        QString modelFolder = defaultModelFolder();
        // Engine threads per generation; 0 takes the settings file's "engineThreads", else lets
        // the engine choose.
        int threads = 0;
        // A fixed sampling seed (for measurements); none draws a new one per generation.
        std::optional<std::uint32_t> seed;
        // False where nothing will be generated (a download from the command line).
        bool loadsAfterDownload = true;
    };

    // "parlance/Models/LLM" in the user's data folder ($XDG_DATA_HOME, else ~/.local/share).
    static QString defaultModelFolder();

    // Reads the stored manifest and whether its file is on disk; starts nothing.
    explicit LocalLLMManager(SettingsStore& settings, QObject* parent = nullptr);
    LocalLLMManager(SettingsStore& settings, Options options, QObject* parent = nullptr);
    // Cancels what runs and waits for the workers (a model load cannot be interrupted).
    ~LocalLLMManager() override;

    bool isModelReady() const { return isModelReady_; }
    bool isModelLoading() const { return isModelLoading_; }
    bool isDownloading() const { return isDownloading_; }
    double downloadProgress() const { return downloadProgress_; }
    qint64 downloadedBytes() const { return downloadedBytes_; }
    qint64 downloadTotalBytes() const { return downloadTotalBytes_; }
    // Why the last download failed, in words for the user; empty once one starts or succeeded.
    QString downloadError() const { return downloadError_; }
    bool isGenerating() const { return isGenerating_; }
    QString modelName() const { return manifest().name; }
    QString modelVersion() const { return manifest().version; }
    QString modelSizeText() const { return parlance::modelSizeText(manifest().size); }

    ModelManifest manifest() const;
    QString modelFolder() const { return options_.modelFolder; }
    // The model folder + the manifest's file name.
    QString modelPath() const;
    // "/v1/llm-manifest" on the API base address; none while that is not set.
    std::optional<QUrl> manifestURL() const;

    // Starts the download when the model file is missing and none runs, else marks the model
    // ready.
    Q_INVOKABLE void ensureModel() override;
    // Fetches the manifest in the background and installs the model it names when its version
    // differs from the stored one.
    void checkForUpdate() override;
    // Downloads the model of `manifest` beside the one in use (a running download is cancelled
    // first); once it is complete it replaces every other model file and the manifest is
    // stored. A failed download leaves the model in use as it was.
    void installManifest(const ModelManifest& manifest);
    // Loads the model file into the engine in the background unless it is loaded.
    Q_INVOKABLE void loadRuntime();
    // One completion, trimmed; blocks until it is known. Fails with LocalModelError::modelNotReady()
    // while the file is missing or cannot be loaded, LocalModelError::generationFailed(...) when
    // the engine fails, is cancelled or answers with nothing.
    BackendResult generate(const QString& systemPrompt, const QString& userMessage) override;

    void cancelGenerations() override;
    // Stops the running download and generation (also done when the application quits).
    Q_INVOKABLE void cancelRunningWork();

signals:
    void isModelReadyChanged();
    void isModelLoadingChanged();
    void isDownloadingChanged();
    void downloadProgressChanged();
    void downloadErrorChanged();
    void isGeneratingChanged();
    void manifestChanged();
    // A download ended; `saved` tells whether the model file is now on disk.
    void downloadFinished(bool saved);
    // A manifest check ended (a new model's download may have started).
    void updateCheckFinished();

private:
    void cancelGenerationsLocked();
    void setModelReady(bool ready);
    void setModelLoading(bool loading);
    void setDownloading(bool downloading);
    void setDownloadProgress(double progress, qint64 received, qint64 total);
    void setGenerating(bool generating);
    void setDownloadError(const QString& error);

    void startDownload(const ModelManifest& manifest);
    void runDownload(const ModelManifest& manifest, const QUrl& url, quint64 serial, std::stop_token stop);
    void finishDownload(const ModelManifest& manifest, quint64 serial, const FileDownload::Result& result);
    void finishManifestCheck(const QByteArray& body, const QString& transportError);
    // On the engine worker: the loaded runtime, loading the file first when needed.
    std::shared_ptr<LocalModelRuntime> runtimeOnEngineThread();

    SettingsStore& settings_;
    const Options options_;

    // Guards what the workers read or replace.
    mutable std::mutex mutex_;
    ModelManifest manifest_;
    // Counts manifest changes, so that work begun for an earlier manifest is discarded.
    quint64 manifestSerial_ = 0;
    std::shared_ptr<LocalModelRuntime> runtime_;
    std::stop_source downloadStop_;
    // Counts downloads begun, so that the end of one that was replaced is discarded.
    quint64 downloadSerial_ = 0;
    std::stop_source checkStop_;
    int activeGenerations_ = 0;
    // Counts cancellations, so that generations queued before one end without running.
    std::atomic<quint64> cancellations_ = 0;

    bool isModelReady_ = false;
    bool isModelLoading_ = false;
    bool isDownloading_ = false;
    double downloadProgress_ = 0.0;
    qint64 downloadedBytes_ = 0;
    qint64 downloadTotalBytes_ = 0;
    bool isGenerating_ = false;
    QString downloadError_;
    // The manifest whose model is being downloaded (GUI thread only).
    std::optional<ModelManifest> downloading_;

    // Declared last: destroyed (and so waited for) first, while the state above still exists.
    QThreadPool networkWorker_;
    QThreadPool engineWorker_;
};

} // namespace parlance
