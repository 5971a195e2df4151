#include "speech/WhisperSpeechEngine.h"

#include "EngineTestModels.h"
#include "LoopbackHttpServer.h"
#include "TestSpeech.h"
#include "core/SettingsStore.h"
#include "speech/AudioFileReader.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sndfile.h>

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QThread>

#include <atomic>
#include <random>

namespace parlance::testing {
namespace {

constexpr char tinyFolder[] = "openai_whisper-tiny";
constexpr char tinyFile[] = "ggml-tiny.bin";

// A 16 kHz float WAV of `samples`.
QString writeRecording(const QString& path, const std::vector<float>& samples)
{
    SF_INFO format{0, 16000, 1, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 0, 0};
    SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &format);
    EXPECT_NE(file, nullptr) << path.toStdString();
    sf_writef_float(file, samples.data(), sf_count_t(samples.size()));
    sf_close(file);
    return path;
}

// `seconds` of white noise with this RMS level, the same on every run.
std::vector<float> noise(double seconds, float level)
{
    std::mt19937 random(23);
    std::normal_distribution<float> sample(0.0f, level);
    std::vector<float> samples(size_t(seconds * 16000));
    for (float& value : samples)
        value = sample(random);
    return samples;
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

// Every file below `folder`, relative to it.
QStringList filesIn(const QString& folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(QDir(folder).relativeFilePath(it.next()));
    return files;
}

// The engine with its storage, settings and a loopback model repository in one temporary
// folder. The repository serves the test Whisper model as ggml-tiny.bin unless told otherwise.
class WhisperSpeechEngineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        settings_.setString(SettingsKey::whisperModelBaseURL, server_.url(QStringLiteral("/models")).toString());
    }

    QString storage() const { return folder_.filePath(QStringLiteral("whisper")); }
    QString tinyModelPath() const { return storage() + QLatin1Char('/') + tinyFolder + QLatin1Char('/') + tinyFile; }

    void placeTinyModel()
    {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(tinyModelPath()).absolutePath()));
        ASSERT_TRUE(QFile::copy(testModelPath(testWhisperModel), tinyModelPath()));
    }

    std::shared_ptr<SpeechEngineInstance> loadTiny()
    {
        const SpeechEngineLoad load = waitForResult(engine_.initialize(QLatin1String(tinyFolder)));
        EXPECT_TRUE(load.instance) << load.error.toStdString();
        EXPECT_TRUE(load.error.isEmpty());
        return load.instance;
    }

    QString speechFile(const QString& text)
    {
        const QString path = folder_.filePath(QStringLiteral("speech.wav"));
        QString error;
        EXPECT_TRUE(synthesizeSpeech(text, path, &error)) << error.toStdString();
        return path;
    }

    QTemporaryDir folder_;
    SettingsStore settings_{folder_.filePath(QStringLiteral("settings.ini"))};
    HttpResponse answer_{200, readAll(testModelPath(testWhisperModel)), "application/octet-stream"};
    LoopbackHttpServer server_{[this](const HttpRequest&) { return answer_; }};
    WhisperSpeechEngine engine_{settings_, storage(), testEngineThreads};
};

TEST(WhisperModelCatalogueTest, eachEngineFolderHasItsModelFile)
{
    const std::pair<const char*, const char*> cases[] = {
        {"openai_whisper-tiny", "ggml-tiny.bin"},
        {"openai_whisper-base", "ggml-base.bin"},
        {"openai_whisper-small", "ggml-small.bin"},
        {"openai_whisper-medium", "ggml-medium.bin"},
        {"openai_whisper-large-v3", "ggml-large-v3.bin"},
        {"openai_whisper-large-v3_turbo", "ggml-large-v3-turbo-q8_0.bin"},
        {"openai_whisper-tiny.en", "ggml-tiny.en.bin"},
        {"openai_whisper-base.en", "ggml-base.en.bin"},
        {"openai_whisper-small.en", "ggml-small.en.bin"},
        {"openai_whisper-medium.en", "ggml-medium.en.bin"},
        {"turbo", ""},
        {"../openai_whisper-tiny", ""},
        {"", ""},
    };
    for (const auto& [folder, file] : cases)
        EXPECT_EQ(WhisperSpeechEngine::modelFileName(QLatin1String(folder)), QLatin1String(file)) << folder;
}

