#include "speech/SpeechRecognizer.h"

#include "LogCapture.h"
#include "RecognizerFixture.h"
#include "WavFile.h"
#include "platform/fake/FakeAudioInput.h"
#include "platform/fake/FakeSystemRecognizer.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <numbers>
#include <thread>
#include <utility>

namespace parlance {
namespace {

using testing::LogCapture;
using testing::RecognizerFixture;
using testing::WavFile;

std::vector<float> filled(int count, float value)
{
    return std::vector<float>(std::size_t(count), value);
}

// A whole number of cycles, so the RMS is exactly that of a full sine.
std::vector<float> fullScaleSine(int count)
{
    std::vector<float> samples(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        samples[std::size_t(i)] = float(std::sin(2.0 * std::numbers::pi * 64.0 * i / count));
    return samples;
}

// Interleaves two channels.
std::vector<float> stereo(const std::vector<float>& left, const std::vector<float>& right)
{
    std::vector<float> samples;
    for (std::size_t i = 0; i < left.size(); ++i) {
        samples.push_back(left[i]);
        samples.push_back(right[i]);
    }
    return samples;
}

AudioBuffer bufferOf(const std::vector<float>& samples, int channels, double rate = 48000)
{
    return AudioBuffer{samples.data(), int(samples.size()) / channels, AudioFormat{rate, channels}};
}

struct LevelCase {
    const char* name;
    std::vector<float> samples;
    int channels;
    bool hasSamples;
    float expected;
    float tolerance;
};

void PrintTo(const LevelCase& levelCase, std::ostream* os)
{
    *os << levelCase.name;
}

class ComputeLevelTest : public ::testing::TestWithParam<LevelCase> {};

TEST_P(ComputeLevelTest, GivesTheFirstChannelsLevelInDecibels)
{
    const LevelCase& c = GetParam();
    AudioBuffer buffer = bufferOf(c.samples, c.channels);
    if (!c.hasSamples)
        buffer.samples = nullptr;
    const float level = SpeechRecognizer::computeLevel(buffer);
    EXPECT_NEAR(level, c.expected, c.tolerance);
}

INSTANTIATE_TEST_SUITE_P(
    Buffers, ComputeLevelTest,
    ::testing::Values(LevelCase{"zeros", filled(4096, 0.0f), 1, true, -120.0f, 0.001f},
                      LevelCase{"allPlusOne", filled(4096, 1.0f), 1, true, 0.0f, 0.001f},
                      LevelCase{"allMinusOne", filled(4096, -1.0f), 1, true, 0.0f, 0.001f},
                      LevelCase{"fullScaleSine", fullScaleSine(4096), 1, true, -3.0103f, 0.01f},
                      LevelCase{"halfScale", filled(4096, 0.5f), 1, true, -6.0206f, 0.001f},
                      LevelCase{"onlyTheFirstChannelCounts", stereo(filled(4096, 0.0f), filled(4096, 1.0f)), 2,
                                true, -120.0f, 0.001f},
                      LevelCase{"noFloatData", filled(4096, 1.0f), 1, false, -160.0f, 0.0f},
                      LevelCase{"noFrames", {}, 1, true, -160.0f, 0.0f}),
    [](const ::testing::TestParamInfo<LevelCase>& info) { return std::string(info.param.name); });

TEST(ConvertToRecordingFormatTest, MixesChannelsIntoOne)
{
    const std::vector<float> samples = stereo({0.5f, -1.0f, 0.0f}, {0.25f, 1.0f, 0.5f});
    const auto converted = SpeechRecognizer::convertToRecordingFormat(bufferOf(samples, 2));
    ASSERT_TRUE(converted);
    EXPECT_EQ(*converted, (std::vector<float>{0.375f, 0.0f, 0.25f}));
}

TEST(ConvertToRecordingFormatTest, KeepsOneChannelAsItIs)
{
    const std::vector<float> samples{0.1f, -0.2f, 0.3f};
    EXPECT_EQ(SpeechRecognizer::convertToRecordingFormat(bufferOf(samples, 1)), samples);
}

TEST(ConvertToRecordingFormatTest, SkipsBuffersWithoutSamples)
{
    AudioBuffer buffer{nullptr, 4096, AudioFormat{48000, 2}};
    EXPECT_FALSE(SpeechRecognizer::convertToRecordingFormat(buffer));
}

// Captures with no model in sight: a finished recording waits for one, so the hand-over's
// state stays as it is.
class SpeechRecognizerCaptureTest : public ::testing::Test, protected RecognizerFixture {
protected:
    SpeechRecognizerCaptureTest() { options.modelWaitInterval = std::chrono::hours(1); }

    // Starts a recording and waits until its capture, which starts on another thread, has
    // started or failed to.
    void start()
    {
        const int starts = input.startCount;
        recognizer.startRecording();
        ASSERT_TRUE(QTest::qWaitFor([&] { return input.startCount > starts; }, 10'000));
    }

    bool deliver(const std::vector<float>& samples)
    {
        return input.deliver(bufferOf(samples, input.startedFormat.channelCount, input.startedFormat.sampleRate));
    }

    SpeechRecognizer& recognizer = make();
};

TEST_F(SpeechRecognizerCaptureTest, StartCreatesANewFileAndCapturesInTheInputFormat)
{
    start();

    ASSERT_TRUE(recognizer.audioFilePath());
    const QFileInfo file(*recognizer.audioFilePath());
    EXPECT_EQ(file.absolutePath(), QFileInfo(options.temporaryFolder).absoluteFilePath());
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^parlance_[0-9a-f]{8}(-[0-9a-f]{4}){3}-[0-9a-f]{12}\\.wav$"))
                    .match(file.fileName())
                    .hasMatch())
        << file.fileName().toStdString();
    EXPECT_TRUE(file.exists());
    EXPECT_TRUE(input.isRunning());
    EXPECT_EQ(input.startedFormat.sampleRate, 48000);
    EXPECT_EQ(input.startedFormat.channelCount, 2);
    EXPECT_EQ(input.startedFramesPerBuffer, 4096);
    EXPECT_EQ(recognizer.currentAudioLevel(), -160.0f);
}

TEST_F(SpeechRecognizerCaptureTest, WritesEveryBufferAsOneFloatChannelAtTheInputRate)
{
    input.format = AudioFormat{44100, 2};
    start();
    const std::vector<float> buffer = stereo(filled(4096, 0.5f), filled(4096, 0.25f));
    ASSERT_TRUE(deliver(buffer));
    EXPECT_NEAR(recognizer.currentAudioLevel(), -6.0206f, 0.001f);
    ASSERT_TRUE(deliver(buffer));
    recognizer.stopRecording();

    const auto wav = WavFile::read(*recognizer.audioFilePath());
    ASSERT_TRUE(wav);
    EXPECT_EQ(wav->sampleRate, 44100);
    EXPECT_EQ(wav->channels, 1);
    EXPECT_TRUE(WavFile::isFloatWave(wav->format));
    EXPECT_EQ(wav->samples, filled(2 * 4096, 0.375f));
}

TEST_F(SpeechRecognizerCaptureTest, ABufferWithoutSamplesSetsTheLowestLevelAndIsLeftOut)
{
    start();
    ASSERT_TRUE(deliver(stereo(filled(100, 1.0f), filled(100, 1.0f))));
    ASSERT_TRUE(input.deliver(AudioBuffer{nullptr, 4096, AudioFormat{48000, 2}}));
    EXPECT_EQ(recognizer.currentAudioLevel(), -160.0f);
    ASSERT_TRUE(deliver(stereo(filled(50, 0.5f), filled(50, 0.5f))));
    recognizer.stopRecording();

    const auto wav = WavFile::read(*recognizer.audioFilePath());
    ASSERT_TRUE(wav);
    EXPECT_EQ(wav->frames(), 150);
}

TEST_F(SpeechRecognizerCaptureTest, StopHandsTheFileToTranscription)
{
    start();
    const QString path = *recognizer.audioFilePath();
    QSignalSpy transcribingChanged(&recognizer, &SpeechRecognizer::isTranscribingChanged);
    QSignalSpy textChanged(&recognizer, &SpeechRecognizer::transcribedTextChanged);

    recognizer.stopRecording();
    EXPECT_FALSE(input.isRunning());
    QCoreApplication::processEvents();

    EXPECT_TRUE(recognizer.isTranscribing());
    EXPECT_EQ(recognizer.transcribedText(), QStringLiteral("Transcribing..."));
    EXPECT_EQ(transcribingChanged.count(), 1);
    EXPECT_EQ(textChanged.count(), 1);
    EXPECT_EQ(recognizer.audioFilePath(), path);
    EXPECT_TRUE(QFileInfo::exists(path));
}

TEST_F(SpeechRecognizerCaptureTest, StartLeavesTheStateOfATranscriptionStillRunning)
{
    start();
    ASSERT_TRUE(deliver(stereo(filled(10, 1.0f), filled(10, 1.0f))));
    recognizer.stopRecording();
    ASSERT_TRUE(recognizer.isTranscribing());

    start();
    EXPECT_TRUE(recognizer.isTranscribing());
    EXPECT_EQ(recognizer.transcribedText(), QStringLiteral("Transcribing..."));
    EXPECT_EQ(recognizer.currentAudioLevel(), -160.0f);
}

TEST_F(SpeechRecognizerCaptureTest, StartClearsTheTextOfAFinishedDictation)
{
    start();
    recognizer.stopRecording();
    recognizer.cancelRecording();
    ASSERT_FALSE(recognizer.isTranscribing());
    recognizer.transcribe(recording()); // runs on, waiting for a model
    recognizer.cancelRecording();

    start();
    EXPECT_FALSE(recognizer.isTranscribing());
    EXPECT_EQ(recognizer.transcribedText(), QString());
}

TEST_F(SpeechRecognizerCaptureTest, RecordingsAreReadableByTheUserAlone)
{
    options.temporaryFolder = folder.filePath(QStringLiteral("runtime/parlance"));
    SpeechRecognizer& privateRecognizer = make();
    privateRecognizer.startRecording();
    ASSERT_TRUE(QTest::qWaitFor([&] { return input.startCount == 1; }, 10'000));

    const QFileInfo file(*privateRecognizer.audioFilePath());
    ASSERT_TRUE(file.exists());
    // The "user" bits repeat the owner's for the owner; the owner's, the group's and the others' tell.
    const QFile::Permissions ownerGroupOthers = QFile::Permissions::fromInt(0x7077);
    EXPECT_EQ(file.permissions() & ownerGroupOthers, QFile::ReadOwner | QFile::WriteOwner);
    EXPECT_EQ(QFileInfo(options.temporaryFolder).permissions() & ownerGroupOthers,
              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    privateRecognizer.cancelRecording();
}

TEST_F(SpeechRecognizerCaptureTest, LeftoversOfAnEarlierRunAreDeletedOnRequest)
{
    const QString leftover = recording(QStringLiteral("parlance_0b5e1c2a-0000-4000-8000-000000000000.wav"));
    const QString other = recording(QStringLiteral("notes.wav"));

    recognizer.deleteLeftoverRecordings();
    EXPECT_FALSE(QFileInfo::exists(leftover));
    EXPECT_TRUE(QFileInfo::exists(other)) << "only recordings go";
}

TEST_F(SpeechRecognizerCaptureTest, DefaultRecordingsFolderIsInTheRuntimeFolder)
{
    const QByteArray before = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", folder.path().toUtf8());
    const QString recordings = SpeechRecognizerOptions::defaultRecordingsFolder();
    qputenv("XDG_RUNTIME_DIR", before);
    EXPECT_EQ(recordings, folder.filePath(QStringLiteral("parlance")));
}

TEST_F(SpeechRecognizerCaptureTest, StartWhileRecordingStartsANewFileAndKeepsTheOld)
{
    start();
    const QString first = *recognizer.audioFilePath();
    ASSERT_TRUE(deliver(stereo(filled(300, 0.5f), filled(300, 0.5f))));
    input.samplesAtStop = stereo(filled(20, 1.0f), filled(20, 1.0f));

    start();
    const QString second = *recognizer.audioFilePath();
    EXPECT_NE(first, second);
    EXPECT_EQ(input.stopCount, 1);
    EXPECT_EQ(input.startCount, 2);
    // The old capture's last buffer does not count as a level of the new recording.
    EXPECT_EQ(recognizer.currentAudioLevel(), -160.0f);
    input.samplesAtStop.clear();
    ASSERT_TRUE(deliver(stereo(filled(200, 0.5f), filled(200, 0.5f))));
    recognizer.stopRecording();

    // The old file was closed complete, with its last buffer, and got nothing of the new recording.
    const auto old = WavFile::read(first);
    ASSERT_TRUE(old);
    EXPECT_EQ(old->frames(), 320);
    const auto current = WavFile::read(second);
    ASSERT_TRUE(current);
    EXPECT_EQ(current->frames(), 200);
}

TEST_F(SpeechRecognizerCaptureTest, CancelDeletesTheRecording)
{
    start();
    const QString path = *recognizer.audioFilePath();
    ASSERT_TRUE(deliver(stereo(filled(10, 1.0f), filled(10, 1.0f))));

    recognizer.cancelRecording();
    EXPECT_FALSE(input.isRunning());
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_FALSE(recognizer.audioFilePath());
    EXPECT_EQ(recognizer.transcribedText(), QString());
    EXPECT_FALSE(recognizer.isTranscribing());
}

TEST_F(SpeechRecognizerCaptureTest, CancelWithoutARecordingOnlyStopsCapture)
{
    recognizer.cancelRecording();
    EXPECT_FALSE(recognizer.audioFilePath());
    EXPECT_EQ(recognizer.transcribedText(), QString());
    EXPECT_EQ(input.startCount, 0);
}

TEST_F(SpeechRecognizerCaptureTest, StopWithoutAFileChangesNothing)
{
    start();
    EXPECT_NE(recognizer.stopRecording(), 0u);
    recognizer.cancelRecording(); // clears the file and abandons the hand-over
    ASSERT_FALSE(recognizer.isTranscribing());
    QSignalSpy transcribingChanged(&recognizer, &SpeechRecognizer::isTranscribingChanged);
    QSignalSpy textChanged(&recognizer, &SpeechRecognizer::transcribedTextChanged);

    EXPECT_EQ(recognizer.stopRecording(), 0u) << "nothing was handed over";
    QCoreApplication::processEvents();

    EXPECT_FALSE(recognizer.isTranscribing());
    EXPECT_EQ(recognizer.transcribedText(), QString());
    EXPECT_EQ(transcribingChanged.count(), 0);
    EXPECT_EQ(textChanged.count(), 0);
}

// The capture thread keeps delivering buffers while the GUI thread stops, cancels and restarts.
// Every buffer the input accepted lands whole in the file of its recording, in order and
// without gaps, followed by the last buffer that stopping delivers; a cancelled recording
// leaves no file.
TEST_F(SpeechRecognizerCaptureTest, BuffersArrivingDuringStopCancelAndRestartAreWrittenWholeOrNotAtAll)
{
    constexpr int framesPerBuffer = 256;
    constexpr int stopFrames = 100;
    constexpr float stopValue = -1.0f;
    input.samplesAtStop = stereo(filled(stopFrames, stopValue), filled(stopFrames, stopValue));

    std::mutex acceptedMutex;
    std::vector<float> accepted;
    std::atomic<bool> done = false;
    std::thread captureThread([&] {
        for (int index = 1; !done; ++index) {
            const std::vector<float> samples = filled(2 * framesPerBuffer, float(index));
            if (input.deliver(bufferOf(samples, 2))) {
                const std::lock_guard lock(acceptedMutex);
                accepted.push_back(float(index));
            }
            // Paces the buffers a little, as a real input does; no assertion depends on it.
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    const auto acceptedCount = [&] {
        const std::lock_guard lock(acceptedMutex);
        return accepted.size();
    };

    enum class End { stop, cancel, restart };
    std::vector<std::pair<QString, End>> recordings;
    bool capturing = false;
    for (int round = 0; round < 30; ++round) {
        if (!capturing)
            start();
        const std::size_t before = acceptedCount();
        ASSERT_TRUE(QTest::qWaitFor([&] { return acceptedCount() >= before + 3; }, 10'000));
        const End end = End(round % 3);
        recordings.emplace_back(*recognizer.audioFilePath(), end);
        switch (end) {
        case End::stop:
            recognizer.stopRecording();
            capturing = false;
            break;
        case End::cancel:
            recognizer.cancelRecording();
            capturing = false;
            break;
        case End::restart:
            start();
            capturing = true;
            break;
        }
    }
    recognizer.cancelRecording();
    done = true;
    captureThread.join();

    std::size_t seen = 0;
    for (const auto& [path, end] : recordings) {
        if (end == End::cancel) {
            EXPECT_FALSE(QFileInfo::exists(path)) << path.toStdString();
            continue;
        }
        const auto wav = WavFile::read(path);
        ASSERT_TRUE(wav) << path.toStdString();
        const std::vector<float>& samples = wav->samples;
        ASSERT_GE(samples.size(), std::size_t(stopFrames));
        const std::size_t captured = samples.size() - stopFrames;
        ASSERT_EQ(captured % framesPerBuffer, 0U) << "a buffer was cut: " << path.toStdString();
        EXPECT_EQ(std::vector<float>(samples.begin() + std::ptrdiff_t(captured), samples.end()),
                  filled(stopFrames, stopValue));
        ASSERT_GE(captured, 3U * framesPerBuffer);
        // The recording's buffers are consecutive ones of those the input accepted.
        const float first = samples.front();
        const auto position = std::find(accepted.begin() + std::ptrdiff_t(seen), accepted.end(), first);
        ASSERT_NE(position, accepted.end()) << "a buffer the input never accepted, or out of order";
        seen = std::size_t(position - accepted.begin());
        for (std::size_t block = 0; block < captured / framesPerBuffer; ++block, ++seen) {
            ASSERT_LT(seen, accepted.size());
            const auto begin = samples.begin() + std::ptrdiff_t(block * framesPerBuffer);
            EXPECT_EQ(std::vector<float>(begin, begin + framesPerBuffer), filled(framesPerBuffer, accepted[seen]))
                << "block " << block << " of " << path.toStdString();
        }
    }
}

TEST_F(SpeechRecognizerCaptureTest, ACaptureThatCannotStartLeavesAnEmptyFileAndLogsNothing)
{
    input.startSucceeds = false;
    LogCapture log;
    start();
    const QString path = *recognizer.audioFilePath();
    EXPECT_FALSE(input.isRunning());
    recognizer.stopRecording();

    // Only the model's absence is logged, nothing of the capture.
    const QStringList captureLines = log.messages().filter(QRegularExpression(QStringLiteral("^(?!Model )")));
    EXPECT_TRUE(captureLines.isEmpty()) << captureLines.join(QLatin1Char('\n')).toStdString();
    const auto wav = WavFile::read(path);
    ASSERT_TRUE(wav);
    EXPECT_EQ(wav->frames(), 0);
    EXPECT_TRUE(recognizer.isTranscribing());
}

struct EndBeforeStartCase {
    const char* name;
    std::function<void(SpeechRecognizer&)> end;
    bool fileKept;
};

void PrintTo(const EndBeforeStartCase& c, std::ostream* os)
{
    *os << c.name;
}

class EndBeforeStartTest : public SpeechRecognizerCaptureTest, public ::testing::WithParamInterface<EndBeforeStartCase> {};

TEST_P(EndBeforeStartTest, TheOvertakenCaptureNeverStarts)
{
    input.formatHeld = true; // the audio server is slow to answer
    recognizer.startRecording();
    const QString path = *recognizer.audioFilePath();
    GetParam().end(recognizer);
    input.formatHeld = false;
    // Captures start one after the other: once the next one has started, the overtaken one is done.
    start();

    EXPECT_EQ(QFileInfo::exists(path), GetParam().fileKept);
    EXPECT_EQ(input.startCount, 1) << "only the second recording captures";
    EXPECT_EQ(input.stopCount, 0);
}

const EndBeforeStartCase endBeforeStartCases[] = {
    {"StoppedKeepsItsEmptyFileForTranscription", [](SpeechRecognizer& recognizer) { recognizer.stopRecording(); }, true},
    {"CancelledLeavesNoFile", &SpeechRecognizer::cancelRecording, false},
};
INSTANTIATE_TEST_SUITE_P(Capture, EndBeforeStartTest, ::testing::ValuesIn(endBeforeStartCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct FileFailureCase {
    const char* name;
    std::function<void(FakeAudioInput& input, QString& temporaryFolder)> arrange;
    QString expectedLog;
};

void PrintTo(const FileFailureCase& failureCase, std::ostream* os)
{
    *os << failureCase.name;
}

class FileCannotBeCreatedTest : public ::testing::TestWithParam<FileFailureCase>, protected RecognizerFixture {};

TEST_P(FileCannotBeCreatedTest, LogsStartsNoCaptureAndStillHandsTheFileOver)
{
    options.modelWaitInterval = std::chrono::hours(1);
    GetParam().arrange(input, options.temporaryFolder);
    SpeechRecognizer& recognizer = make();
    LogCapture log;

    recognizer.startRecording();
    // The capture starts on another thread; its failure arrives in the log.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !log.messages().filter(QStringLiteral("Error creating audio file")).isEmpty(); }, 10'000));

    EXPECT_EQ(log.messages().filter(QStringLiteral("Error creating audio file")), QStringList{GetParam().expectedLog});
    EXPECT_EQ(input.startCount, 0);
    EXPECT_FALSE(input.deliver(AudioBuffer{nullptr, 0, {}}));
    ASSERT_TRUE(recognizer.audioFilePath());
    const QString path = *recognizer.audioFilePath();
    EXPECT_FALSE(QFileInfo::exists(path));

    recognizer.stopRecording();
    EXPECT_TRUE(recognizer.isTranscribing());
}

INSTANTIATE_TEST_SUITE_P(
    Failures, FileCannotBeCreatedTest,
    ::testing::Values(
        FileFailureCase{"folderCannotBeMade",
                        [](FakeAudioInput&, QString& folder) {
                            // A file stands where the folder would go.
                            QFile blocker(folder + QStringLiteral("/blocker"));
                            blocker.open(QIODevice::WriteOnly);
                            folder = blocker.fileName() + QStringLiteral("/recordings");
                        },
                        QStringLiteral("Error creating audio file: Not a directory")},
        FileFailureCase{"noInputDevice",
                        [](FakeAudioInput& input, QString&) {
                            input.format.reset();
                            input.formatError = QStringLiteral("The audio server has no default input");
                        },
                        QStringLiteral("Error creating audio file: The audio server has no default input")}),
    [](const ::testing::TestParamInfo<FileFailureCase>& info) { return std::string(info.param.name); });

struct AuthorizationCase {
    const char* name;
    bool recognizerAvailable;
};

void PrintTo(const AuthorizationCase& authorizationCase, std::ostream* os)
{
    *os << authorizationCase.name;
}

class RequestAuthorizationTest : public ::testing::TestWithParam<AuthorizationCase>, protected RecognizerFixture {};

TEST_P(RequestAuthorizationTest, AuthorizesExactlyWhenTheSystemRecognizerIsAvailable)
{
    systemRecognizer.available = GetParam().recognizerAvailable;
    SpeechRecognizer& recognizer = make();
    QSignalSpy changed(&recognizer, &SpeechRecognizer::isAuthorizedChanged);

    recognizer.requestAuthorization();

    EXPECT_EQ(recognizer.isAuthorized(), GetParam().recognizerAvailable);
    EXPECT_EQ(changed.count(), GetParam().recognizerAvailable ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Recognizers, RequestAuthorizationTest,
                         ::testing::Values(AuthorizationCase{"installed", true}, AuthorizationCase{"missing", false}),
                         [](const ::testing::TestParamInfo<AuthorizationCase>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
} // namespace parlance
