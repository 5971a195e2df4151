#pragma once

#include "platform/AudioInput.h"
#include "platform/SpeechEngine.h"
#include "platform/SystemRecognizer.h"
#include "speech/SpeechChunker.h"
#include "polish/TranscriptLanguage.h"

#include <QDir>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QThreadPool>
#include <QTimer>

#include <atomic>
#include <map>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace parlance {

class AudioFileWriter;
class SettingsStore;
class TextPolisher;

namespace SpeechSettingsKey {
inline const QString whisperModel = QStringLiteral("whisperModel");
inline const QString lastSuccessfullyLoadedWhisperModel = QStringLiteral("lastSuccessfullyLoadedWhisperModel");
inline const QString hasConsentedToModelDownload = QStringLiteral("hasConsentedToModelDownload");
// Whether the recording panel shows the words recognised so far ("Show words while speaking").
inline const QString showWordsWhileSpeaking = QStringLiteral("showWordsWhileSpeaking");
inline constexpr bool defaultShowWordsWhileSpeaking = true;
} // namespace SpeechSettingsKey

// What the recogniser works with; all outlive it.
struct SpeechRecognizerServices {
    AudioInput& audioInput;
    SystemRecognizer& systemRecognizer;
    SpeechEngine& engine;
    SettingsStore& settings;
    TextPolisher& polisher;
    // Localized name of the application in front, read on the GUI thread when a text is
    // formatted; empty when there is none.
    std::function<QString()> frontmostAppName;
};

// The end of one hand-over of a recording, published with the ticket the hand-over returned.
struct TranscriptionResult {
    quint64 ticket = 0;
    // Empty when nothing was recognised or when the transcription failed.
    QString text;
    // Why no text could be made; empty when the transcription succeeded.
    QString failure;

    bool failed() const { return !failure.isEmpty(); }
};

struct SpeechRecognizerOptions {
    // Where recordings are written, readable by the user alone; empty: defaultRecordingsFolder().
    QString temporaryFolder;
    // How long the system recogniser may take before its answer no longer counts.
    std::chrono::milliseconds systemRecognizerTimeLimit = std::chrono::seconds(20);
    // A transcription waits this many intervals for a model that is still loading.
    int modelWaitPolls = 60;
    std::chrono::milliseconds modelWaitInterval = std::chrono::milliseconds(500);
    // The steps of the progress shown while the engine loads from disk or downloads.
    std::chrono::milliseconds cachedLoadTickInterval = std::chrono::milliseconds(300);
    std::chrono::milliseconds downloadTickInterval = std::chrono::seconds(1);
    // Besides the engine's own storage folder, where earlier Whisper downloads may lie:
    // whisper.cpp's folder in the cache folder and the model hub's cache ("Refresh" clears them).
    QString engineCacheFolder = defaultEngineCacheFolder();
    QString modelHubFolder = defaultModelHubFolder();
    // Words that steer the recogniser's spelling (the custom vocabulary), read per transcription.
    std::function<QStringList()> vocabulary;
    // How a recording is cut while it runs, for its chunks to be transcribed before the stop;
    // none: the whole recording is transcribed at the stop.
    std::optional<SpeechChunker::Options> chunking = SpeechChunker::Options{};

    // "parlance" in the user's runtime folder ($XDG_RUNTIME_DIR).
    static QString defaultRecordingsFolder();
    static QString defaultEngineCacheFolder();
    static QString defaultModelHubFolder();
};

