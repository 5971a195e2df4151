#include "TestSpeech.h"

namespace parlance::testing {

namespace {

bool runSynthesizer(const QString& program, const QStringList& arguments, QString* error)
{
    QProcess synthesizer;
    synthesizer.start(program, arguments);
    if (!synthesizer.waitForFinished(60000) || synthesizer.exitStatus() != QProcess::NormalExit
        || synthesizer.exitCode() != 0) {
        *error = program + QStringLiteral(" failed: ") + synthesizer.errorString() + QLatin1Char(' ')
            + QString::fromLocal8Bit(synthesizer.readAllStandardError());
        return false;
    }
    return true;
}

} // namespace

bool synthesizeSpeech(const QString& text, const QString& wavPath, QString* error)
{
    return runSynthesizer(QStringLiteral("flite"),
                          {QStringLiteral("-voice"), QStringLiteral("slt"), QStringLiteral("-t"), text,
                           QStringLiteral("-o"), wavPath},
                          error);
}

bool synthesizeSpeechIn(const QString& language, const QString& text, const QString& wavPath, QString* error)
{
    return runSynthesizer(QStringLiteral("espeak-ng"),
                          {QStringLiteral("-v"), language, QStringLiteral("-w"), wavPath, QStringLiteral("--"), text},
                          error);
}

std::unique_ptr<QProcess> startPlayingIntoTestSink(const QString& wavPath)
{
    auto player = std::make_unique<QProcess>();
    player->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    player->start(QStringLiteral("paplay"), {QStringLiteral("--device=") + QLatin1String(testSinkName), wavPath});
    return player;
}

} // namespace parlance::testing
