#include "LogCapture.h"
#include "RecognizerFixture.h"
#include "ScriptedRecording.h"

#include "platform/fake/FakeAudioInput.h"
#include "platform/fake/FakeSystemRecognizer.h"
#include "speech/SpeechRecognizer.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace parlance::testing {
namespace {

using namespace std::chrono_literals;

// Lets queued deliveries run, and what they queue in turn.
void settle()
{
    for (int round = 0; round < 3; ++round)
        QCoreApplication::processEvents();
}

class RecordingViewModelTest : public ::testing::Test, protected ScriptedRecording {
protected:
    void recordSeconds(int seconds) { timers.fire(RecordingViewModel::durationInterval, seconds); }
};

struct LevelCase {
    const char* name;
    float decibels;
    qreal expected;
};

void PrintTo(const LevelCase& levelCase, std::ostream* os)
{
    *os << levelCase.name;
}

class LevelMappingTest : public ::testing::TestWithParam<LevelCase> {};

TEST_P(LevelMappingTest, MapsDecibelsToABarHeight)
{
    EXPECT_NEAR(RecordingViewModel::levelForDecibels(GetParam().decibels), GetParam().expected, 1e-7);
}

const LevelCase levelCases[] = {
    {"NoAudioYetIsSilence", -160.0f, 0.15},
    {"FortyBelowIsSilence", -40.0f, 0.15},
    {"JustAboveFortyBelowIsLowerThanSilence", -39.0f, 0.1225},
    {"TwentyBelowIsHalfWay", -20.0f, 0.55},
    {"FullScaleIsOne", 0.0f, 1.0},
    {"AboveFullScaleIsNotCapped", 6.0f, 1.135},
    {"NotANumberIsSilence", std::numeric_limits<float>::quiet_NaN(), 0.15},
};
INSTANTIATE_TEST_SUITE_P(Levels, LevelMappingTest, ::testing::ValuesIn(levelCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RecordingViewModelFormatTest, ElapsedTimeReadsMinutesAndTwoDigitSeconds)
{
    const std::pair<double, const char*> cases[] = {
        {0, "0:00"}, {3, "0:03"}, {59.9, "0:59"}, {75, "1:15"}, {600, "10:00"}, {605, "10:05"}, {3600, "60:00"},
    };
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ(RecordingViewModel::formatDuration(seconds), QString::fromLatin1(text)) << seconds;
}

TEST_F(RecordingViewModelTest, StartsCaptureWithRestingBarsAndBothTimers)
{
    EXPECT_EQ(viewModel.audioLevels(), QList<qreal>(30, 0.3));
    viewModel.startRecording();
    EXPECT_TRUE(viewModel.isRecording());
    EXPECT_FALSE(viewModel.isProcessing());
    EXPECT_EQ(viewModel.duration(), 0);
    EXPECT_EQ(viewModel.audioLevels(), QList<qreal>(30, 0.3));
    EXPECT_EQ(recognizer.startCount, 1);
    EXPECT_EQ(timers.runningIntervals(), (QList<std::chrono::milliseconds>{50ms, 1000ms}));

    viewModel.startRecording();
    EXPECT_EQ(recognizer.startCount, 1) << "a second start while recording restarts nothing";
}

TEST_F(RecordingViewModelTest, LevelTimerKeepsTheLastThirtySamplesOldestFirst)
{
    viewModel.startRecording();
    QList<qreal> expected;
    for (int sample = 0; sample < 35; ++sample) {
        recognizer.level = -40.0f + float(sample);
        timers.fire(RecordingViewModel::levelInterval);
        expected.append(RecordingViewModel::levelForDecibels(recognizer.level));
    }
    EXPECT_EQ(viewModel.audioLevels(), expected.mid(5));

    recognizer.level = 0.0f;
    timers.fire(RecordingViewModel::levelInterval);
    EXPECT_EQ(viewModel.audioLevels().size(), 30);
    EXPECT_EQ(viewModel.audioLevels().back(), 1.0);
    EXPECT_EQ(viewModel.audioLevels().front(), expected[6]);
}

TEST_F(RecordingViewModelTest, DurationTimerCountsWholeSeconds)
{
    viewModel.startRecording();
    recordSeconds(3);
    EXPECT_EQ(viewModel.duration(), 3);
    EXPECT_EQ(viewModel.formattedDuration(), QStringLiteral("0:03"));
    recordSeconds(597);
    EXPECT_EQ(viewModel.formattedDuration(), QStringLiteral("10:00"));
}

TEST_F(RecordingViewModelTest, StopShowsProcessingAndDeliversTheTextOnce)
{
    viewModel.startRecording();
    recordSeconds(4);
    viewModel.stopRecording();
    EXPECT_EQ(recognizer.stopCount, 1);
    EXPECT_TRUE(viewModel.isRecording());
    EXPECT_TRUE(viewModel.isProcessing());
    EXPECT_EQ(viewModel.statusText(), QStringLiteral("Transcribing..."));
    EXPECT_TRUE(timers.runningIntervals().isEmpty());

    settle();
    EXPECT_TRUE(delivered.isEmpty()) << "nothing is handed on before the result";

    recognizer.publish(QStringLiteral("hello there world"));
    EXPECT_TRUE(delivered.isEmpty()) << "the text is handed on from the event queue";
    settle();
    EXPECT_EQ(delivered, QStringList{QStringLiteral("hello there world")});
    EXPECT_FALSE(viewModel.isRecording());
    EXPECT_FALSE(viewModel.isProcessing());
    EXPECT_TRUE(viewModel.statusText().isEmpty());
    EXPECT_EQ(usageStats.totalTranscriptions(), 1);
    EXPECT_EQ(usageStats.totalWords(), 3);
    EXPECT_EQ(usageStats.totalRecordingSeconds(), 4.0);

    // A later transcription of another dictation reaches nothing here.
    recognizer.publish(QStringLiteral("someone else's text"), recognizer.lastTicket + 1);
    settle();
    EXPECT_EQ(delivered.size(), 1);
    EXPECT_EQ(usageStats.totalTranscriptions(), 1);
}

TEST_F(RecordingViewModelTest, WordsRecognisedWhileRecordingShowUntilTheStopOrCancel)
{
    recognizer.recognise(QStringLiteral("before the start"));
    EXPECT_EQ(viewModel.liveWords(), QString()) << "only a running recording's words";

    for (const bool cancelled : {false, true}) {
        SCOPED_TRACE(cancelled ? "cancelled" : "stopped");
        viewModel.startRecording();
        recognizer.recognise(QStringLiteral("first words"));
        EXPECT_EQ(viewModel.liveWords(), QStringLiteral("first words"));
        recognizer.recognise(QStringLiteral("first words and more"));
        EXPECT_EQ(viewModel.liveWords(), QStringLiteral("first words and more"));

        if (cancelled) {
            viewModel.cancel();
        } else {
            viewModel.stopRecording();
            recognizer.recognise(QStringLiteral("late words"));
        }
        EXPECT_EQ(viewModel.liveWords(), QString()) << "cleared, and no later words shown";
        viewModel.reset();
    }
}

TEST_F(RecordingViewModelTest, EmptyTranscriptionDeliversNoTextAndRecordsNothing)
{
    viewModel.startRecording();
    recordSeconds(2);
    viewModel.stopRecording();
    recognizer.publish(QString());
    settle();
    EXPECT_EQ(delivered, QStringList{QString()});
    EXPECT_EQ(usageStats.totalTranscriptions(), 0);
    EXPECT_EQ(usageStats.totalRecordingSeconds(), 0.0);
}

TEST_F(RecordingViewModelTest, StopWhileProcessingIsIgnored)
{
    viewModel.startRecording();
    viewModel.stopRecording();
    viewModel.stopRecording();
    EXPECT_EQ(recognizer.stopCount, 1) << "the recording is handed to transcription once";
    recognizer.publish(QStringLiteral("once"));
    settle();
    viewModel.stopRecording();
    EXPECT_EQ(recognizer.stopCount, 1);
    EXPECT_EQ(delivered, QStringList{QStringLiteral("once")});
}

TEST_F(RecordingViewModelTest, StopWithoutARecordingIsIgnored)
{
    viewModel.stopRecording();
    EXPECT_EQ(recognizer.stopCount, 0);
    EXPECT_FALSE(viewModel.isProcessing());
    EXPECT_TRUE(viewModel.statusText().isEmpty());
}

TEST_F(RecordingViewModelTest, CancelWhileRecordingDiscardsTheRecording)
{
    testing::LogCapture log;
    viewModel.startRecording();
    recordSeconds(2);
    viewModel.cancel();
    EXPECT_TRUE(log.contains("Canceling recording via cancel button"));
    EXPECT_EQ(recognizer.cancelCount, 1);
    EXPECT_FALSE(viewModel.isRecording());
    EXPECT_FALSE(viewModel.isProcessing());
    EXPECT_TRUE(viewModel.statusText().isEmpty());
    EXPECT_TRUE(timers.runningIntervals().isEmpty());
    EXPECT_EQ(delivered, QStringList{QString()});

    viewModel.cancel();
    EXPECT_EQ(delivered.size(), 1) << "a dictation ends once";
}

TEST_F(RecordingViewModelTest, CancelWhileProcessingDropsTheLateResult)
{
    viewModel.startRecording();
    viewModel.stopRecording();
    viewModel.cancel();
    EXPECT_EQ(delivered, QStringList{QString()});

    recognizer.publish(QStringLiteral("late text"));
    settle();
    EXPECT_EQ(delivered, QStringList{QString()});
    EXPECT_EQ(usageStats.totalTranscriptions(), 0);
}

TEST_F(RecordingViewModelTest, CancelAfterTheResultIsPublishedButBeforeItsDeliveryDropsIt)
{
    viewModel.startRecording();
    viewModel.stopRecording();
    recognizer.publish(QStringLiteral("late text")); // delivery queued
    viewModel.cancel();
    settle();
    EXPECT_EQ(delivered, QStringList{QString()});
    EXPECT_EQ(usageStats.totalTranscriptions(), 0);
}

TEST_F(RecordingViewModelTest, ResetDropsTheWaitWithoutAResult)
{
    viewModel.startRecording();
    viewModel.stopRecording();
    viewModel.reset();
    EXPECT_FALSE(viewModel.isRecording());
    EXPECT_FALSE(viewModel.isProcessing());
    EXPECT_TRUE(viewModel.statusText().isEmpty());
    recognizer.publish(QStringLiteral("text"));
    settle();
    EXPECT_TRUE(delivered.isEmpty());
}

TEST_F(RecordingViewModelTest, AReleasedViewModelStopsItsTimersAndItsWait)
{
    auto replaced = std::make_unique<RecordingViewModel>(recognizer, usageStats, timers);
    int calls = 0;
    replaced->setCompletionHandler([&calls](const QString&) { ++calls; });
    replaced->startRecording();
    EXPECT_EQ(timers.runningIntervals().size(), 2);
    replaced.reset();
    EXPECT_TRUE(timers.runningIntervals().isEmpty());

    replaced = std::make_unique<RecordingViewModel>(recognizer, usageStats, timers);
    replaced->setCompletionHandler([&calls](const QString&) { ++calls; });
    replaced->startRecording();
    replaced->stopRecording();
    recognizer.publish(QStringLiteral("text")); // delivery queued
    replaced.reset();
    settle();
    EXPECT_EQ(calls, 0);
}

TEST_F(RecordingViewModelTest, TheHandlerMayReleaseTheViewModel)
{
    auto current = std::make_unique<RecordingViewModel>(recognizer, usageStats, timers);
    QString received;
    current->setCompletionHandler([&](const QString& text) {
        received = text;
        current.reset();
    });
    current->startRecording();
    current->stopRecording();
    recognizer.publish(QStringLiteral("done"));
    settle();
    EXPECT_EQ(received, QStringLiteral("done"));
    EXPECT_EQ(current, nullptr);
    EXPECT_EQ(usageStats.totalTranscriptions(), 1);
}

// The shared recogniser behind the view model: capture starts and stops, the meter reads its level.
TEST(RecordingViewModelWithRecognizerTest, DrivesTheSharedRecognizer)
{
    RecognizerFixture fixture;
    // No model arrives: the stopped recording waits for one.
    fixture.options.modelWaitInterval = std::chrono::hours(1);
    SpeechRecognizer& recognizer = fixture.make();
    FakeAudioInput& audioInput = fixture.input;
    TemporaryUsageStats stats;

    RecordingViewModel viewModel(recognizer, stats.manager);
    viewModel.startRecording();
    // Capture starts on the recogniser's capture thread.
    ASSERT_TRUE(QTest::qWaitFor([&] { return audioInput.startCount == 1; }, 20000));
    const std::vector<float> halfScale(4096 * 2, 0.1f); // -20 dB on both channels
    ASSERT_TRUE(audioInput.deliver(AudioBuffer{halfScale.data(), 4096, AudioFormat{48000, 2}}));
    // The event loop's timers run the meter and the clock.
    EXPECT_TRUE(QTest::qWaitFor([&] { return std::abs(viewModel.audioLevels().back() - 0.55) < 1e-4; }, 20000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return viewModel.duration() >= 1; }, 20000));

    viewModel.stopRecording();
    EXPECT_TRUE(QTest::qWaitFor([&] { return audioInput.stopCount == 1; }, 20000));
    settle();
    EXPECT_TRUE(recognizer.isTranscribing());
    EXPECT_TRUE(viewModel.isProcessing());

    viewModel.cancel();
    EXPECT_TRUE(recognizer.transcribedText().isEmpty());
    EXPECT_FALSE(recognizer.audioFilePath());
}

// Dictations over the shared recogniser, a new view model each as the controller makes them,
// with an engine that keeps each transcription running until the test finishes it.
class SuccessiveDictationsTest : public ::testing::Test, protected RecognizerFixture {
protected:
    struct Dictation {
        explicit Dictation(SpeechRecognizer& recognizer, UsageStatsManager& stats)
            : viewModel(recognizer, stats)
        {
            viewModel.setCompletionHandler([this](const QString& text) { delivered.append(text); });
        }
        RecordingViewModel viewModel;
        QStringList delivered;
    };

