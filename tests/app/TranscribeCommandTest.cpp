#include "EngineTestModels.h"
#include "ProcessRun.h"
#include "TestSpeech.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace parlance {
namespace {

using testing::runToEnd;

// `parlance transcribe` as a person runs it: the real executable, the real engine with the
// small test model placed where the chosen model "tiny" lives, flite speech as the input.
class TranscribeCommandTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        environment = testing::withoutDisplay(home.path());
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral(".cache")));
    }

    void installTinyModel() { installModel(testing::testWhisperModel, "openai_whisper-tiny", "ggml-tiny.bin"); }

    void installModel(const char* testModel, const char* folderName, const char* fileName)
    {
        const QString folder = home.filePath(QStringLiteral(".cache/parlance/whisper/") + QLatin1String(folderName));
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_TRUE(QFile::link(testing::testModelPath(testModel), QDir(folder).filePath(QLatin1String(fileName))));
    }

    testing::ProcessRun transcribe(const QStringList& arguments)
    {
        return runToEnd(QStringLiteral(PARLANCE_EXECUTABLE), QStringList{QStringLiteral("transcribe")} + arguments,
                        environment, 300'000);
    }

    QTemporaryDir home;
    QProcessEnvironment environment;
};

TEST_F(TranscribeCommandTest, PrintsTheSpokenWords)
{
    installTinyModel();
    const QString speech = home.filePath(QStringLiteral("speech.wav"));
    QString error;
    ASSERT_TRUE(testing::synthesizeSpeech(QStringLiteral("Please send the report to the team tomorrow morning."),
                                          speech, &error))
        << error.toStdString();

    const testing::ProcessRun run = transcribe({QStringLiteral("--model"), QStringLiteral("tiny"),
                                                QStringLiteral("--no-polish"), speech});

    ASSERT_EQ(run.exitCode, 0) << run.standardError.toStdString();
    const QStringList words = testing::spokenWords(run.standardOutput);
    for (const char* word : {"send", "report", "team", "tomorrow", "morning"})
        EXPECT_TRUE(words.contains(QLatin1String(word))) << run.standardOutput.toStdString();
    EXPECT_EQ(run.standardOutput.count(QLatin1Char('\n')), 1) << "standard output holds only the text";
    EXPECT_TRUE(run.standardError.contains(QStringLiteral("Loading Whisper Tiny: 100%")))
        << run.standardError.toStdString();
    EXPECT_TRUE(run.standardError.contains(QStringLiteral("Spoken language: English (en)")))
        << run.standardError.toStdString();
    EXPECT_TRUE(QFileInfo::exists(speech)) << "the input file is left as it was";
}

// With "auto" the multilingual model finds the language and says which on standard error.
TEST_F(TranscribeCommandTest, DetectsOrTakesTheSpokenLanguage)
{
    installModel(testing::testMultilingualWhisperModel, "openai_whisper-base", "ggml-base.bin");
    const QString speech = home.filePath(QStringLiteral("rede.wav"));
    QString error;
    ASSERT_TRUE(testing::synthesizeSpeechIn(QStringLiteral("de"),
                                            QStringLiteral("Ich möchte morgen mit dem Zug nach Berlin fahren."), speech,
                                            &error))
        << error.toStdString();

    for (const char* language : {"auto", "de"}) {
        const testing::ProcessRun run = transcribe({QStringLiteral("--model"), QStringLiteral("base"),
                                                    QStringLiteral("--language"), QLatin1String(language),
                                                    QStringLiteral("--no-polish"), speech});
        ASSERT_EQ(run.exitCode, 0) << run.standardError.toStdString();
        EXPECT_TRUE(run.standardError.contains(QStringLiteral("Spoken language: German (de)")))
            << language << ": " << run.standardError.toStdString();
        const QStringList words = testing::spokenWords(run.standardOutput);
        EXPECT_TRUE(words.contains(QStringLiteral("berlin")) && words.contains(QStringLiteral("morgen")))
            << language << ": " << run.standardOutput.toStdString();
    }
}

struct FailureCase {
    const char* name;
    bool modelOnDisk;
    QStringList arguments; // "FILE" stands for a real speech file, "NOISE" for a file that is no audio
    int exitCode;
    QString message;
};

void PrintTo(const FailureCase& failureCase, std::ostream* os)
{
    *os << failureCase.name;
}

class TranscribeCommandFailureTest : public TranscribeCommandTest,
                                     public ::testing::WithParamInterface<FailureCase> {};

TEST_P(TranscribeCommandFailureTest, SaysWhatIsWrongAndFails)
{
    if (GetParam().modelOnDisk)
        installTinyModel();
    QStringList arguments = GetParam().arguments;
    const QString notAudio = home.filePath(QStringLiteral("notes.txt"));
    QFile text(notAudio);
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not a recording");
    text.close();
    arguments.replaceInStrings(QStringLiteral("NOISE"), notAudio);

    const testing::ProcessRun run = transcribe(arguments);

    EXPECT_EQ(run.exitCode, GetParam().exitCode) << run.standardError.toStdString();
    EXPECT_TRUE(run.standardError.contains(GetParam().message)) << run.standardError.toStdString();
    EXPECT_TRUE(run.standardOutput.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Failures, TranscribeCommandFailureTest,
    ::testing::Values(
        FailureCase{"missingFile", true, {QStringLiteral("--model"), QStringLiteral("tiny"), QStringLiteral("/no/such.wav")},
                    1, QStringLiteral("no such file: /no/such.wav")},
        FailureCase{"notAudio", true, {QStringLiteral("--model"), QStringLiteral("tiny"), QStringLiteral("NOISE")}, 1,
                    QStringLiteral("cannot read ")},
        FailureCase{"modelNotOnDisk", false, {QStringLiteral("--model"), QStringLiteral("base"), QStringLiteral("NOISE")},
                    1, QStringLiteral("parlance models download whisper base")},
        FailureCase{"unknownModel", false, {QStringLiteral("--model"), QStringLiteral("huge"), QStringLiteral("NOISE")},
                    2, QStringLiteral("unknown model \"huge\"; valid models: tiny, base, small, medium, large-v3, turbo, "
                                      "tiny.en, base.en, small.en, medium.en")},
        FailureCase{"unknownLanguage", false, {QStringLiteral("--language"), QStringLiteral("german"), QStringLiteral("NOISE")},
                    2, QStringLiteral("unknown language \"german\"; give auto or a Whisper language code")},
        FailureCase{"englishOnlyModelAndAnotherLanguage", false,
                    {QStringLiteral("--model"), QStringLiteral("tiny.en"), QStringLiteral("--language"), QStringLiteral("fr"),
                     QStringLiteral("NOISE")},
                    2, QStringLiteral("the model \"tiny.en\" knows English only; for French use the model \"tiny\"")},
        FailureCase{"noFile", false, {}, 2, QStringLiteral("give one audio file")}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace parlance
