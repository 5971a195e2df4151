#include "polish/LocalLLMManager.h"

#include "EngineTestModels.h"
#include "LogCapture.h"
#include "LoopbackHttpServer.h"
#include "core/AppSettings.h"
#include "core/SettingsStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <future>

namespace parlance::testing {
namespace {

constexpr int deadline = 300'000;
constexpr char modelPath[] = "/models/smol.gguf";
constexpr char systemPrompt[] = "You fix grammar. Reply with the corrected sentence only.";

QByteArray readAll(const QString& path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

const QByteArray& testModel()
{
    static const QByteArray bytes = readAll(testModelPath(testLanguageModel));
    return bytes;
}

// A manager with its settings and model folder in a temporary folder, a loopback server as the
// model repository and the manifest endpoint, and the stored manifest naming that repository.
class LocalLLMManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        settings_.setString(SettingsKey::apiBaseAddress, server_.url().toString());
        settings_.setData(LocalLLMSettingsKey::manifest, manifest().toJson());
    }

    ModelManifest manifest(const QString& version = QStringLiteral("1"),
                           const QString& filename = QStringLiteral("smol.gguf")) const
    {
        return {QStringLiteral("SmolLM2"), server_.url(QLatin1String(modelPath)).toString(), testModel().size(), version,
                filename};
    }

    std::unique_ptr<LocalLLMManager> makeManager()
    {
        return std::make_unique<LocalLLMManager>(
            settings_, LocalLLMManager::Options{.modelFolder = modelFolder(), .threads = testEngineThreads});
    }

    QString modelFolder() const { return folder_.filePath(QStringLiteral("Models/LLM")); }
    QStringList modelFiles() const { return QDir(modelFolder()).entryList(QDir::Files | QDir::Hidden, QDir::Name); }

    void placeModel(const QString& filename)
    {
        ASSERT_TRUE(QDir().mkpath(modelFolder()));
        ASSERT_TRUE(QFile::copy(testModelPath(testLanguageModel), QDir(modelFolder()).filePath(filename)));
    }

    // The repository sends the first megabyte of the model, then nothing more.
    void serveStalledModel()
    {
        modelAnswer_.body = testModel().left(1'000'000);
        modelAnswer_.announcedLength = testModel().size();
        modelAnswer_.stallsAfterBody = true;
    }

    // Starts the download and waits for its end; whether the model was saved.
    bool downloadModel(LocalLLMManager& manager)
    {
        QSignalSpy finished(&manager, &LocalLLMManager::downloadFinished);
        manager.ensureModel();
        EXPECT_TRUE(manager.isDownloading());
        EXPECT_TRUE(finished.wait(deadline)) << "the download did not end";
        EXPECT_FALSE(manager.isDownloading());
        return !finished.isEmpty() && finished.first().first().toBool();
    }

