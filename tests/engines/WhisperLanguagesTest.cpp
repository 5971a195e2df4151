#include "speech/WhisperSpeechEngine.h"

#include "EngineTestModels.h"
#include "TestSpeech.h"
#include "core/SettingsStore.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace parlance::testing {
namespace {

struct SpokenSentence {
    const char* language;
    const char* text;
    std::vector<const char*> words; // lower case; most of them must be heard
};

// espeak-ng speaks each; the words are the sentence's own, in its language.
const SpokenSentence sentences[] = {
    {"de", "Ich möchte morgen mit dem Zug nach Berlin fahren.", {"ich", "möchte", "morgen", "zug", "berlin", "fahren"}},
    {"fr", "Je voudrais acheter du pain et du fromage au marché.", {"je", "voudrais", "acheter", "pain", "fromage", "marché"}},
    {"es", "Mañana por la mañana vamos a la playa con mis amigos y después comemos juntos en un restaurante.",
     {"mañana", "vamos", "playa", "amigos", "después", "restaurante"}},
};

// How many of `expected` the transcription holds.
int wordsHeard(const SpeechTranscription& heard, const std::vector<const char*>& expected)
{
    const QStringList words = spokenWords(heard.texts.join(QLatin1Char(' ')));
    int found = 0;
    for (const char* word : expected)
        found += words.contains(QString::fromUtf8(word)) ? 1 : 0;
    return found;
}

// The real engine with the multilingual test model (as "base") and the English-only one (as
// "tiny.en"), loaded once for all the tests here.
class WhisperLanguagesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        folder_ = new QTemporaryDir;
        settings_ = new SettingsStore(folder_->filePath(QStringLiteral("settings.ini")));
        const QString storage = folder_->filePath(QStringLiteral("whisper"));
        for (const auto& [testModel, name] : {std::pair{testMultilingualWhisperModel, "openai_whisper-base"},
                                              std::pair{testWhisperModel, "openai_whisper-tiny.en"}}) {
            const QString path = WhisperSpeechEngine::modelPath(storage, QLatin1String(name));
            QDir().mkpath(QFileInfo(path).path());
            QFile::link(testModelPath(testModel), path);
        }
        engine_ = new WhisperSpeechEngine(*settings_, storage, testEngineThreads);
        multilingual_ = new std::shared_ptr<SpeechEngineInstance>(load("openai_whisper-base"));
        englishOnly_ = new std::shared_ptr<SpeechEngineInstance>(load("openai_whisper-tiny.en"));
    }

    static void TearDownTestSuite()
    {
        delete multilingual_;
        delete englishOnly_;
        delete engine_;
        delete settings_;
        delete folder_;
    }

    static std::shared_ptr<SpeechEngineInstance> load(const char* name)
    {
        const SpeechEngineLoad load = waitForResult(engine_->initialize(QLatin1String(name)));
        EXPECT_TRUE(load.instance) << name << ": " << load.error.toStdString();
        return load.instance;
    }

    void SetUp() override
    {
        ASSERT_TRUE(*multilingual_);
        ASSERT_TRUE(*englishOnly_);
    }

    static QString speech(const char* language, const char* text)
    {
        static int count = 0;
        const QString path = folder_->filePath(QStringLiteral("speech-%1.wav").arg(++count));
        QString error;
        EXPECT_TRUE(synthesizeSpeechIn(QLatin1String(language), QString::fromUtf8(text), path, &error))
            << error.toStdString();
        return path;
    }

    static SpeechTranscription transcribe(SpeechEngineInstance& instance, const QString& path,
                                          SpeechTranscriptionOptions options)
    {
        const SpeechTranscription heard = waitForResult(instance.transcribe(path, options));
        EXPECT_TRUE(heard.succeeded()) << heard.error.toStdString();
        return heard;
    }

    static SpeechEngineInstance& multilingual() { return **multilingual_; }
    static SpeechEngineInstance& englishOnly() { return **englishOnly_; }

    static inline QTemporaryDir* folder_ = nullptr;
    static inline SettingsStore* settings_ = nullptr;
    static inline WhisperSpeechEngine* engine_ = nullptr;
    static inline std::shared_ptr<SpeechEngineInstance>* multilingual_ = nullptr;
    static inline std::shared_ptr<SpeechEngineInstance>* englishOnly_ = nullptr;
};

