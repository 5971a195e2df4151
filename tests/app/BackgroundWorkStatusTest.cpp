#include "app/BackgroundWorkStatus.h"

#include "LoopbackHttpServer.h"
#include "RecognizerFixture.h"
#include "polish/LocalLLMManager.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace parlance::testing {
namespace {

constexpr int deadline = 30000;
constexpr char modelPath[] = "/models/tiny.gguf";

// The status over a recogniser of fakes whose loads the test finishes, and, for the polishing
// model, a real manager downloading from a loopback server.
class BackgroundWorkStatusTest : public ::testing::Test {
protected:
    BackgroundWorkStatusTest()
    {
        // The progress follows the download's bytes only, not the ticker's estimate.
        speech.options.downloadTickInterval = std::chrono::hours(1);
        speech.options.cachedLoadTickInterval = std::chrono::hours(1);
        speech.settings.setString(SpeechSettingsKey::whisperModel, "tiny");
        speech.settings.setBool(SpeechSettingsKey::hasConsentedToModelDownload, true);
        speech.engine.holdLoads = true;
        speech.make();
    }

    std::shared_ptr<LocalLLMManager> makeLocalModel()
    {
        const ModelManifest manifest{"SmolLM2", server.url(modelPath).toString(), modelBytes.size(), "1", "tiny.gguf"};
        speech.settings.setData(LocalLLMSettingsKey::manifest, manifest.toJson());
        return std::make_shared<LocalLLMManager>(
            speech.settings, LocalLLMManager::Options{.modelFolder = speech.folder.filePath("llm"),
                                                      .loadsAfterDownload = false});
    }

    // Waits until the status reads `expected`; the status as it last read otherwise.
    static QString waitForText(const BackgroundWorkStatus& status, const QString& expected)
    {
        QTest::qWaitFor([&] { return status.text() == expected; }, deadline);
        return status.text();
    }

    // The Whisper model's part of the status, with the load's progress as the recogniser
    // publishes it now.
    QString whisperNote(const QString& doing) const
    {
        return QStringLiteral("%1: %2%").arg(doing).arg(qRound(speech.recognizer->modelLoadingProgress() * 100));
    }

    // Waits until the status reads "Parlance — " and the Whisper note.
    QString waitForWhisperNote(const BackgroundWorkStatus& status, const QString& doing) const
    {
        QTest::qWaitFor([&] { return status.text() == "Parlance — " + whisperNote(doing); }, deadline);
        return status.text();
    }

