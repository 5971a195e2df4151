#include "app/ModelsCommand.h"

#include "core/FileDownload.h"
#include "core/SettingsStore.h"
#include "polish/LocalLLMManager.h"
#include "polish/ModelManifest.h"
#include "speech/SpeechModelCatalogue.h"
#include "speech/WhisperSpeechEngine.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QTextStream>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <functional>
#include <stop_token>
#include <thread>

namespace parlance {

namespace {

constexpr int interruptedStatus = 130;

std::atomic<bool> interruptRequested = false;

extern "C" void requestInterrupt(int)
{
    interruptRequested = true;
}

// While it lives, Ctrl+C asks the running download to stop instead of killing the process, so
// the partial file is removed; `onInterrupt` runs on this thread.
class InterruptGuard final {
public:
    explicit InterruptGuard(std::function<void()> onInterrupt)
    {
        interruptRequested = false;
        struct sigaction action{};
        action.sa_handler = requestInterrupt;
        sigemptyset(&action.sa_mask);
        sigaction(SIGINT, &action, &previous_);
        sigaction(SIGTERM, &action, &previousTerminate_);
        QObject::connect(&poll_, &QTimer::timeout, [onInterrupt = std::move(onInterrupt)] {
            if (interruptRequested.exchange(false))
                onInterrupt();
        });
        poll_.start(100);
    }
    ~InterruptGuard()
    {
        sigaction(SIGINT, &previous_, nullptr);
        sigaction(SIGTERM, &previousTerminate_, nullptr);
    }
    InterruptGuard(const InterruptGuard&) = delete;
    InterruptGuard& operator=(const InterruptGuard&) = delete;

private:
    struct sigaction previous_{};
    struct sigaction previousTerminate_{};
    QTimer poll_;
};

// "\r 42%  123.4 of 290.0 MB  12.3 MB/s" on standard error, redrawn at most ten times a second
// with the latest figures.
class ProgressBar final {
public:
    ProgressBar()
    {
        started_.start();
        QObject::connect(&redraw_, &QTimer::timeout, [this] { draw(); });
        redraw_.start(100);
    }

    void update(qint64 received, qint64 total)
    {
        received_ = received;
        total_ = total;
        changed_ = true;
    }

    void end()
    {
        redraw_.stop();
        draw();
        if (drawn_)
            err_ << '\n' << Qt::flush;
        drawn_ = false;
    }

private:
    void draw()
    {
        if (!changed_)
            return;
        changed_ = false;
        const double seconds = std::max(0.001, double(started_.elapsed()) / 1000.0);
        const QString speed = QString::number(double(received_) / 1e6 / seconds, 'f', 1) + QStringLiteral(" MB/s");
        const QString megabytes = QString::number(double(received_) / 1e6, 'f', 1);
        const QString line = total_ > 0 ? QStringLiteral("%1%  %2 of %3 MB  %4")
                                              .arg(int(received_ * 100 / total_), 3)
                                              .arg(megabytes, QString::number(double(total_) / 1e6, 'f', 1), speed)
                                        : QStringLiteral("%1 MB  %2").arg(megabytes, speed);
        err_ << '\r' << line.leftJustified(width_) << Qt::flush;
        width_ = std::max(width_, int(line.size()));
        drawn_ = true;
    }

