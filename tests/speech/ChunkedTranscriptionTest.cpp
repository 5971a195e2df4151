#include "speech/SpeechRecognizer.h"

#include "RecognizerFixture.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace parlance {
namespace {

using testing::RecognizerFixture;

constexpr int captureRate = 48000;

// Stereo capture at 48 kHz: a tone with syllables at -20 dBFS, or digital silence.
std::vector<float> captured(double seconds, bool voice)
{
    std::vector<float> samples;
    const auto frames = std::size_t(seconds * captureRate);
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = double(i) / captureRate;
        const double value = voice ? 0.14 * (0.6 + 0.4 * std::sin(2 * std::numbers::pi * 4 * t))
                * std::sin(2 * std::numbers::pi * 220 * t)
                                   : 0.0;
        samples.push_back(float(value));
        samples.push_back(float(value));
    }
    return samples;
}

// Dictations over the fake microphone and engine: what the engine is handed while the
// recording runs, and what the stop publishes.
class ChunkedTranscriptionTest : public ::testing::Test, protected RecognizerFixture {
protected:
    ChunkedTranscriptionTest()
    {
        frontmostAppName = QStringLiteral("Pages");
        QDir(engine.storageFolder).mkpath(QStringLiteral("openai_whisper-large-v3_turbo"));
        engine.instance->holdTranscriptions = true;
    }

