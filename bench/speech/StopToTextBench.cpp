// Stop -> text: how long the recogniser takes from the stop of a dictation to its text, for
// utterances of 5 to 60 s, with the recording transcribed in chunks while it is captured and
// with the whole recording transcribed at the stop, against whisper.cpp's own program on the
// same audio, model and threads, measured in the same run.

#include "BenchFigures.h"
#include "RecognizerFixture.h"
#include "ReferenceWhisper.h"
#include "TestSpeech.h"
#include "WordErrors.h"
#include "core/DebugLog.h"
#include "speech/AudioFileReader.h"
#include "speech/WhisperSpeechEngine.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextStream>

#include <sndfile.h>

#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

namespace parlance {
namespace {

using bench::median;

constexpr int rounds = 2;
constexpr int speechRate = 16000;
// Capture as a sound card delivers it.
constexpr int captureRate = 48000;

const char* const sentences[] = {
    "Please send the quarterly report to the finance team by Friday afternoon.",
    "The meeting with our partners moved to Tuesday at ten.",
    "Let us prepare the slides on Monday.",
    "Remember to book a larger room, since twelve people confirmed.",
    "After lunch we will review the budget, the hiring plan for the spring and the open questions from the last "
    "customer survey.",
    "If anything is unclear, write to me before the end of the day.",
    "I will answer as soon as I can.",
};

struct Model {
    const char* shortName;
    const char* engineFolder;
    const char* file;
};
constexpr Model models[] = {
    {"tiny.en", "openai_whisper-tiny.en", "ggml-tiny.en.bin"},
    {"base", "openai_whisper-base", "ggml-base.bin"},
};

QStringList words(const QString& text)
{
    static const QRegularExpression nonWord(QStringLiteral("[^\\w']+"));
    return text.toLower().split(nonWord, Qt::SkipEmptyParts);
}

// Whole flite sentences, each with its own pauses (about half a second between two), as many as
// fit in `seconds`, then silence up to it.
struct Utterance {
    double seconds = 0;
    double speechSeconds = 0;
    std::vector<float> capture; // mono at captureRate
    QString path;               // the same audio as a 16 kHz WAV, for the reference program
    QStringList said;
};

std::optional<Utterance> makeUtterance(const std::vector<std::vector<float>>& spoken, double seconds, const QString& folder)
{
    Utterance utterance;
    utterance.seconds = seconds;
    std::vector<float> samples;
    const std::size_t wanted = std::size_t(seconds * speechRate);
    for (bool added = true; added;) {
        added = false;
        for (std::size_t index = 0; index < spoken.size(); ++index) {
            if (samples.size() + spoken[index].size() > wanted)
                continue;
            samples.insert(samples.end(), spoken[index].begin(), spoken[index].end());
            utterance.said += words(QLatin1String(sentences[index]));
            added = true;
        }
    }
    utterance.speechSeconds = double(samples.size()) / speechRate;
    samples.resize(wanted, 0.0f);
    utterance.path = folder + QStringLiteral("/utterance-%1s.wav").arg(seconds);
    SF_INFO format{0, speechRate, 1, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 0, 0};
    SNDFILE* file = sf_open(QFile::encodeName(utterance.path).constData(), SFM_WRITE, &format);
    if (!file)
        return std::nullopt;
    sf_writef_float(file, samples.data(), sf_count_t(samples.size()));
    sf_close(file);
    QString error;
    auto capture = AudioFileReader::resampleMono(std::move(samples), speechRate, captureRate, &error);
    if (!capture)
        return std::nullopt;
    utterance.capture = std::move(*capture);
    return utterance;
}

// The real recogniser over one Whisper model, fed by a fake microphone; polishing off.
class Dictation final {
public:
    Dictation(const Model& model, const QString& modelPath, bool chunked)
    {
        parts_.settings.setString(SpeechSettingsKey::whisperModel, QLatin1String(model.shortName));
        const QString stored = WhisperSpeechEngine::modelPath(whisper_.modelStorageFolder(), QLatin1String(model.engineFolder));
        QDir().mkpath(QFileInfo(stored).path());
        QFile::link(modelPath, stored);
        parts_.input.format = AudioFormat{captureRate, 1};
        parts_.engineInUse = &whisper_;
        if (!chunked)
            parts_.options.chunking.reset();
        SpeechRecognizer& recognizer = parts_.make();
        recognizer.loadModel();
        QEventLoop loading;
        QObject::connect(&recognizer, &SpeechRecognizer::modelReadyChanged, &loading, &QEventLoop::quit);
        QObject::connect(&recognizer, &SpeechRecognizer::modelLoadErrorChanged, &loading, &QEventLoop::quit);
        if (!recognizer.modelReady())
            loading.exec();
    }

