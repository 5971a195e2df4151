#pragma once

#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <optional>

namespace parlance::bench {

// What whisper.cpp's own program made of one recording.
struct ReferenceTranscription {
    // Its own timing of the transcription: total time less the model's load.
    double seconds = 0;
    QString text;
};

// How whisper.cpp's program computes attention: flash attention is its default, plain attention
// is what the engine uses.
enum class ReferenceAttention { Flash, Plain };

// Runs whisper.cpp's command-line program on `clip` as a user runs it, with `threads` and greedy
// decoding; nothing when it fails or reports no timings.
inline std::optional<ReferenceTranscription> runReferenceWhisper(const QString& program, const QString& modelPath,
                                                                 const QString& clip, int threads,
                                                                 ReferenceAttention attention = ReferenceAttention::Flash)
{
    static const QRegularExpression totalTime(QStringLiteral(R"(total time\s*=\s*([0-9.]+) ms)"));
    static const QRegularExpression loadTime(QStringLiteral(R"(load time\s*=\s*([0-9.]+) ms)"));
    QStringList arguments{QStringLiteral("-m"), modelPath, QStringLiteral("-f"), clip, QStringLiteral("-t"),
                          QString::number(threads), QStringLiteral("-bs"), QStringLiteral("1"), QStringLiteral("-bo"),
                          QStringLiteral("5"), QStringLiteral("-nt")};
    if (attention == ReferenceAttention::Plain)
        arguments << QStringLiteral("-nfa");
    QProcess run;
    run.start(program, arguments);
    if (!run.waitForFinished(600'000) || run.exitStatus() != QProcess::NormalExit || run.exitCode() != 0) {
        std::fprintf(stderr, "%s failed: %s\n", qPrintable(program), run.readAllStandardError().constData());
        return std::nullopt;
    }
    const QString log = QString::fromUtf8(run.readAllStandardError());
    const auto total = totalTime.match(log);
    const auto load = loadTime.match(log);
    if (!total.hasMatch() || !load.hasMatch()) {
        std::fprintf(stderr, "no timings from %s\n", qPrintable(program));
        return std::nullopt;
    }
    return ReferenceTranscription{(total.captured(1).toDouble() - load.captured(1).toDouble()) / 1000.0,
                                  QString::fromUtf8(run.readAllStandardOutput()).simplified()};
}

} // namespace parlance::bench
