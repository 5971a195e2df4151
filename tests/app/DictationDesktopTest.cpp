#include "EngineTestModels.h"
#include "LoopbackHttpServer.h"
#include "ProcessRun.h"
#include "TestSpeech.h"
#include "XTestKeys.h"

#include "core/AppSettings.h"
#include "core/SettingsStore.h"
#include "platform/linux/AccessibilityAtspi.h"
#include "platform/linux/DesktopX11.h"
#include "polish/LocalLLMManager.h"
#include "polish/ModelManifest.h"
#include "polish/PolishProvider.h"
#include "polish/TextPolisher.h"
#include "polish/UserCharacters.h"
#include "speech/SpeechRecognizer.h"
#include "speech/WhisperSpeechEngine.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace parlance::testing {

void PrintTo(TextFieldsProgram::Toolkit toolkit, std::ostream* stream)
{
    *stream << (toolkit == TextFieldsProgram::Toolkit::Qt ? "Qt" : "GTK");
}

namespace {

using namespace keysyms;

constexpr int startDeadline = 60000;
constexpr int modelDeadline = 180000;
constexpr int landingDeadline = 120000;

// What the tests say, and words the small model always gets right in it.
const QString sentence = QStringLiteral("Please send the report to the team tomorrow morning.");
const QStringList sentenceWords{"send", "report", "team", "tomorrow", "morning"};

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The real application on the test desktop as a user runs it the first time: an empty home, the
// model downloads consented to and answered by a loopback model repository, the trigger keys
// through XTest, the speech played into the audio server's null sink, the text landing in
// another program. Screenshots and each run's debug log go to the test output folder.
class DictationDesktopTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(keys.isValid()) << "no XTest on the test desktop";
        ASSERT_TRUE(home.isValid());

        SettingsStore settings(settingsPath());
        settings.setString(SpeechSettingsKey::whisperModel, "tiny");
        settings.setString(SettingsKey::whisperModelBaseURL, repository.url("/whisper").toString());
        settings.setBool(SpeechSettingsKey::hasConsentedToModelDownload, true);
        settings.setBool(SettingsKey::autoPasteUserApproved, true);
        // Polishing off and no language model to fetch, unless a test turns them on.
        settings.setBool(PolishSettingsKey::enabled, false);
        settings.setBool(PolishSettingsKey::enabledSet, true);
        settings.setString(PolishSettingsKey::provider, rawValue(PolishProvider::onDevice));
        settings.setBool(PolishSettingsKey::migratedToLocalAI, true);

        environment = withoutDisplay(home.path());
        environment.insert("DISPLAY", qEnvironmentVariable("DISPLAY"));
        environment.insert("XDG_CACHE_HOME", home.filePath(".cache"));

