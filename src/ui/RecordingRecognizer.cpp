#include "ui/RecordingRecognizer.h"

namespace parlance {

SpeechRecognizerRecording::SpeechRecognizerRecording(SpeechRecognizer& recognizer, QObject* parent)
    : RecordingRecognizer(parent)
    , recognizer_(recognizer)
{
    connect(&recognizer_, &SpeechRecognizer::transcriptionFinished, this, &RecordingRecognizer::transcriptionFinished);
    connect(&recognizer_, &SpeechRecognizer::liveWordsChanged, this, &RecordingRecognizer::liveWordsChanged);
}

void SpeechRecognizerRecording::startRecording()
{
    recognizer_.startRecording();
}

quint64 SpeechRecognizerRecording::stopRecording()
{
    return recognizer_.stopRecording();
}

void SpeechRecognizerRecording::cancelRecording()
{
    recognizer_.cancelRecording();
}

quint64 SpeechRecognizerRecording::retryKeptRecording()
{
    return recognizer_.retryKeptRecording();
}

float SpeechRecognizerRecording::currentAudioLevel() const
{
    return recognizer_.currentAudioLevel();
}

QString SpeechRecognizerRecording::liveWords() const
{
    return recognizer_.liveWords();
}

} // namespace parlance
