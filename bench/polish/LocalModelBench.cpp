// The local model's polish generation on the same prompt and seed: the end-to-end `generate`
// of LocalLLMManager (queueing on its engine worker, state updates, trimming) against the raw
// runtime call and llama.cpp's own completion program with the same sampling, threads and
// number of reply tokens; then a second polish in the same mode and application, which reads
// only its changed end, against the first, and against the program with and without its
// prompt cache.

#include "BenchFigures.h"

#include "core/DebugLog.h"
#include "core/SettingsStore.h"
#include "polish/LocalLLMManager.h"
#include "polish/LocalModelRuntime.h"
#include "polish/PolishPrompt.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextStream>

#include <cstdio>
#include <vector>

namespace {

using namespace parlance;
using bench::median;

constexpr int warmUpRuns = 1;
constexpr int timedRuns = 5;
constexpr std::uint32_t seed = 4242;
constexpr char modelFile[] = "SmolLM2-135M-Instruct.Q4_1.gguf";
constexpr double polishGoal = 1.15;

const QString systemPrompt = QStringLiteral(
    "You are a writing assistant. Rewrite the user's dictated text with correct grammar and punctuation. "
    "Reply with the rewritten text only.");
const QString message = QStringLiteral(
    "so um basically we need to to move the meeting to tuesday because the the client cant make it on monday");

// Two polishes in a row as the application asks them: one mode and application, the second
// with the first among its recent dictations.
const PolishPrompt firstPolish = buildPrompt(message, PolishMode::professional, AppContext::forApplication(QStringLiteral("Thunderbird")), {},
                                             std::nullopt);
const PolishPrompt secondPolish =
    buildPrompt(QStringLiteral("and uh please send the the updated agenda to everyone before friday"), PolishMode::professional,
                AppContext::forApplication(QStringLiteral("Thunderbird")), {},
                QStringLiteral("Recent dictations:\n- ") + message);

// The ChatML conversation the runtime builds for one system prompt and one user message.
QString chatPrompt(const QString& system, const QString& user)
{
    return QStringLiteral("<|im_start|>system\n") + system + QStringLiteral("<|im_end|>\n<|im_start|>user\n") + user
        + QStringLiteral("<|im_end|>\n<|im_start|>assistant\n");
}

bool writeFile(const QString& path, const QString& text)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text.toUtf8()) >= 0;
}

