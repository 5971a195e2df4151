// Speed and memory of the engines: Whisper transcription through the adapter against the raw
// engine call on the same recording; short clips with the audio context sized to the clip and
// with the whole window, and utterances of 5 to 60 s at 1, 2 and all threads, against
// whisper.cpp's own command-line program on the same file, model, threads and greedy
// decoding; and the local
// language model's time to first token and generation rate. Each measurement runs in a child
// process of its own so that its peak memory (VmHWM) is its alone.

#include "BenchFigures.h"
#include "ReferenceWhisper.h"
#include "TestSpeech.h"
#include "core/SettingsStore.h"
#include "polish/LocalModelRuntime.h"
#include "speech/AudioFileReader.h"
#include "speech/WhisperSpeechEngine.h"

#include <parlance_whisper.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextStream>

#include <sndfile.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace parlance {
namespace {

constexpr int warmUpRuns = 1;
constexpr int timedRuns = 5;
// Recordings arrive as the sound card delivers them: float samples at 48 kHz.
constexpr int recordingRate = 48000;
using bench::median;

const QString whisperFolder = QStringLiteral("openai_whisper-tiny");

const char* const speech =
    "Good morning everyone. Please send the quarterly report to the finance team by Friday afternoon. "
    "The meeting with our partners moved to Tuesday at ten, so let us prepare the slides on Monday. "
    "Remember to book a larger room, since twelve people confirmed. After lunch we will review the "
    "budget, the hiring plan for the spring and the open questions from the last customer survey. "
    "If anything is unclear, write to me before the end of the day and I will answer as soon as I can.";

long peakMemoryKilobytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

double secondsOf(const std::function<bool()>& run)
{
    QElapsedTimer timer;
    timer.start();
    return run() ? double(timer.nsecsElapsed()) / 1e9 : -1;
}

void report(const QString& values)
{
    QTextStream(stdout) << values << " peak_kb=" << peakMemoryKilobytes() << Qt::endl;
}

// One transcription of `clip` through the adapter, as the application makes it.
class AdapterRun final {
public:
    explicit AdapterRun(const QString& storage)
        : settings_(settingsFolder_.filePath(QStringLiteral("settings.ini")))
        , engine_(settings_, storage)
    {
        const SpeechEngineLoad load = engine_.initialize(whisperFolder).result();
        instance_ = load.instance;
        if (!instance_)
            std::fprintf(stderr, "adapter load failed: %s\n", qPrintable(load.error));
    }

    bool ready() const { return instance_ != nullptr; }
    bool operator()(const QString& clip) const { return transcribe(clip, {}).succeeded(); }
    SpeechTranscription transcribe(const QString& clip, const SpeechTranscriptionOptions& options) const
    {
        return instance_->transcribe(clip, options).result();
    }

private:
    QTemporaryDir settingsFolder_;
    SettingsStore settings_;
    WhisperSpeechEngine engine_;
    std::shared_ptr<SpeechEngineInstance> instance_;
};

// The raw engine call on the clip's samples, decoded beforehand.
class RawRun final {
public:
    RawRun(const QString& modelPath, const QString& clip)
    {
        QString error;
        if (auto decoded = AudioFileReader::readMono(clip, PARLANCE_WHISPER_SAMPLE_RATE, &error))
            samples_ = std::move(*decoded);
        char* failure = nullptr;
        context_ = parlance_whisper_context_create(QFile::encodeName(modelPath).constData(),
                                                   parlance_whisper_context_default_params(), &failure);
        if (!context_ || !error.isEmpty())
            std::fprintf(stderr, "raw setup failed: %s %s\n", qPrintable(error), failure ? failure : "");
        parlance_whisper_string_free(failure);
    }
    ~RawRun() { parlance_whisper_context_free(context_); }
    RawRun(const RawRun&) = delete;
    RawRun& operator=(const RawRun&) = delete;

