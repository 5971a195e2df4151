#include "speech/TranscribeCommand.h"

#include "core/SettingsStore.h"
#include "polish/LocalModelRuntime.h"
#include "polish/TextPolisher.h"
#include "speech/AudioFileReader.h"
#include "speech/AudioFileWriter.h"
#include "speech/SpeechModelCatalogue.h"
#include "speech/SpeechRecognizer.h"
#include "speech/SpokenLanguage.h"
#include "speech/WhisperSpeechEngine.h"

#include <QCommandLineParser>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTextStream>

#include <parlance_whisper.h>

namespace parlance {
namespace {

int usageError(const QString& message)
{
    QTextStream(stderr) << "parlance transcribe: " << message << '\n';
    return 2;
}

int failure(const QString& message)
{
    QTextStream(stderr) << "parlance transcribe: " << message << '\n';
    return 1;
}

// The recording as the recogniser expects one of its own: a float WAV it may delete.
bool copyAsRecording(const QString& source, const QString& destination, QString* error)
{
    const auto samples = AudioFileReader::readMono(source, PARLANCE_WHISPER_SAMPLE_RATE, error);
    if (!samples)
        return false;
    const std::unique_ptr<AudioFileWriter> file =
        AudioFileWriter::create(destination, PARLANCE_WHISPER_SAMPLE_RATE, error);
    if (!file)
        return false;
    if (!file->append(*samples)) {
        *error = QStringLiteral("cannot write ") + destination;
        return false;
    }
    return true;
}

} // namespace

int runTranscribeCommand(const QStringList& arguments, const QString& settingsFilePath,
                         TranscribeCommandServices services)
{
    QCommandLineParser parser;
    const QCommandLineOption modelOption(QStringLiteral("model"), QStringLiteral("speech model"),
                                         QStringLiteral("NAME"));
    const QCommandLineOption languageOption(QStringLiteral("language"),
                                            QStringLiteral("spoken language: a Whisper code or auto"),
                                            QStringLiteral("CODE"));
    const QCommandLineOption modeOption(QStringLiteral("mode"), QStringLiteral("polish style"), QStringLiteral("MODE"));
    const QCommandLineOption noPolishOption(QStringLiteral("no-polish"), QStringLiteral("print the text unpolished"));
    const QCommandLineOption appOption(QStringLiteral("app"), QStringLiteral("application dictated into"),
                                       QStringLiteral("NAME"));
    parser.addOptions({modelOption, languageOption, modeOption, noPolishOption, appOption});
    if (!parser.parse(QStringList{QStringLiteral("parlance transcribe")} + arguments))
        return usageError(parser.errorText());
    if (parser.positionalArguments().size() != 1)
        return usageError(QStringLiteral("give one audio file"));
    const QString audioPath = parser.positionalArguments().constFirst();
    // The engines choose their threads from the processors' load while the command starts.
    WhisperSpeechEngine::noteProcessorLoad();
    LocalModelRuntime::noteProcessorLoad();

    std::optional<PolishMode> mode;
    if (parser.isSet(modeOption)) {
        mode = polishModeFromRawValue(parser.value(modeOption));
        if (!mode)
            return usageError(QStringLiteral("unknown mode \"%1\"").arg(parser.value(modeOption)));
    }

    QTemporaryDir scratch;
    if (!scratch.isValid())
        return failure(QStringLiteral("cannot create a temporary folder: ") + scratch.errorString());
    QString error;
    const std::unique_ptr<SettingsStore> scratchSettings =
        SettingsStore::scratchCopy(settingsFilePath, scratch.path(), &error);
    if (!scratchSettings)
        return failure(error);
    SettingsStore& settings = *scratchSettings;

    if (parser.isSet(modelOption)) {
        const QString name = parser.value(modelOption);
        if (!SpeechModelCatalogue::find(name))
            return usageError(QStringLiteral("unknown model \"%1\"; valid models: %2")
                                  .arg(name, SpeechModelCatalogue::shortNames().join(QStringLiteral(", "))));
        settings.setString(SpeechSettingsKey::whisperModel, name);
    }
    const SpeechModel& model = SpeechModelCatalogue::forShortName(
        settings.stringValue(SpeechSettingsKey::whisperModel, SpeechModelCatalogue::defaultShortName()));
    if (parser.isSet(languageOption)) {
        const QString language = parser.value(languageOption);
        if (language != SpokenLanguages::automatic && !SpokenLanguages::find(language))
            return usageError(QStringLiteral("unknown language \"%1\"; give auto or a Whisper language code "
                                             "such as en, de, fr, es")
                                  .arg(language));
        if (!model.isMultilingual() && language != SpokenLanguages::english)
            return usageError(QStringLiteral("the model \"%1\" knows English only; for %2 use the model \"%3\"")
                                  .arg(model.shortName, SpokenLanguages::englishName(language),
                                       model.multilingualAlternative));
        settings.setString(SpeechSettingsKey::spokenLanguage, language);
    }
    WhisperSpeechEngine engine(settings);
    const QString modelPath = WhisperSpeechEngine::modelPath(engine.modelStorageFolder(), model.folderName);
    if (!QFileInfo::exists(modelPath))
        return failure(QStringLiteral("the speech model \"%1\" is not on disk (%2); get it with: "
                                      "parlance models download whisper %1")
                           .arg(model.shortName, modelPath));
    // Only what is on disk counts; the model is never downloaded here.
    settings.setBool(SpeechSettingsKey::hasConsentedToModelDownload, false);

    const QString recording = scratch.filePath(QStringLiteral("recording.wav"));
    if (!QFileInfo(audioPath).isFile())
        return failure(QStringLiteral("no such file: ") + audioPath);
    if (!copyAsRecording(audioPath, recording, &error))
        return failure(QStringLiteral("cannot read %1: %2").arg(audioPath, error));

    const QString appName = parser.value(appOption);
    services.polish.frontmostAppName = [appName] { return appName; };
    TextPolisher polisher(settings, std::move(services.polish), TextPolisher::Options{.preparesBackends = false});
    if (parser.isSet(noPolishOption))
        polisher.setEnabled(false);
    if (mode)
        polisher.setPolishMode(*mode);

    SpeechRecognizerOptions options;
    options.temporaryFolder = scratch.path();
    SpeechRecognizer recognizer(SpeechRecognizerServices{services.audioInput, services.systemRecognizer, engine,
                                                         settings, polisher, [appName] { return appName; }},
                                options);
    QTextStream progress(stderr);
    QObject::connect(&recognizer, &SpeechRecognizer::modelLoadingProgressChanged, [&] {
        progress << QStringLiteral("Loading %1: %2%\n")
                        .arg(model.displayName)
                        .arg(qRound(recognizer.modelLoadingProgress() * 100));
        progress.flush();
    });

    QEventLoop loop;
    QObject::connect(&recognizer, &SpeechRecognizer::isModelLoadingChanged, &loop, [&] {
        if (!recognizer.isModelLoading())
            loop.quit();
    });
    recognizer.loadModel();
    if (recognizer.isModelLoading())
        loop.exec();
    if (!recognizer.modelReady())
        return failure(QStringLiteral("the speech model \"%1\" could not be loaded; see the lines above")
                           .arg(model.shortName));

    TranscriptionResult result;
    QObject::connect(&recognizer, &SpeechRecognizer::transcriptionFinished, &loop,
                     [&](const TranscriptionResult& finished) {
                         result = finished;
                         loop.quit();
                     });
    recognizer.transcribe(recording);
    loop.exec();
    if (result.failed())
        return failure(result.failure);
    if (const QString language = recognizer.transcriptionLanguage(); !language.isEmpty())
        progress << QStringLiteral("Spoken language: %1 (%2)\n").arg(SpokenLanguages::englishName(language), language)
                 << Qt::flush;
    QTextStream(stdout) << result.text << '\n';
    return 0;
}

} // namespace parlance
