// What the local model manager adds to a generation: the end-to-end `generate` of
// LocalLLMManager (queueing on its engine worker, state updates, trimming) against the raw
// runtime call, on the same prompt and seed so that both produce the same reply.

#include "core/DebugLog.h"
#include "core/SettingsStore.h"
#include "polish/LocalLLMManager.h"
#include "polish/LocalModelRuntime.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

using namespace parlance;

constexpr int warmUpRuns = 1;
constexpr int timedRuns = 5;
constexpr std::uint32_t seed = 4242;
constexpr char modelFile[] = "SmolLM2-135M-Instruct.Q4_1.gguf";

const QString systemPrompt = QStringLiteral(
    "You are a writing assistant. Rewrite the user's dictated text with correct grammar and punctuation. "
    "Reply with the rewritten text only.");
const QString message = QStringLiteral(
    "so um basically we need to to move the meeting to tuesday because the the client cant make it on monday");

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    QTemporaryDir work;
    DebugLog::setConsole(DebugLog::Console::None);
    DebugLog::setFilePath(work.filePath(QStringLiteral("Parlance.log")));

    const QString modelPath = QDir(QStringLiteral(PARLANCE_TEST_MODELS_DIR)).filePath(QLatin1String(modelFile));
    const QString modelFolder = work.filePath(QStringLiteral("LLM"));
    QDir().mkpath(modelFolder);
    QFile::link(modelPath, QDir(modelFolder).filePath(QStringLiteral("bench.gguf")));
    SettingsStore settings(work.filePath(QStringLiteral("settings.ini")));
    settings.setData(LocalLLMSettingsKey::manifest,
                     ModelManifest{QStringLiteral("SmolLM2"), QStringLiteral("http://127.0.0.1:1/bench.gguf"), 0,
                                   QStringLiteral("1"), QStringLiteral("bench.gguf")}
                         .toJson());
    LocalLLMManager manager(settings, LocalLLMManager::Options{.modelFolder = modelFolder, .seed = seed});

    const LocalModelLoad raw = LocalModelRuntime::loadNow(modelPath);
    if (!raw.runtime) {
        std::fprintf(stderr, "load failed: %s\n", qPrintable(raw.error));
        return 1;
    }

    // Manager and raw runtime take turns, so that a change of load on the machine touches both
    // alike; the ratio is the median of the pairs' ratios. The first pair includes no load: the
    // warm-up run loads the manager's model.
    std::vector<double> managerSeconds, rawSeconds, ratios;
    for (int i = 0; i < warmUpRuns + timedRuns; ++i) {
        QElapsedTimer timer;
        timer.start();
        const BackendResult managed = manager.generate(systemPrompt, message);
        const double m = double(timer.nsecsElapsed()) / 1e9;
        timer.start();
        const LocalModelReply reply = raw.runtime->generateNow(systemPrompt, message, seed);
        const double r = double(timer.nsecsElapsed()) / 1e9;
        if (!managed.succeeded() || !reply.completed()) {
            std::fprintf(stderr, "generation failed: %s %s\n", qPrintable(managed.failureDescription()),
                         qPrintable(reply.error));
            return 1;
        }
        if (managed.text() != reply.text.trimmed())
            std::fprintf(stderr, "note: the replies differ\n");
        QCoreApplication::processEvents();
        if (i < warmUpRuns)
            continue;
        managerSeconds.push_back(m);
        rawSeconds.push_back(r);
        ratios.push_back(m / r);
    }
    QTextStream(stdout) << QStringLiteral("local model generate, SmolLM2-135M-Instruct Q4_1, same prompt and seed, "
                                          "median of %1 runs after %2 warm-up: manager %3 s, raw runtime %4 s, "
                                          "ratio %5\n")
                               .arg(timedRuns)
                               .arg(warmUpRuns)
                               .arg(median(managerSeconds), 0, 'f', 3)
                               .arg(median(rawSeconds), 0, 'f', 3)
                               .arg(median(ratios), 0, 'f', 3);
    return 0;
}
