#include "AppEnvironment.h"
#include "LoopbackHttpServer.h"
#include "ProcessRun.h"
#include "XTestKeys.h"
#include "core/AppSettings.h"
#include "core/SettingsStore.h"
#include "platform/linux/AccessibilityAtspi.h"
#include "polish/LocalLLMManager.h"
#include "polish/ModelManifest.h"
#include "speech/SpeechRecognizer.h"
#include "speech/WhisperSpeechEngine.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QProcess>
#include <QStandardPaths>
#include <QUdpSocket>
#include <QTest>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace parlance {
namespace {

using testing::applicationEnvironment;
using testing::outsideHostsLookedUp;
using testing::Polishing;
using testing::ProcessRun;
using testing::withoutDisplay;

ProcessRun runParlance(const QStringList& arguments, const QProcessEnvironment& environment, int waitMs = 30000)
{
    return testing::runToEnd(QStringLiteral(PARLANCE_EXECUTABLE), arguments, environment, waitMs);
}

// A model repository whose download hangs after its first bytes.
testing::HttpResponse stalledDownload(const testing::HttpRequest&)
{
    testing::HttpResponse stalled;
    stalled.contentType = "application/octet-stream";
    stalled.body = QByteArray(64 * 1024, 'x');
    stalled.announcedLength = 80 * 1024 * 1024;
    stalled.stallsAfterBody = true;
    return stalled;
}

// The application started in `environment`, ended with the test.
struct RunningParlance {
    explicit RunningParlance(const QProcessEnvironment& environment)
    {
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(PARLANCE_EXECUTABLE), QStringList{});
        process.waitForStarted();
    }
    ~RunningParlance()
    {
        process.terminate();
        if (!process.waitForFinished(10000))
            process.kill();
    }

    QProcess process;
};

// Each test's application has a home of its own, polishing off unless a test turns it on,
// and may look up no host beyond the loopback address.
class ExecutableTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        EXPECT_EQ(outsideHostsLookedUp(logText()), QStringList()) << "the application reached beyond this machine";
    }

    QString settingsPath() const { return testing::applicationSettingsPath(home.path()); }

    // The speech model to fetch from `repository`, the download consented to.
    void consentToModelDownloadFrom(const testing::LoopbackHttpServer& repository) const
    {
        SettingsStore settings(settingsPath());
        settings.setString(SpeechSettingsKey::whisperModel, QStringLiteral("tiny"));
        settings.setBool(SpeechSettingsKey::hasConsentedToModelDownload, true);
        settings.setString(SettingsKey::whisperModelBaseURL, repository.url().toString());
    }

    // The test desktop's session for a user whose home and folders are the test's own.
    QProcessEnvironment desktopEnvironment() const { return applicationEnvironment(home.path(), true); }

    QString logText() const
    {
        QFile log(home.filePath("Parlance.log"));
        return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
    }

    // SIGTERM ends the application in order, however long what it waits for would take.
    void expectQuitOnSignal(QProcess& process, const char* state)
    {
        ASSERT_TRUE(testing::quitsOnSignal(process)) << "still running after SIGTERM during " << state;
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), 0);
        const QString log = logText();
        EXPECT_TRUE(log.contains("Quitting on signal 15")) << log.toStdString();
        EXPECT_TRUE(log.contains("Parlance quit")) << log.toStdString();
    }

    QTemporaryDir home;
};

TEST_F(ExecutableTest, VersionAndHelpWorkWithoutADesktop)
{
    const ProcessRun version = runParlance({"--version"}, withoutDisplay(home.path()));
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_TRUE(version.standardOutput.startsWith("Parlance ")) << version.standardOutput.toStdString();
    EXPECT_TRUE(version.standardOutput.contains("channel direct"));

    const ProcessRun help = runParlance({"--help"}, withoutDisplay(home.path()));
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(help.standardOutput.contains("Usage: parlance"));
    for (const char* option : {"--tap", "--toggle", "--cancel", "--escape", "--diagnose"})
        EXPECT_TRUE(help.standardOutput.contains(QLatin1String("  ") + option + ' ')) << option;
}