TEST_F(WhisperLanguagesTest, ChosenLanguageGivesTheTranscriptInThatLanguage)
{
    for (const SpokenSentence& sentence : sentences) {
        SpeechTranscriptionOptions options;
        options.language = QLatin1String(sentence.language);
        const SpeechTranscription heard = transcribe(multilingual(), speech(sentence.language, sentence.text), options);
        EXPECT_EQ(heard.language, QLatin1String(sentence.language));
        EXPECT_GE(wordsHeard(heard, sentence.words) * 2, int(sentence.words.size()))
            << sentence.language << ": " << heard.texts.join(' ').toStdString();
    }
}

TEST_F(WhisperLanguagesTest, AutomaticDetectsTheLanguageOfEachRecording)
{
    for (const SpokenSentence& sentence : sentences) {
        SpeechTranscriptionOptions options;
        options.language = QStringLiteral("auto");
        options.languageForShortRecordings = QStringLiteral("en");
        const SpeechTranscription heard = transcribe(multilingual(), speech(sentence.language, sentence.text), options);
        EXPECT_EQ(heard.language, QLatin1String(sentence.language)) << heard.texts.join(' ').toStdString();
        EXPECT_GE(wordsHeard(heard, sentence.words) * 2, int(sentence.words.size()))
            << sentence.language << ": " << heard.texts.join(' ').toStdString();
    }
}

// Under 2 s the language cannot be told: the fallback (the language found last) stands in, so
// the same clip is transcribed in whichever language that is.
TEST_F(WhisperLanguagesTest, ShortRecordingTakesTheFallbackInsteadOfDetection)
{
    const QString shortSpeech = speech("de", "Wie geht es dir?");
    SpeechTranscriptionOptions options;
    options.language = QStringLiteral("auto");
    for (const char* fallback : {"de", "fr"}) {
        options.languageForShortRecordings = QLatin1String(fallback);
        EXPECT_EQ(transcribe(multilingual(), shortSpeech, options).language, QLatin1String(fallback));
    }
}

// An English-only model hears English whatever is asked, as before.
TEST_F(WhisperLanguagesTest, EnglishOnlyModelTranscribesEnglish)
{
    const QString path = folder_->filePath(QStringLiteral("english.wav"));
    QString error;
    ASSERT_TRUE(synthesizeSpeech(QStringLiteral("Please send the report to the team tomorrow morning."), path, &error))
        << error.toStdString();
    for (const char* language : {"", "auto", "en", "de"}) {
        SpeechTranscriptionOptions options;
        options.language = QLatin1String(language);
        const SpeechTranscription heard = transcribe(englishOnly(), path, options);
        EXPECT_EQ(heard.language, QStringLiteral("en")) << language;
        EXPECT_EQ(wordsHeard(heard, {"send", "report", "team", "tomorrow", "morning"}), 5)
            << language << ": " << heard.texts.join(' ').toStdString();
    }
}

TEST_F(WhisperLanguagesTest, UnknownLanguageFailsTheCall)
{
    SpeechTranscriptionOptions options;
    options.language = QStringLiteral("german");
    const SpeechTranscription failed =
        waitForResult(multilingual().transcribe(speech("de", "Guten Morgen, wie geht es dir heute?"), options));
    EXPECT_FALSE(failed.succeeded());
    EXPECT_TRUE(failed.texts.isEmpty());
    EXPECT_EQ(failed.error, QStringLiteral("unknown language: german"));
}

// The custom vocabulary steers spelling in any language and script (the names here are heard
// otherwise without it): UTF-8 words reach the engine whole.
TEST_F(WhisperLanguagesTest, VocabularyPromptWorksInAnyScript)
{
    const struct {
        const char* language;
        const char* text;
        const char* vocabulary;
        std::vector<const char*> names;
    } cases[] = {
        {"de", "Bitte schicken Sie die Rechnung an Frau Schmiedeknecht in Göppingen.", "Schmiedeknecht, Göppingen",
         {"schmiedeknecht", "göppingen"}},
        {"ru", "Пожалуйста, отправьте счёт Сергею Тимофееву в Новосибирск.", "Тимофееву, Новосибирск",
         {"новосибирск"}},
    };
    for (const auto& c : cases) {
        SpeechTranscriptionOptions options;
        options.language = QLatin1String(c.language);
        const QString path = speech(c.language, c.text);
        const QString plain = transcribe(multilingual(), path, options).texts.join(' ').toLower();
        options.initialPrompt = QString::fromUtf8(c.vocabulary);
        const QString steered = transcribe(multilingual(), path, options).texts.join(' ').toLower();
        for (const char* name : c.names) {
            EXPECT_FALSE(plain.contains(QString::fromUtf8(name))) << plain.toStdString();
            EXPECT_TRUE(steered.contains(QString::fromUtf8(name))) << steered.toStdString();
        }
    }
}

} // namespace
} // namespace parlance::testing