        // A desktop where assistive technologies are on, as on the user's machine after setup.
        AccessibilityAtspi().requestTrust();
    }

    void TearDown() override
    {
        application.terminate();
        if (!application.waitForFinished(10000))
            application.kill();
        const QString output = QStringLiteral(PARLANCE_TEST_OUTPUT);
        QDir().mkpath(output);
        const QString testName = QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name());
        const QString logCopy = output + "/" + QString(testName).replace('/', '-') + ".log";
        QFile::remove(logCopy);
        QFile::copy(home.filePath("Parlance.log"), logCopy);
    }

    QString settingsPath() const { return home.filePath(".config/parlance/parlance.conf"); }

    // Polishing on, by the local language model that the repository serves as its download.
    void enableLocalPolish()
    {
        SettingsStore settings(settingsPath());
        settings.setBool(PolishSettingsKey::enabled, true);
        settings.setString(PolishSettingsKey::provider, rawValue(PolishProvider::localAI));
        const ModelManifest manifest{"SmolLM2", repository.url("/models/smol.gguf").toString(), languageModel.size(),
                                     "1", "smol.gguf"};
        settings.setData(LocalLLMSettingsKey::manifest, manifest.toJson());
    }

    // The application, once it has fetched and loaded its speech model.
    void startParlance()
    {
        const std::optional<AppRef> target = desktop.frontmostApplication();
        application.setProcessEnvironment(environment);
        application.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        application.start(PARLANCE_EXECUTABLE, QStringList{});
        ASSERT_TRUE(application.waitForStarted());
        ASSERT_TRUE(waitUntil([&] { return log().contains("Ready: double-tap Ctrl to dictate"); }, startDeadline))
            << "the application never finished its start: " << log().toStdString();
        ASSERT_TRUE(waitUntil([&] { return log().contains("Whisper model loaded successfully"); }, modelDeadline))
            << log().toStdString();
        EXPECT_EQ(requestsFor("/whisper/ggml-tiny.bin"), 1);
        EXPECT_TRUE(readAll(WhisperSpeechEngine::modelPath(home.filePath(".cache/parlance/whisper"),
                                                           "openai_whisper-tiny"))
                    == whisperModel)
            << "the download is kept in the speech model folder";
        // With setup complete the main window opens, as it does for a user, who then goes back to
        // the program to dictate into.
        const auto parlanceInFront = [&] {
            const std::optional<AppRef> front = desktop.frontmostApplication();
            return front && front->pid == application.processId();
        };
        ASSERT_TRUE(waitUntil(parlanceInFront, startDeadline)) << "the main window never showed";
        if (target) {
            desktop.activate(*target);
            ASSERT_TRUE(waitUntil([&] {
                const std::optional<AppRef> front = desktop.frontmostApplication();
                return front && front->pid == target->pid;
            })) << "the program never came back to the front";
        }
    }

    QString log() const { return QString::fromUtf8(readAll(home.filePath("Parlance.log"))); }

    qsizetype requestsFor(const QByteArray& path) const
    {
        qsizetype count = 0;
        for (const HttpRequest& request : repository.requests())
            count += request.path == path;
        return count;
    }

    void doubleTapCtrl()
    {
        keys.tap(controlLeft);
        keys.tap(controlLeft);
    }

    void screenshot(const QString& name)
    {
        const QString output = QStringLiteral(PARLANCE_TEST_OUTPUT);
        QDir().mkpath(output);
        const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0);
        EXPECT_TRUE(shot.save(output + "/" + name)) << name.toStdString();
    }

    // Double-taps Ctrl, speaks `sentence` once the recording runs and double-taps again. With a
    // `screenshotName`, the screen is kept while it records and while it processes.
    void dictate(const QString& sentence, const QString& screenshotName = {})
    {
        QString error;
        const QString speech = home.filePath("speech.wav");
        ASSERT_TRUE(synthesizeSpeech(sentence, speech, &error)) << error.toStdString();

        doubleTapCtrl();
        ASSERT_TRUE(waitUntil([&] { return recordingPanelShown(); }, 30000)) << log().toStdString();
        ASSERT_TRUE(waitUntil(audioServerRecording, 30000)) << "the recording never reached the audio server";
        const std::optional<AppRef> front = desktop.frontmostApplication();
        EXPECT_TRUE(front && front->pid != application.processId()) << "the panel took the focus";
        const auto player = startPlayingIntoTestSink(speech);
        if (!screenshotName.isEmpty()) {
            // A second of speech: the waveform and the clock have moved.
            QTest::qWait(1500);
            screenshot(screenshotName + "-recording.png");
        }
        ASSERT_TRUE(player->waitForFinished(30000));

        doubleTapCtrl();
        if (!screenshotName.isEmpty()) {
            // The processing look shows while the model transcribes.
            QTest::qWait(300);
            screenshot(screenshotName + "-processing.png");
        }
    }

    // The focused field's text of the program with `pid`, as the accessibility bus reads it.
    QString accessibleText(qint64 pid) const
    {
        const AccessibilityResult<AccessibleElementPtr> focused = accessibility.focusedElement(pid);
        if (!focused.succeeded() || !focused.value || !*focused.value)
            return {};
        const AccessibilityResult<QVariant> value = (*focused.value)->value();
        return value.value ? value.value->toString() : QString();
    }

    QString run(const QStringList& arguments)
    {
        return runToEnd(PARLANCE_EXECUTABLE, arguments, withoutDisplay(home.path())).standardOutput;
    }

    // The text of the newest dictation in `parlance history`, whose further lines are indented.
    QString newestHistoryText()
    {
        const QStringList lines = run({"history"}).split('\n');
        QString text = lines.value(0).section('\t', 1);
        for (qsizetype i = 1; i < lines.size() && lines[i].startsWith('\t'); ++i)
            text += '\n' + lines[i].mid(1);
        return text;
    }

    // Checks what every landed dictation leaves behind: the text on the clipboard, one entry in
    // the history and in the statistics.
    void expectRecorded(const QString& landed)
    {
        EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), landed.toStdString());
        EXPECT_EQ(newestHistoryText().toStdString(), landed.toStdString());
        EXPECT_TRUE(run({"stats"}).startsWith("Transcriptions: 1\n")) << run({"stats"}).toStdString();
    }

    static void expectWords(const QString& text, const QStringList& expected = sentenceWords)
    {
        const QStringList words = spokenWords(text);
        for (const QString& word : expected)
            EXPECT_TRUE(words.contains(word)) << word.toStdString() << " missing from: " << text.toStdString();
    }

    QTemporaryDir home;
    QProcessEnvironment environment;
    XTestKeys keys;
    DesktopX11 desktop;
    AccessibilityAtspi accessibility;
    QProcess application;
    const QByteArray whisperModel = readAll(testModelPath(testWhisperModel));
    const QByteArray languageModel = readAll(testModelPath(testLanguageModel));
    LoopbackHttpServer repository{[this](const HttpRequest& request) {
        if (request.path == "/whisper/ggml-tiny.bin")
            return HttpResponse{200, whisperModel, "application/octet-stream"};
        if (request.path == "/models/smol.gguf")
            return HttpResponse{200, languageModel, "application/octet-stream"};
        return HttpResponse{404, "not here", "text/plain"};
    }};
};

