#include "speech/AudioFileReader.h"

#include "WavFile.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <limits>
#include <string>

namespace parlance {
namespace {

using testing::writeWav;

class AudioFileReaderTest : public ::testing::Test {
protected:
    QString path() const { return folder_.filePath(QStringLiteral("recording.wav")); }

    QTemporaryDir folder_;
};

std::vector<float> tone(int sampleRate, double seconds)
{
    std::vector<float> samples(size_t(sampleRate * seconds));
    for (size_t index = 0; index < samples.size(); ++index)
        samples[index] = float(0.5 * std::sin(2 * M_PI * 440 * double(index) / sampleRate));
    return samples;
}

TEST_F(AudioFileReaderTest, AFileAtTheChosenRateReadsUnchanged)
{
    const std::vector<float> samples = tone(16000, 0.1);
    ASSERT_TRUE(writeWav(path(), 16000, samples));
    QString error;
    const auto read = AudioFileReader::readMono(path(), 16000, &error);
    ASSERT_TRUE(read) << error.toStdString();
    EXPECT_EQ(*read, samples);
}

TEST_F(AudioFileReaderTest, AnotherRateIsResampledToTheChosenOne)
{
    ASSERT_TRUE(writeWav(path(), 8000, tone(8000, 0.5)));
    QString error;
    const auto read = AudioFileReader::readMono(path(), 16000, &error);
    ASSERT_TRUE(read) << error.toStdString();
    EXPECT_NEAR(double(read->size()), 8000.0, 16.0);
    // The same 440 Hz tone at the same loudness, away from the filter's edges: 2 × 440
    // zero crossings a second and an RMS level of 0.5 / √2.
    ASSERT_GE(read->size(), size_t(8000));
    const std::vector<float> middle(read->begin() + 1600, read->begin() + 6400);
    int crossings = 0;
    double energy = 0;
    for (size_t index = 0; index < middle.size(); ++index) {
        energy += double(middle[index]) * middle[index];
        if (index > 0 && (middle[index - 1] < 0) != (middle[index] < 0))
            ++crossings;
    }
    const double seconds = double(middle.size()) / 16000;
    EXPECT_NEAR(crossings / seconds, 880.0, 20.0);
    EXPECT_NEAR(std::sqrt(energy / double(middle.size())), 0.5 / std::sqrt(2.0), 0.02);
}

// libsamplerate converts by at most a factor of 256. The buffer for the result must not be
// allocated before that is checked: a small file claiming 1 Hz would take gigabytes, and the
// last case terabytes.
TEST_F(AudioFileReaderTest, ARateBeyondWhatCanBeConvertedIsRefused)
{
    const struct {
        int fileRate;
        int chosenRate;
    } cases[] = {{1, 16000}, {50, 16000}, {16000 * 300, 16000}, {1, std::numeric_limits<int>::max()}};
    for (const auto& [fileRate, chosenRate] : cases) {
        SCOPED_TRACE(std::to_string(fileRate) + " Hz to " + std::to_string(chosenRate) + " Hz");
        ASSERT_TRUE(writeWav(path(), fileRate, std::vector<float>(4000, 0.25f)));
        QString error;
        EXPECT_FALSE(AudioFileReader::readMono(path(), chosenRate, &error));
        EXPECT_TRUE(error.contains(QStringLiteral("cannot resample"))) << error.toStdString();
    }
}

// A FLAC header says how many frames follow; one of a few hundred bytes may claim billions.
// Only the frames really there are read, without memory sized by the claim.
TEST_F(AudioFileReaderTest, AFrameCountClaimedByTheHeaderIsNotTrusted)
{
    const std::vector<float> samples = tone(16000, 0.05);
    SF_INFO info{};
    info.samplerate = 16000;
    info.channels = 1;
    info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
    SNDFILE* output = sf_open(QFile::encodeName(path()).constData(), SFM_WRITE, &info);
    ASSERT_NE(output, nullptr);
    ASSERT_EQ(sf_writef_float(output, samples.data(), sf_count_t(samples.size())), sf_count_t(samples.size()));
    ASSERT_EQ(sf_close(output), 0);

    // The 36-bit sample count ends the 8 bytes after the block sizes of the stream information.
    QFile file(path());
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    QByteArray bytes = file.readAll();
    ASSERT_TRUE(bytes.startsWith("fLaC"));
    bytes[21] = char(bytes[21] | 0x0f);
    bytes.replace(22, 4, QByteArray(4, char(0xff)));
    ASSERT_TRUE(file.seek(0));
    ASSERT_EQ(file.write(bytes), bytes.size());
    file.close();

    QString error;
    const auto read = AudioFileReader::readMono(path(), 16000, &error);
    ASSERT_TRUE(read) << error.toStdString();
    EXPECT_EQ(read->size(), samples.size());
}

TEST_F(AudioFileReaderTest, AFileThatIsNoAudioIsRefused)
{
    QFile file(path());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("RIFF, but no sound");
    file.close();
    QString error;
    EXPECT_FALSE(AudioFileReader::readMono(path(), 16000, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("cannot read audio file"))) << error.toStdString();
}

} // namespace
} // namespace parlance