TEST_F(WhisperSpeechEngineTest, storesModelsInCacheFolderByDefault)
{
    EXPECT_TRUE(WhisperSpeechEngine::defaultStorageFolder().endsWith(QStringLiteral("/parlance/whisper")));
    EXPECT_EQ(engine_.modelStorageFolder(), storage());
}

TEST_F(WhisperSpeechEngineTest, modelOnDiskLoadsWithoutDownload)
{
    placeTinyModel();
    auto instance = loadTiny();
    ASSERT_TRUE(instance);
    EXPECT_TRUE(server_.requests().isEmpty());
}

TEST_F(WhisperSpeechEngineTest, missingModelIsDownloadedThenLoaded)
{
    auto instance = loadTiny();
    ASSERT_TRUE(instance);
    ASSERT_EQ(server_.requests().size(), 1);
    EXPECT_EQ(server_.requests().first().path, QByteArray("/models/ggml-tiny.bin"));
    EXPECT_EQ(filesIn(storage()), QStringList{QStringLiteral("openai_whisper-tiny/ggml-tiny.bin")});
    EXPECT_EQ(readAll(tinyModelPath()), answer_.body);

    const SpeechTranscription heard = waitForResult(instance->transcribe(speechFile(QStringLiteral("Hello world, this is a dictation test."))));
    ASSERT_TRUE(heard.succeeded()) << heard.error.toStdString();
    EXPECT_TRUE(spokenWords(heard.texts.join(' ')).contains(QStringLiteral("dictation")));

    // The stored file serves the next load.
    EXPECT_TRUE(loadTiny());
    EXPECT_EQ(server_.requests().size(), 1);
}

TEST_F(WhisperSpeechEngineTest, failedDownloadLeavesNothingBehind)
{
    HttpResponse dropped{200, answer_.body.left(answer_.body.size() / 2), "application/octet-stream"};
    dropped.announcedLength = answer_.body.size();
    struct Case {
        const char* label;
        HttpResponse answer;
        const char* errorPart;
    } cases[] = {
        {"not found", {404, "Entry not found", "text/plain"}, "404"},
        {"server error", {500, "oops", "text/plain"}, "500"},
        {"connection drops mid-transfer", dropped, ""},
    };
    for (const Case& c : cases) {
        answer_ = c.answer;
        const SpeechEngineLoad load = waitForResult(engine_.initialize(QLatin1String(tinyFolder)));
        EXPECT_FALSE(load.instance) << c.label;
        EXPECT_TRUE(load.error.contains(QLatin1String(c.errorPart))) << c.label << ": " << load.error.toStdString();
        EXPECT_FALSE(load.error.isEmpty()) << c.label;
        EXPECT_TRUE(filesIn(storage()).isEmpty()) << c.label << ": " << filesIn(storage()).join(' ').toStdString();
        // An empty model folder would read as a cached model.
        EXPECT_FALSE(QDir(storage()).exists(QLatin1String(tinyFolder))) << c.label;
    }
}

TEST_F(WhisperSpeechEngineTest, unreachableRepositoryFailsCleanly)
{
    settings_.setString(SettingsKey::whisperModelBaseURL, QStringLiteral("http://127.0.0.1:1/models"));
    const SpeechEngineLoad load = waitForResult(engine_.initialize(QLatin1String(tinyFolder)));
    EXPECT_FALSE(load.instance);
    EXPECT_FALSE(load.error.isEmpty());
    EXPECT_TRUE(filesIn(storage()).isEmpty());
}