    // generate on a thread of its own (it blocks) while this thread keeps its event loop.
    static std::future<BackendResult> startGeneration(LocalLLMManager& manager, const QString& message)
    {
        return std::async(std::launch::async, [&manager, message] {
            return manager.generate(QLatin1String(systemPrompt), message);
        });
    }
    static BackendResult waitFor(std::future<BackendResult>& pending)
    {
        const bool ended = QTest::qWaitFor(
            [&] { return pending.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, deadline);
        EXPECT_TRUE(ended) << "generate did not return";
        return pending.get();
    }

    // Runs a manifest check and waits until it ended.
    static void checkForUpdate(LocalLLMManager& manager)
    {
        QSignalSpy checked(&manager, &LocalLLMManager::updateCheckFinished);
        manager.checkForUpdate();
        EXPECT_TRUE(checked.wait(deadline)) << "the manifest check did not end";
    }

    qsizetype modelRequests() const
    {
        qsizetype count = 0;
        for (const HttpRequest& request : server_.requests())
            count += request.path == modelPath;
        return count;
    }

    QTemporaryDir folder_;
    SettingsStore settings_{folder_.filePath(QStringLiteral("settings.ini"))};
    HttpResponse modelAnswer_{200, testModel(), "application/octet-stream"};
    HttpResponse manifestAnswer_{404, "{}"};
    // The model files present when each model request arrived.
    QList<QStringList> filesAtModelRequest_;
    LoopbackHttpServer server_{[this](const HttpRequest& request) {
        if (request.path == "/v1/llm-manifest")
            return manifestAnswer_;
        if (request.path == modelPath) {
            filesAtModelRequest_.append(modelFiles());
            return modelAnswer_;
        }
        return HttpResponse{404, "not here", "text/plain"};
    }};
};

TEST_F(LocalLLMManagerTest, startsWithNothingRunningAndTheStoredManifest)
{
    const auto manager = makeManager();
    EXPECT_FALSE(manager->isModelReady());
    EXPECT_FALSE(manager->isModelLoading());
    EXPECT_FALSE(manager->isDownloading());
    EXPECT_EQ(manager->downloadProgress(), 0.0);
    EXPECT_FALSE(manager->isGenerating());
    EXPECT_EQ(manager->manifest(), manifest());
    EXPECT_EQ(manager->modelPath(), QDir(modelFolder()).filePath(QStringLiteral("smol.gguf")));
    EXPECT_EQ(manager->manifestURL(), server_.url(QStringLiteral("/v1/llm-manifest")));
    EXPECT_TRUE(server_.requests().isEmpty());
}

TEST_F(LocalLLMManagerTest, missingOrUnusableStoredManifestMeansTheBuiltInOne)
{
    for (const QByteArray& stored : {QByteArray(), QByteArray("{\"name\":\"x\"}"), manifest("1", "../x.gguf").toJson()}) {
        settings_.setData(LocalLLMSettingsKey::manifest, stored);
        EXPECT_EQ(makeManager()->manifest(), ModelManifest::builtInDefault()) << stored.toStdString();
    }
}

TEST_F(LocalLLMManagerTest, defaultModelFolderIsInTheDataFolder)
{
    EXPECT_TRUE(LocalLLMManager::defaultModelFolder().endsWith(QStringLiteral("/parlance/Models/LLM")));
    EXPECT_EQ(LocalLLMManager(settings_).modelFolder(), LocalLLMManager::defaultModelFolder());
}

TEST_F(LocalLLMManagerTest, modelOnDiskAtCreationIsReadyWithoutDownload)
{
    placeModel(QStringLiteral("smol.gguf"));
    const auto manager = makeManager();
    EXPECT_TRUE(manager->isModelReady());
    manager->ensureModel();
    EXPECT_FALSE(manager->isDownloading());
    EXPECT_TRUE(manager->isModelReady());
    EXPECT_EQ(modelRequests(), 0);
}

TEST_F(LocalLLMManagerTest, downloadsStoresLoadsAndGenerates)
{
    const LogCapture log;
    const auto manager = makeManager();
    QList<double> progress;
    QObject::connect(manager.get(), &LocalLLMManager::downloadProgressChanged, manager.get(),
                     [&] { progress.append(manager->downloadProgress()); });
    QSignalSpy loading(manager.get(), &LocalLLMManager::isModelLoadingChanged);

    ASSERT_TRUE(downloadModel(*manager));
    EXPECT_TRUE(log.contains(QStringLiteral("LocalLLM: Downloading SmolLM2 (%1)").arg(modelSizeText(testModel().size()))));
    EXPECT_TRUE(log.contains(QStringLiteral("LocalLLM: Model saved (%1)").arg(modelSizeText(testModel().size()))));
    EXPECT_TRUE(manager->isModelReady());
    EXPECT_EQ(manager->downloadProgress(), 1.0);
    EXPECT_EQ(manager->downloadedBytes(), testModel().size());
    ASSERT_FALSE(progress.isEmpty());
    EXPECT_EQ(progress.last(), 1.0);
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_EQ(readAll(manager->modelPath()), testModel());
    EXPECT_EQ(modelFiles(), QStringList{QStringLiteral("smol.gguf")});
    EXPECT_EQ(ModelManifest::fromJson(settings_.dataValue(LocalLLMSettingsKey::manifest)), manifest());
    EXPECT_EQ(settings_.stringValue(LocalLLMSettingsKey::modelVersion), QStringLiteral("1"));

    // The saved model is loaded at once.
    ASSERT_TRUE(QTest::qWaitFor([&] { return log.contains(QStringLiteral("LocalLLM: Model loaded and ready")); }, deadline));
    ASSERT_TRUE(QTest::qWaitFor([&] { return loading.size() == 2; }, deadline));
    EXPECT_FALSE(manager->isModelLoading());
    EXPECT_TRUE(log.contains(QStringLiteral("LocalLLM: Warming up model...")));

    QSignalSpy generating(manager.get(), &LocalLLMManager::isGeneratingChanged);
    auto pending = startGeneration(*manager, QStringLiteral("me and him goes to the store yesterday"));
    const BackendResult answer = waitFor(pending);
    ASSERT_TRUE(answer.succeeded()) << answer.failureDescription().toStdString();
    EXPECT_FALSE(answer.text().isEmpty());
    EXPECT_EQ(answer.text(), answer.text().trimmed());
    ASSERT_TRUE(QTest::qWaitFor([&] { return generating.size() == 2; }, deadline));
    EXPECT_FALSE(manager->isGenerating());
    // Loaded once: the generation used the loaded model.
    EXPECT_EQ(log.messages().count(QStringLiteral("LocalLLM: Warming up model...")), 1);

    // Another manager on the same settings finds the model on disk and loads it when asked.
    const auto restarted = makeManager();
    EXPECT_TRUE(restarted->isModelReady());
    EXPECT_EQ(restarted->manifest(), manifest());
    restarted->loadRuntime();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return log.messages().count(QStringLiteral("LocalLLM: Model loaded and ready")) == 2; }, deadline));
    EXPECT_EQ(modelRequests(), 1);
}

