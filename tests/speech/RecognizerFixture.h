#pragma once

#include "FakePolishBackends.h"
#include "core/SettingsStore.h"
#include "platform/fake/FakeAudioInput.h"
#include "platform/fake/FakeClock.h"
#include "platform/fake/FakeSpeechEngine.h"
#include "platform/fake/FakeSystemRecognizer.h"
#include "polish/TextPolisher.h"
#include "speech/SpeechRecognizer.h"

#include <QDir>
#include <QTemporaryDir>

#include <memory>

namespace parlance::testing {

// A recogniser over fakes, in folders of its own: no model on disk, no download consent, a
// polisher whose local model answers what the test sets (polishing off unless turned on), and
// waits short enough for tests.
struct RecognizerFixture {
    RecognizerFixture()
    {
        options.temporaryFolder = folder.filePath(QStringLiteral("tmp"));
        options.engineCacheFolder = folder.filePath(QStringLiteral("engine-cache"));
        options.modelHubFolder = folder.filePath(QStringLiteral("hub"));
        options.modelWaitInterval = std::chrono::milliseconds(1);
        options.cachedLoadTickInterval = std::chrono::milliseconds(1);
        options.downloadTickInterval = std::chrono::milliseconds(1);
        options.systemRecognizerTimeLimit = std::chrono::seconds(30);
        QDir().mkpath(options.temporaryFolder);
        engine.storageFolder = folder.filePath(QStringLiteral("models"));
        PolishServices services;
        services.clock = std::make_shared<FakeClock>();
        services.localModel = localModel;
        polisher = std::make_unique<TextPolisher>(settings, services, TextPolisher::Options{false});
        polisher->setEnabled(false);
    }

    SpeechRecognizer& make()
    {
        recognizer = std::make_unique<SpeechRecognizer>(
            SpeechRecognizerServices{input, systemRecognizer, *engineInUse, settings, *polisher,
                                     [this] { return frontmostAppName; }},
            options);
        return *recognizer;
    }

    // A file standing in for a finished recording.
    QString recording(const QString& name = QStringLiteral("parlance_test.wav"))
    {
        const QString path = QDir(options.temporaryFolder).filePath(name);
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write("RIFF");
        return path;
    }

    QTemporaryDir folder;
    SettingsStore settings{folder.filePath(QStringLiteral("parlance.conf"))};
    FakeAudioInput input;
    FakeSystemRecognizer systemRecognizer;
    FakeSpeechEngine engine;
    // The engine the recogniser is made with: the fake unless a test sets a real one.
    SpeechEngine* engineInUse = &engine;
    QString frontmostAppName;
    std::shared_ptr<FakeLocalModel> localModel = std::make_shared<FakeLocalModel>();
    std::unique_ptr<TextPolisher> polisher;
    SpeechRecognizerOptions options;
    std::unique_ptr<SpeechRecognizer> recognizer;
};

} // namespace parlance::testing