TEST_F(WhisperSpeechEngineTest, unknownModelNameFailsWithoutTouchingDisk)
{
    for (const char* name : {"turbo", "../../escape", ""}) {
        const SpeechEngineLoad load = waitForResult(engine_.initialize(QLatin1String(name)));
        EXPECT_FALSE(load.instance) << name;
        EXPECT_TRUE(load.error.contains(QStringLiteral("unknown Whisper model"))) << load.error.toStdString();
    }
    EXPECT_TRUE(server_.requests().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(storage()));
}

TEST_F(WhisperSpeechEngineTest, corruptStoredModelFailsToLoad)
{
    ASSERT_TRUE(QDir().mkpath(QFileInfo(tinyModelPath()).absolutePath()));
    QFile corrupt(tinyModelPath());
    ASSERT_TRUE(corrupt.open(QIODevice::WriteOnly));
    corrupt.write(answer_.body.left(4096));
    corrupt.close();

    const SpeechEngineLoad load = waitForResult(engine_.initialize(QLatin1String(tinyFolder)));
    EXPECT_FALSE(load.instance);
    EXPECT_FALSE(load.error.isEmpty());
}

TEST_F(WhisperSpeechEngineTest, transcribesRecordingsOfAnyRateAndChannelCount)
{
    placeTinyModel();
    auto instance = loadTiny();
    ASSERT_TRUE(instance);
    const QString speech = speechFile(QStringLiteral("Please send the quarterly report to the finance team."));

    // The same speech as a 44.1 kHz stereo float recording, as a sound card delivers it.
    QString error;
    const auto upsampled = AudioFileReader::readMono(speech, 44100, &error);
    ASSERT_TRUE(upsampled) << error.toStdString();
    std::vector<float> stereo;
    for (float sample : *upsampled) {
        stereo.push_back(sample);
        stereo.push_back(sample);
    }
    const QString stereoPath = folder_.filePath(QStringLiteral("stereo.wav"));
    SF_INFO format{0, 44100, 2, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 0, 0};
    SNDFILE* file = sf_open(QFile::encodeName(stereoPath).constData(), SFM_WRITE, &format);
    ASSERT_NE(file, nullptr);
    sf_writef_float(file, stereo.data(), sf_count_t(upsampled->size()));
    sf_close(file);

    for (const QString& path : {speech, stereoPath}) {
        const SpeechTranscription heard = waitForResult(instance->transcribe(path));
        ASSERT_TRUE(heard.succeeded()) << heard.error.toStdString();
        const QStringList words = spokenWords(heard.texts.join(' '));
        for (const char* word : {"quarterly", "report", "finance", "team"})
            EXPECT_TRUE(words.contains(QLatin1String(word))) << path.toStdString() << ": " << words.join(' ').toStdString();
    }
}

TEST_F(WhisperSpeechEngineTest, unreadableOrEmptyRecordings)
{
    placeTinyModel();
    auto instance = loadTiny();
    ASSERT_TRUE(instance);

    const QString empty = folder_.filePath(QStringLiteral("empty.wav"));
    SF_INFO format{0, 16000, 1, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 0, 0};
    sf_close(sf_open(QFile::encodeName(empty).constData(), SFM_WRITE, &format));
    const SpeechTranscription nothing = waitForResult(instance->transcribe(empty));
    EXPECT_TRUE(nothing.succeeded()) << nothing.error.toStdString();
    EXPECT_TRUE(nothing.texts.isEmpty());

    const QString notAudio = folder_.filePath(QStringLiteral("notes.wav"));
    QFile text(notAudio);
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not audio");
    text.close();
    for (const QString& path : {notAudio, folder_.filePath(QStringLiteral("absent.wav"))}) {
        const SpeechTranscription failed = waitForResult(instance->transcribe(path));
        EXPECT_FALSE(failed.succeeded()) << path.toStdString();
        EXPECT_TRUE(failed.error.contains(path)) << failed.error.toStdString();
    }
}

