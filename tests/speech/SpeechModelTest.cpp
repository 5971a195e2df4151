#include "speech/SpeechRecognizer.h"

#include "LogCapture.h"
#include "RecognizerFixture.h"
#include "speech/SpeechModelCatalogue.h"
#include "speech/WhisperSpeechEngine.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace parlance {
namespace {

using testing::LogCapture;
using testing::RecognizerFixture;

const QString turboFolder = QStringLiteral("openai_whisper-large-v3_turbo");
const QString tinyFolder = QStringLiteral("openai_whisper-tiny");

struct CatalogueCase {
    const char* name;
    std::optional<QString> stored; // "whisperModel"; nothing: absent
    QString folderName;
    int sizeMB;
    QString sizeText;
};

void PrintTo(const CatalogueCase& catalogueCase, std::ostream* os)
{
    *os << catalogueCase.name;
}

class ModelCatalogueTest : public ::testing::TestWithParam<CatalogueCase>, protected RecognizerFixture {};

TEST_P(ModelCatalogueTest, TheStoredChoiceGivesFolderAndSize)
{
    if (GetParam().stored)
        settings.setString(SpeechSettingsKey::whisperModel, *GetParam().stored);
    SpeechRecognizer& recognizer = make();

    EXPECT_EQ(recognizer.resolvedModelName(), GetParam().folderName);
    EXPECT_EQ(recognizer.modelDownloadSizeMB(), GetParam().sizeMB);
    EXPECT_EQ(recognizer.modelDownloadSizeText(), GetParam().sizeText);
}

INSTANTIATE_TEST_SUITE_P(
    Choices, ModelCatalogueTest,
    ::testing::Values(CatalogueCase{"absent", std::nullopt, turboFolder, 800, QStringLiteral("800 MB")},
                      CatalogueCase{"unknown", QStringLiteral("gigantic"), turboFolder, 800, QStringLiteral("800 MB")},
                      CatalogueCase{"tiny", QStringLiteral("tiny"), tinyFolder, 40, QStringLiteral("40 MB")},
                      CatalogueCase{"base", QStringLiteral("base"), QStringLiteral("openai_whisper-base"), 75,
                                    QStringLiteral("75 MB")},
                      CatalogueCase{"small", QStringLiteral("small"), QStringLiteral("openai_whisper-small"), 250,
                                    QStringLiteral("250 MB")},
                      CatalogueCase{"medium", QStringLiteral("medium"), QStringLiteral("openai_whisper-medium"), 780,
                                    QStringLiteral("780 MB")},
                      CatalogueCase{"largeV3", QStringLiteral("large-v3"), QStringLiteral("openai_whisper-large-v3"),
                                    1500, QStringLiteral("1.5 GB")},
                      CatalogueCase{"turbo", QStringLiteral("turbo"), turboFolder, 800, QStringLiteral("800 MB")}),
    [](const ::testing::TestParamInfo<CatalogueCase>& info) { return std::string(info.param.name); });

TEST(ModelCatalogue, EveryModelHasItsPickerLabelAndDisplayName)
{
    const QList<SpeechModel>& models = SpeechModelCatalogue::all();
    ASSERT_EQ(models.size(), 10);
    EXPECT_EQ(models.first().pickerLabel, QStringLiteral("Tiny (fastest, less accurate) — 40 MB"));
    EXPECT_EQ(models.at(5).pickerLabel, QStringLiteral("Turbo (fast + accurate) — 800 MB ★"));
    EXPECT_EQ(models.last().pickerLabel, QStringLiteral("Medium, English only — 780 MB"));
    EXPECT_EQ(SpeechModelCatalogue::forShortName(QStringLiteral("large-v3")).displayName,
              QStringLiteral("Whisper Large V3"));
}

// Each English-only model names the multilingual model of its size, which exists.
TEST(ModelCatalogue, EnglishOnlyModelsNameTheMultilingualModelOfTheirSize)
{
    QStringList englishOnly;
    for (const SpeechModel& model : SpeechModelCatalogue::all()) {
        if (model.isMultilingual())
            continue;
        englishOnly.append(model.shortName);
        const SpeechModel* alternative = SpeechModelCatalogue::find(model.multilingualAlternative);
        ASSERT_NE(alternative, nullptr) << model.shortName.toStdString();
        EXPECT_TRUE(alternative->isMultilingual());
        EXPECT_EQ(model.shortName, alternative->shortName + QStringLiteral(".en"));
        EXPECT_EQ(model.downloadSizeMB, alternative->downloadSizeMB);
    }
    EXPECT_EQ(englishOnly, (QStringList{"tiny.en", "base.en", "small.en", "medium.en"}));
}

class SpeechModelTest : public ::testing::Test, protected RecognizerFixture {
protected:
    static void makeFolder(const QString& parent, const QString& name) { QDir(parent).mkpath(name); }