// The report for a bug report works where Parlance itself cannot start, and says why.
TEST_F(ExecutableTest, TheDiagnosisWorksWithoutADesktop)
{
    QProcessEnvironment environment = withoutDisplay(home.path());
    environment.insert("WAYLAND_DISPLAY", "wayland-nowhere");
    const ProcessRun run = runParlance({"--diagnose"}, environment);
    EXPECT_EQ(run.exitCode, 0) << run.standardError.toStdString();
    const QStringList lines = run.standardOutput.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 9) << run.standardOutput.toStdString();
    EXPECT_EQ(lines.at(0), "Session type: wayland");
    EXPECT_EQ(lines.at(2), "Qt platform: none (no display)");
    EXPECT_EQ(lines.at(4), "Clipboard route: X11 CLIPBOARD selection") << "no compositor answered";
    EXPECT_TRUE(lines.at(5).endsWith("native Wayland windows: none (the text stays on the clipboard)"));
}

// A Wayland session whose compositor runs no XWayland: Parlance is an X11 client and says so.
TEST_F(ExecutableTest, AWaylandSessionWithoutAnXServerIsNamedInOneLine)
{
    QProcessEnvironment environment = withoutDisplay(home.path());
    environment.insert("WAYLAND_DISPLAY", "wayland-0");
    environment.insert("XDG_SESSION_TYPE", "wayland");
    const ProcessRun run = runParlance({}, environment);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.standardOutput.isEmpty());
    EXPECT_EQ(run.standardError.count('\n'), 1) << run.standardError.toStdString();
    EXPECT_TRUE(run.standardError.contains("Wayland session has no X server")) << run.standardError.toStdString();
}

// In a Wayland session with XWayland Parlance stays an X11 client, whatever Qt would pick there.
TEST_F(ExecutableTest, InAWaylandSessionItRunsAsAnX11Client)
{
    QProcessEnvironment environment = desktopEnvironment();
    ASSERT_TRUE(environment.contains("DISPLAY")) << "needs the test desktop";
    environment.insert("WAYLAND_DISPLAY", "parlance-test-no-compositor");
    environment.insert("XDG_SESSION_TYPE", "wayland");
    environment.insert("XDG_CURRENT_DESKTOP", "sway");
    RunningParlance running(environment);
    const QProcess& parlance = running.process;
    ASSERT_TRUE(parlance.state() == QProcess::Running);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return parlance.state() != QProcess::Running
                || logText().contains(
                    "Desktop session: wayland: wlroots; Qt platform: xcb (an X11 client through XWayland)");
        },
        60000));
    EXPECT_EQ(parlance.state(), QProcess::Running) << logText().toStdString();
}

// A compositor that takes the connection and never answers holds up neither the start nor the
// application: the routes come once its question has run out, and they are the X11 selection's.
TEST_F(ExecutableTest, ACompositorThatNeverAnswersHoldsUpNothing)
{
    QLocalServer compositor;
    ASSERT_TRUE(compositor.listen(home.filePath("wayland-silent")));
    QProcessEnvironment environment = desktopEnvironment();
    ASSERT_TRUE(environment.contains("DISPLAY")) << "needs the test desktop";
    environment.insert("WAYLAND_DISPLAY", compositor.fullServerName());
    environment.insert("XDG_SESSION_TYPE", "wayland");
    environment.insert("XDG_CURRENT_DESKTOP", "sway");
    RunningParlance running(environment);
    const QProcess& parlance = running.process;
    ASSERT_TRUE(QTest::qWaitFor([&] { return compositor.hasPendingConnections(); }, 60000))
        << "the routes were never asked of the compositor";
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return parlance.state() != QProcess::Running
                || logText().contains("Clipboard route: X11 CLIPBOARD selection; keys into native Wayland windows: ");
        },
        60000))
        << logText().toStdString();
    const QString log = logText();
    EXPECT_EQ(parlance.state(), QProcess::Running) << log.toStdString();
    EXPECT_TRUE(log.contains("Wayland: the compositor did not list its globals in time")) << log.toStdString();
    EXPECT_LT(log.indexOf("Ready: double-tap Ctrl to dictate"), log.indexOf("Clipboard route: "))
        << log.toStdString();
    EXPECT_NE(log.indexOf("Ready: double-tap Ctrl to dictate"), -1) << log.toStdString();
}