    bool ready() const { return parts_.recognizer->modelReady(); }

    // Plays the utterance into the capture, in real time when `paced`, then stops: the seconds
    // from the stop to the text, and the text.
    std::pair<double, QString> dictate(const Utterance& utterance, bool paced)
    {
        SpeechRecognizer& recognizer = *parts_.recognizer;
        recognizer.startRecording();
        while (!parts_.input.isRunning())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QEventLoop playing;
        std::thread capture([&] {
            const auto start = std::chrono::steady_clock::now();
            const std::size_t step = SpeechRecognizer::framesPerBuffer;
            for (std::size_t first = 0; first < utterance.capture.size(); first += step) {
                const std::size_t size = std::min(step, utterance.capture.size() - first);
                if (paced)
                    std::this_thread::sleep_until(start + std::chrono::microseconds((long long)(first + size) * 1'000'000 / captureRate));
                parts_.input.deliver(AudioBuffer{utterance.capture.data() + first, int(size), AudioFormat{captureRate, 1}});
            }
            QMetaObject::invokeMethod(&playing, &QEventLoop::quit, Qt::QueuedConnection);
        });
        playing.exec();
        capture.join();

        QEventLoop transcribing;
        QString text;
        quint64 ticket = 0;
        const auto connection = QObject::connect(&recognizer, &SpeechRecognizer::transcriptionFinished, &transcribing,
                                                 [&](const TranscriptionResult& result) {
                                                     if (result.ticket != ticket)
                                                         return;
                                                     text = result.text;
                                                     transcribing.quit();
                                                 });
        QElapsedTimer timer;
        timer.start();
        ticket = recognizer.stopRecording();
        transcribing.exec();
        const double seconds = double(timer.nsecsElapsed()) / 1e9;
        QObject::disconnect(connection);
        return {seconds, text};
    }

private:
    testing::RecognizerFixture parts_;
    WhisperSpeechEngine whisper_{parts_.settings, parts_.folder.filePath(QStringLiteral("whisper"))};
};

int run()
{
    const QDir testModels(QStringLiteral(PARLANCE_TEST_MODELS_DIR));
    QTemporaryDir folder;
    std::vector<std::vector<float>> spoken;
    for (const char* sentence : sentences) {
        const QString path = folder.filePath(QStringLiteral("sentence.wav"));
        QString error;
        std::optional<std::vector<float>> samples = testing::synthesizeSpeech(QLatin1String(sentence), path, &error)
            ? AudioFileReader::readMono(path, speechRate, &error)
            : std::nullopt;
        if (!samples) {
            std::fprintf(stderr, "cannot speak \"%s\": %s\n", sentence, qPrintable(error));
            return 1;
        }
        spoken.push_back(std::move(*samples));
    }
    std::vector<Utterance> utterances;
    for (const double seconds : {5.0, 15.0, 30.0, 60.0}) {
        std::optional<Utterance> utterance = makeUtterance(spoken, seconds, folder.path());
        if (!utterance)
            return 1;
        utterances.push_back(std::move(*utterance));
    }

    const int threads = WhisperSpeechEngine::defaultThreads();
    QTextStream out(stdout);
    out << "stop -> text: the recogniser from the stop to its text (polishing off), fed 48 kHz capture buffers of flite "
           "sentences with their own pauses; with chunks (played in real time, each chunk transcribed while the "
           "recording runs) and with the whole recording at the stop; whisper-cli "
        << PARLANCE_REFERENCE_WHISPER_RELEASE << " (-t " << threads
        << " -bs 1 -bo 5, its own transcription time without the model load) on the same audio; engine threads "
        << threads << "; medians of " << rounds << " rounds\n";
    out.flush();
    bool failed = false;
    for (const Model& model : models) {
        const QString modelPath = testModels.filePath(QLatin1String(model.file));
        Dictation chunked(model, modelPath, true);
        Dictation whole(model, modelPath, false);
        if (!chunked.ready() || !whole.ready()) {
            std::fprintf(stderr, "cannot load %s\n", model.file);
            failed = true;
            continue;
        }
        out << "Whisper " << model.shortName << ":\n";
        double fiveSecondsChunked = 0;
        for (const Utterance& utterance : utterances) {
            std::vector<double> chunkedSeconds, wholeSeconds, referenceSeconds;
            QString chunkedText, wholeText, referenceText;
            for (int round = 0; round < rounds; ++round) {
                const auto reference =
                    bench::runReferenceWhisper(QStringLiteral(PARLANCE_REFERENCE_WHISPER), modelPath, utterance.path, threads);
                if (!reference)
                    break;
                referenceSeconds.push_back(reference->seconds);
                referenceText = reference->text;
                std::tie(wholeSeconds.emplace_back(), wholeText) = whole.dictate(utterance, false);
                std::tie(chunkedSeconds.emplace_back(), chunkedText) = chunked.dictate(utterance, true);
            }
            if (referenceSeconds.size() != std::size_t(rounds)) {
                failed = true;
                continue;
            }
            const double reference = median(referenceSeconds);
            if (utterance.seconds == 5.0)
                fiveSecondsChunked = median(chunkedSeconds);
            const auto errors = [&](const QString& text) {
                return QStringLiteral("%1/%2").arg(testing::wordErrors(utterance.said, words(text))).arg(utterance.said.size());
            };
            out << QStringLiteral("  %1 s utterance (%2 s of speech): with chunks %3 s (ratio to whisper-cli %4), whole "
                                  "recording %5 s (ratio %6), whisper-cli %7 s; word errors: with chunks %8, whole %9, "
                                  "whisper-cli %10\n")
                       .arg(utterance.seconds, 2)
                       .arg(utterance.speechSeconds, 0, 'f', 1)
                       .arg(median(chunkedSeconds), 0, 'f', 3)
                       .arg(median(chunkedSeconds) / reference, 0, 'f', 2)
                       .arg(median(wholeSeconds), 0, 'f', 3)
                       .arg(median(wholeSeconds) / reference, 0, 'f', 2)
                       .arg(reference, 0, 'f', 3)
                       .arg(errors(chunkedText), errors(wholeText), errors(referenceText));
            if (utterance.seconds == 60.0) {
                out << "    with chunks:   " << chunkedText << "\n"
                    << "    whole:         " << wholeText << "\n"
                    << "    whisper-cli:   " << referenceText << "\n"
                    << QStringLiteral("  60 s against 5 s, with chunks: ratio %1 (goal at most 1.3)\n")
                           .arg(median(chunkedSeconds) / fiveSecondsChunked, 0, 'f', 2);
            }
            out.flush();
        }
    }
    return failed ? 1 : 0;
}

} // namespace
} // namespace parlance

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // The recogniser's log goes beside the figures, not among them.
    parlance::DebugLog::setConsole(parlance::DebugLog::Console::StandardError);
    return parlance::run();
}
