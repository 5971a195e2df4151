#pragma once

#include "ui/RecordingRecognizer.h"

namespace parlance::testing {

// A recogniser scripted by the test: it counts the calls and publishes what the test tells it,
// the text before the flag as the real one does.
class FakeRecordingRecognizer final : public RecordingRecognizer {
public:
    int startCount = 0;
    int stopCount = 0;
    int cancelCount = 0;
    float level = -160.0f;

    void startRecording() override { ++startCount; }
    void stopRecording() override { ++stopCount; }
    void cancelRecording() override { ++cancelCount; }
    float currentAudioLevel() const override { return level; }
    bool isTranscribing() const override { return transcribing_; }
    QString transcribedText() const override { return text_; }

    void beginTranscription()
    {
        text_ = QStringLiteral("Transcribing...");
        setTranscribing(true);
    }
    void publish(const QString& text)
    {
        text_ = text;
        setTranscribing(false);
    }

private:
    void setTranscribing(bool transcribing)
    {
        if (transcribing_ == transcribing)
            return;
        transcribing_ = transcribing;
        emit isTranscribingChanged();
    }

    bool transcribing_ = false;
    QString text_;
};

} // namespace parlance::testing
