#pragma once

#include <QFuture>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace parlance {

// The outcome of one transcription: the engine's results in order, or why it failed.
struct SpeechTranscription {
    QStringList texts;
    QString error; // empty on success
    // Whisper's code of the language transcribed in, the detected one when it was detected;
    // empty when no engine call reported one (silence, failure).
    QString language;

    bool succeeded() const { return error.isEmpty(); }
};

// What one transcription may be told beyond the audio.
struct SpeechTranscriptionOptions {
    // Words that steer the spelling of names and jargon (the custom vocabulary); the engine
    // keeps what fits its prompt limit. Empty: no prompt.
    QString initialPrompt;
    // Whisper's code of the spoken language, or "auto" to detect it; empty: English. A model
    // that knows English only transcribes English whatever is asked.
    QString language;
    // Taken instead of detection for a recording too short to tell its language.
    QString languageForShortRecordings;
    // Raised (non-zero) by the caller, from any thread, to end this transcription early; it
    // then fails as cancelled. None: only the engine's own end cancels it.
    std::shared_ptr<const std::atomic<std::int32_t>> cancelled;
};

// A Whisper model loaded and ready. Safe to use from any thread; transcriptions on one
// instance run one after another.
class SpeechEngineInstance {
public:
    virtual ~SpeechEngineInstance() = default;
    // Transcribes a recorded audio file with the engine's default decoding options, on a worker
    // thread. No result at all (silence, empty file) is a success with no texts.
    virtual QFuture<SpeechTranscription> transcribe(const QString& audioPath,
                                                    const SpeechTranscriptionOptions& options = {}) = 0;
    // Transcribes mono samples at `sampleRate` (a piece of a recording still going on) as
    // `transcribe` does a file.
    virtual QFuture<SpeechTranscription> transcribeSamples(std::vector<float> samples, int sampleRate,
                                                           const SpeechTranscriptionOptions& options = {}) = 0;
};

struct SpeechEngineLoad {
    std::shared_ptr<SpeechEngineInstance> instance; // null on failure
    QString error;                                  // empty on success
    // What a person reads about a failed download (what, why, what to do); empty when the
    // failure was not the download's.
    QString userMessage;
};

// Bytes of a model download received so far and the whole size (0 while unknown). Called on
// the engine's worker thread.
using SpeechModelDownloadProgress = std::function<void(qint64 received, qint64 total)>;

// The local speech-recognition engine that runs Whisper models.
class SpeechEngine {
public:
    virtual ~SpeechEngine() = default;
    // Loads the model with this engine folder name ("openai_whisper-tiny", ...) on a worker
    // thread, downloading its files first when they are missing; `progress` follows a download.
    virtual QFuture<SpeechEngineLoad> initialize(const QString& modelName,
                                                 SpeechModelDownloadProgress progress = {}) = 0;
    // The folder that holds the downloaded models, one subfolder per engine folder name.
    virtual QString modelStorageFolder() const = 0;
    // Whether this model's own file is on disk, so that loading it downloads nothing.
    virtual bool hasModel(const QString& modelName) const = 0;
};

} // namespace parlance