// llama.cpp's completion program on the prompt file: the application's sampling chain
// (repetition penalty, top-k, top-p, temperature, seeded draw), `replyTokens` tokens whatever
// it draws, and its own generation time (prompt, decoding and sampling; model load left out).
// With `promptCache`, the program reuses the evaluated prompt saved there by its previous run,
// as far as it matches, and saves this one's.
double referenceSeconds(const QString& modelPath, const QString& promptFile, int replyTokens, int threads,
                        const QString& promptCache = {})
{
    static const QRegularExpression sampling(QStringLiteral(R"(sampling time\s*=\s*([0-9.]+) ms)"));
    static const QRegularExpression prompt(QStringLiteral(R"(prompt eval time\s*=\s*([0-9.]+) ms)"));
    static const QRegularExpression decoding(QStringLiteral(R"(\s{2}eval time\s*=\s*([0-9.]+) ms)"));
    QProcess run;
    run.setProcessChannelMode(QProcess::MergedChannels);
    run.start(QStringLiteral(PARLANCE_REFERENCE_LLAMA),
              QStringList{QStringLiteral("-m"), modelPath, QStringLiteral("-f"), promptFile, QStringLiteral("-no-cnv"),
               QStringLiteral("--no-display-prompt"), QStringLiteral("-n"), QString::number(replyTokens),
               QStringLiteral("--ignore-eos"), QStringLiteral("-t"), QString::number(threads), QStringLiteral("-tb"),
               QString::number(threads), QStringLiteral("-s"), QString::number(seed), QStringLiteral("--samplers"),
               QStringLiteral("penalties;top_k;top_p;temperature"), QStringLiteral("--repeat-penalty"),
               QStringLiteral("1.2"), QStringLiteral("--repeat-last-n"), QStringLiteral("64"), QStringLiteral("--top-k"),
               QStringLiteral("40"), QStringLiteral("--top-p"), QStringLiteral("0.95"), QStringLiteral("--min-p"),
               QStringLiteral("0"), QStringLiteral("--temp"), QStringLiteral("0.8"), QStringLiteral("-c"),
               QStringLiteral("4096"), QStringLiteral("-b"), QStringLiteral("512"), QStringLiteral("-ub"),
               QStringLiteral("512")}
                  + (promptCache.isEmpty() ? QStringList{} : QStringList{QStringLiteral("--prompt-cache"), promptCache}));
    run.closeWriteChannel();
    if (!run.waitForFinished(600'000) || run.exitStatus() != QProcess::NormalExit || run.exitCode() != 0) {
        std::fprintf(stderr, "llama-completion failed: %s\n", run.readAll().constData());
        return -1;
    }
    const QString log = QString::fromUtf8(run.readAll());
    const auto s = sampling.match(log);
    const auto p = prompt.match(log);
    const auto d = decoding.match(log);
    if (!s.hasMatch() || !p.hasMatch() || !d.hasMatch()) {
        std::fprintf(stderr, "no timings from llama-completion:\n%s\n", qPrintable(log));
        return -1;
    }
    return (s.captured(1).toDouble() + p.captured(1).toDouble() + d.captured(1).toDouble()) / 1000.0;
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
    const int threads = LocalModelRuntime::defaultThreads();
    LocalLLMManager manager(settings,
                            LocalLLMManager::Options{.modelFolder = modelFolder, .threads = threads, .seed = seed});

    const LocalModelLoad raw = LocalModelRuntime::loadNow(modelPath, threads);
    if (!raw.runtime) {
        std::fprintf(stderr, "load failed: %s\n", qPrintable(raw.error));
        return 1;
    }
    const QString promptFile = work.filePath(QStringLiteral("prompt.txt"));
    if (!writeFile(promptFile, chatPrompt(systemPrompt, message)))
        return 1;

    // The three take turns, so that a change of load on the machine touches them alike; each
    // ratio is the median of the rounds' ratios. The first round includes no load: the warm-up
    // run loads the manager's model.
    std::vector<double> managerSeconds, rawSeconds, programSeconds, rawRatios, programRatios;
    int replyTokens = 0;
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
        replyTokens = reply.replyTokens;
        const double p = referenceSeconds(modelPath, promptFile, replyTokens, threads);
        if (p <= 0)
            return 1;
        QCoreApplication::processEvents();
        if (i < warmUpRuns)
            continue;
        managerSeconds.push_back(m);
        rawSeconds.push_back(r);
        programSeconds.push_back(p);
        rawRatios.push_back(m / r);
        programRatios.push_back(m / p);
    }
    QTextStream(stdout)
        << QStringLiteral("Local model polish, SmolLM2-135M-Instruct Q4_1, the application's sampling (penalty 1.2 "
                          "over 64, top-k 40, top-p 0.95, temperature 0.8) with seed %1, %2 engine thread(s), "
                          "median of %3 rounds after %4 warm-up:\n")
               .arg(seed)
               .arg(threads)
               .arg(timedRuns)
               .arg(warmUpRuns)
        << QStringLiteral("  manager generate %1 s, raw runtime %2 s, ratio %3\n")
               .arg(median(managerSeconds), 0, 'f', 3)
               .arg(median(rawSeconds), 0, 'f', 3)
               .arg(median(rawRatios), 0, 'f', 3)
        << QStringLiteral("  manager generate %1 s against llama-completion (%2) %3 s on the same prompt, threads "
                          "and %4 reply tokens: ratio %5 (goal at most %6)\n")
               .arg(median(managerSeconds), 0, 'f', 3)
               .arg(QStringLiteral(PARLANCE_REFERENCE_LLAMA_RELEASE))
               .arg(median(programSeconds), 0, 'f', 3)
               .arg(replyTokens)
               .arg(median(programRatios), 0, 'f', 3)
               .arg(polishGoal, 0, 'f', 2);

    // Each round loads the model afresh (untimed) so that its first polish reads everything.
    const QString firstFile = work.filePath(QStringLiteral("first.txt"));
    const QString secondFile = work.filePath(QStringLiteral("second.txt"));
    const QString promptCache = work.filePath(QStringLiteral("prompt-cache.bin"));
    if (!writeFile(firstFile, chatPrompt(firstPolish.systemPrompt, firstPolish.userMessage))
        || !writeFile(secondFile, chatPrompt(secondPolish.systemPrompt, secondPolish.userMessage)))
        return 1;
    std::vector<double> firstSeconds, secondSeconds, uncachedSeconds, cachedSeconds, keptRatios, firstRatios,
        secondRatios;
    LocalModelReply first, second;
    for (int i = 0; i < warmUpRuns + timedRuns; ++i) {
        const LocalModelLoad fresh = LocalModelRuntime::loadNow(modelPath, threads);
        if (!fresh.runtime)
            return 1;
        first = fresh.runtime->generateNow(firstPolish.systemPrompt, firstPolish.userMessage, seed);
        second = fresh.runtime->generateNow(secondPolish.systemPrompt, secondPolish.userMessage, seed);
        if (!first.completed() || !second.completed()) {
            std::fprintf(stderr, "generation failed: %s %s\n", qPrintable(first.error), qPrintable(second.error));
            return 1;
        }
        QFile::remove(promptCache);
        const double firstReference = referenceSeconds(modelPath, firstFile, first.replyTokens, threads, promptCache);
        const double cached = referenceSeconds(modelPath, secondFile, second.replyTokens, threads, promptCache);
        const double uncached = referenceSeconds(modelPath, secondFile, second.replyTokens, threads);
        if (firstReference <= 0 || cached <= 0 || uncached <= 0)
            return 1;
        if (i < warmUpRuns)
            continue;
        firstSeconds.push_back(first.totalSeconds);
        secondSeconds.push_back(second.totalSeconds);
        cachedSeconds.push_back(cached);
        uncachedSeconds.push_back(uncached);
        keptRatios.push_back(second.totalSeconds / first.totalSeconds);
        firstRatios.push_back(first.totalSeconds / firstReference);
        secondRatios.push_back(second.totalSeconds / cached);
    }
    QTextStream(stdout)
        << QStringLiteral("Kept prompt: two polishes in the same mode and application (professional, e-mail), the "
                          "application's prompts, %1 engine thread(s), median of %2 rounds, each on a freshly loaded "
                          "model:\n")
               .arg(threads)
               .arg(timedRuns)
        << QStringLiteral("  first polish %1 s (%2 prompt tokens, %3 reply tokens), ratio to llama-completion "
                          "without a prompt cache %4\n")
               .arg(median(firstSeconds), 0, 'f', 3)
               .arg(first.promptTokens)
               .arg(first.replyTokens)
               .arg(median(firstRatios), 0, 'f', 3)
        << QStringLiteral("  second polish %1 s (%2 of %3 prompt tokens kept, %4 reply tokens): %5 of the first "
                          "(goal at most 0.50)\n")
               .arg(median(secondSeconds), 0, 'f', 3)
               .arg(second.reusedPromptTokens)
               .arg(second.promptTokens)
               .arg(second.replyTokens)
               .arg(median(keptRatios), 0, 'f', 3)
        << QStringLiteral("  llama-completion on the second: %1 s with its prompt cache from the first, %2 s without; "
                          "second polish to the cached run: ratio %3\n")
               .arg(median(cachedSeconds), 0, 'f', 3)
               .arg(median(uncachedSeconds), 0, 'f', 3)
               .arg(median(secondRatios), 0, 'f', 3);
    return 0;
}
