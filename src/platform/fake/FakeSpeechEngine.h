#pragma once

#include "platform/SpeechEngine.h"

#include <QDir>
#include <QFileInfo>
#include <QPromise>
#include <QFuture>

#include <memory>

namespace parlance {

// Answers every transcription with `transcription`; records the files it was given.
class FakeSpeechEngineInstance final : public SpeechEngineInstance {
public:
    QFuture<SpeechTranscription> transcribe(const QString& audioPath,
                                            const SpeechTranscriptionOptions& options = {}) override
    {
        transcribedFiles.append(audioPath);
        prompts.append(options.initialPrompt);
        languages.append(options.language);
        shortRecordingLanguages.append(options.languageForShortRecordings);
        if (!holdTranscriptions)
            return QtFuture::makeReadyFuture(transcription);
        held.append({audioPath, options.cancelled, std::make_shared<QPromise<SpeechTranscription>>()});
        held.back().promise->start();
        return held.back().promise->future();
    }

    // Answers as `transcribe` does, recording the samples' length in `transcribedFiles` as
    // "samples:<count>@<rate>".
    QFuture<SpeechTranscription> transcribeSamples(std::vector<float> samples, int sampleRate,
                                                   const SpeechTranscriptionOptions& options = {}) override
    {
        return transcribe(QStringLiteral("samples:%1@%2").arg(samples.size()).arg(sampleRate), options);
    }

    // A transcription that `holdTranscriptions` kept running, with its caller's cancel flag.
    struct HeldTranscription {
        QString audioPath;
        std::shared_ptr<const std::atomic<std::int32_t>> cancelled;
        std::shared_ptr<QPromise<SpeechTranscription>> promise;

        bool isCancelled() const { return cancelled && cancelled->load() != 0; }
        void finish(const SpeechTranscription& result) const
        {
            promise->addResult(result);
            promise->finish();
        }
    };

    SpeechTranscription transcription;
    QStringList transcribedFiles;
    QStringList prompts;
    QStringList languages;
    QStringList shortRecordingLanguages;
    // Transcriptions stay running until the test finishes them, in any order.
    bool holdTranscriptions = false;
    QList<HeldTranscription> held;
};

// Loads succeed with `instance` unless `loadError` is set; records the requested model names.
class FakeSpeechEngine final : public SpeechEngine {
public:
    QFuture<SpeechEngineLoad> initialize(const QString& modelName, SpeechModelDownloadProgress progress = {}) override
    {
        if (progress) {
            for (const auto& [received, total] : downloadSteps)
                progress(received, total);
        }
        requestedModels.append(modelName);
        if (holdLoads) {
            heldLoad = std::make_shared<QPromise<SpeechEngineLoad>>();
            heldLoad->start();
            return heldLoad->future();
        }
        return QtFuture::makeReadyFuture(outcome());
    }

    // Finishes the load that `holdLoads` kept running, with the configured outcome.
    void finishHeldLoad()
    {
        heldLoad->addResult(outcome());
        heldLoad->finish();
        heldLoad.reset();
    }

    QString modelStorageFolder() const override { return storageFolder; }
    // A model is on disk when the storage folder holds an entry of exactly its name.
    bool hasModel(const QString& modelName) const override
    {
        return !storageFolder.isEmpty() && !modelName.isEmpty() && QFileInfo::exists(QDir(storageFolder).filePath(modelName));
    }

    SpeechEngineLoad outcome() const
    {
        if (!loadError.isEmpty())
            return SpeechEngineLoad{nullptr, loadError, loadUserMessage};
        return SpeechEngineLoad{instance, {}};
    }

    std::shared_ptr<FakeSpeechEngineInstance> instance = std::make_shared<FakeSpeechEngineInstance>();
    QString loadError;
    // The words for the user a failed download gives with `loadError`.
    QString loadUserMessage;
    QString storageFolder;
    QStringList requestedModels;
    // Loads stay running until the test finishes them.
    bool holdLoads = false;
    std::shared_ptr<QPromise<SpeechEngineLoad>> heldLoad;
    // Reported to the progress callback of each load, in order.
    QList<std::pair<qint64, qint64>> downloadSteps;
};

} // namespace parlance
