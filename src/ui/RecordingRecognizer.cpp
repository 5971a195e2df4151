#include "ui/RecordingRecognizer.h"

#include "speech/SpeechRecognizer.h"

namespace parlance {

SpeechRecognizerRecording::SpeechRecognizerRecording(SpeechRecognizer& recognizer, QObject* parent)
    : RecordingRecognizer(parent)
    , recognizer_(recognizer)
{
    connect(&recognizer_, &SpeechRecognizer::isTranscribingChanged, this, &RecordingRecognizer::isTranscribingChanged);
}

void SpeechRecognizerRecording::startRecording()
{
    recognizer_.startRecording();
}

void SpeechRecognizerRecording::stopRecording()
{
    recognizer_.stopRecording();
}

void SpeechRecognizerRecording::cancelRecording()
{
    recognizer_.cancelRecording();
}

float SpeechRecognizerRecording::currentAudioLevel() const
{
    return recognizer_.currentAudioLevel();
}

bool SpeechRecognizerRecording::isTranscribing() const
{
    return recognizer_.isTranscribing();
}

QString SpeechRecognizerRecording::transcribedText() const
{
    return recognizer_.transcribedText();
}

} // namespace parlance
