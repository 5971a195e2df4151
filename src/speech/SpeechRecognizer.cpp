#include "speech/SpeechRecognizer.h"

#include "core/DebugLog.h"
#include "speech/AudioFileWriter.h"

#include "polish/TextPolisher.h"

#include <QFile>
#include <QStandardPaths>
#include <QUuid>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <utility>

namespace parlance {

namespace {

SpeechRecognizerOptions withRecordingsFolder(SpeechRecognizerOptions options)
{
    if (options.temporaryFolder.isEmpty())
        options.temporaryFolder = SpeechRecognizerOptions::defaultRecordingsFolder();
    return options;
}

} // namespace

SpeechRecognizer::SpeechRecognizer(SpeechRecognizerServices services, SpeechRecognizerOptions options, QObject* parent)
    : QObject(parent)
    , services_(services)
    , options_(withRecordingsFolder(std::move(options)))
    , pendingRecognitions_(newPendingRecognitions())
{
    connect(&progressTicker_, &QTimer::timeout, this, &SpeechRecognizer::tickProgress);
    captureStarter_.setMaxThreadCount(1);
}

SpeechRecognizer::~SpeechRecognizer()
{
    // The capture thread calls into this object until capture stops; a capture still starting
    // sees that it was ended and stops itself.
    endCapture();
    captureStarter_.waitForDone();
    for (const auto& [ticket, transcription] : transcriptions_)
        transcription.cancelled->store(1);
    if (liveChunks_)
        liveChunks_->cancelled->store(1);
    endPendingRecognitions();
    // Nothing said is kept beyond the run.
    for (const QString& path : std::as_const(keptFiles_))
        QFile::remove(path);
    for (const auto& [ticket, transcription] : transcriptions_)
        QFile::remove(transcription.audioPath);
}

QString SpeechRecognizerOptions::defaultRecordingsFolder()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation))
        .filePath(QStringLiteral("parlance"));
}

void SpeechRecognizer::deleteLeftoverRecordings()
{
    QDir folder(options_.temporaryFolder);
    const QStringList leftovers =
        folder.entryList({QStringLiteral("parlance_*.wav")}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : leftovers)
        QFile::remove(folder.filePath(name));
}

void SpeechRecognizer::requestAuthorization()
{
    // Linux asks no one: the recogniser is usable when it and its model are installed. The
    // microphone is reachable whenever the audio server is (in a Flatpak, through the
    // sandbox's PulseAudio socket permission), so there is nothing to request for it.
    setIsAuthorized(services_.systemRecognizer.isAvailable());
}