TEST_F(LocalLLMManagerTest, updateCheckInstallsOnlyAnotherVersion)
{
    const LogCapture log;
    const auto manager = makeManager();
    ASSERT_TRUE(downloadModel(*manager));

    manifestAnswer_ = {200, manifest("1").toJson()};
    checkForUpdate(*manager);
    EXPECT_EQ(modelRequests(), 1);
    EXPECT_EQ(manager->manifest(), manifest("1"));
    EXPECT_TRUE(manager->isModelReady());
    EXPECT_FALSE(manager->isDownloading());

    // The model in use stays while the new one is fetched beside it; then every other model
    // file goes and other files stay.
    placeModel(QStringLiteral("older.gguf"));
    QFile notes(QDir(modelFolder()).filePath(QStringLiteral("notes.txt")));
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    notes.close();
    const ModelManifest next = manifest("2", QStringLiteral("smol-v2.gguf"));
    manifestAnswer_ = {200, next.toJson()};
    QSignalSpy finished(manager.get(), &LocalLLMManager::downloadFinished);
    checkForUpdate(*manager);
    EXPECT_TRUE(log.contains(QStringLiteral("LocalLLM: New model available — SmolLM2 v2")));
    EXPECT_EQ(manager->manifest(), manifest("1"));
    EXPECT_TRUE(manager->isModelReady());
    ASSERT_TRUE(finished.wait(deadline));
    EXPECT_TRUE(finished.first().first().toBool());
    ASSERT_EQ(filesAtModelRequest_.size(), 2);
    EXPECT_EQ(filesAtModelRequest_.last(), (QStringList{QStringLiteral("notes.txt"), QStringLiteral("older.gguf"),
                                                        QStringLiteral("smol.gguf")}));
    EXPECT_EQ(manager->manifest(), next);
    EXPECT_EQ(modelFiles(), (QStringList{QStringLiteral("notes.txt"), QStringLiteral("smol-v2.gguf")}));
    EXPECT_TRUE(manager->isModelReady());
    EXPECT_EQ(ModelManifest::fromJson(settings_.dataValue(LocalLLMSettingsKey::manifest)), next);
    EXPECT_EQ(settings_.stringValue(LocalLLMSettingsKey::modelVersion), QStringLiteral("2"));

    // The new model serves generations.
    auto pending = startGeneration(*manager, QStringLiteral("their going too the park"));
    const BackendResult answer = waitFor(pending);
    EXPECT_TRUE(answer.succeeded()) << answer.failureDescription().toStdString();
}

TEST_F(LocalLLMManagerTest, newVersionAnnouncedDuringADownloadReplacesIt)
{
    serveStalledModel();
    const auto manager = makeManager();
    QSignalSpy finished(manager.get(), &LocalLLMManager::downloadFinished);
    manager->ensureModel();
    ASSERT_TRUE(QTest::qWaitFor([&] { return modelRequests() == 1; }, deadline));

    modelAnswer_ = {200, testModel(), "application/octet-stream"};
    manifestAnswer_ = {200, manifest("2", QStringLiteral("smol-v2.gguf")).toJson()};
    checkForUpdate(*manager);
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.size() == 2; }, deadline));
    EXPECT_FALSE(finished.at(0).first().toBool());
    EXPECT_TRUE(finished.at(1).first().toBool());
    EXPECT_EQ(modelFiles(), QStringList{QStringLiteral("smol-v2.gguf")});
    EXPECT_EQ(settings_.stringValue(LocalLLMSettingsKey::modelVersion), QStringLiteral("2"));
}