    SuccessiveDictationsTest()
    {
        engine.instance->holdTranscriptions = true;
        settings.setBool(SpeechSettingsKey::hasConsentedToModelDownload, true);
        make().loadModel();
        EXPECT_TRUE(QTest::qWaitFor([&] { return recognizer->modelReady(); }, 10'000));
    }

    // Starts and stops a dictation; its transcription is the engine's last held one.
    std::unique_ptr<Dictation> stopped()
    {
        auto dictation = std::make_unique<Dictation>(*recognizer, stats.manager);
        dictation->viewModel.startRecording();
        const qsizetype heldBefore = engine.instance->held.size();
        dictation->viewModel.stopRecording();
        EXPECT_EQ(engine.instance->held.size(), heldBefore + 1);
        return dictation;
    }

    TemporaryUsageStats stats;
};

struct AbandonedCase {
    const char* name;
    SpeechTranscription firstOutcome;
};

void PrintTo(const AbandonedCase& abandoned, std::ostream* os)
{
    *os << abandoned.name;
}

class AbandonedTranscriptionTest : public SuccessiveDictationsTest,
                                   public ::testing::WithParamInterface<AbandonedCase> {};

// A stopped, Escape, B stopped, A's engine run ends, B's ends: B gets its own words, A nothing.
TEST_P(AbandonedTranscriptionTest, TheNextDictationGetsOnlyItsOwnText)
{
    const auto first = stopped();
    first->viewModel.cancel();
    EXPECT_TRUE(engine.instance->held.at(0).isCancelled()) << "the abandoned engine run is told to stop";
    const auto second = stopped();
    EXPECT_FALSE(engine.instance->held.at(1).isCancelled());
    EXPECT_TRUE(recognizer->isTranscribing());

    engine.instance->held.at(0).finish(GetParam().firstOutcome);
    settle();
    EXPECT_TRUE(second->delivered.isEmpty()) << "the first dictation's end is not the second's";
    EXPECT_TRUE(recognizer->isTranscribing()) << "the second transcription still runs";

    engine.instance->held.at(1).finish({{QStringLiteral("second dictation")}, {}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !second->delivered.isEmpty(); }, 10'000));
    settle();
    EXPECT_EQ(second->delivered, QStringList{QStringLiteral("Second dictation")});
    EXPECT_EQ(first->delivered, QStringList{QString()}) << "the cancel handed on nothing, and nothing came later";
    EXPECT_EQ(recognizer->transcribedText(), QStringLiteral("Second dictation"));
    EXPECT_FALSE(recognizer->isTranscribing());
    EXPECT_FALSE(recognizer->keptRecording()) << "a cancelled recording is not kept for a retry";
    EXPECT_TRUE(systemRecognizer.requestedPaths.isEmpty()) << "an abandoned run does not fall back";
    EXPECT_EQ(stats.manager.totalTranscriptions(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    FirstOutcomes, AbandonedTranscriptionTest,
    ::testing::Values(AbandonedCase{"firstSucceeds", {{QStringLiteral("first dictation")}, {}}},
                      AbandonedCase{"firstFails", {{}, QStringLiteral("cancelled")}},
                      AbandonedCase{"firstFailsOtherwise", {{}, QStringLiteral("decoder failed")}}),
    [](const ::testing::TestParamInfo<AbandonedCase>& info) { return std::string(info.param.name); });

TEST_F(SuccessiveDictationsTest, AStartWhileATranscriptionRunsLeavesItsState)
{
    const auto first = stopped();
    recognizer->startRecording();
    EXPECT_TRUE(recognizer->isTranscribing());
    EXPECT_EQ(recognizer->transcribedText(), QStringLiteral("Transcribing..."));

    engine.instance->held.at(0).finish({{QStringLiteral("still mine")}, {}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !first->delivered.isEmpty(); }, 10'000));
    EXPECT_EQ(first->delivered, QStringList{QStringLiteral("Still mine")});
    recognizer->cancelRecording();
}

TEST_F(SuccessiveDictationsTest, AFailedTranscriptionDeliversNothingAndKeepsTheRecordingForARetry)
{
    systemRecognizer.script = {{RecognitionEvent::Kind::Error, QStringLiteral("no speech")}};
    QList<TranscriptionResult> results;
    QObject::connect(recognizer.get(), &SpeechRecognizer::transcriptionFinished,
                     [&](const TranscriptionResult& result) { results.append(result); });
    const auto failed = stopped();
    const QString path = engine.instance->held.at(0).audioPath;
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(path); }, 10'000));
    engine.instance->held.at(0).finish({{}, QStringLiteral("decoder failed")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !failed->delivered.isEmpty(); }, 10'000));

    EXPECT_EQ(failed->delivered, QStringList{QString()}) << "no message is handed on as if it were dictated";
    ASSERT_EQ(results.size(), 1);
    EXPECT_TRUE(results.at(0).failed());
    EXPECT_TRUE(results.at(0).failure.contains(QStringLiteral("decoder failed")));
    EXPECT_EQ(recognizer->keptRecording(), path);
    EXPECT_TRUE(QFileInfo::exists(path));

    auto retry = std::make_unique<Dictation>(*recognizer, stats.manager);
    retry->viewModel.retryLastRecording();
    EXPECT_TRUE(retry->viewModel.isProcessing());
    ASSERT_EQ(engine.instance->held.size(), 2);
    EXPECT_EQ(engine.instance->held.at(1).audioPath, path);
    EXPECT_FALSE(recognizer->keptRecording());
    engine.instance->held.at(1).finish({{QStringLiteral("said once")}, {}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !retry->delivered.isEmpty(); }, 10'000));
    EXPECT_EQ(retry->delivered, QStringList{QStringLiteral("Said once")});
    EXPECT_FALSE(QFileInfo::exists(path)) << "the recording goes once its text is there";
    EXPECT_FALSE(recognizer->keptRecording());
}

TEST_F(SuccessiveDictationsTest, ARetryWithoutAKeptRecordingEndsWithNothing)
{
    Dictation retry(*recognizer, stats.manager);
    retry.viewModel.retryLastRecording();
    settle();
    EXPECT_EQ(retry.delivered, QStringList{QString()});
    EXPECT_FALSE(retry.viewModel.isProcessing());
    EXPECT_TRUE(engine.instance->held.isEmpty());
}

} // namespace
} // namespace parlance::testing
