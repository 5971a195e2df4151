// The application's own figures, measured on the real executable on the test desktop: the time
// from starting it to its tray icon showing, its idle processor time and memory with and
// without a speech model, and the time from the stop trigger to the text landing in the
// program in front, against whisper.cpp's own program transcribing the same audio with the
// same model and threads. Needs scripts/with-test-desktop (make bench runs in it).

#include "BenchFigures.h"
#include "ProcessRun.h"
#include "TestSpeech.h"
#include "XTestKeys.h"

#include "core/AppSettings.h"
#include "core/DebugLog.h"
#include "core/SettingsStore.h"
#include "platform/linux/AccessibilityAtspi.h"
#include "platform/linux/DesktopX11.h"
#include "speech/AudioFileReader.h"
#include "speech/AudioFileWriter.h"
#include "speech/SpeechRecognizer.h"
#include "speech/WhisperSpeechEngine.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>
#include <QTimer>

#include <unistd.h>

#include <cstdio>
#include <optional>

namespace parlance::testing {
namespace {

using bench::median;

constexpr int startRounds = 5;
constexpr int idleSeconds = 60;
constexpr int whisperSampleRate = 16000;
constexpr char whisperModelFile[] = "ggml-tiny.en.bin";

// Goals the figures are read against.
constexpr double stopToInsertedGoal = 1.10; // times whisper-cli's transcription
constexpr double idleProcessorGoal = 0.5;   // percent of one core
constexpr double idleMemoryGoalMb = 150;    // without models
constexpr double startToTrayGoalMs = 300;

struct Utterance {
    const char* name;
    int rounds;
    const char* text;
};
// flite's "slt" voice speaks these in about 3, 5 and 30 seconds.
constexpr Utterance utterances[] = {
    {"3 s", 5, "Please call me back this afternoon, if you can."},
    {"5 s", 5, "Please send the quarterly report to the whole finance team by Friday morning at nine."},
    {"30 s", 3,
     "Good morning everyone. Please send the quarterly report to the finance team by Friday afternoon. "
     "The meeting with our partners moved to Tuesday at ten, so let us prepare the slides on Monday. "
     "Remember to book a larger room, since twelve people confirmed. After lunch we will review the "
     "budget, the hiring plan for the spring and the open questions from the last customer survey. "
     "If anything is unclear, write to me before the end of the day and I will answer as soon as I can. "
     "Thank you all for your patience and your hard work this week."},
};

void sleepServingEvents(int milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

// A number from /proc/<pid>/status, in kB; -1 when it cannot be read.
long statusKilobytes(qint64 pid, const char* field)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qsizetype(qstrlen(field))).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

// User plus system processor time of the process and all its threads, in seconds.
double processorSeconds(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = stat.readAll();
    // The fields after the command name, which may hold spaces, start after its ')'.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    // utime and stime are fields 14 and 15 of the line, 12 and 13 after the name.
    if (fields.size() < 13)
        return -1;
    return double(fields[11].toLongLong() + fields[12].toLongLong()) / double(sysconf(_SC_CLK_TCK));
}

// Whether a window of `pid` sits mapped inside the tray host: reparented below a window that is
// not a top-level frame, as the XEmbed tray embeds its icons. The window manager's frames hold
// ordinary windows one level below the root only.
class TrayWatch final {
public:
    TrayWatch() { x_.internAtoms({"_NET_WM_PID"}); }

    bool isValid() const { return x_.isValid(); }
    bool iconShown(qint64 pid) const { return search(x_.root(), 0, pid); }

private:
    bool search(xcb_window_t window, int depth, qint64 pid) const
    {
        const XcbReply<xcb_query_tree_reply_t> tree(
            xcb_query_tree_reply(x_.get(), xcb_query_tree(x_.get(), window), ErrorSink()));
        if (!tree)
            return false;
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
            if (depth + 1 >= 3 && isMappedWindowOf(children[i], pid))
                return true;
            if (search(children[i], depth + 1, pid))
                return true;
        }
        return false;
    }

    bool isMappedWindowOf(xcb_window_t window, qint64 pid) const
    {
        const std::vector<quint32> owner = x_.cardinals(window, x_.atom("_NET_WM_PID"), XCB_ATOM_CARDINAL);
        if (owner.empty() || owner.front() != quint32(pid))
            return false;
        const XcbReply<xcb_get_window_attributes_reply_t> attributes(xcb_get_window_attributes_reply(
            x_.get(), xcb_get_window_attributes(x_.get(), window), ErrorSink()));
        return attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    }

    XcbConnection x_;
};

// One run of the executable for a user whose home is a fresh folder.
class RunningApplication final {
public:
    enum class Model { Cached, Missing };