// An update that fails, or whose size differs from the manifest's rounded figure, never
// leaves the user without a model, now or at the next start.
TEST_F(LocalLLMManagerTest, anUpdateKeepsTheModelInUseUntilTheNewOneIsComplete)
{
    placeModel(QStringLiteral("smol.gguf"));
    settings_.setString(LocalLLMSettingsKey::modelVersion, QStringLiteral("1"));
    struct Case {
        const char* label;
        HttpResponse answer;
        QString filename;
        bool replaced;
    } cases[] = {
        {"not found", {404, "Entry not found", "text/plain"}, QStringLiteral("smol-v2.gguf"), false},
        {"same file name, not found", {404, "Entry not found", "text/plain"}, QStringLiteral("smol.gguf"), false},
        {"drops mid-transfer", {}, QStringLiteral("smol-v2.gguf"), false},
        {"same file name, other size than announced", {200, testModel(), "application/octet-stream"},
         QStringLiteral("smol.gguf"), true},
    };
    cases[2].answer = modelAnswer_;
    cases[2].answer.body = testModel().left(1000);
    cases[2].answer.announcedLength = testModel().size();
    for (const Case& c : cases) {
        const auto manager = makeManager();
        ASSERT_TRUE(manager->isModelReady()) << c.label;
        modelAnswer_ = c.answer;
        // The manifest's size is a rounded figure: only the server's length counts.
        ModelManifest next = manifest("2", c.filename);
        next.size = 2'700'000'000;
        QSignalSpy finished(manager.get(), &LocalLLMManager::downloadFinished);
        manager->installManifest(next);
        EXPECT_TRUE(manager->isModelReady()) << c.label;
        ASSERT_TRUE(finished.wait(deadline)) << c.label;
        EXPECT_EQ(finished.first().first().toBool(), c.replaced) << c.label;
        EXPECT_TRUE(manager->isModelReady()) << c.label;
        EXPECT_EQ(modelFiles(), QStringList{c.replaced ? c.filename : QStringLiteral("smol.gguf")}) << c.label;
        EXPECT_EQ(readAll(manager->modelPath()), testModel()) << c.label;
        EXPECT_EQ(manager->manifest(), c.replaced ? next : manifest("1")) << c.label;
        EXPECT_EQ(manager->downloadError().isEmpty(), c.replaced) << c.label;
        // The next start finds a model on disk.
        EXPECT_TRUE(makeManager()->isModelReady()) << c.label;
        settings_.setData(LocalLLMSettingsKey::manifest, manifest().toJson());
    }
}

TEST_F(LocalLLMManagerTest, aFailedDownloadSaysWhyInWordsUntilItIsTriedAgain)
{
    struct Case {
        const char* label;
        std::function<void()> arrange;
        const char* words;
    } cases[] = {
        {"server error", [this] { modelAnswer_ = {500, "oops", "text/plain"}; },
         "SmolLM2 could not be downloaded: the download server answered with an error."},
        {"no connection",
         [this] {
             ModelManifest unreachable = manifest();
             unreachable.url = QStringLiteral("http://127.0.0.1:1/smol.gguf");
             settings_.setData(LocalLLMSettingsKey::manifest, unreachable.toJson());
         },
         "SmolLM2 could not be downloaded: the download server cannot be reached. Check the internet connection"},
        {"folder cannot be written",
         [this] {
             QDir().mkpath(QFileInfo(modelFolder()).path());
             QFile blocker(modelFolder());
             blocker.open(QIODevice::WriteOnly);
         },
         "SmolLM2 could not be saved: the disk is full or cannot be written."},
    };
    for (const Case& c : cases) {
        QFile::remove(modelFolder());
        QDir(modelFolder()).removeRecursively();
        settings_.setData(LocalLLMSettingsKey::manifest, manifest().toJson());
        modelAnswer_ = {200, testModel(), "application/octet-stream"};
        c.arrange();
        const auto manager = makeManager();
        EXPECT_FALSE(downloadModel(*manager)) << c.label;
        EXPECT_TRUE(manager->downloadError().startsWith(QLatin1String(c.words))) << c.label << ": "
                                                                                   << manager->downloadError().toStdString();
        EXPECT_TRUE(manager->downloadError().endsWith(QStringLiteral("choose \"Try Again\".")) ||
                    manager->downloadError().endsWith(QStringLiteral("\"Try Again\" later.")))
            << manager->downloadError().toStdString();

        // Trying again clears the words while it runs.
        QSignalSpy finished(manager.get(), &LocalLLMManager::downloadFinished);
        manager->ensureModel();
        EXPECT_TRUE(manager->downloadError().isEmpty()) << c.label;
        EXPECT_TRUE(finished.wait(deadline)) << c.label;
    }
    QFile::remove(modelFolder());
}

