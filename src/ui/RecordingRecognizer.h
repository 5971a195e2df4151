#pragma once

#include "speech/SpeechRecognizer.h"

#include <QObject>
#include <QString>

namespace parlance {

// What the recording panel uses of the speech recogniser: capture, the level meter, the words
// recognised while speaking and the transcription results with their tickets. Lets the view model be driven by a scripted
// recogniser in tests.
class RecordingRecognizer : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~RecordingRecognizer() override = default;

    virtual void startRecording() = 0;
    // Hands the recording over; returns the ticket its result is published with, 0 for none.
    virtual quint64 stopRecording() = 0;
    virtual void cancelRecording() = 0;
    // Hands the recording of the last failed transcription over again; its ticket, 0 for none.
    virtual quint64 retryKeptRecording() = 0;
    // Level of the last captured buffer in dB full scale.
    virtual float currentAudioLevel() const = 0;
    // The last words recognised so far in the running recording; empty when none are shown.
    virtual QString liveWords() const = 0;

signals:
    void transcriptionFinished(const parlance::TranscriptionResult& result);
    void liveWordsChanged();
};

// The shared speech recogniser behind that interface.
class SpeechRecognizerRecording final : public RecordingRecognizer {
    Q_OBJECT
public:
    explicit SpeechRecognizerRecording(SpeechRecognizer& recognizer, QObject* parent = nullptr);

    void startRecording() override;
    quint64 stopRecording() override;
    void cancelRecording() override;
    quint64 retryKeptRecording() override;
    float currentAudioLevel() const override;
    QString liveWords() const override;

private:
    SpeechRecognizer& recognizer_;
};

} // namespace parlance