    bool ready() const { return context_ != nullptr && !samples_.empty(); }
    bool operator()() const
    {
        parlance_whisper_result* result = nullptr;
        const bool ok = parlance_whisper_context_transcribe(context_, samples_.data(), samples_.size(), &result, nullptr) == 0;
        parlance_whisper_result_free(result);
        return ok;
    }

private:
    std::vector<float> samples_;
    parlance_whisper_context* context_ = nullptr;
};

// Adapter and raw engine take turns on the same clip, so that a change of load on the machine
// touches both alike; the ratio is the median of the pairs' ratios.
int measureWhisperSpeed(const QString& storage, const QString& modelPath, const QString& clip)
{
    const AdapterRun adapter(storage);
    const RawRun raw(modelPath, clip);
    if (!adapter.ready() || !raw.ready())
        return 1;
    std::vector<double> adapterSeconds, rawSeconds, ratios;
    for (int i = 0; i < warmUpRuns + timedRuns; ++i) {
        const double a = secondsOf([&] { return adapter(clip); });
        const double r = secondsOf([&] { return raw(); });
        if (a < 0 || r < 0)
            return 1;
        if (i < warmUpRuns)
            continue;
        adapterSeconds.push_back(a);
        rawSeconds.push_back(r);
        ratios.push_back(a / r);
    }
    report(QStringLiteral("adapter=%1 raw=%2 ratio=%3").arg(median(adapterSeconds)).arg(median(rawSeconds)).arg(median(ratios)));
    return 0;
}

int measureWhisperAdapterMemory(const QString& storage, const QString& clip)
{
    const AdapterRun adapter(storage);
    if (!adapter.ready() || !adapter(clip))
        return 1;
    report(QString());
    return 0;
}

int measureWhisperRawMemory(const QString& modelPath, const QString& clip)
{
    const RawRun raw(modelPath, clip);
    if (!raw.ready() || !raw())
        return 1;
    report(QString());
    return 0;
}

// The short clips: flite speech padded with silence to the clip's length.
struct ShortClip {
    double seconds;
    const char* sentence;
};
constexpr ShortClip shortClips[] = {
    {3, "Good morning, please call me back."},
    {5, "Send the quarterly report to the finance team by Friday."},
    {10, "After lunch we will review the budget, the hiring plan for the spring and the open questions "
         "from the last customer survey."},
};
// The thread count and greedy decoding both sides use.
constexpr int shortClipThreads = 2;

QString wordsOf(const QString& text)
{
    return text.simplified();
}

// Our engine on one clip with `threads`: the audio context sized to the clip, or the whole window.
int measureClip(const QString& modelPath, const QString& clip, bool shortClipSettings, int threads)
{
    QString error;
    const auto samples = AudioFileReader::readMono(clip, PARLANCE_WHISPER_SAMPLE_RATE, &error);
    parlance_whisper_context_params params = parlance_whisper_context_default_params();
    params.n_threads = threads;
    char* failure = nullptr;
    parlance_whisper_context* context = parlance_whisper_context_create(QFile::encodeName(modelPath).constData(), params, &failure);
    if (!context || !samples) {
        std::fprintf(stderr, "short clip setup failed: %s %s\n", qPrintable(error), failure ? failure : "");
        parlance_whisper_string_free(failure);
        return 1;
    }
    parlance_whisper_transcription_params options = parlance_whisper_transcription_default_params();
    options.fit_audio_context = shortClipSettings;
    double seconds = 0;
    QString text;
    // The model stays loaded between dictations: the timed run, the last, is not the first.
    for (int i = 0; i < warmUpRuns + 1; ++i) {
        parlance_whisper_result* result = nullptr;
        QElapsedTimer timer;
        timer.start();
        const int code = parlance_whisper_context_transcribe_with_params(context, samples->data(), samples->size(), options,
                                                                         &result, nullptr);
        seconds = double(timer.nsecsElapsed()) / 1e9;
        if (code != 0) {
            parlance_whisper_context_free(context);
            return 1;
        }
        text.clear();
        for (size_t index = 0; index < parlance_whisper_result_count(result); ++index)
            text += QString::fromUtf8(parlance_whisper_result_text(result, index));
        parlance_whisper_result_free(result);
    }
    parlance_whisper_context_free(context);
    report(QStringLiteral("seconds=%1").arg(seconds));
    QTextStream(stdout) << "text: " << wordsOf(text) << Qt::endl;
    return 0;
}

// whisper.cpp's program on one clip with `threads`, run once as a user runs it: its own timing
// of the transcription (total less model load) and its peak memory.
int measureReferenceProgram(const QString& program, const QString& modelPath, const QString& clip, int threads,
                            bench::ReferenceAttention attention)
{
    const std::optional<bench::ReferenceTranscription> reference =
        bench::runReferenceWhisper(program, modelPath, clip, threads, attention);
    if (!reference)
        return 1;
    rusage children{};
    getrusage(RUSAGE_CHILDREN, &children);
    QTextStream(stdout) << "seconds=" << reference->seconds << " peak_kb=" << children.ru_maxrss << Qt::endl
                        << "text: " << reference->text << Qt::endl;
    return 0;
}

// Names and product terms flite speaks, with the vocabulary a user would list for them.
struct VocabularyCase {
    const char* sentence;
    const char* vocabulary;
};
constexpr VocabularyCase vocabularyCases[] = {
    {"Please forward the invoice to Kaitlyn at Zentrix before Thursday.", "Kaitlyn, Zentrix"},
    {"Ask Jaxon to deploy the Qubitron service.", "Jaxon, Qubitron"},
    {"The Nexora dashboard shows that Bryony fixed the bug.", "Nexora, Bryony"},
};

// Each sentence through the adapter without and with its vocabulary as the initial prompt.
int measureVocabulary(const QString& storage, const QString& folder)
{
    const AdapterRun adapter(storage);
    if (!adapter.ready())
        return 1;
    QTextStream out(stdout);
    for (const VocabularyCase& c : vocabularyCases) {
        QString error;
        const QString clip = folder + QStringLiteral("/vocabulary.wav");
        if (!testing::synthesizeSpeech(QLatin1String(c.sentence), clip, &error)) {
            std::fprintf(stderr, "cannot prepare speech: %s\n", qPrintable(error));
            return 1;
        }
        const SpeechTranscription plain = adapter.transcribe(clip, {});
        const SpeechTranscription steered = adapter.transcribe(clip, {QLatin1String(c.vocabulary)});
        if (!plain.succeeded() || !steered.succeeded())
            return 1;
        out << "vocabulary \"" << c.vocabulary << "\" for \"" << c.sentence << "\"\n"
            << "  without: " << plain.texts.join(QString()).simplified() << "\n"
            << "  with:    " << steered.texts.join(QString()).simplified() << "\n";
    }
    return 0;
}

int measureLanguageModel(const QString& modelPath)
{
    const LocalModelLoad load = LocalModelRuntime::loadNow(modelPath);
    if (!load.runtime) {
        std::fprintf(stderr, "load failed: %s\n", qPrintable(load.error));
        return 1;
    }
    const QString system = QStringLiteral(
        "You are a writing assistant. Rewrite the user's dictated text with correct grammar and punctuation. "
        "Reply with the rewritten text only.");
    const QString message = QStringLiteral(
        "so um basically we need to to move the meeting to tuesday because the the client cant make it on monday");
    std::vector<double> firstToken;
    std::vector<double> tokensPerSecond;
    for (int i = 0; i < warmUpRuns + timedRuns; ++i) {
        const LocalModelReply reply = load.runtime->generateNow(system, message, 1000 + i);
        if (!reply.completed()) {
            std::fprintf(stderr, "generation failed: %s\n", qPrintable(reply.error));
            return 1;
        }
        if (i < warmUpRuns)
            continue;
        firstToken.push_back(reply.firstTokenSeconds);
        const double decoding = reply.totalSeconds - reply.firstTokenSeconds;
        tokensPerSecond.push_back(decoding > 0 ? (reply.replyTokens - 1) / decoding : 0);
    }
    report(QStringLiteral("first_token=%1 tokens_per_second=%2").arg(median(firstToken)).arg(median(tokensPerSecond)));
    return 0;
}

struct ChildMeasurement {
    QHash<QString, double> values; // none on failure
    QString text;                  // what a "text: " line reported
};

// Runs this program as a child for one measurement: its "key=value" pairs and its text line.
ChildMeasurement measureWithText(const QStringList& arguments)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), QStringList{QStringLiteral("--measure")} + arguments);
    child.waitForFinished(-1);
    ChildMeasurement measurement;
    if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
        return measurement;
    for (const QString& line : QString::fromUtf8(child.readAllStandardOutput()).split(QLatin1Char('\n'))) {
        if (line.startsWith(QStringLiteral("text: "))) {
            measurement.text = line.mid(6);
            continue;
        }
        for (const QString& pair : line.split(QLatin1Char(' '))) {
            const QStringList parts = pair.trimmed().split(QLatin1Char('='));
            if (parts.size() == 2)
                measurement.values.insert(parts[0], parts[1].toDouble());
        }
    }
    return measurement;
}