    explicit RunningApplication(Model model)
    {
        const QString models = home_.filePath(QStringLiteral(".cache/parlance/whisper/openai_whisper-tiny"));
        QDir().mkpath(models);
        SettingsStore settings(home_.filePath(QStringLiteral(".config/parlance/parlance.conf")));
        settings.setString(SpeechSettingsKey::whisperModel, QStringLiteral("tiny"));
        settings.setBool(SettingsKey::autoPasteUserApproved, true);
        settings.setBool(QStringLiteral("aiPolishEnabled"), false);
        settings.setBool(QStringLiteral("aiPolishEnabledSet"), true);
        if (model == Model::Cached) {
            QFile::link(QDir(QStringLiteral(PARLANCE_TEST_MODELS_DIR)).filePath(QLatin1String(whisperModelFile)),
                        QDir(models).filePath(QStringLiteral("ggml-tiny.bin")));
        } else {
            // A user who agreed to the download while the repository cannot be reached: the
            // application runs on without a model.
            settings.setBool(SpeechSettingsKey::hasConsentedToModelDownload, true);
            settings.setString(SettingsKey::whisperModelBaseURL, QStringLiteral("http://127.0.0.1:1"));
        }
        QProcessEnvironment environment = withoutDisplay(home_.path());
        environment.insert(QStringLiteral("DISPLAY"), qEnvironmentVariable("DISPLAY"));
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), home_.filePath(QStringLiteral(".cache")));
        process_.setProcessEnvironment(environment);
        process_.setStandardOutputFile(QProcess::nullDevice());
        process_.setStandardErrorFile(QProcess::nullDevice());
    }

    ~RunningApplication()
    {
        process_.terminate();
        if (!process_.waitForFinished(10000))
            process_.kill();
        process_.waitForFinished(10000);
    }

    bool start()
    {
        process_.start(QStringLiteral(PARLANCE_EXECUTABLE), QStringList{});
        return process_.waitForStarted(30000);
    }
    qint64 pid() const { return process_.processId(); }
    bool running() const { return process_.state() == QProcess::Running; }

    QString log() const
    {
        QFile file(home_.filePath(QStringLiteral("Parlance.log")));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    bool waitForLog(const QString& line, int timeoutMs = 120000) const
    {
        return waitUntil([&] { return log().contains(line); }, timeoutMs);
    }
    QString filePath(const QString& name) const { return home_.filePath(name); }

private:
    QTemporaryDir home_;
    QProcess process_;
};

struct IdleFigures {
    double processorPercent = -1;
    double residentMb = -1;
};

// Processor time over `idleSeconds` of a running application left alone, and its resident memory.
IdleFigures measureIdle(const RunningApplication& application)
{
    // Work queued by what came before (a load, a dictation) settles first.
    sleepServingEvents(5000);
    const double before = processorSeconds(application.pid());
    QElapsedTimer clock;
    clock.start();
    sleepServingEvents(idleSeconds * 1000);
    const double after = processorSeconds(application.pid());
    const double wall = double(clock.nsecsElapsed()) / 1e9;
    if (before < 0 || after < 0 || !application.running())
        return {};
    return {100.0 * (after - before) / wall, double(statusKilobytes(application.pid(), "VmRSS:")) / 1024.0};
}

// The 16 kHz speech followed by silence up to `seconds`: what the application recorded.
bool writePaddedClip(const std::vector<float>& speech, double seconds, const QString& path)
{
    std::vector<float> clip = speech;
    clip.resize(std::max(clip.size(), size_t(seconds * whisperSampleRate)), 0.0f);
    QString error;
    const auto writer = AudioFileWriter::create(path, whisperSampleRate, &error);
    return writer && writer->append(clip);
}

struct ReferenceRun {
    double seconds = -1; // its own transcription time, model load left out
    QString text;
};

