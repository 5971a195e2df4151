#include "TestSpeech.h"

namespace parlance::testing {

bool synthesizeSpeech(const QString& text, const QString& wavPath, QString* error)
{
    QProcess flite;
    flite.start(QStringLiteral("flite"), {QStringLiteral("-voice"), QStringLiteral("slt"), QStringLiteral("-t"), text,
                                          QStringLiteral("-o"), wavPath});
    if (!flite.waitForFinished(60000) || flite.exitStatus() != QProcess::NormalExit || flite.exitCode() != 0) {
        *error = QStringLiteral("flite failed: ") + flite.errorString() + QLatin1Char(' ')
            + QString::fromLocal8Bit(flite.readAllStandardError());
        return false;
    }
    return true;
}

std::unique_ptr<QProcess> startPlayingIntoTestSink(const QString& wavPath)
{
    auto player = std::make_unique<QProcess>();
    player->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    player->start(QStringLiteral("paplay"), {QStringLiteral("--device=") + QLatin1String(testSinkName), wavPath});
    return player;
}

} // namespace parlance::testing
