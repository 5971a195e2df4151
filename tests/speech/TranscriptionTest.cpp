#include "speech/SpeechRecognizer.h"

#include "LogCapture.h"
#include "RecognizerFixture.h"
#include "speech/SpokenLanguage.h"

#include <QFileInfo>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

namespace parlance {
namespace {

using Kind = RecognitionEvent::Kind;
using testing::LogCapture;
using testing::RecognizerFixture;

struct CleanCase {
    const char* name;
    QStringList results;
    QString expected;
};

void PrintTo(const CleanCase& cleanCase, std::ostream* os)
{
    *os << cleanCase.name;
}

class CleanEngineOutputTest : public ::testing::TestWithParam<CleanCase> {};

TEST_P(CleanEngineOutputTest, RemovesNonSpeechMarkers)
{
    EXPECT_EQ(SpeechRecognizer::cleanEngineOutput(GetParam().results), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, CleanEngineOutputTest,
    ::testing::Values(
        CleanCase{"blankAudioAlone", {QStringLiteral("[BLANK_AUDIO]")}, QString()},
        CleanCase{"mixedCaseMarkerAndEllipsis", {QStringLiteral(" Hello [ Music ] world... ")},
                  QStringLiteral("Hello  world")},
        CleanCase{"resultsJoinedWithOneSpace", {QStringLiteral("Hello"), QStringLiteral("there.")},
                  QStringLiteral("Hello there.")},
        CleanCase{"everyOccurrence", {QStringLiteral("(silence) a (SILENCE) b [inaudible]")},
                  QStringLiteral("a  b")},
        CleanCase{"fourFullStopsLeaveOne", {QStringLiteral("Wait....")}, QStringLiteral("Wait.")},
        CleanCase{"hyphenatedNoSpeech", {QStringLiteral("[no-speech] Yes")}, QStringLiteral("Yes")},
        CleanCase{"blankWithSpacedFullStop", {QStringLiteral("Yes [ blank . ]")}, QStringLiteral("Yes")},
        CleanCase{"silenceFullStopInBrackets", {QStringLiteral("[ Silence. ] Go")}, QStringLiteral("Go")},
        CleanCase{"parenthesesOutsideTheTableStay", {QStringLiteral("(laughs) Fine")},
                  QStringLiteral("(laughs) Fine")},
        CleanCase{"noResults", {}, QString()}),
    [](const ::testing::TestParamInfo<CleanCase>& info) { return std::string(info.param.name); });

struct FormatCase {
    const char* name;
    QString appName;
    QString text;
    QString expected;
};

void PrintTo(const FormatCase& formatCase, std::ostream* os)
{
    *os << formatCase.name;
}

class FormatForContextTest : public ::testing::TestWithParam<FormatCase>, protected RecognizerFixture {};

TEST_P(FormatForContextTest, TidiesTextExceptForCodeAndTerminals)
{
    frontmostAppName = GetParam().appName;
    EXPECT_EQ(make().formatForContext(GetParam().text), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Applications, FormatForContextTest,
    ::testing::Values(
        FormatCase{"messaging", QStringLiteral("Slack"), QStringLiteral("hello , world ."),
                   QStringLiteral("Hello, world.")},
        FormatCase{"writing", QStringLiteral("Microsoft Word"), QStringLiteral("Hello  world"),
                   QStringLiteral("Hello world")},
        FormatCase{"everyPunctuationMark", QStringLiteral("TextEdit"), QStringLiteral("a ! b ? c ; d : e"),
                   QStringLiteral("A! b? c; d: e")},
        FormatCase{"lineBreaksBecomeSpaces", QStringLiteral("Mail"), QStringLiteral("  first\n\tsecond \n"),
                   QStringLiteral("First second")},
        FormatCase{"terminalKeepsTheText", QStringLiteral("Terminal"), QStringLiteral("hello  world ."),
                   QStringLiteral("hello  world .")},
        FormatCase{"codeEditorKeepsTheText", QStringLiteral("Visual Studio Code"), QStringLiteral("hello , world ."),
                   QStringLiteral("hello , world .")},
        FormatCase{"digitFirstStaysAsItIs", QStringLiteral("Notes"), QStringLiteral("3 apples"),
                   QStringLiteral("3 apples")},
        FormatCase{"quoteFirstStaysAsItIs", QStringLiteral("Notes"), QStringLiteral("\"quoted\""),
                   QStringLiteral("\"quoted\"")},
        FormatCase{"upperCaseMayBeLonger", QStringLiteral("Notes"), QStringLiteral("ßtraße"),
                   QStringLiteral("SStraße")}),
    [](const ::testing::TestParamInfo<FormatCase>& info) { return std::string(info.param.name); });

TEST(FormatForContext, NoFrontmostApplicationCountsAsGeneral)
{
    EXPECT_EQ(SpeechRecognizer::formatForCategoryOf(QStringLiteral("hi ."), QString()), QStringLiteral("Hi."));
}

// Transcriptions of a recording with a model that loaded (unless a test says otherwise); the
// published texts are recorded in order.
class TranscriptionTest : public ::testing::Test, protected RecognizerFixture {
protected:
    TranscriptionTest()
    {
        frontmostAppName = QStringLiteral("Pages");
        QDir(engine.storageFolder).mkpath(QStringLiteral("openai_whisper-large-v3_turbo"));
    }

    SpeechRecognizer& loaded()
    {
        SpeechRecognizer& recognizer = make();
        recognizer.loadModel();
        EXPECT_TRUE(QTest::qWaitFor([&] { return recognizer.modelReady(); }, 10'000));
        return recognizer;
    }

    // Hands `path` over as a stop does and waits for the result.
    QString transcribed(SpeechRecognizer& recognizer, const QString& path)
    {
        QList<QThread*> publishingThreads;
        const auto noteChange = [&] { publishingThreads.append(QThread::currentThread()); };
        const QMetaObject::Connection textChanges =
            QObject::connect(&recognizer, &SpeechRecognizer::transcribedTextChanged, [&] {
                published.append(recognizer.transcribedText());
                noteChange();
            });
        const QMetaObject::Connection stateChanges =
            QObject::connect(&recognizer, &SpeechRecognizer::isTranscribingChanged, noteChange);
        const QMetaObject::Connection results = QObject::connect(
            &recognizer, &SpeechRecognizer::transcriptionFinished,
            [&](const TranscriptionResult& result) { finished.append(result); });
        const qsizetype finishedBefore = finished.size();
        const quint64 ticket = recognizer.transcribe(path);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !recognizer.isTranscribing(); }, 30'000));
        EXPECT_EQ(finished.size(), finishedBefore + 1);
        EXPECT_EQ(finished.value(finishedBefore).ticket, ticket) << "the result carries the hand-over's ticket";
        EXPECT_EQ(QFileInfo::exists(path), finished.value(finishedBefore).failed()) << "only a failure keeps the file";
        QObject::disconnect(results);
        QObject::disconnect(textChanges);
        QObject::disconnect(stateChanges);
        for (QThread* thread : std::as_const(publishingThreads))
            EXPECT_EQ(thread, QThread::currentThread()) << "published fields change on the GUI thread only";
        return recognizer.transcribedText();
    }

    void enablePolishing(const QString& answer)
    {
        polisher->setEnabled(true);
        localModel->answer = BackendResult::success(answer);
    }

    QStringList published;
    QList<TranscriptionResult> finished;
};

TEST_F(TranscriptionTest, TheEngineResultIsCleanedFormattedAndPublished)
{
    engine.instance->transcription.texts = {QStringLiteral(" hello , world [BLANK_AUDIO]")};
    SpeechRecognizer& recognizer = loaded();
    const QString path = recording();

    EXPECT_EQ(transcribed(recognizer, path), QStringLiteral("Hello, world"));
    EXPECT_EQ(engine.instance->transcribedFiles, QStringList{path});
    EXPECT_FALSE(published.contains(QStringLiteral("Polishing...")));
}

TEST_F(TranscriptionTest, PolishingShowsItsStatusAndPublishesThePolishedText)
{
    engine.instance->transcription.texts = {QStringLiteral("so um we should meet tomorrow")};
    enablePolishing(QStringLiteral("We should meet tomorrow."));
    SpeechRecognizer& recognizer = loaded();
    LogCapture log;

    EXPECT_EQ(transcribed(recognizer, recording()), QStringLiteral("We should meet tomorrow."));
    EXPECT_EQ(published, (QStringList{QStringLiteral("Transcribing..."), QStringLiteral("Polishing..."),
                                      QStringLiteral("We should meet tomorrow.")}));
    EXPECT_TRUE(log.contains(QStringLiteral("AI Polish applied successfully")));
}

TEST_F(TranscriptionTest, OnlyMarkersGiveAnEmptyTextWithoutPolishing)
{
    engine.instance->transcription.texts = {QStringLiteral("[BLANK_AUDIO]")};
    enablePolishing(QStringLiteral("Invented."));
    SpeechRecognizer& recognizer = loaded();

    EXPECT_EQ(transcribed(recognizer, recording()), QString());
    EXPECT_TRUE(localModel->requests.isEmpty());
}

TEST_F(TranscriptionTest, TheVocabularyIsTheEnginePrompt)
{
    options.vocabulary = [] { return QStringList{QStringLiteral("Quorvane"), QStringLiteral("Kubernetes")}; };
    engine.instance->transcription.texts = {QStringLiteral("Quorvane")};
    SpeechRecognizer& recognizer = loaded();

    transcribed(recognizer, recording());
    EXPECT_EQ(engine.instance->prompts, QStringList{QStringLiteral("Quorvane, Kubernetes")});
}

// The chosen language goes to the engine; with detection, the language found last stands in for
// recordings too short to tell, and the one used is logged, kept and told to the polisher.
TEST_F(TranscriptionTest, TheSpokenLanguageGoesToTheEngineAndTheOneUsedIsKept)
{
    QLocale::setDefault(QLocale(QLocale::Spanish, QLocale::Spain));
    engine.instance->transcription.texts = {QStringLiteral("ich komme morgen mit er")};
    engine.instance->transcription.language = QStringLiteral("de");
    enablePolishing(QStringLiteral("Ich komme morgen."));
    SpeechRecognizer& recognizer = loaded();
    LogCapture log;

    settings.setString(SpeechSettingsKey::spokenLanguage, QStringLiteral("auto"));
    EXPECT_EQ(transcribed(recognizer, recording()), QStringLiteral("Ich komme morgen."));
    EXPECT_EQ(recognizer.transcriptionLanguage(), QStringLiteral("de"));
    EXPECT_TRUE(log.contains(QStringLiteral("Spoken language: de (automatic)")));
    ASSERT_EQ(localModel->requests.size(), 1);
    EXPECT_TRUE(localModel->requests.at(0).second.startsWith(QStringLiteral("The transcript is in German.")));

    transcribed(recognizer, recording());
    settings.setString(SpeechSettingsKey::spokenLanguage, QStringLiteral("fr"));
    engine.instance->transcription.language = QStringLiteral("fr");
    transcribed(recognizer, recording());
    EXPECT_TRUE(log.contains(QStringLiteral("Spoken language: fr (chosen)")));
    EXPECT_EQ(engine.instance->languages, (QStringList{"auto", "auto", "fr"}));
    // Before any detection the locale's language; then the detected one.
    EXPECT_EQ(engine.instance->shortRecordingLanguages, (QStringList{"es", "de", "de"}));

    // The system recogniser standing in for a failed engine call reports no language.
    engine.instance->transcription.error = QStringLiteral("broken");
    systemRecognizer.script = {{Kind::Final, QStringLiteral("good morning")}};
    transcribed(recognizer, recording());
    EXPECT_EQ(recognizer.transcriptionLanguage(), QString());
    QLocale::setDefault(QLocale::c());
}

struct FallbackCase {
    const char* name;
    bool modelLoads;
    QString engineError;
    std::vector<RecognitionEvent> systemAnswer;
    QString expected;
    QString expectedLog;
    // Empty when the system recogniser's text stands in.
    QString expectedFailure;
};

void PrintTo(const FallbackCase& fallbackCase, std::ostream* os)
{
    *os << fallbackCase.name;
}

class TranscriptionFallbackTest : public TranscriptionTest, public ::testing::WithParamInterface<FallbackCase> {};

TEST_P(TranscriptionFallbackTest, TheSystemRecognizerStandsInElseTheFailureKeepsTheRecording)
{
    const FallbackCase& fallback = GetParam();
    systemRecognizer.script = fallback.systemAnswer;
    engine.instance->transcription.error = fallback.engineError;
    if (!fallback.modelLoads)
        QDir(engine.storageFolder).removeRecursively();
    SpeechRecognizer& recognizer = fallback.modelLoads ? loaded() : make();
    const QString path = recording();
    LogCapture log;

    EXPECT_EQ(transcribed(recognizer, path), fallback.expected);
    EXPECT_EQ(systemRecognizer.requestedPaths, QStringList{path});
    ASSERT_EQ(finished.size(), 1);
    EXPECT_EQ(finished.at(0).failure, fallback.expectedFailure);
    EXPECT_EQ(recognizer.keptRecording(),
              fallback.expectedFailure.isEmpty() ? std::nullopt : std::optional<QString>(path));
    if (!fallback.expectedLog.isEmpty())
        EXPECT_TRUE(log.contains(fallback.expectedLog)) << log.messages().join(QLatin1Char('\n')).toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, TranscriptionFallbackTest,
    ::testing::Values(
        FallbackCase{"noModelSystemText", false, QString(), {{Kind::Final, QStringLiteral("hello there ,friend")}},
                     QStringLiteral("Hello there,friend"), QString()},
        FallbackCase{"noModelNothing", false, QString(), {{Kind::Error, QStringLiteral("no speech")}}, QString(),
                     QStringLiteral("Recording kept for a retry: Model not ready. Please try again."),
                     SpeechRecognizer::modelNotReadyMessage},
        FallbackCase{"engineErrorSystemText", true, QStringLiteral("decoder failed"),
                     {{Kind::Final, QStringLiteral("good morning")}}, QStringLiteral("Good morning"),
                     QStringLiteral("Whisper transcription failed: decoder failed")},
        FallbackCase{"engineErrorNothing", true, QStringLiteral("decoder failed"),
                     {{Kind::Error, QStringLiteral("no speech")}}, QString(),
                     QStringLiteral("Whisper transcription failed: decoder failed"),
                     QStringLiteral("The speech model could not transcribe the recording (decoder failed).")}),
    [](const ::testing::TestParamInfo<FallbackCase>& info) { return std::string(info.param.name); });

TEST_F(TranscriptionTest, AModelThatArrivesDuringTheWaitIsUsed)
{
    engine.holdLoads = true;
    engine.instance->transcription.texts = {QStringLiteral("late model")};
    SpeechRecognizer& recognizer = make();
    recognizer.loadModel();
    const QString path = recording();
    recognizer.transcribe(path);
    QTest::qWait(20);
    EXPECT_TRUE(QFileInfo::exists(path));

    ASSERT_TRUE(QTest::qWaitFor([&] { return engine.heldLoad != nullptr; }, 10'000));
    engine.finishHeldLoad();

    ASSERT_TRUE(QTest::qWaitFor([&] { return !QFileInfo::exists(path); }, 10'000));
    EXPECT_EQ(recognizer.transcribedText(), QStringLiteral("Late model"));
    EXPECT_TRUE(systemRecognizer.requestedPaths.isEmpty());
}

TEST_F(TranscriptionTest, TheTextIsPublishedBeforeTranscribingEnds)
{
    engine.instance->transcription.texts = {QStringLiteral("done")};
    SpeechRecognizer& recognizer = loaded();
    QString textWhenEnded;
    QObject::connect(&recognizer, &SpeechRecognizer::isTranscribingChanged, [&] {
        if (!recognizer.isTranscribing())
            textWhenEnded = recognizer.transcribedText();
    });
    recognizer.startRecording();
    recognizer.stopRecording();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !recognizer.isTranscribing(); }, 10'000));

    EXPECT_EQ(textWhenEnded, QStringLiteral("Done"));
}

TEST_F(TranscriptionTest, DestroyingTheRecognizerEndsAWaitForTheSystemRecognizer)
{
    // The system recogniser never answers; without a model the transcription falls back to it.
    options.modelWaitPolls = 0;
    options.systemRecognizerTimeLimit = std::chrono::hours(1);
    SpeechRecognizer& recognizer = make();
    recognizer.transcribe(recording());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !systemRecognizer.requestedPaths.isEmpty(); }, 10'000));

    QElapsedTimer elapsed;
    elapsed.start();
    this->recognizer.reset();
    EXPECT_LT(elapsed.elapsed(), 10'000);
}

} // namespace
} // namespace parlance
