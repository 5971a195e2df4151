#include "platform/linux/AudioInputPulse.h"
#include "platform/linux/SystemRecognizerPocketSphinx.h"
#include "speech/SpeechRecognizer.h"

#include "RecognizerFixture.h"

#include "TestSpeech.h"
#include "WavFile.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <mutex>

namespace parlance {
namespace {

using testing::WavFile;

// Waits for a condition that the audio server makes true; the deadline only keeps a broken
// server from hanging the test.
bool eventually(const std::function<bool()>& condition)
{
    const QDeadlineTimer deadline(std::chrono::seconds(20));
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(5);
    }
    return true;
}

// Capture from the default source of the test desktop's PulseAudio server: the monitor of a
// null sink, into which the tests play synthesised speech.
class AudioCaptureTest : public ::testing::Test, protected testing::RecognizerFixture {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(qEnvironmentVariableIsSet("PULSE_SERVER")) << "run inside scripts/with-test-desktop";
        ASSERT_TRUE(folder.isValid());
    }

    void TearDown() override { recognizer.cancelRecording(); }

    QString path(const char* name) const { return folder.filePath(QString::fromLatin1(name)); }

    bool firstBufferArrived() const
    {
        return eventually([this] { return recognizer.currentAudioLevel() > SpeechRecognizer::noLevel; });
    }

    AudioInputPulse pulseInput;
    SystemRecognizerPocketSphinx pocketSphinx;
    // No model and no consent: a stopped recording waits for a model and stays on disk.
    SpeechRecognizer recognizer{SpeechRecognizerServices{pulseInput, pocketSphinx, engine, settings, *polisher, {}},
                                [this] {
                                    options.modelWaitInterval = std::chrono::hours(1);
                                    return options;
                                }()};
};

TEST_F(AudioCaptureTest, RecordsWhatIsPlayedIntoTheDefaultSource)
{
    QString error;
    ASSERT_TRUE(testing::synthesizeSpeech(QStringLiteral("Please call me tomorrow morning."), path("speech.wav"), &error))
        << error.toStdString();
    const auto played = WavFile::read(path("speech.wav"));
    ASSERT_TRUE(played);
    const std::optional<AudioFormat> sourceFormat = pulseInput.inputFormat(&error);
    ASSERT_TRUE(sourceFormat) << error.toStdString();

    recognizer.startRecording();
    ASSERT_TRUE(firstBufferArrived());
    const auto player = testing::startPlayingIntoTestSink(path("speech.wav"));
    float loudest = SpeechRecognizer::noLevel;
    while (!player->waitForFinished(5))
        loudest = std::max(loudest, recognizer.currentAudioLevel());
    ASSERT_EQ(player->exitCode(), 0);
    // Silence again means the end of the speech has been captured.
    ASSERT_TRUE(eventually([this] { return recognizer.currentAudioLevel() < -90.0f; }));
    recognizer.stopRecording();

    EXPECT_GT(loudest, -40.0f);
    const QString recordingPath = *recognizer.audioFilePath();
    const auto recorded = WavFile::read(recordingPath);
    ASSERT_TRUE(recorded) << recordingPath.toStdString();
    EXPECT_EQ(recorded->sampleRate, int(sourceFormat->sampleRate));
    EXPECT_EQ(recorded->channels, 1);
    EXPECT_TRUE(WavFile::isFloatWave(recorded->format));
    EXPECT_NEAR(recorded->loudSpanSeconds(), played->loudSpanSeconds(), 0.25);

    // The recording, resampled to the recogniser's rate, still carries the words.
    const std::optional<QString> text = recognizer.transcribeWithSystemRecognizer(recordingPath);
    ASSERT_TRUE(text);
    for (const char* word : {"tomorrow", "morning"})
        EXPECT_TRUE(text->split(QLatin1Char(' ')).contains(QLatin1String(word))) << text->toStdString();
    EXPECT_TRUE(recognizer.isTranscribing());
}

TEST_F(AudioCaptureTest, CancelDeletesTheRecording)
{
    recognizer.startRecording();
    const QString recordingPath = *recognizer.audioFilePath();
    ASSERT_TRUE(firstBufferArrived());
    EXPECT_TRUE(QFileInfo::exists(recordingPath));

    recognizer.cancelRecording();

    EXPECT_FALSE(QFileInfo::exists(recordingPath));
    EXPECT_FALSE(recognizer.audioFilePath());
    EXPECT_FALSE(pulseInput.isRunning());
}

TEST_F(AudioCaptureTest, ASecondStartRecordsANewFileAndKeepsTheFirst)
{
    recognizer.startRecording();
    const QString first = *recognizer.audioFilePath();
    ASSERT_TRUE(firstBufferArrived());

    recognizer.startRecording();
    const QString second = *recognizer.audioFilePath();
    ASSERT_TRUE(firstBufferArrived());
    recognizer.stopRecording();

    EXPECT_NE(first, second);
    for (const QString& recordingPath : {first, second}) {
        const auto recorded = WavFile::read(recordingPath);
        ASSERT_TRUE(recorded) << recordingPath.toStdString();
        EXPECT_GT(recorded->frames(), 0);
    }
    QFile::remove(first);
    QFile::remove(second);
}

TEST(AudioInputPulseTest, FailsCleanlyWithoutAServer)
{
    const QByteArray server = qgetenv("PULSE_SERVER");
    qputenv("PULSE_SERVER", "unix:/nonexistent/parlance-test.socket");
    AudioInputPulse input;
    QString error;
    EXPECT_FALSE(input.inputFormat(&error));
    EXPECT_FALSE(error.isEmpty());
    error.clear();
    EXPECT_FALSE(input.start(AudioFormat{48000, 2}, 4096, [](const AudioBuffer&) {}, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(input.isRunning());
    qputenv("PULSE_SERVER", server);
}

TEST(AudioInputPulseTest, DeliversBuffersOfTheRequestedSizeInTheSourceFormat)
{
    AudioInputPulse input;
    QString error;
    const std::optional<AudioFormat> format = input.inputFormat(&error);
    ASSERT_TRUE(format) << error.toStdString();
    std::mutex mutex;
    std::vector<int> frames;
    std::vector<QThread*> threads;
    std::vector<AudioFormat> formats;
    ASSERT_TRUE(input.start(
        *format, 4096,
        [&](const AudioBuffer& buffer) {
            std::lock_guard lock(mutex);
            frames.push_back(buffer.frames);
            threads.push_back(QThread::currentThread());
            formats.push_back(buffer.format);
        },
        &error))
        << error.toStdString();
    ASSERT_TRUE(eventually([&] {
        std::lock_guard lock(mutex);
        return frames.size() >= 3;
    }));
    input.stop();

    std::lock_guard lock(mutex);
    const std::size_t delivered = frames.size();
    for (std::size_t i = 0; i + 1 < delivered; ++i)
        EXPECT_EQ(frames[i], 4096);
    EXPECT_LE(frames.back(), 4096);
    EXPECT_NE(threads.front(), QThread::currentThread());
    EXPECT_EQ(formats.front().sampleRate, format->sampleRate);
    EXPECT_EQ(formats.front().channelCount, format->channelCount);
    EXPECT_FALSE(input.isRunning());
    QThread::msleep(100);
    EXPECT_EQ(frames.size(), delivered) << "no buffer after stop";
}

} // namespace
} // namespace parlance