using Toolkit = TextFieldsProgram::Toolkit;
using Field = TextFieldsProgram::Field;

class TargetToolkitTest : public DictationDesktopTest, public ::testing::WithParamInterface<Toolkit> {
protected:
    static QString toolkitName() { return GetParam() == Toolkit::Qt ? "qt" : "gtk"; }
};

TEST_P(TargetToolkitTest, ADoubleTapDictatesIntoTheProgramInFront)
{
    const auto program = startFocusedTextField(desktop, {GetParam(), "Notes"});
    ASSERT_TRUE(program);
    startParlance();
    ASSERT_FALSE(HasFatalFailure());

    dictate(sentence, "dictation-" + toolkitName());
    ASSERT_TRUE(waitUntil([&] { return !program->text(Field::Single).isEmpty(); }, landingDeadline))
        << log().toStdString();
    EXPECT_FALSE(recordingPanelShown());
    EXPECT_EQ(program->read().value("focus").toString(), "single") << "the field lost the focus";

    const QString landed = program->text(Field::Single);
    expectWords(landed);
    EXPECT_EQ(accessibleText(program->pid()).toStdString(), landed.toStdString())
        << "the accessibility bus reads another text";
    expectRecorded(landed);
}

INSTANTIATE_TEST_SUITE_P(Toolkits, TargetToolkitTest, ::testing::Values(Toolkit::Qt, Toolkit::Gtk),
                         [](const auto& info) { return info.param == Toolkit::Qt ? "Qt" : "Gtk"; });

