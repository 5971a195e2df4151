#include "speech/WhisperSpeechEngine.h"

#include "core/AppSettings.h"
#include "core/DebugLog.h"
#include "core/FileDownload.h"
#include "core/SettingsStore.h"
#include "speech/AudioFileReader.h"
#include "speech/SpokenLanguage.h"

#include <parlance_whisper.h>

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThreadPool>
#include <QUrl>
#include <QtConcurrent>

#include <algorithm>
#include <atomic>
#include <memory>
#include <utility>

namespace parlance {
namespace {

// A recording whose loudest 20 ms stays below this RMS level (about -46 dBFS, room noise
// on a desk microphone) holds no speech; it never reaches the recogniser, which would
// invent words ("Thank you.", "you") for it.
constexpr float silenceLevel = 0.005f;
constexpr int levelWindowSamples = PARLANCE_WHISPER_SAMPLE_RATE / 50;
// A segment the engine itself judges this likely to be no speech is dropped.
constexpr float noSpeechProbabilityLimit = 0.6f;

// Raised when the engine is dropped at quit: transcriptions still running end early.
using CancelFlag = std::atomic<std::int32_t>;
static_assert(sizeof(CancelFlag) == sizeof(std::int32_t) && CancelFlag::is_always_lock_free);

// Whisper describes sounds instead of words in brackets ("[BLANK_AUDIO]", "[laughter]",
// "(wind blowing)") or with music notes; a segment of nothing else holds no dictated word.
bool isSoundDescriptionOnly(const QString& text)
{
    static const QRegularExpression description(QStringLiteral(R"(\[[^\]]*\]|\([^)]*\)|[♪♫*])"));
    QString rest = text;
    rest.remove(description);
    return !std::any_of(rest.cbegin(), rest.cend(), [](QChar c) { return c.isLetterOrNumber(); });
}

// Takes ownership of an error text from the engine.
QString engineError(char* text)
{
    const QString message = QString::fromUtf8(text);
    parlance_whisper_string_free(text);
    return message;
}

bool risesAboveSilence(const std::vector<float>& samples)
{
    const double limit = double(silenceLevel) * silenceLevel * levelWindowSamples;
    for (size_t start = 0; start < samples.size(); start += levelWindowSamples) {
        const size_t end = std::min(samples.size(), start + levelWindowSamples);
        double energy = 0;
        for (size_t i = start; i < end; ++i)
            energy += double(samples[i]) * samples[i];
        if (energy > limit)
            return true;
    }
    return false;
}

// The loaded model; recordings without speech give no text. Freed by whoever drops the last
// reference, the engine thread included, which is safe because no call on it runs then.
class WhisperModel final {
public:
    WhisperModel(parlance_whisper_context* context, std::shared_ptr<const CancelFlag> cancel)
        : context_(context), cancel_(std::move(cancel))
    {
    }
    ~WhisperModel() { parlance_whisper_context_free(context_); }
    WhisperModel(const WhisperModel&) = delete;
    WhisperModel& operator=(const WhisperModel&) = delete;

    SpeechTranscription transcribe(const QString& audioPath, const SpeechTranscriptionOptions& options) const
    {
        QString error;
        const auto samples = AudioFileReader::readMono(audioPath, PARLANCE_WHISPER_SAMPLE_RATE, &error);
        if (!samples)
            return {{}, error};
        return transcribeAtEngineRate(*samples, options);
    }