    QTextStream err_{stderr};
    QElapsedTimer started_;
    QTimer redraw_;
    qint64 received_ = 0;
    qint64 total_ = 0;
    bool changed_ = false;
    bool drawn_ = false;
    int width_ = 0;
};

int usageError(const QString& message)
{
    QTextStream(stderr) << "parlance models: " << message << '\n'
                        << "usage: parlance models [download whisper NAME | download llm]\n";
    return 2;
}

QString sizeOnDisk(const QString& path)
{
    const QFileInfo file(path);
    return file.exists() ? modelSizeText(file.size()) : QString();
}

int listModels(SettingsStore& settings)
{
    QTextStream out(stdout);
    const QDir whisperFolder(WhisperSpeechEngine::defaultStorageFolder());
    out << "Speech models (Whisper) in " << whisperFolder.path() << '\n';
    for (const SpeechModel& model : SpeechModelCatalogue::all()) {
        const QString path = WhisperSpeechEngine::modelPath(whisperFolder.path(), model.folderName);
        const QString file = whisperFolder.relativeFilePath(path);
        const QString size = sizeOnDisk(path);
        const QString languages =
            model.isMultilingual() ? QStringLiteral("multilingual") : QStringLiteral("English only");
        out << "  " << model.shortName.leftJustified(10) << (size.isEmpty() ? "not on disk" : "on disk    ") << "  "
            << size.leftJustified(8) << "  " << languages.leftJustified(12) << "  " << file << '\n';
    }
    const LocalLLMManager manager(settings);
    const ModelManifest manifest = manager.manifest();
    const QString size = sizeOnDisk(manager.modelPath());
    out << "Language model for polishing in " << manager.modelFolder() << '\n'
        << "  " << manifest.name << " (version " << manifest.version << ")  "
        << (size.isEmpty() ? "not on disk" : "on disk") << "  " << (size.isEmpty() ? modelSizeText(manifest.size) : size)
        << "  " << manifest.filename << '\n';
    return 0;
}

int downloadWhisper(const QString& name, const SettingsStore& settings)
{
    const SpeechModel* model = SpeechModelCatalogue::find(name);
    if (!model)
        return usageError(QStringLiteral("unknown Whisper model \"%1\"; valid names: %2").arg(name, SpeechModelCatalogue::shortNames().join(QStringLiteral(", "))));
    const QString destination =
        WhisperSpeechEngine::modelPath(WhisperSpeechEngine::defaultStorageFolder(), model->folderName);
    const QString fileName = QFileInfo(destination).fileName();
    const QDir modelFolder(QFileInfo(destination).path());
    QTextStream err(stderr);
    if (QFileInfo::exists(destination)) {
        err << "Whisper " << name << " is already on disk: " << destination << '\n';
        return 0;
    }
    QString baseUrl = settings.stringValue(SettingsKey::whisperModelBaseURL, WhisperSpeechEngine::defaultModelBaseUrl);
    while (baseUrl.endsWith(QLatin1Char('/')))
        baseUrl.chop(1);
    const QUrl source(baseUrl + QLatin1Char('/') + fileName);
    err << "Downloading Whisper " << name << " from " << source.toDisplayString() << '\n' << Qt::flush;

    std::stop_source stop;
    const InterruptGuard interrupt([&stop] { stop.request_stop(); });
    ProgressBar bar;
    QEventLoop loop;
    FileDownload::Options options;
    options.stop = stop.get_token();
    options.progress = [&loop, &bar](qint64 received, qint64 total) {
        QMetaObject::invokeMethod(&loop, [&bar, received, total] { bar.update(received, total); }, Qt::QueuedConnection);
    };
    // On a thread of its own, so that this thread's loop notices an interrupt even while the
    // download waits for a name look-up.
    FileDownload::Result result;
    std::thread download([&] {
        result = FileDownload::download(source, destination, options);
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    download.join();
    bar.end();
    if (!result.saved()) {
        // An empty model folder would pass for a downloaded model.
        modelFolder.rmdir(modelFolder.path());
        err << "parlance models: " << result.error << '\n';
        return result.outcome == FileDownload::Result::Outcome::Cancelled ? interruptedStatus : 1;
    }
    err << "Saved " << destination << " (" << sizeOnDisk(destination) << ")\n";
    return 0;
}

int downloadLanguageModel(SettingsStore& settings)
{
    LocalLLMManager manager(settings, LocalLLMManager::Options{.loadsAfterDownload = false});
    QTextStream err(stderr);
    if (manager.isModelReady()) {
        err << manager.modelName() << " is already on disk: " << manager.modelPath() << '\n';
        return 0;
    }
    ProgressBar bar;
    QEventLoop loop;
    bool saved = false;
    bool interrupted = false;
    QObject::connect(&manager, &LocalLLMManager::downloadProgressChanged, &loop,
                     [&] { bar.update(manager.downloadedBytes(), manager.downloadTotalBytes()); });
    // Ends the bar before the manager logs the outcome.
    QObject::connect(&manager, &LocalLLMManager::isDownloadingChanged, &loop, [&] {
        if (!manager.isDownloading())
            bar.end();
    });
    QObject::connect(&manager, &LocalLLMManager::downloadFinished, &loop, [&](bool modelSaved) {
        saved = modelSaved;
        loop.quit();
    });
    const InterruptGuard interrupt([&] {
        interrupted = true;
        manager.cancelRunningWork();
    });
    manager.ensureModel();
    if (!manager.isDownloading())
        return 1;
    loop.exec();
    if (saved) {
        err << "Saved " << manager.modelPath() << '\n';
        return 0;
    }
    return interrupted ? interruptedStatus : 1;
}

} // namespace

int runModelsCommand(const QStringList& arguments, SettingsStore& settings)
{
    if (arguments.isEmpty())
        return listModels(settings);
    if (arguments.value(0) != QLatin1String("download"))
        return usageError(QStringLiteral("unknown action \"%1\"").arg(arguments.value(0)));
    const QString kind = arguments.value(1);
    if (kind == QLatin1String("whisper") && arguments.size() == 3)
        return downloadWhisper(arguments.value(2), settings);
    if (kind == QLatin1String("llm") && arguments.size() == 2)
        return downloadLanguageModel(settings);
    return usageError(QStringLiteral("say what to download: \"whisper NAME\" (%1) or \"llm\"").arg(SpeechModelCatalogue::shortNames().join(QStringLiteral(", "))));
}

} // namespace parlance
