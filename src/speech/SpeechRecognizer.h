#pragma once

#include "platform/AudioInput.h"
#include "platform/SystemRecognizer.h"

#include <QDir>
#include <QObject>
#include <QString>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace parlance {

class AudioFileWriter;

struct SpeechRecognizerOptions {
    // Where recordings are written.
    QString temporaryFolder = QDir::tempPath();
    // How long the system recogniser may take before its answer no longer counts.
    std::chrono::milliseconds systemRecognizerTimeLimit = std::chrono::seconds(20);
};

// The one shared recogniser: captures the microphone into a temporary file, meters its level
// and hands the finished recording to transcription. Published state changes on the GUI
// thread only; the capture thread writes nothing but the recording file and the level.
class SpeechRecognizer final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString transcribedText READ transcribedText NOTIFY transcribedTextChanged)
    Q_PROPERTY(bool isTranscribing READ isTranscribing NOTIFY isTranscribingChanged)
    Q_PROPERTY(bool isAuthorized READ isAuthorized NOTIFY isAuthorizedChanged)

public:
    // Turns a finished recording into text; runs on a background thread.
    using Transcriber = std::function<void(const QString& audioPath)>;

    static constexpr int framesPerBuffer = 4096;
    // The level before any audio was measured, and of a buffer that holds no samples.
    static constexpr float noLevel = -160.0f;

    SpeechRecognizer(AudioInput& audioInput, SystemRecognizer& systemRecognizer, Transcriber transcribe,
                     SpeechRecognizerOptions options = {}, QObject* parent = nullptr);
    ~SpeechRecognizer() override;

    QString transcribedText() const { return transcribedText_; }
    bool isTranscribing() const { return isTranscribing_; }
    bool isAuthorized() const { return isAuthorized_; }

    // Level of the last captured buffer in dB full scale; safe to read from any thread.
    float currentAudioLevel() const { return currentAudioLevel_.load(std::memory_order_relaxed); }
    // The current recording's file; kept after a stop for transcription, cleared by a cancel.
    std::optional<QString> audioFilePath() const { return audioFilePath_; }

    Q_INVOKABLE void requestAuthorization();
    Q_INVOKABLE void startRecording();
    Q_INVOKABLE void stopRecording();
    Q_INVOKABLE void cancelRecording();

    // Recognises the file with the system recogniser and waits for its answer, at most the
    // time limit. Blocks: call from a background thread.
    std::optional<QString> transcribeWithSystemRecognizer(const QString& audioPath);

    static float computeLevel(const AudioBuffer& buffer);
    // The buffer as one channel (the mean of its channels) at its own rate; empty when it holds
    // no samples.
    static std::optional<std::vector<float>> convertToRecordingFormat(const AudioBuffer& buffer);

signals:
    void transcribedTextChanged();
    void isTranscribingChanged();
    void isAuthorizedChanged();

private:
    void setTranscribedText(const QString& text);
    void setIsTranscribing(bool transcribing);
    void setIsAuthorized(bool authorized);
    // Stops capture and closes the recording file, in this order, so no buffer reaches a closed file.
    void endCapture();
    // Runs on the capture thread.
    void processBuffer(const AudioBuffer& buffer);

    AudioInput& audioInput_;
    SystemRecognizer& systemRecognizer_;
    const Transcriber transcribe_;
    const SpeechRecognizerOptions options_;

    std::unique_ptr<AudioFileWriter> audioFile_;
    std::optional<QString> audioFilePath_;
    std::atomic<float> currentAudioLevel_{noLevel};
    static_assert(std::atomic<float>::is_always_lock_free);

    QString transcribedText_;
    bool isTranscribing_ = false;
    bool isAuthorized_ = false;
};

} // namespace parlance