    SpeechTranscription transcribeSamples(std::vector<float> samples, int sampleRate,
                                          const SpeechTranscriptionOptions& options) const
    {
        QString error;
        const auto converted =
            AudioFileReader::resampleMono(std::move(samples), sampleRate, PARLANCE_WHISPER_SAMPLE_RATE, &error);
        if (!converted)
            return {{}, error};
        return transcribeAtEngineRate(*converted, options);
    }

private:
    SpeechTranscription transcribeAtEngineRate(const std::vector<float>& samples, const SpeechTranscriptionOptions& options) const
    {
        const QByteArray prompt = options.initialPrompt.toUtf8();
        // The engine reads the prompt up to its first NUL; the words after it would be lost.
        if (prompt.contains('\0'))
            return {{}, QStringLiteral("the initial prompt contains a NUL character")};
        if (!risesAboveSilence(samples))
            return {};
        const double seconds = double(samples.size()) / PARLANCE_WHISPER_SAMPLE_RATE;
        // An English-only model transcribes English whatever the settings say.
        const QByteArray language = parlance_whisper_context_is_multilingual(context_)
            ? SpokenLanguages::forRecording(options.language, seconds, options.languageForShortRecordings).toUtf8()
            : SpokenLanguages::english.toUtf8();
        parlance_whisper_transcription_params params = parlance_whisper_transcription_default_params();
        params.initial_prompt = prompt.isEmpty() ? nullptr : prompt.constData();
        params.language = language.isEmpty() ? nullptr : language.constData();
        // A transcription with a flag of its own is ended by that flag; the engine's end raises
        // the engine's flag, which is read before it starts.
        const CancelFlag* cancel = options.cancelled ? options.cancelled.get() : cancel_.get();
        if (cancel_->load() != 0 || cancel->load() != 0)
            return {{}, QStringLiteral("cancelled")};
        params.cancel_flag = reinterpret_cast<const std::int32_t*>(cancel);
        parlance_whisper_result* result = nullptr;
        char* failure = nullptr;
        if (parlance_whisper_context_transcribe_with_params(context_, samples.data(), samples.size(), params, &result,
                                                            &failure) != 0)
            return {{}, engineError(failure)};
        SpeechTranscription transcription;
        transcription.language = QString::fromUtf8(parlance_whisper_result_language(result));
        for (size_t index = 0; index < parlance_whisper_result_count(result); ++index) {
            const QString text = QString::fromUtf8(parlance_whisper_result_text(result, index));
            if (parlance_whisper_result_no_speech_probability(result, index) <= noSpeechProbabilityLimit
                && !isSoundDescriptionOnly(text))
                transcription.texts.append(text);
        }
        parlance_whisper_result_free(result);
        return transcription;
    }

    parlance_whisper_context* context_;
    std::shared_ptr<const CancelFlag> cancel_;
};

// The engine thread: every model's transcriptions run one after another on it, apart from
// model loads and downloads, so that no slow download delays a dictation. Tasks hold the
// model, not the instance, so a transcription requested before the instance was dropped
// still completes, and nothing here waits on the thread that runs it.
class TranscriptionThread final : public QThreadPool {
public:
    TranscriptionThread()
    {
        setObjectName(QStringLiteral("whisper transcription"));
        setMaxThreadCount(1);
    }
};
Q_GLOBAL_STATIC(TranscriptionThread, transcriptionThread)

class WhisperInstance final : public SpeechEngineInstance {
public:
    WhisperInstance(parlance_whisper_context* context, std::shared_ptr<const CancelFlag> cancel)
        : model_(std::make_shared<WhisperModel>(context, std::move(cancel)))
    {
    }

    QFuture<SpeechTranscription> transcribe(const QString& audioPath, const SpeechTranscriptionOptions& options) override
    {
        return QtConcurrent::run(static_cast<QThreadPool*>(transcriptionThread()), [model = model_, audioPath, options] {
            return model->transcribe(audioPath, options);
        });
    }

    QFuture<SpeechTranscription> transcribeSamples(std::vector<float> samples, int sampleRate,
                                                   const SpeechTranscriptionOptions& options) override
    {
        return QtConcurrent::run(static_cast<QThreadPool*>(transcriptionThread()),
                                 [model = model_, samples = std::move(samples), sampleRate, options]() mutable {
                                     return model->transcribeSamples(std::move(samples), sampleRate, options);
                                 });
    }

private:
    std::shared_ptr<const WhisperModel> model_;
};

SpeechEngineLoad load(const QString& modelName, const QString& storageFolder, const QString& baseUrl, int threads,
                      const SpeechModelDownloadProgress& progress, std::stop_token stop,
                      const std::shared_ptr<const CancelFlag>& cancelTranscriptions)
{
    const QString fileName = WhisperSpeechEngine::modelFileName(modelName);
    if (fileName.isEmpty())
        return {nullptr, QStringLiteral("unknown Whisper model: %1").arg(modelName)};
    const QString modelPath = WhisperSpeechEngine::modelPath(storageFolder, modelName);
    const QString modelFolder = QFileInfo(modelPath).path();
    if (!QFileInfo::exists(modelPath)) {
        const QUrl source(baseUrl + QLatin1Char('/') + fileName);
        if (!source.isValid() || source.isRelative())
            return {nullptr, QStringLiteral("invalid Whisper model address: %1").arg(source.toString())};
        debugLog(QStringLiteral("Whisper: downloading %1 from %2").arg(fileName, source.toDisplayString()));
        FileDownload::Options options;
        options.progress = progress;
        options.stop = stop;
        const FileDownload::Result download = FileDownload::download(source, modelPath, options);
        if (!download.saved()) {
            // An empty model folder would pass for a cached model.
            QDir().rmdir(modelFolder);
            return {nullptr, download.error, FileDownload::failureText(QStringLiteral("The speech model"), download)};
        }
    }
    parlance_whisper_context_params params = parlance_whisper_context_default_params();
    params.n_threads = threads;
    char* failure = nullptr;
    parlance_whisper_context* context = parlance_whisper_context_create(QFile::encodeName(modelPath).constData(), params, &failure);
    if (!context)
        return {nullptr, engineError(failure)};
    return {std::make_shared<WhisperInstance>(context, cancelTranscriptions), {}};
}

} // namespace

int WhisperSpeechEngine::defaultThreads()
{
    return parlance_whisper_default_threads();
}

void WhisperSpeechEngine::noteProcessorLoad()
{
    parlance_whisper_note_processor_load();
}

QString WhisperSpeechEngine::defaultStorageFolder()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation))
        .filePath(QStringLiteral("parlance/whisper"));
}