// Runs this program as a child for one measurement; its "key=value" pairs, none on failure.
QHash<QString, double> measureInChild(const QStringList& arguments)
{
    return measureWithText(arguments).values;
}

// `seconds` of the synthetic speech (repeated as needed) as a 48 kHz float recording.
bool writeClip(const std::vector<float>& speech16k, double seconds, const QString& path)
{
    std::vector<float> clip;
    const size_t wanted = size_t(seconds * PARLANCE_WHISPER_SAMPLE_RATE);
    while (clip.size() < wanted)
        clip.insert(clip.end(), speech16k.begin(), speech16k.begin() + long(std::min(speech16k.size(), wanted - clip.size())));
    const QString source = path + QStringLiteral(".16k.wav");
    SF_INFO format16k{0, PARLANCE_WHISPER_SAMPLE_RATE, 1, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 0, 0};
    SNDFILE* file = sf_open(QFile::encodeName(source).constData(), SFM_WRITE, &format16k);
    if (!file)
        return false;
    sf_writef_float(file, clip.data(), sf_count_t(clip.size()));
    sf_close(file);
    QString error;
    const auto recording = AudioFileReader::readMono(source, recordingRate, &error);
    if (!recording)
        return false;
    SF_INFO format{0, recordingRate, 1, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 0, 0};
    file = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &format);
    if (!file)
        return false;
    sf_writef_float(file, recording->data(), sf_count_t(recording->size()));
    sf_close(file);
    return true;
}