// The commands for a running Parlance fail in one line when none runs in the session, and when
// there is no session bus to find one on.
TEST_F(ExecutableTest, InstanceCommandsFailWhileParlanceIsNotRunning)
{
    QProcessEnvironment environment = withoutDisplay(home.path());
    ASSERT_TRUE(environment.contains("DBUS_SESSION_BUS_ADDRESS")) << "needs the test desktop's session bus";
    QProcessEnvironment noBus = environment;
    noBus.remove("DBUS_SESSION_BUS_ADDRESS");
    noBus.insert("XDG_RUNTIME_DIR", home.path()); // no user bus there either
    for (const char* option : {"--tap", "--toggle", "--cancel", "--escape"}) {
        const ProcessRun run = runParlance({option}, environment);
        EXPECT_EQ(run.exitCode, 1) << option;
        EXPECT_TRUE(run.standardOutput.isEmpty());
        EXPECT_EQ(run.standardError.count('\n'), 1) << run.standardError.toStdString();
        EXPECT_TRUE(run.standardError.contains("Parlance is not running")) << run.standardError.toStdString();

        const ProcessRun withoutBus = runParlance({option}, noBus);
        EXPECT_EQ(withoutBus.exitCode, 1) << option;
        EXPECT_EQ(withoutBus.standardError.count('\n'), 1) << withoutBus.standardError.toStdString();
        EXPECT_TRUE(withoutBus.standardError.contains("no session bus")) << withoutBus.standardError.toStdString();
    }
}

// What a desktop's shortcut does: --toggle starts a dictation, --cancel and --escape end it as Escape does,
// and --tap is a press of the trigger key (here in the stop mode where one press stops).
TEST_F(ExecutableTest, InstanceCommandsWorkTheRunningParlance)
{
    // The speech model's download hangs on a loopback server: recording needs no model.
    testing::LoopbackHttpServer server(stalledDownload);
    consentToModelDownloadFrom(server);
    SettingsStore(settingsPath()).setString(SettingsKey::stopMode, QStringLiteral("singleTap"));
    AccessibilityAtspi().requestTrust();
    const QProcessEnvironment environment = desktopEnvironment();
    ASSERT_TRUE(environment.contains("DISPLAY")) << "needs the test desktop";
    RunningParlance running(environment);
    const QProcess& parlance = running.process;
    ASSERT_TRUE(parlance.state() == QProcess::Running);
    ASSERT_TRUE(QTest::qWaitFor([&] { return logText().contains("Desktop session: x11; Qt platform: xcb"); }, 60000))
        << logText().toStdString();
    const auto command = [&](const char* option) {
        const ProcessRun run = runParlance({option}, environment);
        EXPECT_EQ(run.exitCode, 0) << option << ": " << run.standardError.toStdString();
        EXPECT_TRUE(run.standardError.isEmpty()) << run.standardError.toStdString();
    };

    command("--toggle");
    ASSERT_TRUE(QTest::qWaitFor(testing::recordingPanelShown, 30000)) << logText().toStdString();
    ASSERT_TRUE(QTest::qWaitFor(testing::audioServerRecording, 30000)) << "the recording never started";
    command("--cancel");
    EXPECT_TRUE(QTest::qWaitFor([] { return !testing::recordingPanelShown(); }, 30000)) << "the panel stayed";
    EXPECT_TRUE(QTest::qWaitFor([] { return !testing::audioServerRecording(); }, 30000)) << "the recording went on";
    EXPECT_TRUE(logText().contains("Canceling recording via parlance --cancel")) << logText().toStdString();

    // A compositor's Escape binding runs --escape.
    command("--toggle");
    ASSERT_TRUE(QTest::qWaitFor(testing::audioServerRecording, 30000)) << "the recording never started again";
    command("--escape");
    EXPECT_TRUE(QTest::qWaitFor([] { return !testing::audioServerRecording(); }, 30000)) << "Escape did not cancel";
    EXPECT_TRUE(logText().contains("Canceling recording via compositor Escape binding")) << logText().toStdString();

    command("--toggle");
    ASSERT_TRUE(QTest::qWaitFor(testing::audioServerRecording, 30000)) << "the second recording never started";
    command("--tap");
    EXPECT_TRUE(QTest::qWaitFor([] { return !testing::audioServerRecording(); }, 30000)) << "the tap did not stop it";
    EXPECT_TRUE(logText().contains("Trigger tap from the session bus")) << logText().toStdString();
    EXPECT_EQ(parlance.state(), QProcess::Running);
}

TEST_F(ExecutableTest, WithoutADesktopItSaysSoInOneLineAndFails)
{
    const ProcessRun run = runParlance({}, withoutDisplay(home.path()));
    EXPECT_NE(run.exitCode, 0);
    EXPECT_TRUE(run.standardOutput.isEmpty());
    EXPECT_EQ(run.standardError.count('\n'), 1) << run.standardError.toStdString();
    EXPECT_TRUE(run.standardError.contains("desktop session"));
}