    SpeechRecognizer& started()
    {
        SpeechRecognizer& recognizer = make();
        recognizer.loadModel();
        EXPECT_TRUE(QTest::qWaitFor([&] { return recognizer.modelReady(); }, 10'000));
        QObject::connect(&recognizer, &SpeechRecognizer::transcriptionFinished,
                         [this](const TranscriptionResult& result) { results.append(result); });
        recognizer.startRecording();
        EXPECT_TRUE(QTest::qWaitFor([&] { return input.isRunning(); }, 10'000));
        return recognizer;
    }

    // Plays `seconds` of voice or silence into the capture in the input's 4096-frame buffers.
    void speak(double seconds, bool voice = true)
    {
        const std::vector<float> samples = captured(seconds, voice);
        const std::size_t step = std::size_t(SpeechRecognizer::framesPerBuffer) * 2;
        for (std::size_t start = 0; start < samples.size(); start += step) {
            const std::size_t size = std::min(step, samples.size() - start);
            ASSERT_TRUE(input.deliver(AudioBuffer{samples.data() + start, int(size / 2), AudioFormat{captureRate, 2}}));
        }
    }

    void pause(double seconds) { speak(seconds, false); }

    // A sentence long enough for a chunk of its own, and the pause that ends it.
    void sentence()
    {
        speak(6);
        pause(0.6);
    }

    // Waits for the engine to hold `count` transcriptions.
    bool engineHolds(qsizetype count)
    {
        return QTest::qWaitFor([&] { return engine.instance->held.size() >= count; }, 10'000);
    }

    static SpeechTranscription words(const QString& text) { return {{text}, {}, QStringLiteral("en")}; }

    // Results published with their tickets.
    QList<TranscriptionResult> results;
};

TEST_F(ChunkedTranscriptionTest, chunksAreTranscribedWhileSpeakingEachPromptedWithTheTextBefore)
{
    SpeechRecognizer& recognizer = started();
    QStringList liveWordsSeen;
    QObject::connect(&recognizer, &SpeechRecognizer::liveWordsChanged,
                     [&] { liveWordsSeen.append(recognizer.liveWords()); });

    sentence();
    ASSERT_TRUE(engineHolds(1)) << "the first chunk goes to the engine while the user speaks";
    EXPECT_TRUE(engine.instance->transcribedFiles.at(0).startsWith(QStringLiteral("samples:")));
    EXPECT_EQ(engine.instance->prompts.at(0), QString());
    engine.instance->held.at(0).finish(words(QStringLiteral("first sentence.")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return recognizer.liveWords() == QStringLiteral("first sentence."); }, 10'000));

    sentence();
    ASSERT_TRUE(engineHolds(2));
    EXPECT_EQ(engine.instance->prompts.at(1), QStringLiteral("first sentence."));
    engine.instance->held.at(1).finish(words(QStringLiteral("second one.")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return recognizer.liveWords() == QStringLiteral("first sentence. second one."); },
                                10'000));

    speak(1.5);
    const quint64 ticket = recognizer.stopRecording();
    EXPECT_EQ(recognizer.liveWords(), QString()) << "cleared at the stop";
    ASSERT_TRUE(engineHolds(3)) << "the stop leaves only the rest";
    EXPECT_EQ(engine.instance->prompts.at(2), QStringLiteral("first sentence. second one."));
    engine.instance->held.at(2).finish(words(QStringLiteral("the end")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !results.isEmpty(); }, 10'000));

    EXPECT_EQ(results.at(0).ticket, ticket);
    EXPECT_EQ(results.at(0).text, QStringLiteral("First sentence. second one. the end"));
    EXPECT_EQ(engine.instance->held.size(), 3) << "the whole recording is not transcribed again";
    EXPECT_EQ(liveWordsSeen, (QStringList{QStringLiteral("first sentence."), QStringLiteral("first sentence. second one."),
                                          QString()}));
    EXPECT_FALSE(QFileInfo::exists(*recognizer.audioFilePath())) << "the recording is deleted";
}

TEST_F(ChunkedTranscriptionTest, aChunkStillRunningAtTheStopIsWaitedFor)
{
    SpeechRecognizer& recognizer = started();
    sentence();
    ASSERT_TRUE(engineHolds(1));
    speak(2);
    recognizer.stopRecording();
    QTest::qWait(50);
    EXPECT_EQ(engine.instance->held.size(), 1) << "the rest waits for the text before it";

    engine.instance->held.at(0).finish(words(QStringLiteral("one")));
    ASSERT_TRUE(engineHolds(2));
    EXPECT_EQ(engine.instance->prompts.at(1), QStringLiteral("one"));
    engine.instance->held.at(1).finish(words(QStringLiteral("two")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !results.isEmpty(); }, 10'000));
    EXPECT_EQ(results.at(0).text, QStringLiteral("One two"));
}

TEST_F(ChunkedTranscriptionTest, cancelEndsTheChunkOnTheEngineAndPublishesNothing)
{
    for (const bool afterStop : {false, true}) {
        SCOPED_TRACE(afterStop ? "cancelled after the stop" : "cancelled while recording");
        engine.instance->held.clear();
        results.clear();
        SpeechRecognizer& recognizer = started();
        sentence();
        ASSERT_TRUE(engineHolds(1));
        sentence();
        if (afterStop)
            recognizer.stopRecording();
        recognizer.cancelRecording();

        EXPECT_TRUE(engine.instance->held.at(0).isCancelled()) << "the engine is told to stop";
        engine.instance->held.at(0).finish({{}, QStringLiteral("cancelled")});
        QTest::qWait(50);
        EXPECT_EQ(engine.instance->held.size(), 1) << "no further chunk goes to the engine";
        EXPECT_TRUE(results.isEmpty());
        EXPECT_EQ(recognizer.liveWords(), QString());
        EXPECT_FALSE(recognizer.isTranscribing());
    }
}

TEST_F(ChunkedTranscriptionTest, chunksOfSilenceNeverReachTheEngine)
{
    SpeechRecognizer& recognizer = started();
    pause(31); // one chunk of silence at the longest chunk's length
    speak(2);
    recognizer.stopRecording();
    ASSERT_TRUE(engineHolds(1));
    engine.instance->held.at(0).finish(words(QStringLiteral("hello")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !results.isEmpty(); }, 10'000));
    EXPECT_EQ(engine.instance->held.size(), 1);
    // The voice after the cut at 30 s: 3 s of capture resampled by the engine, 1 s of it silence.
    EXPECT_EQ(engine.instance->transcribedFiles.at(0), QStringLiteral("samples:%1@48000").arg(3 * captureRate));
    EXPECT_EQ(results.at(0).text, QStringLiteral("Hello"));
}

TEST_F(ChunkedTranscriptionTest, aFailedChunkLeavesTheWholeRecordingToTheStop)
{
    SpeechRecognizer& recognizer = started();
    sentence();
    ASSERT_TRUE(engineHolds(1));
    engine.instance->held.at(0).finish({{}, QStringLiteral("engine trouble")});
    sentence();
    QTest::qWait(50);
    EXPECT_EQ(engine.instance->held.size(), 1) << "no chunk after a failed one";
    const QString path = *recognizer.audioFilePath();
    recognizer.stopRecording();
    ASSERT_TRUE(engineHolds(2));
    EXPECT_EQ(engine.instance->transcribedFiles.at(1), path);
    engine.instance->held.at(1).finish(words(QStringLiteral("all of it")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !results.isEmpty(); }, 10'000));
    EXPECT_EQ(results.at(0).text, QStringLiteral("All of it"));
}

TEST_F(ChunkedTranscriptionTest, wordsStayHiddenWhenTheSettingIsOff)
{
    settings.setBool(SpeechSettingsKey::showWordsWhileSpeaking, false);
    SpeechRecognizer& recognizer = started();
    QSignalSpy liveWordsChanges(&recognizer, &SpeechRecognizer::liveWordsChanged);
    sentence();
    ASSERT_TRUE(engineHolds(1));
    engine.instance->held.at(0).finish(words(QStringLiteral("private words")));
    QTest::qWait(50);
    EXPECT_EQ(recognizer.liveWords(), QString());
    EXPECT_EQ(liveWordsChanges.count(), 0);
}

} // namespace
} // namespace parlance