// The one shared recogniser: captures the microphone into a temporary file, meters its level,
// manages the Whisper model and turns the finished recording into the dictation's text.
// While the user speaks, the recording is cut at its pauses and each finished chunk is
// transcribed, prompted with the text before it, so that a stop leaves only the rest to
// transcribe; the words so far are published as `liveWords`. A recording whose chunks could
// not be transcribed is transcribed whole at the stop.
// Each hand-over of a recording gets a ticket, published with its result, so a dictation takes
// only its own text; a cancelled hand-over is stopped and publishes nothing. A recording whose
// transcription failed is kept for a retry until quit.
// Published state changes on the GUI thread only; the capture thread writes nothing but the
// recording file and the level.
class SpeechRecognizer final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString transcribedText READ transcribedText NOTIFY transcribedTextChanged)
    Q_PROPERTY(bool isTranscribing READ isTranscribing NOTIFY isTranscribingChanged)
    Q_PROPERTY(bool isAuthorized READ isAuthorized NOTIFY isAuthorizedChanged)
    Q_PROPERTY(bool isModelLoading READ isModelLoading NOTIFY isModelLoadingChanged)
    Q_PROPERTY(double modelLoadingProgress READ modelLoadingProgress NOTIFY modelLoadingProgressChanged)
    Q_PROPERTY(bool modelReady READ modelReady NOTIFY modelReadyChanged)
    Q_PROPERTY(bool isLoadingFromCache READ isLoadingFromCache NOTIFY isLoadingFromCacheChanged)
    Q_PROPERTY(bool needsDownloadConsent READ needsDownloadConsent NOTIFY needsDownloadConsentChanged)
    Q_PROPERTY(bool isRefreshingModel READ isRefreshingModel NOTIFY isRefreshingModelChanged)
    Q_PROPERTY(QString modelLoadError READ modelLoadError NOTIFY modelLoadErrorChanged)
    Q_PROPERTY(QString liveWords READ liveWords NOTIFY liveWordsChanged)

public:
    static constexpr int framesPerBuffer = 4096;
    // The level before any audio was measured, and of a buffer that holds no samples.
    static constexpr float noLevel = -160.0f;
    static inline const QString modelNotReadyMessage = QStringLiteral("Model not ready. Please try again.");

    SpeechRecognizer(SpeechRecognizerServices services, SpeechRecognizerOptions options = {},
                     QObject* parent = nullptr);
    ~SpeechRecognizer() override;

    QString transcribedText() const { return transcribedText_; }
    bool isTranscribing() const { return isTranscribing_; }
    bool isAuthorized() const { return isAuthorized_; }
    bool isModelLoading() const { return isModelLoading_; }
    double modelLoadingProgress() const { return modelLoadingProgress_; }
    bool modelReady() const { return modelReady_; }
    bool isLoadingFromCache() const { return isLoadingFromCache_; }
    bool needsDownloadConsent() const { return needsDownloadConsent_; }
    bool isRefreshingModel() const { return isRefreshingModel_; }
    // Why the last load of the model failed, in words for the user; empty while none failed
    // since the last load began.
    QString modelLoadError() const { return modelLoadError_; }
    // The last words recognised in the current recording so far, while the settings ask for
    // them; empty when none are, and once the recording stops or is cancelled.
    QString liveWords() const { return liveWords_; }
    std::shared_ptr<SpeechEngineInstance> speechEngine() const { return speechEngine_; }
    std::optional<QString> loadedModelName() const { return loadedModelName_; }
    // Whisper's code of the language the last finished transcription was in; empty when the
    // engine did not report one.
    QString transcriptionLanguage() const { return transcriptionLanguage_; }

    // Level of the last captured buffer in dB full scale; safe to read from any thread.
    float currentAudioLevel() const { return currentAudioLevel_.load(std::memory_order_relaxed); }
    // The current recording's file; kept after a stop for transcription, cleared by a cancel.
    std::optional<QString> audioFilePath() const { return audioFilePath_; }
    // The recording of the last failed transcription, offered for a retry until a later
    // dictation succeeds.
    std::optional<QString> keptRecording() const { return keptRecording_; }

    Q_INVOKABLE void requestAuthorization();
    // Starts a new recording; a transcription still running goes on.
    Q_INVOKABLE void startRecording();
    // Hands the recording over to transcription; returns its ticket, 0 when there was none.
    Q_INVOKABLE quint64 stopRecording();
    // Discards the recording and abandons its transcription: the work stops and its result,
    // success or failure, is never published.
    Q_INVOKABLE void cancelRecording();
    // Hands the kept recording over to transcription again; returns its ticket, 0 when none is kept.
    Q_INVOKABLE quint64 retryKeptRecording();
    // Deletes recordings left in the recordings folder by an earlier run.
    void deleteLeftoverRecordings();

    // The chosen model.
    QString resolvedModelName() const;
    int modelDownloadSizeMB() const;
    QString modelDownloadSizeText() const;
    // Whether the chosen model's own file is on disk, so that loading it downloads nothing.
    bool isModelCached() const;
    Q_INVOKABLE void loadModel();
    // The user picked another model in the settings.
    Q_INVOKABLE void modelSettingChanged();
    // Deletes the stored models and downloads the chosen one again.
    Q_INVOKABLE void refreshModel();
    void clearModelCache();
    // The user answered the download question; the next load may download.
    void clearNeedsDownloadConsent();

    // Hands a finished recording over: publishes "Transcribing...", turns it into the published
    // text and deletes the file, or keeps it when the transcription failed. Returns its ticket at once.
    quint64 transcribe(const QString& audioPath);
    // Recognises the file with the system recogniser and waits for its answer, at most the
    // time limit. Blocks: call from a background thread.
    std::optional<QString> transcribeWithSystemRecognizer(const QString& audioPath);
    // The engine's results as one text without its non-speech markers.
    static QString cleanEngineOutput(const QStringList& results);
    // Tidies spacing, punctuation and the first letter, except for code editors and terminals.
    QString formatForContext(const QString& text) const;
    static QString formatForCategoryOf(const QString& text, const QString& appName);

    static float computeLevel(const AudioBuffer& buffer);
    // The buffer as one channel (the mean of its channels) at its own rate; empty when it holds
    // no samples.
    static std::optional<std::vector<float>> convertToRecordingFormat(const AudioBuffer& buffer);