bool write16kWav(const std::vector<float>& samples, const QString& path)
{
    SF_INFO format{0, PARLANCE_WHISPER_SAMPLE_RATE, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 0, 0};
    SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &format);
    if (!file)
        return false;
    sf_writef_float(file, samples.data(), sf_count_t(samples.size()));
    sf_close(file);
    return true;
}

// `sentence` spoken by flite, padded with silence to `seconds`, as a 16 kHz WAV.
bool writeShortClip(const ShortClip& clip, const QString& path)
{
    QString error;
    const QString spoken = path + QStringLiteral(".speech.wav");
    auto samples = testing::synthesizeSpeech(QLatin1String(clip.sentence), spoken, &error)
        ? AudioFileReader::readMono(spoken, PARLANCE_WHISPER_SAMPLE_RATE, &error)
        : std::nullopt;
    const size_t wanted = size_t(clip.seconds * PARLANCE_WHISPER_SAMPLE_RATE);
    if (!samples || samples->size() > wanted) {
        std::fprintf(stderr, "cannot prepare the %g s clip: %s\n", clip.seconds, qPrintable(error));
        return false;
    }
    samples->resize(wanted, 0.0f);
    return write16kWav(*samples, path);
}

// The speech repeated to `seconds` (with a second's pause between repeats) as a 16 kHz WAV.
bool writeUtterance(const std::vector<float>& speech16k, double seconds, const QString& path)
{
    std::vector<float> samples;
    const size_t wanted = size_t(seconds * PARLANCE_WHISPER_SAMPLE_RATE);
    while (samples.size() < wanted) {
        samples.insert(samples.end(), speech16k.begin(),
                       speech16k.begin() + long(std::min(speech16k.size(), wanted - samples.size())));
        samples.resize(std::min(wanted, samples.size() + PARLANCE_WHISPER_SAMPLE_RATE), 0.0f);
    }
    return write16kWav(samples, path);
}

