#pragma once

#include "ui/RecordingRecognizer.h"

namespace parlance::testing {

// A recogniser scripted by the test: it counts the calls, gives each hand-over the next ticket
// and publishes the results the test tells it.
class FakeRecordingRecognizer final : public RecordingRecognizer {
public:
    int startCount = 0;
    int stopCount = 0;
    int cancelCount = 0;
    int retryCount = 0;
    float level = -160.0f;
    // The ticket of the last hand-over; 0 before the first.
    quint64 lastTicket = 0;
    // A retry finds a kept recording.
    bool keepsRecording = false;
    QString words;

    void startRecording() override { ++startCount; }
    quint64 stopRecording() override
    {
        ++stopCount;
        return ++lastTicket;
    }
    void cancelRecording() override { ++cancelCount; }
    quint64 retryKeptRecording() override
    {
        ++retryCount;
        return keepsRecording ? ++lastTicket : 0;
    }
    float currentAudioLevel() const override { return level; }
    QString liveWords() const override { return words; }

    // Shows `text` as the words recognised so far.
    void recognise(const QString& text)
    {
        words = text;
        emit liveWordsChanged();
    }

    // Publishes the result of the hand-over with `ticket`, the last one unless given.
    void publish(const QString& text, quint64 ticket = 0) { emit transcriptionFinished({ticket ? ticket : lastTicket, text, {}}); }
    void fail(const QString& failure, quint64 ticket = 0)
    {
        emit transcriptionFinished({ticket ? ticket : lastTicket, {}, failure});
    }
};

} // namespace parlance::testing
