#include "platform/linux/ProcessRunnerQt.h"

#include "core/QuitToken.h"
#include "core/Utf8Tail.h"

#include <QEventLoop>
#include <QProcess>
#include <QTimer>

#include <csignal>
#include <unistd.h>

namespace parlance {
namespace {

constexpr int startTimeLimitMilliseconds = 10'000;
constexpr int killTimeLimitMilliseconds = 5'000;

// The last keptStreamBytes of a stream, cut at a character boundary as it arrives.
class StreamTail final {
public:
    void append(const QByteArray& chunk) { bytes_ = utf8Tail(bytes_ + chunk, ProcessRunner::keptStreamBytes); }

    // Undecodable output reads as empty text rather than as replacement characters.
    QString text() const { return bytes_.isValidUtf8() ? QString::fromUtf8(bytes_) : QString(); }

private:
    QByteArray bytes_;
};

} // namespace

ProcessResult ProcessRunnerQt::run(const QString& program, const QStringList& arguments,
                                   std::chrono::milliseconds timeLimit, std::stop_token stop)
{
    // Created first: it gives a thread that Qt did not start the event dispatcher that the
    // process's notifiers need.
    QEventLoop loop;
    QProcess process;
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.setChildProcessModifier([] { ::setpgid(0, 0); });
    process.start(program, arguments, QIODevice::ReadOnly);
    if (!process.waitForStarted(startTimeLimitMilliseconds)) {
        const QString reason = process.errorString();
        process.kill();
        process.waitForFinished(killTimeLimitMilliseconds);
        return ProcessResult{-1, QString(), reason};
    }
    const qint64 group = process.processId();

    StreamTail output;
    StreamTail error;
    QString stopReason;
    const auto end = [&](const QString& reason) {
        if (!stopReason.isEmpty() || process.state() == QProcess::NotRunning)
            return;
        stopReason = reason;
        ::kill(-static_cast<pid_t>(group), SIGKILL);
        process.kill(); // also when it left its group
    };
    QObject::connect(&process, &QProcess::readyReadStandardOutput, &loop,
                     [&] { output.append(process.readAllStandardOutput()); });
    QObject::connect(&process, &QProcess::readyReadStandardError, &loop,
                     [&] { error.append(process.readAllStandardError()); });
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, [&] {
        end(QStringLiteral("Stopped after the time limit of %1 s").arg(QString::number(timeLimit.count() / 1000.0)));
    });
    deadline.start(timeLimit);
    // Run on the stopping thread: the kill is handed to this thread's loop.
    const auto stopOn = [&](const QString& reason) {
        return [&loop, &end, reason] { QMetaObject::invokeMethod(&loop, [&end, reason] { end(reason); }, Qt::QueuedConnection); };
    };
    const std::stop_callback onStop(stop, stopOn(QStringLiteral("Stopped on request")));
    const std::stop_callback onQuit(quitToken(), stopOn(QStringLiteral("Stopped because the application is quitting")));
    if (process.state() != QProcess::NotRunning)
        loop.exec();
    if (process.state() != QProcess::NotRunning && !process.waitForFinished(killTimeLimitMilliseconds))
        process.kill();
    output.append(process.readAllStandardOutput());
    error.append(process.readAllStandardError());

    ProcessResult result{-1, output.text(), error.text()};
    if (!stopReason.isEmpty()) {
        if (!result.standardError.isEmpty() && !result.standardError.endsWith(QLatin1Char('\n')))
            result.standardError += QLatin1Char('\n');
        result.standardError += stopReason;
    } else if (process.exitStatus() == QProcess::CrashExit) {
        // A program killed by a signal has no exit status; it did not succeed.
        if (result.standardError.isEmpty())
            result.standardError = process.errorString();
    } else {
        result.exitCode = process.exitCode();
    }
    return result;
}

} // namespace parlance
