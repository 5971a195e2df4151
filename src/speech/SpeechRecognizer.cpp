#include "speech/SpeechRecognizer.h"

#include "core/DebugLog.h"
#include "core/MainThread.h"
#include "platform/Wording.h"
#include "speech/AudioFileWriter.h"

#include <QFile>
#include <QThreadPool>
#include <QUuid>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <mutex>

namespace parlance {
namespace {

// Transcription starts ahead of routine background work.
constexpr int userInitiatedPriority = 1;

// Ends a wait for the system recogniser exactly once, whoever comes first: its final result,
// its error or the time limit. Later arrivals find the wait ended and are dropped.
class RecognitionWait final {
public:
    void end(std::optional<QString> result)
    {
        {
            std::lock_guard lock(mutex_);
            if (ended_)
                return;
            ended_ = true;
            result_ = std::move(result);
        }
        changed_.notify_all();
    }

    // The result, or nothing when the limit passed first (the wait then counts as ended).
    std::optional<QString> waitFor(std::chrono::milliseconds limit, bool* timedOut)
    {
        std::unique_lock lock(mutex_);
        *timedOut = !changed_.wait_for(lock, limit, [this] { return ended_; });
        ended_ = true;
        return result_;
    }

private:
    std::condition_variable changed_;
    std::mutex mutex_;
    bool ended_ = false;
    std::optional<QString> result_;
};

} // namespace

SpeechRecognizer::SpeechRecognizer(AudioInput& audioInput, SystemRecognizer& systemRecognizer, Transcriber transcribe,
                                   SpeechRecognizerOptions options, QObject* parent)
    : QObject(parent)
    , audioInput_(audioInput)
    , systemRecognizer_(systemRecognizer)
    , transcribe_(std::move(transcribe))
    , options_(std::move(options))
{
    Q_ASSERT(transcribe_);
}

SpeechRecognizer::~SpeechRecognizer()
{
    // The capture thread calls into this object until capture stops.
    endCapture();
}

void SpeechRecognizer::requestAuthorization()
{
    // Linux asks no one: the recogniser is usable when it and its model are installed. The
    // microphone is reachable whenever the audio server is (in a Flatpak, through the
    // sandbox's PulseAudio socket permission), so there is nothing to request for it.
    setIsAuthorized(systemRecognizer_.isAvailable());
}

void SpeechRecognizer::startRecording()
{
    setTranscribedText(QString());
    setIsTranscribing(false);

    // The previous capture's last buffer arrives while it stops, so the level is reset after.
    endCapture();
    currentAudioLevel_.store(noLevel, std::memory_order_relaxed);

    const QString path = QDir(options_.temporaryFolder)
                             .filePath(QStringLiteral("parlance_") + QUuid::createUuid().toString(QUuid::WithoutBraces)
                                       + QStringLiteral(".wav"));
    audioFilePath_ = path;

    QString error;
    const std::optional<AudioFormat> inputFormat = audioInput_.inputFormat(&error);
    std::unique_ptr<AudioFileWriter> file =
        inputFormat ? AudioFileWriter::create(path, inputFormat->sampleRate, &error) : nullptr;
    if (!file) {
        debugLog(QStringLiteral("Error creating audio file: ") + error);
        return;
    }
    audioFile_ = std::move(file);

    // A capture that cannot start leaves the file empty; transcription then finds no speech.
    QString ignoredError;
    audioInput_.start(*inputFormat, framesPerBuffer, [this](const AudioBuffer& buffer) { processBuffer(buffer); },
                      &ignoredError);
}

void SpeechRecognizer::stopRecording()
{
    endCapture();
    if (!audioFilePath_)
        return;
    runQueued(this, [this] {
        setIsTranscribing(true);
        setTranscribedText(QStringLiteral("Transcribing..."));
    });
    // The task holds the path and the transcriber, not this object.
    QThreadPool::globalInstance()->start([transcribe = transcribe_, path = *audioFilePath_] { transcribe(path); },
                                         userInitiatedPriority);
}

void SpeechRecognizer::cancelRecording()
{
    endCapture();
    if (audioFilePath_)
        QFile::remove(*audioFilePath_);
    audioFilePath_.reset();
    setTranscribedText(QString());
}

std::optional<QString> SpeechRecognizer::transcribeWithSystemRecognizer(const QString& audioPath)
{
    if (!systemRecognizer_.isAvailable()) {
        debugLog(PlatformTexts::systemRecognizerUnavailableLog(platformWording()));
        return std::nullopt;
    }
    // Shared with the recogniser's callback, which may outlive this call.
    const auto wait = std::make_shared<RecognitionWait>();
    const std::shared_ptr<RecognitionTask> task =
        systemRecognizer_.recognize(audioPath, [wait](const RecognitionEvent& event) {
            switch (event.kind) {
            case RecognitionEvent::Kind::Partial:
                return;
            case RecognitionEvent::Kind::Final:
                wait->end(event.text);
                return;
            case RecognitionEvent::Kind::Error:
                wait->end(std::nullopt);
                return;
            }
        });
    bool timedOut = false;
    std::optional<QString> result = wait->waitFor(options_.systemRecognizerTimeLimit, &timedOut);
    if (timedOut && task)
        task->cancel();
    return result;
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

void SpeechRecognizer::endCapture()
{
    audioInput_.stop();
    audioFile_.reset();
}

void SpeechRecognizer::processBuffer(const AudioBuffer& buffer)
{
    if (audioFile_) {
        // A buffer that cannot be converted or written is left out; the recording goes on.
        if (const auto converted = convertToRecordingFormat(buffer))
            audioFile_->append(*converted);
    }
    currentAudioLevel_.store(computeLevel(buffer), std::memory_order_relaxed);
}

} // namespace parlance