int wordCount(const QString& text)
{
    return int(text.split(QLatin1Char(' '), Qt::SkipEmptyParts).size());
}

// Utterances of 5 to 60 s at 1, 2 and all threads: our engine with its settings against
// whisper-cli on the same file, threads and decoding, taking turns round after round. whisper-cli
// runs twice a round: with flash attention, its default, and with plain attention, the engine's,
// whose ratio shows what the engine itself adds.
bool measureUtterances(const QString& whisperModel, const std::vector<float>& speech16k, const QString& folder,
                       QTextStream& out)
{
    constexpr int rounds = 3;
    std::vector<int> threadCounts{1, 2, WhisperSpeechEngine::defaultThreads()};
    std::sort(threadCounts.begin(), threadCounts.end());
    threadCounts.erase(std::unique(threadCounts.begin(), threadCounts.end()), threadCounts.end());
    out << "whisper utterances (flite speech repeated with 1 s pauses), the model loaded beforehand, greedy decoding; "
        << "whisper-cli " << PARLANCE_REFERENCE_WHISPER_RELEASE << " with -bs 1 -bo 5 -nt and the same threads, its own "
        << "transcription time, with flash attention (its default) and with -nfa (plain attention, as the engine); "
        << "all threads here: " << WhisperSpeechEngine::defaultThreads() << "; median of " << rounds
        << " rounds (goal at most 1.10)\n";
    bool failed = false;
    for (const double seconds : {5.0, 15.0, 26.0, 30.0, 54.0, 60.0}) {
        const QString clip = folder + QStringLiteral("/utterance-%1s.wav").arg(seconds);
        if (!writeUtterance(speech16k, seconds, clip))
            return false;
        for (const int threadCount : threadCounts) {
            const QString threads = QString::number(threadCount);
            ChildMeasurement engine, reference, plainReference;
            std::vector<double> engineSeconds, referenceSeconds, plainSeconds, ratios, plainRatios;
            for (int round = 0; round < rounds; ++round) {
                engine = measureWithText({QStringLiteral("whisper-clip"), whisperModel, clip, QStringLiteral("on"), threads});
                reference = measureWithText({QStringLiteral("whisper-reference"), QStringLiteral(PARLANCE_REFERENCE_WHISPER),
                                             whisperModel, clip, threads});
                plainReference = measureWithText({QStringLiteral("whisper-reference"),
                                                  QStringLiteral(PARLANCE_REFERENCE_WHISPER), whisperModel, clip, threads,
                                                  QStringLiteral("plain")});
                if (engine.values.isEmpty() || reference.values.isEmpty() || plainReference.values.isEmpty())
                    break;
                engineSeconds.push_back(engine.values["seconds"]);
                referenceSeconds.push_back(reference.values["seconds"]);
                plainSeconds.push_back(plainReference.values["seconds"]);
                ratios.push_back(engineSeconds.back() / referenceSeconds.back());
                plainRatios.push_back(engineSeconds.back() / plainSeconds.back());
            }
            if (ratios.size() != size_t(rounds)) {
                failed = true;
                continue;
            }
            out << QStringLiteral("whisper %1 s utterance, %2 thread(s): engine %3 s, whisper-cli %4 s, ratio %5; "
                                  "whisper-cli -nfa %6 s, ratio %7; words %8 (whisper-cli %9)\n")
                       .arg(seconds, 2)
                       .arg(threadCount)
                       .arg(median(engineSeconds), 0, 'f', 3)
                       .arg(median(referenceSeconds), 0, 'f', 3)
                       .arg(median(ratios), 0, 'f', 2)
                       .arg(median(plainSeconds), 0, 'f', 3)
                       .arg(median(plainRatios), 0, 'f', 2)
                       .arg(wordCount(engine.text))
                       .arg(wordCount(reference.text));
            out.flush();
        }
    }
    return !failed;
}

QString megabytes(double kilobytes)
{
    return QString::number(kilobytes / 1024.0, 'f', 0) + QStringLiteral(" MB");
}