void SpeechRecognizer::startRecording()
{
    currentHandOver_ = 0;
    if (!isTranscribing_)
        setTranscribedText(QString());
    // A recording neither stopped nor cancelled is replaced: its chunks are not wanted.
    if (liveChunks_)
        liveChunks_->cancelled->store(1);
    liveChunks_ = std::make_shared<ChunkedRecording>();
    setLiveWords(QString());
    if (!speechEngine_ && !isModelLoading_)
        loadModel();

    // The previous capture's last buffer arrives while it stops, so the level is reset after.
    endCapture();
    currentAudioLevel_.store(noLevel, std::memory_order_relaxed);

    const QString path = QDir(options_.temporaryFolder)
                             .filePath(QStringLiteral("parlance_") + QUuid::createUuid().toString(QUuid::WithoutBraces)
                                       + QStringLiteral(".wav"));
    audioFilePath_ = path;

    // Talking to the audio server waits for another process: the capture starts on its own
    // thread. A stop or a new start meanwhile makes this one moot.
    const quint64 generation = ++captureGeneration_;
    captureStarter_.start([this, path, generation, chunks = liveChunks_] {
        QString error;
        // The folder holds what the user said: no one else may list or read it.
        if (!QDir().mkpath(options_.temporaryFolder)
            || !QFile::setPermissions(options_.temporaryFolder,
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
            debugLog(QStringLiteral("Cannot make the recordings folder private: ") + options_.temporaryFolder);
        const std::optional<AudioFormat> inputFormat = services_.audioInput.inputFormat(&error);
        std::unique_ptr<AudioFileWriter> file =
            inputFormat ? AudioFileWriter::create(path, inputFormat->sampleRate, &error) : nullptr;
        if (!file) {
            debugLog(QStringLiteral("Error creating audio file: ") + error);
            return;
        }
        {
            const std::lock_guard lock(captureMutex_);
            if (generation != captureGeneration_) {
                // Ended before it began: a stopped recording keeps its (empty) file, a cancelled one does not.
                file.reset();
                if (generation == cancelledGeneration_)
                    QFile::remove(path);
                return;
            }
            audioFile_ = std::move(file);
            if (options_.chunking)
                chunker_ = std::make_unique<SpeechChunker>(inputFormat->sampleRate, *options_.chunking);
            capturedChunks_ = chunks;
            const std::lock_guard chunksLock(chunks->mutex);
            chunks->sampleRate = inputFormat->sampleRate;
        }
        // A capture that cannot start leaves the file empty; transcription then finds no speech.
        QString ignoredError;
        services_.audioInput.start(*inputFormat, framesPerBuffer,
                                   [this](const AudioBuffer& buffer) { processBuffer(buffer); }, &ignoredError);
        if (generation != captureGeneration_)
            services_.audioInput.stop(); // ended while it was starting
    });
}

quint64 SpeechRecognizer::stopRecording()
{
    endCapture();
    setLiveWords(QString());
    std::shared_ptr<ChunkedRecording> chunks = std::exchange(liveChunks_, nullptr);
    if (!audioFilePath_)
        return 0;
    bool wasCut = false;
    if (chunks) {
        const std::lock_guard lock(chunks->mutex);
        chunks->complete = true;
        wasCut = chunks->cut;
    }
    // Uncut, the rest is the whole recording: its file is transcribed as it stands.
    if (!wasCut)
        chunks.reset();
    return handOver(*audioFilePath_, std::move(chunks));
}

void SpeechRecognizer::cancelRecording()
{
    cancelledGeneration_ = captureGeneration_.load();
    endCapture();
    if (audioFilePath_)
        QFile::remove(*audioFilePath_);
    audioFilePath_.reset();
    if (liveChunks_)
        liveChunks_->cancelled->store(1);
    liveChunks_.reset();
    setLiveWords(QString());
    abandon(currentHandOver_);
    currentHandOver_ = 0;
    if (isRunning(lastTicket_))
        return; // an earlier dictation's transcription keeps its published state
    setTranscribedText(QString());
    setIsTranscribing(false);
}

quint64 SpeechRecognizer::retryKeptRecording()
{
    if (!keptRecording_)
        return 0;
    const QString path = *keptRecording_;
    keptFiles_.removeAll(path);
    setKeptRecording(std::nullopt);
    return transcribe(path);
}

void SpeechRecognizer::setKeptRecording(std::optional<QString> path)
{
    if (keptRecording_ == path)
        return;
    keptRecording_ = std::move(path);
    emit keptRecordingChanged();
}

float SpeechRecognizer::computeLevel(const AudioBuffer& buffer)
{
    // An empty buffer has no level; dividing by its zero length would give NaN.
    if (!buffer.samples || buffer.frames <= 0 || buffer.format.channelCount <= 0)
        return noLevel;
    float sumOfSquares = 0.0f;
    for (int frame = 0; frame < buffer.frames; ++frame) {
        const float sample = buffer.samples[std::size_t(frame) * std::size_t(buffer.format.channelCount)];
        sumOfSquares += sample * sample;
    }
    const float rms = std::sqrt(sumOfSquares / float(buffer.frames));
    return 20.0f * std::log10(std::max(rms, 0.000001f));
}

std::optional<std::vector<float>> SpeechRecognizer::convertToRecordingFormat(const AudioBuffer& buffer)
{
    const int channels = buffer.format.channelCount;
    if (!buffer.samples || channels <= 0 || buffer.frames < 0)
        return std::nullopt;
    std::vector<float> mono(std::size_t(buffer.frames));
    for (std::size_t frame = 0; frame < mono.size(); ++frame) {
        const float* samples = buffer.samples + frame * std::size_t(channels);
        float sum = 0.0f;
        for (int channel = 0; channel < channels; ++channel)
            sum += samples[channel];
        mono[frame] = sum / float(channels);
    }
    return mono;
}

void SpeechRecognizer::setTranscribedText(const QString& text)
{
    if (transcribedText_ == text)
        return;
    transcribedText_ = text;
    emit transcribedTextChanged();
}

void SpeechRecognizer::setLiveWords(const QString& words)
{
    if (liveWords_ == words)
        return;
    liveWords_ = words;
    emit liveWordsChanged();
}

void SpeechRecognizer::setIsTranscribing(bool transcribing)
{
    if (isTranscribing_ == transcribing)
        return;
    isTranscribing_ = transcribing;
    emit isTranscribingChanged();
}

void SpeechRecognizer::setIsAuthorized(bool authorized)
{
    if (isAuthorized_ == authorized)
        return;
    isAuthorized_ = authorized;
    emit isAuthorizedChanged();
}

void SpeechRecognizer::setIsModelLoading(bool loading)
{
    if (isModelLoading_ == loading)
        return;
    isModelLoading_ = loading;
    emit isModelLoadingChanged();
}

void SpeechRecognizer::setModelLoadingProgress(double progress)
{
    if (modelLoadingProgress_ == progress)
        return;
    modelLoadingProgress_ = progress;
    emit modelLoadingProgressChanged();
}

void SpeechRecognizer::setModelReady(bool ready)
{
    if (modelReady_ == ready)
        return;
    modelReady_ = ready;
    emit modelReadyChanged();
}

void SpeechRecognizer::setIsLoadingFromCache(bool fromCache)
{
    if (isLoadingFromCache_ == fromCache)
        return;
    isLoadingFromCache_ = fromCache;
    emit isLoadingFromCacheChanged();
}

void SpeechRecognizer::setNeedsDownloadConsent(bool needed)
{
    if (needsDownloadConsent_ == needed)
        return;
    needsDownloadConsent_ = needed;
    emit needsDownloadConsentChanged();
}

void SpeechRecognizer::setIsRefreshingModel(bool refreshing)
{
    if (isRefreshingModel_ == refreshing)
        return;
    isRefreshingModel_ = refreshing;
    emit isRefreshingModelChanged();
}

void SpeechRecognizer::endCapture()
{
    ++captureGeneration_;
    services_.audioInput.stop();
    const std::lock_guard lock(captureMutex_);
    audioFile_.reset();
    if (chunker_) {
        std::vector<SpeechChunk> rest;
        rest.push_back(chunker_->finish());
        queueChunks(std::move(rest), true);
    }
    chunker_.reset();
    capturedChunks_.reset();
}

void SpeechRecognizer::processBuffer(const AudioBuffer& buffer)
{
    {
        const std::lock_guard lock(captureMutex_);
        // A buffer that cannot be converted or written is left out; the recording goes on.
        if (audioFile_) {
            if (const auto converted = convertToRecordingFormat(buffer)) {
                audioFile_->append(*converted);
                if (chunker_)
                    queueChunks(chunker_->append(*converted));
            }
        }
    }
    currentAudioLevel_.store(computeLevel(buffer), std::memory_order_relaxed);
}

} // namespace parlance
