#pragma once

#include <QObject>
#include <QString>

namespace parlance {

class SpeechRecognizer;

// What the recording panel uses of the speech recogniser: capture, the level meter and the
// published transcription. Lets the view model be driven by a scripted recogniser in tests.
class RecordingRecognizer : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~RecordingRecognizer() override = default;

    virtual void startRecording() = 0;
    virtual void stopRecording() = 0;
    virtual void cancelRecording() = 0;
    // Level of the last captured buffer in dB full scale.
    virtual float currentAudioLevel() const = 0;
    virtual bool isTranscribing() const = 0;
    virtual QString transcribedText() const = 0;

signals:
    void isTranscribingChanged();
};

// The shared speech recogniser behind that interface.
class SpeechRecognizerRecording final : public RecordingRecognizer {
    Q_OBJECT
public:
    explicit SpeechRecognizerRecording(SpeechRecognizer& recognizer, QObject* parent = nullptr);

    void startRecording() override;
    void stopRecording() override;
    void cancelRecording() override;
    float currentAudioLevel() const override;
    bool isTranscribing() const override;
    QString transcribedText() const override;

private:
    SpeechRecognizer& recognizer_;
};

} // namespace parlance