TEST_F(WhisperSpeechEngineTest, instanceOutlivesTheCallerDuringTranscription)
{
    placeTinyModel();
    auto instance = loadTiny();
    ASSERT_TRUE(instance);
    QFuture<SpeechTranscription> pending = instance->transcribe(speechFile(QStringLiteral("Good morning.")));
    instance.reset();
    const SpeechTranscription heard = waitForResult(pending);
    EXPECT_TRUE(heard.succeeded()) << heard.error.toStdString();
    EXPECT_TRUE(spokenWords(heard.texts.join(' ')).contains(QStringLiteral("morning")));
}

TEST_F(WhisperSpeechEngineTest, recordingsWithoutSpeechGiveNoText)
{
    placeTinyModel();
    auto instance = loadTiny();
    ASSERT_TRUE(instance);
    std::vector<float> roomNoiseWithClick = noise(3, 0.002f);
    roomNoiseWithClick[16000] = 0.5f;
    const std::pair<const char*, std::vector<float>> cases[] = {
        {"digital silence", std::vector<float>(3 * 16000, 0.0f)},
        {"room noise", noise(3, 0.002f)},
        {"room noise with a click", roomNoiseWithClick},
        {"loud noise", noise(3, 0.1f)},
    };
    for (const auto& [label, samples] : cases) {
        const QString path = writeRecording(folder_.filePath(QLatin1String(label) + QStringLiteral(".wav")), samples);
        const SpeechTranscription heard = waitForResult(instance->transcribe(path));
        EXPECT_TRUE(heard.succeeded()) << label << ": " << heard.error.toStdString();
        EXPECT_TRUE(heard.texts.isEmpty()) << label << ": " << heard.texts.join('|').toStdString();
    }
}

TEST_F(WhisperSpeechEngineTest, vocabularyPromptSetsTheSpellingOfNames)
{
    placeTinyModel();
    auto instance = loadTiny();
    ASSERT_TRUE(instance);
    const QString speech = speechFile(QStringLiteral("Please forward the invoice to Kaitlyn at Zentrix before Thursday."));

    const SpeechTranscription plain = waitForResult(instance->transcribe(speech));
    const SpeechTranscription steered =
        waitForResult(instance->transcribe(speech, {QStringLiteral("Kaitlyn, Zentrix")}));
    ASSERT_TRUE(plain.succeeded()) << plain.error.toStdString();
    ASSERT_TRUE(steered.succeeded()) << steered.error.toStdString();
    for (const char* name : {"Kaitlyn", "Zentrix"}) {
        EXPECT_FALSE(plain.texts.join(' ').contains(QLatin1String(name))) << plain.texts.join(' ').toStdString();
        EXPECT_TRUE(steered.texts.join(' ').contains(QLatin1String(name))) << steered.texts.join(' ').toStdString();
    }

    // C reads the prompt only up to a NUL: refused rather than passed on cut short.
    const SpeechTranscription refused =
        waitForResult(instance->transcribe(speech, {QStringLiteral("Kaitlyn") + QChar(0) + QStringLiteral("Zentrix")}));
    EXPECT_FALSE(refused.succeeded());
    EXPECT_TRUE(refused.texts.isEmpty());
    EXPECT_TRUE(refused.error.contains(QStringLiteral("NUL"))) << refused.error.toStdString();
}