TEST_F(ExecutableTest, AnUnknownCommandFailsWithUsage)
{
    const ProcessRun run = runParlance({"dictate-everything"}, withoutDisplay(home.path()));
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_TRUE(run.standardError.contains("unknown command"));
    EXPECT_TRUE(run.standardError.contains("Usage: parlance"));
}

// On the test desktop the application starts, keeps running in the tray and writes a fresh log.
TEST_F(ExecutableTest, OnADesktopItKeepsRunningAndLogsItsStart)
{
    const QProcessEnvironment environment = applicationEnvironment(home.path(), true);
    ASSERT_TRUE(environment.contains("DISPLAY")) << "needs the test desktop";
    QFile stale(home.filePath("Parlance.log"));
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.write("[2020-01-01T00:00:00Z] an earlier run\n");
    stale.close();

    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(PARLANCE_EXECUTABLE), QStringList{});
    ASSERT_TRUE(process.waitForStarted());

    // However slow the machine, the start is logged while the process runs on.
    const bool migrationsLogged = QTest::qWaitFor(
        [&] {
            return process.state() != QProcess::Running
                || logText().contains("Auto-paste approval migrated for existing users");
        },
        60000);
    ASSERT_TRUE(migrationsLogged) << "nothing logged within a minute";
    ASSERT_EQ(process.state(), QProcess::Running) << "exited: " << process.readAllStandardError().toStdString();
    const QString text = logText();
    EXPECT_FALSE(text.contains("an earlier run"));
    EXPECT_TRUE(text.contains("Parlance ")) << text.toStdString();
    EXPECT_TRUE(text.contains("Auto-paste approval migrated for existing users"));

    process.terminate();
    process.waitForFinished(5000);
}

TEST_F(ExecutableTest, ASecondStartShowsTheRunningOneAndEnds)
{
    const QProcessEnvironment environment = applicationEnvironment(home.path(), true);
    ASSERT_TRUE(environment.contains("DBUS_SESSION_BUS_ADDRESS")) << "needs the test desktop's session bus";
    QProcess first;
    first.setProcessEnvironment(environment);
    first.start(QStringLiteral(PARLANCE_EXECUTABLE), QStringList{});
    ASSERT_TRUE(first.waitForStarted());
    ASSERT_TRUE(QTest::qWaitFor([&] { return logText().contains("Ready: double-tap Ctrl to dictate"); }, 60000));

    const testing::ProcessRun second = testing::runToEnd(QStringLiteral(PARLANCE_EXECUTABLE), {}, environment, 60000);

    EXPECT_EQ(second.exitCode, 0);
    EXPECT_TRUE(second.standardError.contains("Parlance is already running")) << second.standardError.toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return logText().contains("Activated by another start of Parlance"); }, 30000));
    EXPECT_EQ(first.state(), QProcess::Running);
    EXPECT_EQ(logText().count("Parlance started"), 1) << "the second start never reached the launch sequence";
    first.terminate();
    first.waitForFinished(10000);
}

// Log-out or Ctrl+C ends Parlance in order even while a model download hangs: the download is
// stopped, no partial file takes the model's name, and the process ends with status 0.
TEST_F(ExecutableTest, ATerminationSignalQuitsWhileAModelDownloadHangs)
{
    testing::LoopbackHttpServer server(stalledDownload);
    consentToModelDownloadFrom(server);
    const QProcessEnvironment environment = desktopEnvironment();
    ASSERT_TRUE(environment.contains("DISPLAY")) << "needs the test desktop";
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(PARLANCE_EXECUTABLE), QStringList{});
    ASSERT_TRUE(process.waitForStarted());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !server.requests().isEmpty() || process.state() != QProcess::Running; },
                                60000))
        << "the download never started";
    ASSERT_EQ(process.state(), QProcess::Running) << logText().toStdString();

    expectQuitOnSignal(process, "a download");
    EXPECT_FALSE(QFile::exists(home.filePath(".cache/parlance/whisper/openai_whisper-tiny/ggml-tiny.bin")));
}

// What the application (or a command, with its `arguments`) looks up as it starts, each under
// a name for this machine that only the silent name server below is asked about.
struct HangingLookUpCase {
    const char* what;
    const char* host;
    std::function<void(SettingsStore&)> configure;
    QStringList arguments;
};

