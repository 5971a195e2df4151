#include "speech/WhisperSpeechEngine.h"

#include "core/DebugLog.h"
#include "core/FileDownload.h"
#include "core/SettingsStore.h"
#include "speech/AudioFileReader.h"

#include <parlance_whisper.h>

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUrl>
#include <QtConcurrent>

#include <utility>

namespace parlance {
namespace {

// Takes ownership of an error text from the engine.
QString engineError(char* text)
{
    const QString message = QString::fromUtf8(text);
    parlance_whisper_string_free(text);
    return message;
}

class WhisperInstance final : public SpeechEngineInstance, public std::enable_shared_from_this<WhisperInstance> {
public:
    explicit WhisperInstance(parlance_whisper_context* context) : context_(context) {}
    ~WhisperInstance() override { parlance_whisper_context_free(context_); }
    WhisperInstance(const WhisperInstance&) = delete;
    WhisperInstance& operator=(const WhisperInstance&) = delete;

    QFuture<SpeechTranscription> transcribe(const QString& audioPath, const SpeechTranscriptionOptions&) override
    {
        // The task holds the instance so that dropping it meanwhile cannot free the model.
        return QtConcurrent::run([self = shared_from_this(), audioPath] { return self->run(audioPath); });
    }

private:
    SpeechTranscription run(const QString& audioPath) const
    {
        QString error;
        const auto samples = AudioFileReader::readMono(audioPath, PARLANCE_WHISPER_SAMPLE_RATE, &error);
        if (!samples)
            return {{}, error};
        parlance_whisper_result* result = nullptr;
        char* failure = nullptr;
        if (parlance_whisper_context_transcribe(context_, samples->data(), samples->size(), &result, &failure) != 0)
            return {{}, engineError(failure)};
        SpeechTranscription transcription;
        for (size_t index = 0; index < parlance_whisper_result_count(result); ++index)
            transcription.texts.append(QString::fromUtf8(parlance_whisper_result_text(result, index)));
        parlance_whisper_result_free(result);
        return transcription;
    }

    parlance_whisper_context* context_;
};

SpeechEngineLoad load(const QString& modelName, const QString& storageFolder, const QString& baseUrl, int threads,
                      const SpeechModelDownloadProgress& progress)
{
    const QString fileName = WhisperSpeechEngine::modelFileName(modelName);
    if (fileName.isEmpty())
        return {nullptr, QStringLiteral("unknown Whisper model: %1").arg(modelName)};
    const QString modelFolder = QDir(storageFolder).filePath(modelName);
    const QString modelPath = QDir(modelFolder).filePath(fileName);
    if (!QFileInfo::exists(modelPath)) {
        const QUrl source(baseUrl + QLatin1Char('/') + fileName);
        if (!source.isValid() || source.isRelative())
            return {nullptr, QStringLiteral("invalid Whisper model address: %1").arg(source.toString())};
        debugLog(QStringLiteral("Whisper: downloading %1 from %2").arg(fileName, source.toDisplayString()));
        QString error;
        if (!FileDownload::fetch(source, modelPath, &error, progress)) {
            // An empty model folder would pass for a cached model.
            QDir().rmdir(modelFolder);
            return {nullptr, error};
        }
    }
    parlance_whisper_context_params params = parlance_whisper_context_default_params();
    params.n_threads = threads;
    char* failure = nullptr;
    parlance_whisper_context* context = parlance_whisper_context_create(QFile::encodeName(modelPath).constData(), params, &failure);
    if (!context)
        return {nullptr, engineError(failure)};
    return {std::make_shared<WhisperInstance>(context), {}};
}

} // namespace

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
    };
    for (const auto& [name, file] : catalogue) {
        if (modelName == name)
            return file;
    }
    return {};
}

WhisperSpeechEngine::WhisperSpeechEngine(const SettingsStore& settings, QString storageFolder, int threads)
    : settings_(settings), storageFolder_(std::move(storageFolder)), threads_(threads)
{
}

QFuture<SpeechEngineLoad> WhisperSpeechEngine::initialize(const QString& modelName, SpeechModelDownloadProgress progress)
{
    QString baseUrl = settings_.stringValue(SettingsKey::whisperModelBaseURL, defaultModelBaseUrl);
    while (baseUrl.endsWith(QLatin1Char('/')))
        baseUrl.chop(1);
    return QtConcurrent::run(load, modelName, storageFolder_, baseUrl, threads_, std::move(progress));
}

} // namespace parlance