    RecognizerFixture speech;
    QByteArray modelBytes = QByteArray(4000, 'g');
    HttpResponse modelAnswer{200, modelBytes, "application/octet-stream"};
    LoopbackHttpServer server{[this](const HttpRequest& request) {
        return request.path == modelPath ? modelAnswer : HttpResponse{404, "not here", "text/plain"};
    }};
};

TEST_F(BackgroundWorkStatusTest, ShowsTheWhisperDownloadWithItsPercentageUntilTheModelIsReady)
{
    SpeechRecognizer& recognizer = *speech.recognizer;
    BackgroundWorkStatus status("Parlance", recognizer, nullptr);
    QSignalSpy changed(&status, &BackgroundWorkStatus::textChanged);
    EXPECT_EQ(status.text(), "Parlance");

    speech.engine.downloadSteps = {{50, 100}};
    recognizer.loadModel();
    ASSERT_TRUE(QTest::qWaitFor([&] { return recognizer.modelLoadingProgress() > 0.4; }, deadline))
        << "the downloaded half never showed in the progress";
    const QString shown = waitForWhisperNote(status, "downloading Whisper Tiny");
    EXPECT_EQ(shown, "Parlance — " + whisperNote("downloading Whisper Tiny"));

    speech.engine.finishHeldLoad();
    EXPECT_EQ(waitForText(status, "Parlance"), "Parlance");
    EXPECT_EQ(changed.last().first().toString(), "Parlance");
}

TEST_F(BackgroundWorkStatusTest, ALoadFromDiskAndARefreshSayWhatTheyDo)
{
    SpeechRecognizer& recognizer = *speech.recognizer;
    ASSERT_TRUE(QDir().mkpath(QDir(speech.engine.storageFolder).filePath("openai_whisper-tiny")));
    BackgroundWorkStatus status("Parlance", recognizer, nullptr);

    recognizer.loadModel();
    ASSERT_TRUE(recognizer.isLoadingFromCache());
    ASSERT_TRUE(QTest::qWaitFor([&] { return speech.engine.heldLoad != nullptr; }, deadline));
    QString shown = waitForWhisperNote(status, "loading Whisper Tiny");
    EXPECT_EQ(shown, "Parlance — " + whisperNote("loading Whisper Tiny"));
    speech.engine.finishHeldLoad();
    ASSERT_EQ(waitForText(status, "Parlance"), "Parlance");

    recognizer.refreshModel();
    ASSERT_TRUE(recognizer.isRefreshingModel());
    ASSERT_TRUE(QTest::qWaitFor([&] { return speech.engine.heldLoad != nullptr; }, deadline));
    shown = waitForWhisperNote(status, "downloading Whisper Tiny again");
    EXPECT_EQ(shown, "Parlance — " + whisperNote("downloading Whisper Tiny again"));
    speech.engine.finishHeldLoad();
    EXPECT_EQ(waitForText(status, "Parlance"), "Parlance");
}

TEST_F(BackgroundWorkStatusTest, AFailedLoadStaysUntilTheNextOneBegins)
{
    SpeechRecognizer& recognizer = *speech.recognizer;
    BackgroundWorkStatus status("Parlance", recognizer, nullptr);
    const QString failed = "Parlance — Whisper Tiny could not be downloaded. Choose \"Try Again\".";

    speech.engine.loadError = "the connection was reset";
    recognizer.loadModel();
    ASSERT_TRUE(QTest::qWaitFor([&] { return speech.engine.heldLoad != nullptr; }, deadline));
    ASSERT_TRUE(QTest::qWaitFor([&] { return status.text().startsWith("Parlance — downloading"); }, deadline));
    speech.engine.finishHeldLoad();
    EXPECT_EQ(waitForText(status, failed), failed);

    speech.engine.loadError.clear();
    recognizer.loadModel();
    ASSERT_TRUE(QTest::qWaitFor([&] { return speech.engine.heldLoad != nullptr; }, deadline));
    const QString shown = waitForWhisperNote(status, "downloading Whisper Tiny");
    EXPECT_EQ(shown, "Parlance — " + whisperNote("downloading Whisper Tiny"));
    speech.engine.finishHeldLoad();
    EXPECT_EQ(waitForText(status, "Parlance"), "Parlance");
}

TEST_F(BackgroundWorkStatusTest, AStoredModelThatCannotBeLoadedSaysSo)
{
    SpeechRecognizer& recognizer = *speech.recognizer;
    ASSERT_TRUE(QDir().mkpath(QDir(speech.engine.storageFolder).filePath("openai_whisper-tiny")));
    BackgroundWorkStatus status("Parlance", recognizer, nullptr);
    speech.engine.holdLoads = false;
    speech.engine.loadError = "not a model file";
    recognizer.loadModel();
    const QString failed = "Parlance — Whisper Tiny could not be loaded. Choose \"Try Again\" to download it again.";
    EXPECT_EQ(waitForText(status, failed), failed);
}

TEST_F(BackgroundWorkStatusTest, ShowsThePolishingModelDownloadBesideTheWhisperOne)
{
    // A quarter of the file, then the server stalls.
    modelAnswer.body = modelBytes.left(1000);
    modelAnswer.announcedLength = modelBytes.size();
    modelAnswer.stallsAfterBody = true;
    const std::shared_ptr<LocalLLMManager> localModel = makeLocalModel();
    BackgroundWorkStatus status("Parlance", *speech.recognizer, localModel);

    localModel->ensureModel();
    const QString downloading = "Parlance — downloading the polishing model SmolLM2: 25%";
    EXPECT_EQ(waitForText(status, downloading), downloading);

    speech.engine.downloadSteps = {{50, 100}};
    speech.recognizer->loadModel();
    ASSERT_TRUE(QTest::qWaitFor([&] { return speech.recognizer->modelLoadingProgress() > 0.4; }, deadline));
    const QString both =
        "Parlance — " + whisperNote("downloading Whisper Tiny") + "; downloading the polishing model SmolLM2: 25%";
    EXPECT_EQ(waitForText(status, both), both);
    speech.engine.finishHeldLoad();
    EXPECT_EQ(waitForText(status, downloading), downloading);
}

TEST_F(BackgroundWorkStatusTest, AFailedPolishingModelDownloadSaysSoAndASavedOneEndsTheNote)
{
    modelAnswer = HttpResponse{404, "not here", "text/plain"};
    const std::shared_ptr<LocalLLMManager> localModel = makeLocalModel();
    BackgroundWorkStatus status("Parlance", *speech.recognizer, localModel);

    QSignalSpy finished(localModel.get(), &LocalLLMManager::downloadFinished);
    localModel->ensureModel();
    ASSERT_TRUE(finished.wait(deadline));
    const QString failed = "Parlance — SmolLM2 could not be downloaded: the download server answered with an error. "
                           "Choose \"Try Again\" later.";
    EXPECT_EQ(waitForText(status, failed), failed);

    modelAnswer = HttpResponse{200, modelBytes, "application/octet-stream"};
    localModel->ensureModel();
    ASSERT_TRUE(finished.wait(deadline));
    ASSERT_TRUE(finished.last().first().toBool());
    EXPECT_EQ(waitForText(status, "Parlance"), "Parlance");
}

} // namespace
} // namespace parlance::testing
