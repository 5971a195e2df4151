#include "EngineTestModels.h"
#include "ProcessRun.h"
#include "TestSpeech.h"
#include "XTestKeys.h"

#include "core/AppSettings.h"
#include "core/SettingsStore.h"
#include "platform/linux/AccessibilityAtspi.h"
#include "platform/linux/DesktopX11.h"
#include "speech/SpeechRecognizer.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace parlance::testing {
namespace {

using namespace keysyms;

// The real application on the test desktop, dictating into the Qt text-field program: the
// trigger keys come through XTest, the speech is played into the audio server's null sink, the
// small Whisper model stands in for the chosen one. Screenshots go to the test output folder.
class DictationDesktopTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(keys.isValid()) << "no XTest on the test desktop";
        ASSERT_TRUE(home.isValid());
        const QString models = home.filePath(".cache/parlance/whisper/openai_whisper-tiny");
        ASSERT_TRUE(QDir().mkpath(models));
        ASSERT_TRUE(QFile::link(testModelPath(testWhisperModel), QDir(models).filePath("ggml-tiny.bin")));

        SettingsStore settings(home.filePath(".config/parlance/parlance.conf"));
        settings.setString(SpeechSettingsKey::whisperModel, "tiny");
        settings.setBool(SettingsKey::autoPasteUserApproved, true);
        settings.setBool("aiPolishEnabled", false);
        settings.setBool("aiPolishEnabledSet", true);

        environment = withoutDisplay(home.path());
        environment.insert("DISPLAY", qEnvironmentVariable("DISPLAY"));
        environment.insert("XDG_CACHE_HOME", home.filePath(".cache"));

        // A desktop where assistive technologies are on, as on the user's machine after setup.
        AccessibilityAtspi().requestTrust();
        program = startFocusedTextField(desktop);
        ASSERT_TRUE(program);
        application.setProcessEnvironment(environment);
        application.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        application.start(PARLANCE_EXECUTABLE, QStringList{});
        ASSERT_TRUE(application.waitForStarted());
        ASSERT_TRUE(waitUntil([&] { return log().contains("Ready: double-tap Ctrl to dictate"); }, 60000))
            << "the application never finished its start: " << log().toStdString();
    }

    void TearDown() override
    {
        application.terminate();
        if (!application.waitForFinished(10000))
            application.kill();
        const QString output = QStringLiteral(PARLANCE_TEST_OUTPUT);
        QDir().mkpath(output);
        const QString logCopy =
            output + "/" + QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name()) + ".log";
        QFile::remove(logCopy);
        QFile::copy(home.filePath("Parlance.log"), logCopy);
    }

    QString log() const
    {
        QFile file(home.filePath("Parlance.log"));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    void doubleTapCtrl()
    {
        keys.tap(controlLeft);
        keys.tap(controlLeft);
    }

    // The panel: a mapped 280 × 56 top-level window of the application.
    bool panelShown()
    {
        QProcess tree;
        tree.start("xwininfo", {"-root", "-children"});
        tree.waitForFinished(10000);
        return QString::fromUtf8(tree.readAllStandardOutput()).contains("280x56+");
    }

    void screenshot(const QString& name)
    {
        const QString output = QStringLiteral(PARLANCE_TEST_OUTPUT);
        QDir().mkpath(output);
        const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0);
        EXPECT_TRUE(shot.save(output + "/" + name)) << name.toStdString();
    }

    QString fieldText() { return program->text(TextFieldsProgram::Field::Single); }

    QString run(const QStringList& arguments)
    {
        return runToEnd(PARLANCE_EXECUTABLE, arguments, withoutDisplay(home.path())).standardOutput;
    }

    QTemporaryDir home;
    QProcessEnvironment environment;
    XTestKeys keys;
    DesktopX11 desktop;
    std::unique_ptr<TextFieldsProgram> program;
    QProcess application;
};

TEST_F(DictationDesktopTest, ADoubleTapDictatesIntoTheProgramInFront)
{
    QString error;
    const QString speech = home.filePath("speech.wav");
    ASSERT_TRUE(synthesizeSpeech("Please send the report to the team tomorrow morning.", speech, &error))
        << error.toStdString();

    doubleTapCtrl();
    ASSERT_TRUE(waitUntil([&] { return panelShown(); }, 30000)) << log().toStdString();
    EXPECT_EQ(program->read().value("focus").toString(), "single") << "the panel took the focus";
    const auto player = startPlayingIntoTestSink(speech);
    // A second of speech: the waveform and the clock have moved.
    QTest::qWait(1500);
    screenshot("dictation-recording.png");
    ASSERT_TRUE(player->waitForFinished(30000));

    doubleTapCtrl();
    // The processing look shows while the model loads and transcribes (seconds on this machine).
    QTest::qWait(300);
    screenshot("dictation-processing.png");
    ASSERT_TRUE(waitUntil([&] { return !fieldText().isEmpty(); }, 120000)) << log().toStdString();
    EXPECT_FALSE(panelShown());

    const QStringList words = spokenWords(fieldText());
    for (const char* word : {"send", "report", "team", "tomorrow", "morning"})
        EXPECT_TRUE(words.contains(QLatin1String(word))) << fieldText().toStdString();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), fieldText());
    EXPECT_TRUE(run({"history"}).contains(fieldText()));
    EXPECT_TRUE(run({"stats"}).startsWith("Transcriptions: 1\n")) << run({"stats"}).toStdString();
}

TEST_F(DictationDesktopTest, EscapeCancelsWhileThePanelShowsAndReachesTheProgramOtherwise)
{
    const auto escapes = [&] { return program->read().value("escapes").toInt(-1); };

    doubleTapCtrl();
    ASSERT_TRUE(waitUntil([&] { return panelShown(); }, 30000)) << log().toStdString();
    keys.tap(escape);
    ASSERT_TRUE(waitUntil([&] { return !panelShown(); }, 30000));
    EXPECT_TRUE(log().contains("Canceling recording via ESC"));
    EXPECT_EQ(escapes(), 0) << "the program saw the Escape that cancelled";

    keys.tap(escape);
    EXPECT_TRUE(waitUntil([&] { return escapes() == 1; }));
    EXPECT_TRUE(fieldText().isEmpty());
    EXPECT_TRUE(run({"history"}).isEmpty()) << "nothing stored";
    EXPECT_TRUE(run({"stats"}).startsWith("Transcriptions: 0\n"));
}

} // namespace
} // namespace parlance::testing
