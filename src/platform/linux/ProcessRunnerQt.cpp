#include "platform/linux/ProcessRunnerQt.h"

#include <QProcess>

namespace parlance {
namespace {

// Undecodable output reads as empty text rather than as replacement characters.
QString decodeUtf8(const QByteArray& bytes)
{
    return bytes.isValidUtf8() ? QString::fromUtf8(bytes) : QString();
}

} // namespace

ProcessResult ProcessRunnerQt::run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start(program, arguments, QIODevice::ReadOnly);
    if (!process.waitForStarted(-1))
        return ProcessResult{-1, QString(), process.errorString()};

    // waitForFinished reads both pipes into the process's buffers while it waits.
    process.waitForFinished(-1);
    ProcessResult result;
    result.standardOutput = decodeUtf8(process.readAllStandardOutput());
    result.standardError = decodeUtf8(process.readAllStandardError());
    if (process.exitStatus() == QProcess::CrashExit) {
        // A program killed by a signal has no exit status; it did not succeed.
        result.exitCode = -1;
        if (result.standardError.isEmpty())
            result.standardError = process.errorString();
    } else {
        result.exitCode = process.exitCode();
    }
    return result;
}

} // namespace parlance