TEST_F(DictationDesktopTest, EscapeCancelsWhileThePanelShowsAndReachesTheProgramOtherwise)
{
    const auto program = startFocusedTextField(desktop);
    ASSERT_TRUE(program);
    startParlance();
    ASSERT_FALSE(HasFatalFailure());
    const auto escapes = [&] { return program->read().value("escapes").toInt(-1); };

    QString error;
    const QString speech = home.filePath("speech.wav");
    ASSERT_TRUE(synthesizeSpeech("This sentence is never written down.", speech, &error)) << error.toStdString();
    doubleTapCtrl();
    ASSERT_TRUE(waitUntil([&] { return recordingPanelShown(); }, 30000)) << log().toStdString();
    ASSERT_TRUE(waitUntil(audioServerRecording, 30000));
    ASSERT_TRUE(startPlayingIntoTestSink(speech)->waitForFinished(30000));
    keys.tap(escape);
    ASSERT_TRUE(waitUntil([&] { return !recordingPanelShown(); }, 30000));
    EXPECT_TRUE(log().contains("Canceling recording via Escape"));
    EXPECT_TRUE(waitUntil([] { return !audioServerRecording(); }, 30000)) << "the recording went on";
    EXPECT_EQ(escapes(), 0) << "the program saw the Escape that cancelled";

    keys.tap(escape);
    EXPECT_TRUE(waitUntil([&] { return escapes() == 1; }));
    EXPECT_TRUE(program->text(Field::Single).isEmpty());
    EXPECT_TRUE(run({"history"}).isEmpty()) << "nothing stored";
    EXPECT_TRUE(run({"stats"}).startsWith("Transcriptions: 0\n"));
}

// The small model's answers vary from run to run, and it may answer with more than one line:
// the dictation goes into a multi-line field, and what lands is compared with what the
// polisher logged and the history kept.
TEST_F(DictationDesktopTest, TheLocalModelPolishesWhatLands)
{
    enableLocalPolish();
    const auto program = startFocusedTextField(desktop);
    ASSERT_TRUE(program);
    program->focus(Field::Multi);
    ASSERT_TRUE(waitUntil([&] { return program->read().value("focus").toString() == "multi"; }));
    startParlance();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(waitUntil([&] { return log().contains("LocalLLM: Model loaded and ready"); }, modelDeadline))
        << log().toStdString();
    EXPECT_EQ(requestsFor("/models/smol.gguf"), 1);
    EXPECT_TRUE(readAll(home.filePath(".local/share/parlance/Models/LLM/smol.gguf")) == languageModel);

    dictate(sentence);
    ASSERT_TRUE(waitUntil([&] { return !program->text(Field::Multi).isEmpty(); }, landingDeadline))
        << log().toStdString();

    const QString landed = program->text(Field::Multi);
    const QString polishing = log();
    EXPECT_TRUE(polishing.contains("Polishing with provider local_ai (mode: clean")) << polishing.toStdString();
    EXPECT_FALSE(polishing.contains("Local AI unavailable")) << "another back-end polished";
    // The polisher was given the plain transcript, and the local model's answer is what landed.
    const QRegularExpressionMatch complete =
        QRegularExpression("Polish complete: (\\d+) chars → (\\d+) chars").match(polishing);
    ASSERT_TRUE(complete.hasMatch()) << polishing.toStdString();
    const ProcessRun transcript =
        runToEnd(PARLANCE_EXECUTABLE, {"transcribe", "--no-polish", home.filePath("speech.wav")}, environment);
    ASSERT_EQ(transcript.exitCode, 0) << transcript.standardError.toStdString();
    EXPECT_EQ(complete.captured(1).toLongLong(), UserCharacters::count(transcript.standardOutput.trimmed()))
        << transcript.standardOutput.toStdString();
    EXPECT_EQ(complete.captured(2).toLongLong(), UserCharacters::count(landed)) << landed.toStdString();
    EXPECT_EQ(accessibleText(program->pid()).toStdString(), landed.toStdString());
    expectRecorded(landed);
}

