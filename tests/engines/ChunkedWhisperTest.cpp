#include "speech/SpeechRecognizer.h"

#include "EngineTestModels.h"
#include "RecognizerFixture.h"
#include "TestSpeech.h"
#include "WordErrors.h"
#include "speech/AudioFileReader.h"
#include "speech/SpeechChunker.h"
#include "speech/WhisperSpeechEngine.h"

#include <QTest>

#include <sndfile.h>

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace parlance::testing {
namespace {

constexpr int rate = 16000;

// Sentences in pairs, each pair longer than the shortest chunk. The words on either side of a
// pause between two pairs occur once in all of them, so a word lost or doubled at a cut shows.
const char* const sentences[] = {
    "Please send the quarterly report to the finance team by Friday.",
    "Remember to book a larger room since twelve people confirmed.",
    "Tomorrow the meeting with our partners moves to Tuesday.",
    "Budget reviews happen after lunch with the whole department.",
    "Kindly forward the invoice to our accountant before noon.",
    "Several customers asked about the new pricing in March.",
    "Maybe we can order pizza for the team on Thursday evening.",
    "Nobody should forget to water the plants in the office.",
};
const char* const boundaryWords[] = {"confirmed", "tomorrow", "department", "kindly", "march", "maybe"};

float levelOf(const float* samples, std::size_t count)
{
    double energy = 0;
    for (std::size_t i = 0; i < count; ++i)
        energy += double(samples[i]) * samples[i];
    return float(10 * std::log10(energy / double(count) + 1e-12));
}

// A flite sentence at 16 kHz with its leading and trailing silence cut to 50 ms.
std::vector<float> spoken(const QString& text, const QString& folder)
{
    const QString path = folder + QStringLiteral("/sentence.wav");
    QString error;
    EXPECT_TRUE(synthesizeSpeech(text, path, &error)) << error.toStdString();
    std::vector<float> samples = AudioFileReader::readMono(path, rate, &error).value_or(std::vector<float>{});
    const std::size_t frame = rate / 50;
    std::size_t first = samples.size(), last = 0;
    for (std::size_t start = 0; start + frame <= samples.size(); start += frame) {
        if (levelOf(samples.data() + start, frame) > -45.0f) {
            first = std::min(first, start);
            last = start + frame;
        }
    }
    EXPECT_LT(first, last) << "flite spoke";
    const std::size_t margin = rate / 20;
    return {samples.begin() + std::ptrdiff_t(first > margin ? first - margin : 0),
            samples.begin() + std::ptrdiff_t(std::min(samples.size(), last + margin))};
}

// Room noise at about -54 dBFS, below the engine's speech level.
std::vector<float> gap(double seconds, bool roomNoise)
{
    static std::mt19937 random(11);
    std::normal_distribution<float> noise(0.0f, 0.002f);
    std::vector<float> samples(std::size_t(seconds * rate));
    if (roomNoise)
        for (float& sample : samples)
            sample = noise(random);
    return samples;
}

// The real recogniser over Whisper tiny.en, fed by a fake microphone at 16 kHz.
class ChunkedWhisperTest : public ::testing::Test, protected RecognizerFixture {
protected:
    ChunkedWhisperTest()
    {
        settings.setString(SpeechSettingsKey::whisperModel, QStringLiteral("tiny.en"));
        const QString modelPath = WhisperSpeechEngine::modelPath(whisper.modelStorageFolder(),
                                                                 QStringLiteral("openai_whisper-tiny.en"));
        QDir().mkpath(QFileInfo(modelPath).path());
        EXPECT_TRUE(QFile::link(testModelPath(testWhisperModel), modelPath));
        input.format = AudioFormat{rate, 1};
        engineInUse = &whisper;
    }

    SpeechRecognizer& loaded()
    {
        SpeechRecognizer& recognizer = make();
        recognizer.loadModel();
        EXPECT_TRUE(QTest::qWaitFor([&] { return recognizer.modelReady(); }, 120'000));
        return recognizer;
    }

    // Plays the recording into the capture in the input's buffers and returns the stop's text.
    QString dictated(SpeechRecognizer& recognizer, const std::vector<float>& recording)
    {
        QString text;
        bool finished = false;
        const auto connection = QObject::connect(&recognizer, &SpeechRecognizer::transcriptionFinished,
                                                 [&](const TranscriptionResult& result) {
                                                     text = result.text;
                                                     finished = true;
                                                 });
        recognizer.startRecording();
        EXPECT_TRUE(QTest::qWaitFor([&] { return input.isRunning(); }, 10'000));
        for (std::size_t start = 0; start < recording.size(); start += SpeechRecognizer::framesPerBuffer) {
            const std::size_t size = std::min<std::size_t>(SpeechRecognizer::framesPerBuffer, recording.size() - start);
            input.deliver(AudioBuffer{recording.data() + start, int(size), AudioFormat{rate, 1}});
        }
        recognizer.stopRecording();
        EXPECT_TRUE(QTest::qWaitFor([&] { return finished; }, 600'000));
        QObject::disconnect(connection);
        return text;
    }

    QString wholeRecording(SpeechRecognizer& recognizer, const std::vector<float>& recording)
    {
        const QString path = folder.filePath(QStringLiteral("whole.wav"));
        SF_INFO format{0, rate, 1, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 0, 0};
        SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &format);
        EXPECT_NE(file, nullptr);
        sf_writef_float(file, recording.data(), sf_count_t(recording.size()));
        sf_close(file);
        const SpeechTranscription heard = waitForResult(recognizer.speechEngine()->transcribe(path));
        EXPECT_TRUE(heard.succeeded()) << heard.error.toStdString();
        return SpeechRecognizer::cleanEngineOutput(heard.texts);
    }

    // Where the chunker cuts the recording, in seconds.
    static std::vector<double> cuts(const std::vector<float>& recording)
    {
        SpeechChunker chunker(rate);
        std::vector<double> found;
        for (const SpeechChunk& chunk : chunker.append(recording))
            found.push_back(double(chunk.start + (long long)chunk.samples.size()) / rate);
        return found;
    }

    // Chunked against whole: no boundary word lost or doubled where the whole recording has it
    // once, and the words no worse than the whole recording's.
    static void expectSameWords(const QString& chunked, const QString& whole, const QStringList& said)
    {
        const QStringList chunkedWords = spokenWords(chunked);
        const QStringList wholeWords = spokenWords(whole);
        for (const char* word : boundaryWords) {
            if (wholeWords.count(QLatin1String(word)) == 1)
                EXPECT_EQ(chunkedWords.count(QLatin1String(word)), 1) << word;
        }
        EXPECT_LE(wordErrorRate(said, chunkedWords), wordErrorRate(said, wholeWords) + 0.05)
            << "chunked: " << chunked.toStdString() << "\nwhole:   " << whole.toStdString();
    }

    WhisperSpeechEngine whisper{settings, folder.filePath(QStringLiteral("whisper")), testEngineThreads};
};

TEST_F(ChunkedWhisperTest, pausesOfSilenceAndRoomNoiseCutWithoutLosingOrDoublingWords)
{
    SpeechRecognizer& recognizer = loaded();
    QStringList said;
    std::vector<std::vector<float>> pairs(std::size(sentences) / 2);
    for (std::size_t index = 0; index < std::size(sentences); ++index) {
        said += spokenWords(QLatin1String(sentences[index]));
        const std::vector<float> speech = spoken(QLatin1String(sentences[index]), folder.path());
        pairs[index / 2].insert(pairs[index / 2].end(), speech.begin(), speech.end());
    }
    for (const bool roomNoise : {false, true}) {
        SCOPED_TRACE(roomNoise ? "pauses of room noise" : "pauses of silence");
        std::vector<float> recording = pairs[0];
        std::vector<std::pair<double, double>> pauses;
        const double gapSeconds[] = {0.3, 0.6, 1.0};
        for (std::size_t index = 1; index < pairs.size(); ++index) {
            const double pauseStart = double(recording.size()) / rate;
            const std::vector<float> pause = gap(gapSeconds[index - 1], roomNoise);
            recording.insert(recording.end(), pause.begin(), pause.end());
            pauses.emplace_back(pauseStart, double(recording.size()) / rate);
            recording.insert(recording.end(), pairs[index].begin(), pairs[index].end());
        }
        const std::vector<double> cutTimes = cuts(recording);
        ASSERT_EQ(cutTimes.size(), pauses.size()) << "every pause cuts";
        for (std::size_t index = 0; index < pauses.size(); ++index) {
            EXPECT_GE(cutTimes[index], pauses[index].first) << "cut " << index;
            EXPECT_LE(cutTimes[index], pauses[index].second) << "cut " << index;
        }

        expectSameWords(dictated(recognizer, recording), wholeRecording(recognizer, recording), said);
    }
}

TEST_F(ChunkedWhisperTest, fortySecondsWithoutAPauseAreCutAtTheQuietestMoment)
{
    SpeechRecognizer& recognizer = loaded();
    QStringList said;
    std::vector<float> recording;
    std::vector<double> sentenceEnds;
    // The sentences one after the other, 0.1 s between them: shorter than a pause.
    for (std::size_t index = 0; recording.size() < std::size_t(40 * rate); ++index) {
        const char* sentence = sentences[index % std::size(sentences)];
        said += spokenWords(QLatin1String(sentence));
        const std::vector<float> speech = spoken(QLatin1String(sentence), folder.path());
        recording.insert(recording.end(), speech.begin(), speech.end());
        sentenceEnds.push_back(double(recording.size()) / rate);
    }
    const std::vector<double> cutTimes = cuts(recording);
    ASSERT_FALSE(cutTimes.empty());
    EXPECT_LE(cutTimes[0], 30.0);
    const auto nearest = std::min_element(sentenceEnds.cbegin(), sentenceEnds.cend(), [&](double a, double b) {
        return std::abs(a - cutTimes[0]) < std::abs(b - cutTimes[0]);
    });
    EXPECT_NEAR(cutTimes[0], *nearest, 0.1) << "the quietest moment is between two sentences";

    const QString chunked = dictated(recognizer, recording);
    const QString whole = wholeRecording(recognizer, recording);
    EXPECT_LE(wordErrorRate(said, spokenWords(chunked)), wordErrorRate(said, spokenWords(whole)) + 0.05)
        << "chunked: " << chunked.toStdString() << "\nwhole:   " << whole.toStdString();
}

} // namespace
} // namespace parlance::testing