TEST_F(LocalLLMManagerTest, downloadsThatAreNotTheWholeModelFailCleanly)
{
    HttpResponse truncated = modelAnswer_;
    truncated.body = testModel().left(testModel().size() / 2);
    truncated.announcedLength = testModel().size();
    HttpResponse lengthlessShort = modelAnswer_;
    lengthlessShort.body = testModel().left(testModel().size() - 1);
    lengthlessShort.announcesLength = false;
    struct Case {
        const char* label;
        HttpResponse answer;
    } cases[] = {
        {"not found", {404, "Entry not found", "text/plain"}},
        {"connection drops mid-transfer", truncated},
        {"no length and short", lengthlessShort},
    };
    for (const Case& c : cases) {
        const LogCapture log;
        modelAnswer_ = c.answer;
        auto manager = makeManager();
        const qsizetype before = modelRequests();
        EXPECT_FALSE(downloadModel(*manager)) << c.label;
        EXPECT_EQ(modelRequests(), before + 1) << c.label;
        const QStringList lines = log.messages().filter(QStringLiteral("LocalLLM: Download failed — "));
        EXPECT_EQ(lines.size(), 1) << c.label << ": " << log.messages().join('\n').toStdString();
        EXPECT_FALSE(manager->isModelReady()) << c.label;
        EXPECT_TRUE(modelFiles().isEmpty()) << c.label << ": " << modelFiles().join(' ').toStdString();
        EXPECT_FALSE(settings_.contains(LocalLLMSettingsKey::modelVersion)) << c.label;
        EXPECT_FALSE(log.contains(QStringLiteral("LocalLLM: Warming up model..."))) << c.label;

        // The next call starts over.
        modelAnswer_ = {200, testModel(), "application/octet-stream"};
        EXPECT_TRUE(downloadModel(*manager)) << c.label;
        EXPECT_EQ(readAll(manager->modelPath()), testModel()) << c.label;
        manager.reset();
        QFile::remove(QDir(modelFolder()).filePath(QStringLiteral("smol.gguf")));
        settings_.remove(LocalLLMSettingsKey::modelVersion);
    }
}

TEST_F(LocalLLMManagerTest, unusableModelAddressIsABadURL)
{
    // Plain http only from the loopback address: a model altered on the way would reach the engine.
    for (const char* address : {"", "not a url", "ftp://127.0.0.1/smol.gguf", "file:///tmp/smol.gguf",
                                "http://models.example.org/smol.gguf"}) {
        const LogCapture log;
        ModelManifest bad = manifest();
        bad.url = QLatin1String(address);
        bad.size = 850'000'000;
        settings_.setData(LocalLLMSettingsKey::manifest, bad.toJson());
        const auto manager = makeManager();
        QSignalSpy downloading(manager.get(), &LocalLLMManager::isDownloadingChanged);
        manager->ensureModel();
        EXPECT_EQ(log.messages(), (QStringList{QStringLiteral("LocalLLM: Downloading SmolLM2 (850 MB)"),
                                               QStringLiteral("LocalLLM: Bad model URL")}))
            << address;
        EXPECT_FALSE(manager->isDownloading()) << address;
        EXPECT_TRUE(downloading.isEmpty()) << address;
        EXPECT_FALSE(manager->downloadError().isEmpty()) << address;
        EXPECT_FALSE(manager->isModelReady()) << address;
    }
    EXPECT_TRUE(server_.requests().isEmpty());
}