TEST_F(DictationDesktopTest, TheTextLandsInItsProgramAfterAnotherTookTheFocus)
{
    TextFieldsProgram elsewhere({Toolkit::Qt, "Elsewhere"});
    QString error;
    ASSERT_TRUE(elsewhere.start(&error)) << error.toStdString();
    const auto program = startFocusedTextField(desktop, {Toolkit::Qt, "Target"});
    ASSERT_TRUE(program);
    startParlance();
    ASSERT_FALSE(HasFatalFailure());

    const std::optional<AppRef> other = desktop.applicationForPid(elsewhere.pid());
    ASSERT_TRUE(other);
    dictate(sentence);
    desktop.activate(*other);
    ASSERT_TRUE(waitUntil([&] { return elsewhere.read().value("active").toBool(); }));
    EXPECT_FALSE(log().contains("Will activate:")) << "the focus moved only after the insertion had begun";

    ASSERT_TRUE(waitUntil([&] { return !program->text(Field::Single).isEmpty(); }, landingDeadline))
        << log().toStdString();
    const QString landed = program->text(Field::Single);
    expectWords(landed);
    EXPECT_TRUE(elsewhere.text(Field::Single).isEmpty());
    EXPECT_TRUE(elsewhere.text(Field::Multi).isEmpty());
    EXPECT_TRUE(program->read().value("active").toBool()) << "the target is in front again";
    expectRecorded(landed);
}

// An interactive bash in an xterm: any line it runs leaves a marker file, and F5 writes the
// line being edited to a file. The xterm has no accessibility interface: the text is typed, with
// more different characters than the keymap has unused keys.
TEST_F(DictationDesktopTest, AnXtermGetsTheWordsAsALineThatDoesNotRun)
{
    const QString marker = home.filePath("a-line-ran");
    const QString line = home.filePath("line");
    const QString ready = home.filePath("shell-ready");
    const QString rc = home.filePath("bashrc");
    QFile rcFile(rc);
    ASSERT_TRUE(rcFile.open(QIODevice::WriteOnly));
    rcFile.write(QStringLiteral("PS1='$ '\n"
                                "PS0='$(: > %1)'\n"
                                "bind -x '\"\\e[15~\": printf %s \"$READLINE_LINE\" > %2'\n"
                                ": > %3\n")
                     .arg(marker, line, ready)
                     .toUtf8());
    rcFile.close();
    QProcess xterm;
    QProcessEnvironment xtermEnvironment = QProcessEnvironment::systemEnvironment();
    xtermEnvironment.insert("LC_ALL", "C.UTF-8");
    xterm.setProcessEnvironment(xtermEnvironment);
    xterm.start("xterm", {"-u8", "-title", "Shell", "-e", "bash", "--noprofile", "--rcfile", rc, "-i"});
    ASSERT_TRUE(xterm.waitForStarted());
    const auto stopXterm = qScopeGuard([&] {
        xterm.kill();
        xterm.waitForFinished();
    });
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(ready); }, 30000)) << "the shell never started";
    ASSERT_TRUE(waitUntil([&] {
        const std::optional<AppRef> front = desktop.frontmostApplication();
        return front && front->pid == xterm.processId();
    }));
    startParlance();
    ASSERT_FALSE(HasFatalFailure());

    dictate("Please send the quarterly report to the whole team before Friday.");
    ASSERT_TRUE(waitUntil([&] { return log().contains("Direct typing fallback posted"); }, landingDeadline))
        << log().toStdString();
    // F5 comes after the typed keys, so the line is complete when the shell writes it.
    keys.tap(f5);
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(line); }, 30000)) << "the shell never saw F5";

    const QString typed = QString::fromUtf8(readAll(line));
    expectWords(typed, {"send", "quarterly", "report", "whole", "team", "friday"});
    EXPECT_FALSE(QFile::exists(marker)) << "the shell ran a line";
    expectRecorded(typed);

    keys.tap(returnKey);
    EXPECT_TRUE(waitUntil([&] { return QFile::exists(marker); }, 30000)) << "a line that runs leaves no marker";
}

} // namespace
} // namespace parlance::testing

