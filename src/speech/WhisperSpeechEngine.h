#pragma once

#include "platform/SpeechEngine.h"

#include <QString>
#include <QThreadPool>

#include <atomic>
#include <cstdint>
#include <memory>
#include <stop_token>

namespace parlance {

class SettingsStore;

namespace SettingsKey {
// Base address of the model repository that Whisper model files are downloaded from.
inline const QString whisperModelBaseURL = QStringLiteral("whisperModelBaseURL");
} // namespace SettingsKey

// whisper.cpp (engines/whisper) behind the SpeechEngine interface. Each catalogue model is a
// ggml file kept in <storage folder>/<engine folder name>/ and downloaded, when missing, from
// <"whisperModelBaseURL">/<file name>. Loads and downloads run on threads of the engine's
// own; transcriptions, of every loaded model, one after another on one thread apart from
// them: neither waits for the other, and neither uses Qt's global pool.
// A recording whose level stays at room noise, and a segment the engine judges to be no
// speech, give no text.
class WhisperSpeechEngine final : public SpeechEngine {
public:
    static inline const QString defaultModelBaseUrl =
        QStringLiteral("https://huggingface.co/ggerganov/whisper.cpp/resolve/main");

    // The most threads a transcription uses when neither the caller nor the settings file sets
    // them; each one uses fewer while other programs keep processors busy.
    static int defaultThreads();
    // Starts the window of processor load from which the next job chooses its threads.
    static void noteProcessorLoad();
    // "parlance/whisper" in the user's cache folder ($XDG_CACHE_HOME, else ~/.cache).
    static QString defaultStorageFolder();
    // The ggml file of an engine folder name; empty for a name outside the catalogue.
    static QString modelFileName(const QString& modelName);
    // Where the ggml file of an engine folder name is kept below `storageFolder`; empty for a
    // name outside the catalogue.
    static QString modelPath(const QString& storageFolder, const QString& modelName);

    // `threads` per transcription; 0 takes the settings file's "engineThreads" when a model is
    // loaded, else lets the engine choose.
    explicit WhisperSpeechEngine(const SettingsStore& settings, QString storageFolder = defaultStorageFolder(),
                                 int threads = 0);
    // Drops the loads not yet started, waits for the running one, and ends the transcriptions
    // still running on its models early (they fail as "cancelled").
    ~WhisperSpeechEngine() override;
    WhisperSpeechEngine(const WhisperSpeechEngine&) = delete;
    WhisperSpeechEngine& operator=(const WhisperSpeechEngine&) = delete;

    QFuture<SpeechEngineLoad> initialize(const QString& modelName, SpeechModelDownloadProgress progress = {}) override;
    QString modelStorageFolder() const override { return storageFolder_; }
    bool hasModel(const QString& modelName) const override;

private:
    const SettingsStore& settings_;
    QString storageFolder_;
    int threads_;
    QThreadPool loads_;
    std::stop_source stopLoads_;
    std::shared_ptr<std::atomic<std::int32_t>> cancelTranscriptions_ = std::make_shared<std::atomic<std::int32_t>>(0);
};

} // namespace parlance