TEST_F(LocalLLMManagerTest, builtInModelIsAnnouncedWithItsSize)
{
    settings_.remove(LocalLLMSettingsKey::manifest);
    const auto manager = makeManager();
    EXPECT_EQ(manager->modelName(), QStringLiteral("Qwen3.5-4B-Q4_K_M"));
    EXPECT_EQ(manager->modelVersion(), QStringLiteral("2026.03.1"));
    EXPECT_EQ(manager->modelSizeText(), QStringLiteral("2.7 GB"));
    EXPECT_FALSE(manager->isModelReady());
}

TEST_F(LocalLLMManagerTest, refusedManifestsChangeNothing)
{
    const auto validWith = [this](const char* key, const QJsonValue& value) {
        QJsonObject object = QJsonDocument::fromJson(manifest("9").toJson()).object();
        object.insert(QLatin1String(key), value);
        return QJsonDocument(object).toJson();
    };
    struct Case {
        const char* label;
        HttpResponse answer;
    } cases[] = {
        {"file name with a folder part", {200, validWith("filename", QStringLiteral("../escape.gguf"))}},
        {"file name in a sub-folder", {200, validWith("filename", QStringLiteral("sub/model.gguf"))}},
        {"file name that is no model", {200, validWith("filename", QStringLiteral(".bashrc"))}},
        {"size as text", {200, validWith("size", QStringLiteral("12"))}},
        {"not JSON", {200, "<html>maintenance</html>", "text/html"}},
        {"error status with a manifest body", {500, manifest("9").toJson()}},
        {"not found", {404, "{}"}},
    };
    for (const Case& c : cases) {
        const LogCapture log;
        manifestAnswer_ = c.answer;
        const auto manager = makeManager();
        checkForUpdate(*manager);
        EXPECT_EQ(log.messages().filter(QStringLiteral("LocalLLM: Manifest check failed — ")).size(), 1)
            << c.label << ": " << log.messages().join('\n').toStdString();
        EXPECT_EQ(manager->manifest(), manifest()) << c.label;
        EXPECT_FALSE(manager->isDownloading()) << c.label;
    }
    EXPECT_EQ(modelRequests(), 0);
    EXPECT_FALSE(QFileInfo::exists(folder_.filePath(QStringLiteral("escape.gguf"))));
}

TEST_F(LocalLLMManagerTest, withoutAnAPIAddressThereIsNoCheck)
{
    settings_.remove(SettingsKey::apiBaseAddress);
    const LogCapture log;
    const auto manager = makeManager();
    EXPECT_FALSE(manager->manifestURL());
    QSignalSpy checked(manager.get(), &LocalLLMManager::updateCheckFinished);
    manager->checkForUpdate();
    EXPECT_EQ(log.messages(), QStringList{QStringLiteral("LocalLLM: No API address set; skipping the model update check")});
    EXPECT_EQ(checked.size(), 1);
    EXPECT_TRUE(server_.requests().isEmpty());
}

TEST_F(LocalLLMManagerTest, generateFailsWhileTheModelIsMissingOrDownloading)
{
    const auto manager = makeManager();
    QSignalSpy generating(manager.get(), &LocalLLMManager::isGeneratingChanged);
    const BackendResult missing = manager->generate(QLatin1String(systemPrompt), QStringLiteral("hello"));
    EXPECT_EQ(missing.failureDescription(), QStringLiteral("AI model is still downloading"));

    serveStalledModel();
    manager->ensureModel();
    ASSERT_TRUE(QTest::qWaitFor([&] { return manager->downloadedBytes() > 0; }, deadline));
    auto pending = startGeneration(*manager, QStringLiteral("hello there"));
    EXPECT_EQ(waitFor(pending).failureDescription(), QStringLiteral("AI model is still downloading"));
    QCoreApplication::processEvents();
    EXPECT_TRUE(generating.isEmpty());
    EXPECT_FALSE(manager->isGenerating());
    EXPECT_TRUE(manager->isDownloading());
    EXPECT_GT(manager->downloadProgress(), 0.0);
    EXPECT_LT(manager->downloadProgress(), 1.0);
}