// The test thread serves the model repository only while it processes events: blocked on the
// transcription, it leaves the download hanging for the whole transcription.
TEST_F(WhisperSpeechEngineTest, transcriptionDoesNotWaitForAHangingDownload)
{
    placeTinyModel();
    auto instance = loadTiny();
    ASSERT_TRUE(instance);
    const QString speech = speechFile(QStringLiteral("Good morning, please call me back."));
    answer_ = {404, "Entry not found", "text/plain"};

    QFuture<SpeechEngineLoad> download = engine_.initialize(QStringLiteral("openai_whisper-base"));
    QFuture<SpeechTranscription> transcription = instance->transcribe(speech);
    const QDeadlineTimer limit(600'000);
    while (!transcription.isFinished() && !limit.hasExpired())
        QThread::msleep(20);
    ASSERT_TRUE(transcription.isFinished()) << "the transcription waited for the download";
    EXPECT_FALSE(download.isFinished());
    const SpeechTranscription heard = transcription.result();
    ASSERT_TRUE(heard.succeeded()) << heard.error.toStdString();
    EXPECT_TRUE(spokenWords(heard.texts.join(' ')).contains(QStringLiteral("morning")));

    const SpeechEngineLoad failed = waitForResult(download);
    EXPECT_FALSE(failed.instance);
    EXPECT_TRUE(failed.error.contains(QStringLiteral("404"))) << failed.error.toStdString();
}

TEST_F(WhisperSpeechEngineTest, quittingDuringADownloadEndsItAndLeavesNoModelFile)
{
    // The repository sends the start of the model and then stalls: the download hangs, its
    // first bytes received, until the engine stops it.
    answer_.announcedLength = answer_.body.size();
    answer_.body = answer_.body.left(64 * 1024);
    answer_.stallsAfterBody = true;
    std::atomic<qint64> received = 0;
    auto engine = std::make_unique<WhisperSpeechEngine>(settings_, storage(), testEngineThreads);
    QFuture<SpeechEngineLoad> download =
        engine->initialize(QLatin1String(tinyFolder), [&received](qint64 bytes, qint64) { received = bytes; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return received == 64 * 1024; }, 60'000)) << "the download never began";

    QElapsedTimer elapsed;
    elapsed.start();
    engine.reset();

    // Far below the download's own 60 s stall limit: the stop ended it.
    EXPECT_LT(elapsed.elapsed(), 30'000);
    ASSERT_TRUE(download.isFinished());
    EXPECT_FALSE(download.result().instance);
    EXPECT_FALSE(QFileInfo::exists(tinyModelPath()));
}

TEST_F(WhisperSpeechEngineTest, quittingDuringATranscriptionEndsItAsCancelled)
{
    placeTinyModel();
    auto engine = std::make_unique<WhisperSpeechEngine>(settings_, storage(), testEngineThreads);
    const SpeechEngineLoad load = waitForResult(engine->initialize(QLatin1String(tinyFolder)));
    ASSERT_TRUE(load.instance) << load.error.toStdString();
    // Long enough that the engine is still at work when the quit comes.
    const QString speech = speechFile(QStringLiteral(
        "The committee met on Tuesday to discuss the budget for the coming year. After a long debate "
        "about roads, schools and the library, the members agreed to postpone the final vote until "
        "the next meeting, when the treasurer will present a revised plan with lower costs."));
    QFuture<SpeechTranscription> pending = load.instance->transcribe(speech);

    engine.reset();

    const SpeechTranscription ended = waitForResult(pending);
    EXPECT_FALSE(ended.succeeded());
    EXPECT_EQ(ended.error, QStringLiteral("cancelled"));

    // Another engine's transcriptions are not affected.
    const SpeechTranscription heard = waitForResult(loadTiny()->transcribe(speechFile(QStringLiteral("Good morning."))));
    EXPECT_TRUE(heard.succeeded()) << heard.error.toStdString();
}

TEST_F(WhisperSpeechEngineTest, aTranscriptionsOwnFlagEndsItAsCancelledAndTheNextRuns)
{
    placeTinyModel();
    const std::shared_ptr<SpeechEngineInstance> instance = loadTiny();
    SpeechTranscriptionOptions abandoned;
    const auto cancelled = std::make_shared<std::atomic<std::int32_t>>(0);
    abandoned.cancelled = cancelled;
    QFuture<SpeechTranscription> pending = instance->transcribe(
        speechFile(QStringLiteral("The committee met on Tuesday to discuss the budget for the coming year, and "
                                  "the members agreed to postpone the final vote until the next meeting.")),
        abandoned);
    cancelled->store(1);

    const SpeechTranscription ended = waitForResult(pending);
    EXPECT_EQ(ended.error, QStringLiteral("cancelled"));
    const SpeechTranscription heard = waitForResult(instance->transcribe(speechFile(QStringLiteral("Good morning."))));
    EXPECT_TRUE(heard.succeeded()) << heard.error.toStdString();
}

} // namespace
} // namespace parlance::testing