signals:
    void transcribedTextChanged();
    void isTranscribingChanged();
    void isAuthorizedChanged();
    void isModelLoadingChanged();
    void modelLoadingProgressChanged();
    void modelReadyChanged();
    void isLoadingFromCacheChanged();
    void needsDownloadConsentChanged();
    void isRefreshingModelChanged();
    void modelLoadErrorChanged();
    void liveWordsChanged();
    void keptRecordingChanged();
    // A hand-over ended; emitted after `transcribedText` and before `isTranscribing` change.
    void transcriptionFinished(const parlance::TranscriptionResult& result);

private:
    // The chunks of one recording and their texts, from the first cut to the hand-over.
    struct ChunkedRecording {
        // Raised by a cancel, before or after the hand-over; ends the chunk the engine works on.
        std::shared_ptr<std::atomic<std::int32_t>> cancelled = std::make_shared<std::atomic<std::int32_t>>(0);

        // Filled by the capture thread.
        std::mutex mutex;
        std::deque<SpeechChunk> waiting;
        int sampleRate = 0;
        // A pause, or the longest chunk, cut the recording while it ran.
        bool cut = false;
        // The recording ended: `waiting` holds its last chunk.
        bool complete = false;

        // GUI thread only.
        bool engineBusy = false;
        // A chunk could not be transcribed: the recording is transcribed whole instead.
        bool failed = false;
        QStringList texts;
        QString language;
        // The hand-over's ticket; 0 while recording.
        quint64 ticket = 0;
    };

    // One hand-over on its way from the stop to its text.
    struct Transcription {
        QString audioPath;
        // Raised when the hand-over is abandoned; the engine reads it while it runs.
        std::shared_ptr<std::atomic<std::int32_t>> cancelled;
        bool polishing = false;
        // The recording's chunks, transcribed while it was recorded; none for a file.
        std::shared_ptr<ChunkedRecording> chunks;
        QElapsedTimer sinceHandOver;
    };

    struct PendingRecognitions;
    static std::shared_ptr<PendingRecognitions> newPendingRecognitions();
    // Ends the system recogniser's waits and lets the workers finish.
    void endPendingRecognitions();

    void setTranscribedText(const QString& text);
    void setIsTranscribing(bool transcribing);
    void setIsAuthorized(bool authorized);
    void setIsModelLoading(bool loading);
    void setModelLoadingProgress(double progress);
    void setModelReady(bool ready);
    void setIsLoadingFromCache(bool fromCache);
    void setNeedsDownloadConsent(bool needed);
    void setIsRefreshingModel(bool refreshing);
    void setModelLoadError(const QString& error);
    void setLiveWords(const QString& words);

    // Stops capture and closes the recording file, in this order, so no buffer reaches a closed file.
    void endCapture();
    // Runs on the capture thread.
    void processBuffer(const AudioBuffer& buffer);
    // Capture thread: hands finished chunks (or the rest at the end) to the GUI thread's queue.
    // Called under captureMutex_.
    void queueChunks(std::vector<SpeechChunk> chunks, bool rest = false);

    quint64 handOver(const QString& audioPath, std::shared_ptr<ChunkedRecording> chunks);
    // Gives the engine the recording's next chunk once the one before has its text; after the
    // last chunk of a handed-over recording, goes on with their joined text.
    void transcribeNextChunk(const std::shared_ptr<ChunkedRecording>& chunks);
    // The vocabulary prompt and the spoken language of the settings.
    SpeechTranscriptionOptions engineOptions(std::shared_ptr<const std::atomic<std::int32_t>> cancelled) const;
    // engineOptions with the text before the chunk in the prompt and the recording's language.
    SpeechTranscriptionOptions chunkOptions(const ChunkedRecording& chunks) const;
    void finishChunks(const std::shared_ptr<ChunkedRecording>& chunks);
    void takeEngineResult(quint64 ticket, const QString& choice, const SpeechTranscription& result);

    void runLoadTask(const QString& modelName);
    void tickProgress();
    void finishLoad(const QString& modelName, const SpeechEngineLoad& load);
    void followDownload(double fraction);

    // False once the hand-over was cancelled; its work then stops where it is.
    bool isRunning(quint64 ticket) const;
    void abandon(quint64 ticket);
    void setKeptRecording(std::optional<QString> path);
    void waitForModel(quint64 ticket, int pollsLeft);
    void transcribeWithEngine(quint64 ticket);
    void fallBackToSystemRecognizer(quint64 ticket, const QString& failureWhenNothing);
    void polishIfEnabled(quint64 ticket, const QString& text, const TranscriptLanguage& language);
    void finishTranscription(quint64 ticket, const QString& text, const QString& failure = {});
    QStringList candidateCacheFolders() const;

    SpeechRecognizerServices services_;
    const SpeechRecognizerOptions options_;
    // Blocking work of this object (the system recogniser's wait); never Qt's global pool.
    QThreadPool workers_;
    std::shared_ptr<PendingRecognitions> pendingRecognitions_;

    // Starts captures one after the other; a start that a stop overtook is moot.
    QThreadPool captureStarter_;
    std::atomic<quint64> captureGeneration_{0};
    std::atomic<quint64> cancelledGeneration_{0}; // the recording that was cancelled last
    std::mutex captureMutex_; // guards audioFile_, written by the capture thread
    std::unique_ptr<AudioFileWriter> audioFile_;
    // The capture's chunker and the recording it feeds (guarded by captureMutex_).
    std::unique_ptr<SpeechChunker> chunker_;
    std::shared_ptr<ChunkedRecording> capturedChunks_;
    // The chunks of the recording running now, until it is handed over or cancelled.
    std::shared_ptr<ChunkedRecording> liveChunks_;
    QString liveWords_;
    std::optional<QString> audioFilePath_;
    std::optional<QString> keptRecording_;
    // Recordings kept after a failure this run; deleted when the recogniser goes.
    QStringList keptFiles_;
    std::atomic<float> currentAudioLevel_{noLevel};
    static_assert(std::atomic<float>::is_always_lock_free);

    std::shared_ptr<SpeechEngineInstance> speechEngine_;
    std::optional<QString> loadedModelName_;
    QTimer progressTicker_;
    double tickerTotal_ = 0.0;
    double tickerStep_ = 0.0;
    // Set once a download reports its size; from then on the bytes, not the ticker, drive progress.
    bool followsDownloadBytes_ = false;

    std::map<quint64, Transcription> transcriptions_;
    quint64 lastTicket_ = 0;
    // The hand-over of the current recording (or retry) that a cancel abandons; 0 while recording.
    quint64 currentHandOver_ = 0;
    QString transcribedText_;
    QString transcriptionLanguage_;
    // What detection found last: the language of recordings too short to tell.
    QString lastDetectedLanguage_;
    // The last hand-over is still running.
    bool isTranscribing_ = false;
    bool isAuthorized_ = false;
    bool isModelLoading_ = false;
    double modelLoadingProgress_ = 0.0;
    bool modelReady_ = false;
    bool isLoadingFromCache_ = false;
    bool needsDownloadConsent_ = false;
    bool isRefreshingModel_ = false;
    QString modelLoadError_;
};

} // namespace parlance