// whisper.cpp's program on the clip, as the engine benchmark runs it: greedy decoding, the
// engine's thread count, flash attention (its default; the engine's ggml is faster without).
ReferenceRun runReference(const QString& clip)
{
    static const QRegularExpression totalTime(QStringLiteral(R"(total time\s*=\s*([0-9.]+) ms)"));
    static const QRegularExpression loadTime(QStringLiteral(R"(load time\s*=\s*([0-9.]+) ms)"));
    QProcess run;
    run.start(QStringLiteral(PARLANCE_REFERENCE_WHISPER),
              {QStringLiteral("-m"), QDir(QStringLiteral(PARLANCE_TEST_MODELS_DIR)).filePath(QLatin1String(whisperModelFile)),
               QStringLiteral("-f"), clip, QStringLiteral("-t"), QString::number(WhisperSpeechEngine::defaultThreads()),
               QStringLiteral("-bs"), QStringLiteral("1"), QStringLiteral("-bo"), QStringLiteral("5"), QStringLiteral("-nt")});
    if (!run.waitForFinished(600'000) || run.exitStatus() != QProcess::NormalExit || run.exitCode() != 0) {
        std::fprintf(stderr, "whisper-cli failed: %s\n", run.readAllStandardError().constData());
        return {};
    }
    const QString log = QString::fromUtf8(run.readAllStandardError());
    const auto total = totalTime.match(log);
    const auto load = loadTime.match(log);
    if (!total.hasMatch() || !load.hasMatch())
        return {};
    return {(total.captured(1).toDouble() - load.captured(1).toDouble()) / 1000.0,
            QString::fromUtf8(run.readAllStandardOutput()).simplified()};
}

class Benchmark final {
public:
    int run()
    {
        if (!keys_.isValid() || !tray_.isValid()) {
            std::fprintf(stderr, "app_bench needs the test desktop (scripts/with-test-desktop)\n");
            return 1;
        }
        out_ << "Application figures: the real executable on the virtual desktop (Xvfb, openbox, trayer, "
                "PulseAudio null sink), Whisper tiny.en, on-device polish off\n";
        out_.flush();
        bool ok = measureStart();
        ok = measureWithoutModel() && ok;
        ok = measureDictations() && ok;
        out_.flush();
        return ok ? 0 : 1;
    }

private:
    bool measureStart()
    {
        std::vector<double> milliseconds;
        for (int round = 0; round < startRounds; ++round) {
            RunningApplication application(RunningApplication::Model::Cached);
            QElapsedTimer clock;
            clock.start();
            if (!application.start())
                return failed("the application did not start");
            const bool shown = waitUntil([&] { return tray_.iconShown(application.pid()); }, 60000);
            const double elapsed = double(clock.nsecsElapsed()) / 1e6;
            if (!shown)
                return failed("the tray icon never showed: " + application.log());
            milliseconds.push_back(elapsed);
        }
        out_ << QStringLiteral("start -> tray icon shown (exec to the icon mapped in the tray host), median of %1 "
                               "starts: %2 ms (goal under %3 ms)\n")
                    .arg(startRounds)
                    .arg(median(milliseconds), 0, 'f', 0)
                    .arg(startToTrayGoalMs, 0, 'f', 0);
        out_.flush();
        return true;
    }

    bool measureWithoutModel()
    {
        RunningApplication application(RunningApplication::Model::Missing);
        if (!application.start() || !application.waitForLog(QStringLiteral("Failed to load Whisper model")))
            return failed("the application without a model never settled: " + application.log());
        return reportIdle(application, QStringLiteral("without models"),
                          QStringLiteral(" (goal under %1 MB)").arg(idleMemoryGoalMb, 0, 'f', 0));
    }

    // Leaves the application alone for `idleSeconds`; its processor time and resident memory.
    bool reportIdle(const RunningApplication& application, const QString& state, const QString& memoryGoal)
    {
        const IdleFigures idle = measureIdle(application);
        if (idle.processorPercent < 0)
            return failed("the application stopped while idle " + state);
        out_ << QStringLiteral("idle %1, %2 s: processor %3 % of one core (goal under %4 %), resident memory %5 MB%6\n")
                    .arg(state)
                    .arg(idleSeconds)
                    .arg(idle.processorPercent, 0, 'f', 2)
                    .arg(idleProcessorGoal, 0, 'f', 1)
                    .arg(idle.residentMb, 0, 'f', 0)
                    .arg(memoryGoal);
        out_.flush();
        return true;
    }

    bool measureDictations()
    {
        AccessibilityAtspi().requestTrust();
        const std::unique_ptr<TextFieldsProgram> program = startFocusedTextField(desktop_);
        if (!program)
            return failed("the text-field program did not come to the front");
        RunningApplication application(RunningApplication::Model::Cached);
        if (!application.start()
            || !application.waitForLog(QStringLiteral("Whisper model loaded successfully")))
            return failed("the application never loaded its model: " + application.log());
        // With setup complete the main window opens at start; a user goes back to the program.
        const auto inFront = [&](qint64 pid) {
            const std::optional<AppRef> front = desktop_.frontmostApplication();
            return front && front->pid == pid;
        };
        const std::optional<AppRef> target = desktop_.applicationForPid(program->pid());
        if (!waitUntil([&] { return inFront(application.pid()); }, 60000) || !target || !desktop_.activate(*target)
            || !waitUntil([&] { return inFront(program->pid()); }, 30000))
            return failed("the text-field program did not come back to the front after the main window");

        out_ << "stop -> text inserted: double-tap Ctrl to stop, until the text is in the focused field of a Qt "
                "program; against whisper-cli "
             << PARLANCE_REFERENCE_WHISPER_RELEASE << " (-t " << WhisperSpeechEngine::defaultThreads()
             << " -bs 1 -bo 5, the engine's thread count) on the spoken clip padded with silence to the length the "
                "application recorded, its own transcription time (model load left out); medians\n";
        out_.flush();
        bool ok = true;
        for (const Utterance& utterance : utterances)
            ok = measureUtterance(application, *program, utterance) && ok;

        if (!reportIdle(application, QStringLiteral("with the Whisper model loaded, after the dictations"), QString()))
            return false;
        out_ << QStringLiteral("peak resident memory (VmHWM) over the model load and the dictations: %1 MB\n")
                    .arg(double(statusKilobytes(application.pid(), "VmHWM:")) / 1024.0, 0, 'f', 0);
        out_.flush();
        return ok;
    }

    bool measureUtterance(const RunningApplication& application, TextFieldsProgram& program, const Utterance& utterance)
    {
        QString error;
        const QString speechPath = application.filePath(QStringLiteral("speech.wav"));
        const auto speech = synthesizeSpeech(QLatin1String(utterance.text), speechPath, &error)
            ? AudioFileReader::readMono(speechPath, whisperSampleRate, &error)
            : std::nullopt;
        if (!speech)
            return failed("cannot prepare speech: " + error);
        const QString clip = application.filePath(QStringLiteral("reference.wav"));

        std::vector<double> appSeconds, referenceSeconds, ratios, recordedSeconds;
        QString appText;
        ReferenceRun reference;
        for (int round = 0; round < utterance.rounds; ++round) {
            program.setText(TextFieldsProgram::Field::Single, QString(), 0, 0);
            doubleTapCtrl();
            if (!waitUntil(recordingPanelShown, 30000))
                return failed("the panel never showed: " + application.log());
            QElapsedTimer recording;
            recording.start();
            const auto player = startPlayingIntoTestSink(speechPath);
            if (!waitUntil([&] { return player->state() == QProcess::NotRunning; }, 120000))
                return failed("the speech never finished playing");

            keys_.tap(keysyms::controlLeft);
            QElapsedTimer stop;
            stop.start();
            keys_.tap(keysyms::controlLeft);
            recordedSeconds.push_back(double(recording.nsecsElapsed()) / 1e9);
            QString text;
            while (stop.elapsed() < 120000) {
                text = program.text(TextFieldsProgram::Field::Single);
                if (!text.isEmpty())
                    break;
                QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
                QThread::msleep(2);
            }
            const double seconds = double(stop.nsecsElapsed()) / 1e9;
            if (text.isEmpty())
                return failed("no text arrived: " + application.log());
            appText = text;
            if (!waitUntil([] { return !recordingPanelShown(); }, 30000))
                return failed("the panel stayed after the insertion");

            if (!writePaddedClip(*speech, recordedSeconds.back(), clip))
                return failed("cannot write the reference clip");
            reference = runReference(clip);
            if (reference.seconds <= 0)
                return failed("whisper-cli gave no timing");
            appSeconds.push_back(seconds);
            referenceSeconds.push_back(reference.seconds);
            ratios.push_back(seconds / reference.seconds);
        }
        out_ << QStringLiteral("  %1 utterance (%2 s of speech, %3 s recorded), %4 rounds: application %5 s, "
                               "whisper-cli %6 s, ratio %7 (goal at most %8)\n")
                    .arg(QLatin1String(utterance.name))
                    .arg(double(speech->size()) / whisperSampleRate, 0, 'f', 1)
                    .arg(median(recordedSeconds), 0, 'f', 1)
                    .arg(utterance.rounds)
                    .arg(median(appSeconds), 0, 'f', 3)
                    .arg(median(referenceSeconds), 0, 'f', 3)
                    .arg(median(ratios), 0, 'f', 2)
                    .arg(stopToInsertedGoal, 0, 'f', 2)
             << "    inserted:    " << appText.simplified() << "\n"
             << "    whisper-cli: " << reference.text << "\n";
        out_.flush();
        return true;
    }

    void doubleTapCtrl()
    {
        keys_.tap(keysyms::controlLeft);
        keys_.tap(keysyms::controlLeft);
    }

    bool failed(const QString& why)
    {
        out_ << "FAILED: " << why << "\n";
        out_.flush();
        return false;
    }

    XTestKeys keys_;
    DesktopX11 desktop_;
    TrayWatch tray_;
    QTextStream out_{stdout};
};

} // namespace
} // namespace parlance::testing

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    // The report is on standard output; this process's own log lines stay apart from it.
    parlance::DebugLog::setConsole(parlance::DebugLog::Console::StandardError);
    QTemporaryDir logFolder;
    parlance::DebugLog::setFilePath(logFolder.filePath(QStringLiteral("Parlance.log")));
    return parlance::testing::Benchmark().run();
}