TEST_F(LocalLLMManagerTest, unloadableModelIsNotReadyForGeneration)
{
    ASSERT_TRUE(QDir().mkpath(modelFolder()));
    QFile broken(QDir(modelFolder()).filePath(QStringLiteral("smol.gguf")));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("GGUF but not really");
    broken.close();
    const auto manager = makeManager();
    QSignalSpy generating(manager.get(), &LocalLLMManager::isGeneratingChanged);
    auto pending = startGeneration(*manager, QStringLiteral("hello there"));
    EXPECT_EQ(waitFor(pending).failureDescription(), QStringLiteral("AI model is still downloading"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return generating.size() == 2; }, deadline));
    EXPECT_FALSE(manager->isGenerating());
}

TEST_F(LocalLLMManagerTest, overlappingGenerationsRunOneAfterTheOther)
{
    placeModel(QStringLiteral("smol.gguf"));
    const auto manager = makeManager();
    QList<bool> states;
    QObject::connect(manager.get(), &LocalLLMManager::isGeneratingChanged, manager.get(),
                     [&] { states.append(manager->isGenerating()); });
    auto first = startGeneration(*manager, QStringLiteral("me and him goes to the store yesterday"));
    auto second = startGeneration(*manager, QStringLiteral("their going too the park"));
    const BackendResult one = waitFor(first);
    const BackendResult two = waitFor(second);
    EXPECT_TRUE(one.succeeded()) << one.failureDescription().toStdString();
    EXPECT_TRUE(two.succeeded()) << two.failureDescription().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !states.isEmpty() && !states.last(); }, deadline));
    // Generating from the first start to the last end, without a gap.
    EXPECT_EQ(states, (QList<bool>{true, false}));
}

TEST_F(LocalLLMManagerTest, quittingCancelsTheRunningDownload)
{
    const LogCapture log;
    serveStalledModel();
    const auto manager = makeManager();
    QSignalSpy finished(manager.get(), &LocalLLMManager::downloadFinished);
    manager->ensureModel();
    ASSERT_TRUE(QTest::qWaitFor([&] { return manager->downloadedBytes() > 0; }, deadline));
    QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit");
    ASSERT_TRUE(finished.wait(deadline));
    EXPECT_FALSE(finished.first().first().toBool());
    EXPECT_EQ(log.messages().filter(QStringLiteral("LocalLLM: Download failed — ")).size(), 1);
    EXPECT_TRUE(modelFiles().isEmpty()) << modelFiles().join(' ').toStdString();
    EXPECT_FALSE(manager->isModelReady());
}

TEST_F(LocalLLMManagerTest, quittingCancelsTheRunningGeneration)
{
    placeModel(QStringLiteral("smol.gguf"));
    const auto manager = makeManager();
    auto pending = std::async(std::launch::async, [&] {
        return manager->generate(QStringLiteral("You are a novelist."),
                                 QStringLiteral("Write a very long story about the sea, at least two thousand words."));
    });
    // Repeated until the call ends, so it reaches the generation whenever that starts.
    const bool ended = QTest::qWaitFor(
        [&] {
            QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit");
            return pending.wait_for(std::chrono::milliseconds(10)) == std::future_status::ready;
        },
        deadline);
    ASSERT_TRUE(ended);
    const BackendResult result = pending.get();
    EXPECT_FALSE(result.succeeded());
    EXPECT_TRUE(result.failureDescription().startsWith(QStringLiteral("Generation failed: ")))
        << result.failureDescription().toStdString();
}

// A quit while the model loads (which cannot be interrupted) lets no whole generation follow.
TEST_F(LocalLLMManagerTest, quittingDuringTheLoadCancelsTheGenerationThatWaitsForIt)
{
    placeModel(QStringLiteral("smol.gguf"));
    const auto manager = makeManager();
    auto pending = std::async(std::launch::async, [&] {
        return manager->generate(QStringLiteral("You are a novelist."),
                                 QStringLiteral("Write a very long story about the sea, at least two thousand words."));
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return manager->isModelLoading(); }, deadline)) << "the load never began";
    QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit");
    const BackendResult result = waitFor(pending);
    EXPECT_FALSE(result.succeeded());
    // Cancelled before the generation began, or as it began if the load was quick.
    EXPECT_TRUE(result.failureDescription() == QStringLiteral("Generation failed: Cancelled") ||
                result.failureDescription() == QStringLiteral("Generation failed: generation cancelled"))
        << result.failureDescription().toStdString();
}

} // namespace
} // namespace parlance::testing