void useSilentModelRepository(SettingsStore& settings)
{
    settings.setString(SpeechSettingsKey::whisperModel, QStringLiteral("tiny"));
    settings.setBool(SpeechSettingsKey::hasConsentedToModelDownload, true);
    settings.setString(SettingsKey::whisperModelBaseURL, QStringLiteral("https://models.localhost/whisper"));
}

class HangingLookUpTest : public ExecutableTest, public ::testing::WithParamInterface<HangingLookUpCase> {};

// A resolver that never answers (a captive or broken network) holds up no quit, whoever waits
// for it. The application runs with a resolver configuration of its own (a mount namespace)
// that names a loopback name server which receives the questions and never replies, patiently.
TEST_P(HangingLookUpTest, ATerminationSignalQuitsWhileTheNameLookUpHangs)
{
    QUdpSocket silentNameServer;
    if (!silentNameServer.bind(QHostAddress::LocalHost, 53))
        GTEST_SKIP() << "cannot listen on the name server port: " << silentNameServer.errorString().toStdString();
    QFile resolverConfiguration(home.filePath("resolv.conf"));
    ASSERT_TRUE(resolverConfiguration.open(QIODevice::WriteOnly));
    resolverConfiguration.write("nameserver 127.0.0.1\noptions timeout:30 attempts:5\n");
    resolverConfiguration.close();
    const QString unshare = QStandardPaths::findExecutable(QStringLiteral("unshare"));
    if (unshare.isEmpty() || testing::runToEnd(unshare, {"-rm", "true"}, QProcessEnvironment::systemEnvironment()).exitCode != 0)
        GTEST_SKIP() << "unshare cannot make a mount namespace here";

    const QProcessEnvironment environment = applicationEnvironment(home.path(), true);
    ASSERT_TRUE(environment.contains("DISPLAY")) << "needs the test desktop";
    {
        SettingsStore settings(testing::applicationSettingsPath(home.path()));
        GetParam().configure(settings);
    }
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(unshare, QStringList{"-rm", "sh", "-c", "mount --bind \"$0\" /etc/resolv.conf && exec \"$@\"",
                                       resolverConfiguration.fileName(), QStringLiteral(PARLANCE_EXECUTABLE)} +
                               GetParam().arguments);
    ASSERT_TRUE(process.waitForStarted());
    ASSERT_TRUE(QTest::qWaitFor([&] { return silentNameServer.hasPendingDatagrams() || process.state() != QProcess::Running; },
                                60000))
        << "the name was never asked: " << logText().toStdString();
    ASSERT_EQ(process.state(), QProcess::Running) << logText().toStdString();
    EXPECT_TRUE(logText().contains(QStringLiteral("Looking up ") + GetParam().host)) << logText().toStdString();

    if (GetParam().arguments.isEmpty()) {
        expectQuitOnSignal(process, GetParam().what);
        return;
    }
    // A command stops its download and says it was interrupted.
    ASSERT_TRUE(testing::quitsOnSignal(process)) << "still running after SIGTERM during " << GetParam().what;
    EXPECT_EQ(process.exitCode(), 130) << process.readAllStandardError().toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    AtStart, HangingLookUpTest,
    ::testing::Values(
        HangingLookUpCase{"ModelDownload", "models.localhost", useSilentModelRepository},
        HangingLookUpCase{"ModelsDownloadCommand", "models.localhost", useSilentModelRepository,
                          {"models", "download", "whisper", "tiny"}},
        HangingLookUpCase{"LanguageModelDownloadCommand", "models.localhost",
                          [](SettingsStore& settings) {
                              const ModelManifest manifest{"SmolLM2", "https://models.localhost/smol.gguf", 1000, "1",
                                                           "smol.gguf"};
                              settings.setData(LocalLLMSettingsKey::manifest, manifest.toJson());
                          },
                          {"models", "download", "llm"}},
        HangingLookUpCase{"UpdateFeed", "site.localhost",
                          [](SettingsStore& settings) {
                              settings.setString(SettingsKey::webSiteAddress, QStringLiteral("https://site.localhost"));
                          }},
        HangingLookUpCase{"UsageEvents", "api.localhost",
                          [](SettingsStore& settings) {
                              settings.setString(SettingsKey::apiBaseAddress, QStringLiteral("https://api.localhost"));
                          }}),
    [](const ::testing::TestParamInfo<HangingLookUpCase>& info) { return std::string(info.param.what); });

} // namespace
} // namespace parlance