int runBenchmarks()
{
    const QDir models(QStringLiteral(PARLANCE_TEST_MODELS_DIR));
    const QString whisperModel = models.filePath(QStringLiteral("ggml-tiny.en.bin"));
    const QString languageModel = models.filePath(QStringLiteral("SmolLM2-135M-Instruct.Q4_1.gguf"));

    QTemporaryDir work;
    const QString storage = work.filePath(QStringLiteral("whisper"));
    QDir().mkpath(storage + QLatin1Char('/') + whisperFolder);
    QFile::link(whisperModel, storage + QLatin1Char('/') + whisperFolder + QStringLiteral("/ggml-tiny.bin"));

    QString error;
    const QString speechPath = work.filePath(QStringLiteral("speech.wav"));
    const auto speech16k = testing::synthesizeSpeech(QLatin1String(speech), speechPath, &error)
        ? AudioFileReader::readMono(speechPath, PARLANCE_WHISPER_SAMPLE_RATE, &error)
        : std::nullopt;
    if (!speech16k) {
        std::fprintf(stderr, "cannot prepare speech: %s\n", qPrintable(error));
        return 1;
    }

    QTextStream out(stdout);
    out << "Engine benchmarks: Whisper tiny.en (ggml), SmolLM2-135M-Instruct Q4_1; engine thread default; "
        << "median of " << timedRuns << " runs after " << warmUpRuns << " warm-up\n";
    bool failed = false;
    for (const double seconds : {5.0, 30.0}) {
        const QString clip = work.filePath(QStringLiteral("clip-%1s.wav").arg(seconds));
        if (!writeClip(*speech16k, seconds, clip))
            return 1;
        const auto speed = measureInChild({QStringLiteral("whisper-speed"), storage, whisperModel, clip});
        const auto adapter = measureInChild({QStringLiteral("whisper-adapter-memory"), storage, clip});
        const auto raw = measureInChild({QStringLiteral("whisper-raw-memory"), whisperModel, clip});
        if (speed.isEmpty() || adapter.isEmpty() || raw.isEmpty()) {
            failed = true;
            continue;
        }
        out << QStringLiteral("whisper %1 s clip (48 kHz float WAV): adapter %2 s, raw engine %3 s, ratio %4; "
                              "peak memory adapter %5, raw engine %6\n")
                   .arg(seconds, 2)
                   .arg(speed["adapter"], 0, 'f', 3)
                   .arg(speed["raw"], 0, 'f', 3)
                   .arg(speed["ratio"], 0, 'f', 3)
                   .arg(megabytes(adapter["peak_kb"]), megabytes(raw["peak_kb"]));
    }
    out << "whisper short clips: " << shortClipThreads << " threads, greedy decoding, the model loaded beforehand; "
        << "whisper-cli " << PARLANCE_REFERENCE_WHISPER_RELEASE << " with -t " << shortClipThreads
        << " -bs 1 -bo 5 (flash attention, its default), its own transcription time (model load left out); "
        << "median of " << timedRuns << " rounds\n";
    for (const ShortClip& shortClip : shortClips) {
        const QString clip = work.filePath(QStringLiteral("short-%1s.wav").arg(shortClip.seconds));
        if (!writeShortClip(shortClip, clip))
            return 1;
        // The three take turns, round after round, so that a change of load on the machine
        // touches them alike; each ratio is the median of the rounds' ratios.
        ChildMeasurement tuned, plain, reference;
        std::vector<double> tunedSeconds, plainSeconds, referenceSeconds, tunedRatios, plainRatios;
        for (int round = 0; round < timedRuns; ++round) {
            const QString threads = QString::number(shortClipThreads);
            tuned = measureWithText({QStringLiteral("whisper-clip"), whisperModel, clip, QStringLiteral("on"), threads});
            plain = measureWithText({QStringLiteral("whisper-clip"), whisperModel, clip, QStringLiteral("off"), threads});
            reference = measureWithText({QStringLiteral("whisper-reference"), QStringLiteral(PARLANCE_REFERENCE_WHISPER),
                                         whisperModel, clip, threads});
            if (tuned.values.isEmpty() || plain.values.isEmpty() || reference.values.isEmpty())
                break;
            tunedSeconds.push_back(tuned.values["seconds"]);
            plainSeconds.push_back(plain.values["seconds"]);
            referenceSeconds.push_back(reference.values["seconds"]);
            tunedRatios.push_back(tunedSeconds.back() / referenceSeconds.back());
            plainRatios.push_back(plainSeconds.back() / referenceSeconds.back());
        }
        if (tunedRatios.size() != size_t(timedRuns)) {
            failed = true;
            continue;
        }
        out << QStringLiteral("whisper %1 s clip: short-clip settings %2 s (ratio to whisper-cli %3, peak %4); "
                              "without %5 s (ratio %6, peak %7); whisper-cli %8 s (peak %9)\n")
                   .arg(shortClip.seconds, 2)
                   .arg(median(tunedSeconds), 0, 'f', 3)
                   .arg(median(tunedRatios), 0, 'f', 2)
                   .arg(megabytes(tuned.values["peak_kb"]))
                   .arg(median(plainSeconds), 0, 'f', 3)
                   .arg(median(plainRatios), 0, 'f', 2)
                   .arg(megabytes(plain.values["peak_kb"]))
                   .arg(median(referenceSeconds), 0, 'f', 3)
                   .arg(megabytes(reference.values["peak_kb"]));
        out << "  words, short-clip settings: " << tuned.text << "\n"
            << "  words, without:             " << plain.text << "\n"
            << "  words, whisper-cli:         " << reference.text << "\n";
        out.flush();
    }

    if (!measureUtterances(whisperModel, *speech16k, work.path(), out))
        failed = true;

    out.flush();
    QProcess vocabulary;
    vocabulary.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    vocabulary.start(QCoreApplication::applicationFilePath(),
                     {QStringLiteral("--measure"), QStringLiteral("whisper-vocabulary"), storage, work.path()});
    vocabulary.waitForFinished(-1);
    if (vocabulary.exitStatus() != QProcess::NormalExit || vocabulary.exitCode() != 0)
        failed = true;
    out << QString::fromUtf8(vocabulary.readAllStandardOutput());

    const auto llm = measureInChild({QStringLiteral("llm"), languageModel});
    if (llm.isEmpty())
        failed = true;
    else
        out << QStringLiteral("llm: time to first token %1 s, %2 tokens/s, peak memory %3\n")
                   .arg(llm["first_token"], 0, 'f', 3)
                   .arg(llm["tokens_per_second"], 0, 'f', 1)
                   .arg(megabytes(llm["peak_kb"]));
    out.flush();
    return failed ? 1 : 0;
}

} // namespace
} // namespace parlance

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    if (arguments.value(1) != QStringLiteral("--measure"))
        return parlance::runBenchmarks();
    const QString mode = arguments.value(2);
    if (mode == QStringLiteral("whisper-speed"))
        return parlance::measureWhisperSpeed(arguments.value(3), arguments.value(4), arguments.value(5));
    if (mode == QStringLiteral("whisper-adapter-memory"))
        return parlance::measureWhisperAdapterMemory(arguments.value(3), arguments.value(4));
    if (mode == QStringLiteral("whisper-raw-memory"))
        return parlance::measureWhisperRawMemory(arguments.value(3), arguments.value(4));
    if (mode == QStringLiteral("whisper-clip"))
        return parlance::measureClip(arguments.value(3), arguments.value(4), arguments.value(5) == QStringLiteral("on"),
                                     arguments.value(6).toInt());
    if (mode == QStringLiteral("whisper-vocabulary"))
        return parlance::measureVocabulary(arguments.value(3), arguments.value(4));
    if (mode == QStringLiteral("whisper-reference"))
        return parlance::measureReferenceProgram(arguments.value(3), arguments.value(4), arguments.value(5),
                                                 arguments.value(6).toInt(),
                                                 arguments.value(7) == QStringLiteral("plain")
                                                     ? parlance::bench::ReferenceAttention::Plain
                                                     : parlance::bench::ReferenceAttention::Flash);
    if (mode == QStringLiteral("llm"))
        return parlance::measureLanguageModel(arguments.value(3));
    std::fprintf(stderr, "unknown measurement: %s\n", qPrintable(mode));
    return 2;
}