    // Runs queued work until `condition` holds (or a generous deadline passes).
    static bool eventually(const std::function<bool()>& condition)
    {
        return QTest::qWaitFor(condition, 10'000);
    }
};

struct PresenceCase {
    const char* name;
    QString chosen;                     // "whisperModel"
    std::function<void(RecognizerFixture&)> arrange;
    bool present;
};

void PrintTo(const PresenceCase& presenceCase, std::ostream* os)
{
    *os << presenceCase.name;
}

class ModelPresenceTest : public ::testing::TestWithParam<PresenceCase>, protected RecognizerFixture {};

// Only the chosen model's own entry in the engine's storage counts: a look-alike name, another
// cache or an earlier load would let a download start without the user's consent.
TEST_P(ModelPresenceTest, OnlyTheModelsOwnFileCounts)
{
    settings.setString(SpeechSettingsKey::whisperModel, GetParam().chosen);
    GetParam().arrange(*this);
    SpeechRecognizer& recognizer = make();
    LogCapture log;

    EXPECT_EQ(recognizer.isModelCached(), GetParam().present);
    const QString name = recognizer.resolvedModelName();
    EXPECT_EQ(log.messages(), QStringList{GetParam().present
                                              ? QStringLiteral("Model ") + name + QStringLiteral(" found cached at: ") + engine.storageFolder
                                              : QStringLiteral("Model ") + name + QStringLiteral(" not found in cache")});
}

const auto inStorage = [](const QString& folder) {
    return [folder](RecognizerFixture& fixture) { QDir(fixture.engine.storageFolder).mkpath(folder); };
};

INSTANTIATE_TEST_SUITE_P(
    Disk, ModelPresenceTest,
    ::testing::Values(
        PresenceCase{"itsOwnEntry", QStringLiteral("tiny"), inStorage(tinyFolder), true},
        PresenceCase{"nothing", QStringLiteral("tiny"), [](RecognizerFixture&) {}, false},
        // The turbo folder's name begins with the large-v3 name.
        PresenceCase{"aLongerNameThatContainsIt", QStringLiteral("large-v3"), inStorage(turboFolder), false},
        PresenceCase{"anotherCase", QStringLiteral("tiny"), inStorage(tinyFolder.toUpper()), false},
        PresenceCase{"theModelHubCache", QStringLiteral("tiny"),
                     [](RecognizerFixture& fixture) {
                         QDir(fixture.options.modelHubFolder).mkpath(QStringLiteral("models--someone--") + tinyFolder);
                     },
                     false},
        PresenceCase{"theEngineCache", QStringLiteral("tiny"),
                     [](RecognizerFixture& fixture) { QDir(fixture.options.engineCacheFolder).mkpath(tinyFolder); }, false},
        PresenceCase{"onlyAnEarlierLoad", QStringLiteral("turbo"),
                     [](RecognizerFixture& fixture) {
                         fixture.settings.setString(SpeechSettingsKey::lastSuccessfullyLoadedWhisperModel, turboFolder);
                     },
                     false}),
    [](const ::testing::TestParamInfo<PresenceCase>& info) { return std::string(info.param.name); });

TEST(WhisperModelPresence, AFolderOfTheModelsNameIsNotItsFile)
{
    QTemporaryDir storage;
    const SettingsStore settings(QDir(storage.path()).filePath(QStringLiteral("settings.json")));
    const WhisperSpeechEngine engine(settings, storage.path());
    const QString tiny = QStringLiteral("openai_whisper-tiny");
    const QString file = WhisperSpeechEngine::modelPath(storage.path(), tiny);
    ASSERT_TRUE(QDir().mkpath(QFileInfo(file).path()));
    ASSERT_TRUE(QDir().mkpath(QDir(storage.path()).filePath(turboFolder)));
    EXPECT_FALSE(engine.hasModel(tiny));
    EXPECT_FALSE(engine.hasModel(QStringLiteral("openai_whisper-large-v3")));

    QFile model(file);
    ASSERT_TRUE(model.open(QIODevice::WriteOnly));
    model.close();
    EXPECT_TRUE(engine.hasModel(tiny));
}

TEST_F(SpeechModelTest, ALoadThatNeedsADownloadWaitsForConsent)
{
    SpeechRecognizer& recognizer = make();
    QSignalSpy consentNeeded(&recognizer, &SpeechRecognizer::needsDownloadConsentChanged);
    LogCapture log;

    recognizer.loadModel();

    EXPECT_TRUE(log.contains(QStringLiteral("Model download requires user consent - size: 800 MB")));
    EXPECT_FALSE(recognizer.isModelLoading());
    EXPECT_TRUE(engine.requestedModels.isEmpty());
    ASSERT_TRUE(eventually([&] { return recognizer.needsDownloadConsent(); }));

    settings.setBool(SpeechSettingsKey::hasConsentedToModelDownload, true);
    recognizer.loadModel();
    EXPECT_FALSE(recognizer.needsDownloadConsent());
    EXPECT_TRUE(eventually([&] { return recognizer.modelReady(); }));
    EXPECT_EQ(engine.requestedModels, QStringList{turboFolder});
}

TEST_F(SpeechModelTest, ACachedLoadShowsTheTickerSteps)
{
    makeFolder(engine.storageFolder, turboFolder);
    engine.holdLoads = true;
    SpeechRecognizer& recognizer = make();
    QList<double> shown;
    QObject::connect(&recognizer, &SpeechRecognizer::modelLoadingProgressChanged,
                     [&] { shown.append(recognizer.modelLoadingProgress()); });

    recognizer.loadModel();
    EXPECT_TRUE(recognizer.isModelLoading());
    EXPECT_TRUE(recognizer.isLoadingFromCache());
    ASSERT_TRUE(eventually([&] { return !shown.isEmpty() && shown.last() >= 0.9; }));
    // The ticker ends at 0.9: nothing more while the engine works.
    QTest::qWait(20);
    engine.finishHeldLoad();
    ASSERT_TRUE(eventually([&] { return recognizer.modelReady(); }));

    const QList<double> expected{0.5, 0.1, 0.6, 0.7, 0.8, 0.9, 1.0};
    ASSERT_EQ(shown.size(), expected.size()) << QDebug::toString(shown).toStdString();
    for (qsizetype i = 0; i < expected.size(); ++i)
        EXPECT_NEAR(shown[i], expected[i], 1e-9) << i;
    EXPECT_FALSE(recognizer.isModelLoading());
    EXPECT_FALSE(recognizer.isLoadingFromCache());
    EXPECT_EQ(recognizer.loadedModelName(), turboFolder);
    EXPECT_EQ(settings.stringValue(SpeechSettingsKey::lastSuccessfullyLoadedWhisperModel), turboFolder);
}

TEST_F(SpeechModelTest, ADownloadFollowsTheBytesReceived)
{
    settings.setBool(SpeechSettingsKey::hasConsentedToModelDownload, true);
    // The ticker would creep by 0.02; here it never gets a turn before the bytes arrive.
    options.downloadTickInterval = std::chrono::hours(1);
    engine.holdLoads = true;
    engine.downloadSteps = {{0, 0}, {100, 1000}, {420, 1000}, {1000, 1000}};
    SpeechRecognizer& recognizer = make();
    QList<double> shown;
    QObject::connect(&recognizer, &SpeechRecognizer::modelLoadingProgressChanged,
                     [&] { shown.append(recognizer.modelLoadingProgress()); });

    recognizer.loadModel();
    ASSERT_TRUE(eventually([&] { return !shown.isEmpty() && shown.last() >= 0.9; }));
    engine.finishHeldLoad();
    ASSERT_TRUE(eventually([&] { return recognizer.modelReady(); }));

    // 0.0 at the request, 0.1 when the engine starts, then the bytes (a tenth stays the
    // ticker's 0.1), and 1.0 once loaded.
    const QList<double> expected{0.1, 0.378, 0.9, 1.0};
    ASSERT_EQ(shown.size(), expected.size()) << QDebug::toString(shown).toStdString();
    for (qsizetype i = 0; i < expected.size(); ++i)
        EXPECT_NEAR(shown[i], expected[i], 1e-9) << i;
}

TEST_F(SpeechModelTest, ASecondRequestWhileLoadingIsRefused)
{
    makeFolder(engine.storageFolder, turboFolder);
    engine.holdLoads = true;
    SpeechRecognizer& recognizer = make();
    recognizer.loadModel();
    LogCapture log;

    recognizer.loadModel();

    EXPECT_EQ(log.messages(), QStringList{QStringLiteral("loadModel called but already loading or loaded")});
    ASSERT_TRUE(eventually([&] { return engine.heldLoad != nullptr; }));
    engine.finishHeldLoad();
    ASSERT_TRUE(eventually([&] { return recognizer.modelReady(); }));
    EXPECT_EQ(engine.requestedModels.size(), 1);
}

TEST_F(SpeechModelTest, AFailedLoadDropsTheProgressAndTriesAgainNextTime)
{
    makeFolder(engine.storageFolder, turboFolder);
    engine.loadError = QStringLiteral("cannot load model: bad magic");
    SpeechRecognizer& recognizer = make();
    LogCapture log;

    recognizer.loadModel();
    ASSERT_TRUE(eventually([&] { return !recognizer.isModelLoading(); }));

    EXPECT_TRUE(log.contains(QStringLiteral("Failed to load Whisper model: cannot load model: bad magic")));
    EXPECT_EQ(recognizer.modelLoadingProgress(), 0.0);
    EXPECT_FALSE(recognizer.modelReady());
    EXPECT_FALSE(recognizer.speechEngine());

    engine.loadError.clear();
    recognizer.loadModel();
    EXPECT_TRUE(eventually([&] { return recognizer.modelReady(); }));
}

TEST_F(SpeechModelTest, PickingAnotherModelReloadsOnlyWhenOneIsLoaded)
{
    settings.setBool(SpeechSettingsKey::hasConsentedToModelDownload, true);
    SpeechRecognizer& recognizer = make();
    settings.setString(SpeechSettingsKey::whisperModel, QStringLiteral("tiny"));
    recognizer.modelSettingChanged();
    EXPECT_TRUE(engine.requestedModels.isEmpty());

    recognizer.loadModel();
    ASSERT_TRUE(eventually([&] { return recognizer.modelReady(); }));
    recognizer.modelSettingChanged();
    EXPECT_EQ(engine.requestedModels, QStringList{tinyFolder});

    LogCapture log;
    settings.setString(SpeechSettingsKey::whisperModel, QStringLiteral("base"));
    recognizer.modelSettingChanged();
    EXPECT_TRUE(log.contains(
        QStringLiteral("Model setting changed from openai_whisper-tiny to openai_whisper-base, reloading...")));
    EXPECT_FALSE(recognizer.modelReady());
    ASSERT_TRUE(eventually([&] { return recognizer.modelReady(); }));
    EXPECT_EQ(recognizer.loadedModelName(), QStringLiteral("openai_whisper-base"));
}

TEST_F(SpeechModelTest, RefreshDeletesTheStoredModelsAndDownloadsAgainWithConsent)
{
    settings.setString(SpeechSettingsKey::lastSuccessfullyLoadedWhisperModel, turboFolder);
    makeFolder(engine.storageFolder, turboFolder);
    makeFolder(options.engineCacheFolder, tinyFolder);
    const QString hubModels = QDir(options.modelHubFolder).filePath(QStringLiteral("models--ggerganov--whisper.cpp"));
    makeFolder(hubModels, QStringLiteral("blobs"));
    makeFolder(options.modelHubFolder, QStringLiteral("models--other--kept"));
    engine.holdLoads = true;
    SpeechRecognizer& recognizer = make();
    LogCapture log;

    recognizer.refreshModel();

    EXPECT_TRUE(recognizer.isRefreshingModel());
    EXPECT_TRUE(recognizer.isModelLoading());
    EXPECT_FALSE(recognizer.isLoadingFromCache());
    for (const QString& folder : {engine.storageFolder, options.engineCacheFolder, hubModels}) {
        EXPECT_FALSE(QDir(folder).exists()) << folder.toStdString();
        EXPECT_TRUE(log.contains(QStringLiteral("Cleared model cache: ") + folder));
    }
    EXPECT_TRUE(QDir(options.modelHubFolder).exists(QStringLiteral("models--other--kept")));
    EXPECT_FALSE(settings.contains(SpeechSettingsKey::lastSuccessfullyLoadedWhisperModel));
    EXPECT_TRUE(settings.boolValue(SpeechSettingsKey::hasConsentedToModelDownload, false));

    // A refresh while loading does nothing.
    recognizer.refreshModel();
    EXPECT_EQ(log.messages().count(QStringLiteral("Refreshing Whisper model...")), 1);

    ASSERT_TRUE(eventually([&] { return engine.heldLoad != nullptr; }));
    engine.finishHeldLoad();
    ASSERT_TRUE(eventually([&] { return recognizer.modelReady(); }));
    EXPECT_FALSE(recognizer.isRefreshingModel());
}

TEST_F(SpeechModelTest, StartingARecordingLoadsAMissingModel)
{
    makeFolder(engine.storageFolder, turboFolder);
    engine.holdLoads = true;
    SpeechRecognizer& recognizer = make();

    recognizer.startRecording();
    EXPECT_TRUE(recognizer.isModelLoading());
    recognizer.cancelRecording();
    recognizer.startRecording();
    recognizer.cancelRecording();

    ASSERT_TRUE(eventually([&] { return engine.heldLoad != nullptr; }));
    engine.finishHeldLoad();
    ASSERT_TRUE(eventually([&] { return recognizer.modelReady(); }));
    recognizer.startRecording();
    recognizer.cancelRecording();
    EXPECT_EQ(engine.requestedModels.size(), 1);
}

} // namespace
} // namespace parlance