QString WhisperSpeechEngine::modelFileName(const QString& modelName)
{
    static const std::pair<QLatin1StringView, QLatin1StringView> catalogue[] = {
        {QLatin1StringView("openai_whisper-tiny"), QLatin1StringView("ggml-tiny.bin")},
        {QLatin1StringView("openai_whisper-base"), QLatin1StringView("ggml-base.bin")},
        {QLatin1StringView("openai_whisper-small"), QLatin1StringView("ggml-small.bin")},
        {QLatin1StringView("openai_whisper-medium"), QLatin1StringView("ggml-medium.bin")},
        {QLatin1StringView("openai_whisper-large-v3"), QLatin1StringView("ggml-large-v3.bin")},
        {QLatin1StringView("openai_whisper-large-v3_turbo"), QLatin1StringView("ggml-large-v3-turbo-q8_0.bin")},
        {QLatin1StringView("openai_whisper-tiny.en"), QLatin1StringView("ggml-tiny.en.bin")},
        {QLatin1StringView("openai_whisper-base.en"), QLatin1StringView("ggml-base.en.bin")},
        {QLatin1StringView("openai_whisper-small.en"), QLatin1StringView("ggml-small.en.bin")},
        {QLatin1StringView("openai_whisper-medium.en"), QLatin1StringView("ggml-medium.en.bin")},
    };
    for (const auto& [name, file] : catalogue) {
        if (modelName == name)
            return file;
    }
    return {};
}

QString WhisperSpeechEngine::modelPath(const QString& storageFolder, const QString& modelName)
{
    const QString fileName = modelFileName(modelName);
    if (fileName.isEmpty())
        return {};
    return QDir(QDir(storageFolder).filePath(modelName)).filePath(fileName);
}

bool WhisperSpeechEngine::hasModel(const QString& modelName) const
{
    const QString path = modelPath(storageFolder_, modelName);
    return !path.isEmpty() && QFileInfo(path).isFile();
}

WhisperSpeechEngine::WhisperSpeechEngine(const SettingsStore& settings, QString storageFolder, int threads)
    : settings_(settings), storageFolder_(std::move(storageFolder)), threads_(threads)
{
    loads_.setObjectName(QStringLiteral("whisper model loads"));
}

WhisperSpeechEngine::~WhisperSpeechEngine()
{
    // A download in flight ends at once instead of holding up the quit.
    stopLoads_.request_stop();
    cancelTranscriptions_->store(1);
    loads_.clear();
    loads_.waitForDone();
}

QFuture<SpeechEngineLoad> WhisperSpeechEngine::initialize(const QString& modelName, SpeechModelDownloadProgress progress)
{
    QString baseUrl = settings_.stringValue(SettingsKey::whisperModelBaseURL, defaultModelBaseUrl);
    while (baseUrl.endsWith(QLatin1Char('/')))
        baseUrl.chop(1);
    const int threads = threads_ > 0 ? threads_ : engineThreads(settings_);
    return QtConcurrent::run(&loads_, load, modelName, storageFolder_, baseUrl, threads, std::move(progress),
                             stopLoads_.get_token(), std::shared_ptr<const CancelFlag>(cancelTranscriptions_));
}

} // namespace parlance
