#include "PreferencesFixture.h"

#include "core/AppSettings.h"

#include <QDir>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace parlance::testing {
namespace {

constexpr int deadline = 30'000;

QStringList field(const QVariantList& choices, const char* name)
{
    QStringList values;
    for (const QVariant& choice : choices)
        values.append(choice.toMap().value(QLatin1String(name)).toString());
    return values;
}

class PreferencesViewModelTest : public ::testing::Test, protected PreferencesFixture {
protected:
    // Starts a Whisper load that stays running until the test finishes it.
    void startHeldLoad()
    {
        engine.holdLoads = true;
        settings.setBool(SpeechSettingsKey::hasConsentedToModelDownload, true);
        recognizer->loadModel();
        ASSERT_TRUE(QTest::qWaitFor([&] { return engine.heldLoad != nullptr; }, deadline));
    }

    void waitForKeychain()
    {
        ASSERT_TRUE(QTest::qWaitFor([&] { return !viewModel().isKeychainBusy(); }, deadline));
    }
};

TEST(WhisperModelStatusTest, LabelOfTheChosenModelAndWhetherAnyModelEverLoaded)
{
    struct Case {
        const char* model;
        bool anyModelLoaded;
        const char* expected;
    };
    const Case cases[] = {
        {"turbo", false, "Whisper Turbo (800 MB) — not downloaded"},
        {"turbo", true, "Whisper Turbo (800 MB)"},
        {"tiny", true, "Whisper Tiny (40 MB)"},
        {"medium", false, "Whisper Medium (780 MB) — not downloaded"},
        {"large-v3", false, "Whisper Large V3 (1.5 GB) — not downloaded"},
        {"large-v3", true, "Whisper Large V3 (1.5 GB)"},
        {"huge", false, "Whisper huge (800 MB) — not downloaded"},
        {"huge", true, "Whisper huge (800 MB)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PreferencesViewModel::whisperModelStatus(QString::fromUtf8(c.model), c.anyModelLoaded),
                  QString::fromUtf8(c.expected))
            << c.model;
}

TEST(DownloadProgressTextTest, WholePercentTruncated)
{
    EXPECT_EQ(PreferencesViewModel::downloadProgressText(0.426), QStringLiteral("42% — one-time download"));
    EXPECT_EQ(PreferencesViewModel::downloadProgressText(0.0), QStringLiteral("0% — one-time download"));
    EXPECT_EQ(PreferencesViewModel::downloadProgressText(0.999), QStringLiteral("99% — one-time download"));
    EXPECT_EQ(PreferencesViewModel::downloadProgressText(0.29), QStringLiteral("29% — one-time download"));
    EXPECT_EQ(PreferencesViewModel::downloadProgressText(1.0), QStringLiteral("100% — one-time download"));
}

TEST(LocalModelLineTest, FirstMatchingStateWins)
{
    using Status = PreferencesViewModel::LocalModelStatus;
    struct Case {
        const char* name;
        PreferencesViewModel::LocalModelFacts facts;
        Status status;
        QString title;
        QString caption;
    };
    const QString name = QStringLiteral("SmolLM2");
    const QString version = QStringLiteral("7");
    const Case cases[] = {
        {"ready shows the file on disk", {true, false, false, name, version, 2'740'000'000, 2'500'000}, Status::ready,
         "SmolLM2 ready", "v7 · 2 MB · 100% local, free, private"},
        {"ready wins over the others", {true, true, true, name, version, 4'000'000, 1'300'000'000}, Status::ready,
         "SmolLM2 ready", "v7 · 1.3 GB · 100% local, free, private"},
        {"downloading shows the announced size", {false, true, true, name, version, 2'740'000'000, 0},
         Status::downloading, "Downloading SmolLM2...",
         "2.7 GB one-time download. Falls back to basic mode until ready."},
        {"loading", {false, false, true, name, version, 4'000'000, 0}, Status::loading, "Loading AI model...", ""},
        {"needed", {false, false, false, name, version, 850'000'000, 0}, Status::needed, "AI model needed",
         "One-time 850 MB download for smart AI polish."},
        {"failed says why", {false, false, false, name, version, 850'000'000, 0, "SmolLM2 could not be downloaded."},
         Status::failed, "AI model download failed", "SmolLM2 could not be downloaded."},
        {"a new download hides the failure", {false, true, false, name, version, 850'000'000, 0, "earlier failure"},
         Status::downloading, "Downloading SmolLM2...", "850 MB one-time download. Falls back to basic mode until ready."},
        {"a model on disk hides the failure", {true, false, false, name, version, 850'000'000, 850'000'000, "earlier failure"},
         Status::ready, "SmolLM2 ready", "v7 · 850 MB · 100% local, free, private"},
    };
    for (const Case& c : cases) {
        const PreferencesViewModel::LocalModelLine line = PreferencesViewModel::localModelLine(c.facts);
        EXPECT_EQ(line.status, c.status) << c.name;
        EXPECT_EQ(line.title, c.title) << c.name;
        EXPECT_EQ(line.caption, c.caption) << c.name;
    }
}

TEST_F(PreferencesViewModelTest, WindowDefaultsWhileTheKeysAreAbsent)
{
    for (const QString& key : {SettingsKey::hotkeyMode, SettingsKey::stopMode, SpeechSettingsKey::whisperModel,
                               SettingsKey::autoPaste, PolishSettingsKey::enabled, PolishSettingsKey::mode})
        settings.remove(key);
    PreferencesViewModel& model = viewModel();
    EXPECT_EQ(model.hotkeyMode(), QStringLiteral("doubleTapCommand"));
    EXPECT_EQ(model.stopMode(), QStringLiteral("doubleTap"));
    EXPECT_EQ(model.whisperModel(), QStringLiteral("turbo"));
    EXPECT_TRUE(model.autoPaste());
    EXPECT_FALSE(model.showAutoPasteConsent());
    EXPECT_TRUE(model.aiPolishEnabled());
    EXPECT_EQ(model.polishMode(), QStringLiteral("clean"));
    EXPECT_EQ(model.whisperModelStatus(), QStringLiteral("Whisper Turbo (800 MB) — not downloaded"));
    EXPECT_FALSE(settings.contains(SettingsKey::autoPaste)) << "reading writes nothing";
}

TEST_F(PreferencesViewModelTest, ChoicesReadAsTheWindowShowsThem)
{
    PreferencesViewModel& model = viewModel();
    EXPECT_EQ(field(model.hotkeyChoices(), "value"), QStringList{"doubleTapCommand"});
    EXPECT_EQ(field(model.hotkeyChoices(), "label"), QStringList{"Double-tap Ctrl"});
    EXPECT_EQ(field(model.stopChoices(), "value"), (QStringList{"doubleTap", "singleTap", "clickOnly"}));
    EXPECT_EQ(field(model.stopChoices(), "label"),
              (QStringList{"Double-tap modifier (recommended)", "Single-tap modifier", "Click checkmark only"}));
    EXPECT_EQ(field(model.whisperModelChoices(), "value"),
              (QStringList{"tiny", "base", "small", "medium", "large-v3", "turbo", "tiny.en", "base.en", "small.en",
                           "medium.en"}));
    EXPECT_EQ(field(model.whisperModelChoices(), "label"),
              (QStringList{"Tiny (fastest, less accurate) — 40 MB", "Base (fast) — 75 MB", "Small (balanced) — 250 MB",
                           "Medium (accurate) — 780 MB", "Large V3 (most accurate) — 1.5 GB",
                           "Turbo (fast + accurate) — 800 MB ★", "Tiny, English only — 40 MB",
                           "Base, English only — 75 MB", "Small, English only — 250 MB",
                           "Medium, English only — 780 MB"}));
    EXPECT_EQ(field(model.polishModeChoices(), "value"),
              (QStringList{"clean", "professional", "casual", "concise", "email", "bullets", "genius"}));
    EXPECT_EQ(field(model.polishModeChoices(), "label"),
              (QStringList{"Clean — Minimal fixes, keeps your voice", "Professional — Business-ready, formal",
                           "Casual — Friendly and conversational", "Concise — Shorter, to the point",
                           "Email — Formatted as a ready-to-send email", "Bullet Points — Extract key points as a list",
                           "Genius Mode ✨ — AI rewrites for maximum clarity & impact"}));
}

TEST_F(PreferencesViewModelTest, PickersStoreAtOnce)
{
    PreferencesViewModel& model = viewModel();
    QSignalSpy triggers(&model, &PreferencesViewModel::recordingTriggersChanged);
    model.setStopMode(QStringLiteral("clickOnly"));
    EXPECT_EQ(settings.stringValue(SettingsKey::stopMode), QStringLiteral("clickOnly"));
    EXPECT_EQ(model.stopMode(), QStringLiteral("clickOnly"));
    EXPECT_GE(triggers.count(), 1);

    // A change made elsewhere reaches the window too.
    settings.setString(SettingsKey::stopMode, QStringLiteral("singleTap"));
    EXPECT_EQ(model.stopMode(), QStringLiteral("singleTap"));
    EXPECT_GE(triggers.count(), 2);
}

TEST_F(PreferencesViewModelTest, StatusLineFollowsTheFirstSuccessfulLoad)
{
    PreferencesViewModel& model = viewModel();
    settings.setString(SpeechSettingsKey::whisperModel, QStringLiteral("small"));
    EXPECT_EQ(model.whisperModelStatus(), QStringLiteral("Whisper Small (250 MB) — not downloaded"));

    QSignalSpy changed(&model, &PreferencesViewModel::whisperModelChanged);
    settings.setBool(SpeechSettingsKey::hasConsentedToModelDownload, true);
    recognizer->loadModel();
    ASSERT_TRUE(QTest::qWaitFor([&] { return recognizer->modelReady(); }, deadline));
    EXPECT_GE(changed.count(), 1);
    EXPECT_EQ(model.whisperModelStatus(), QStringLiteral("Whisper Small (250 MB)"));

    // Any loaded model counts, whichever is chosen now.
    settings.setString(SpeechSettingsKey::lastSuccessfullyLoadedWhisperModel, QStringLiteral("openai_whisper-tiny"));
    model.setWhisperModel(QStringLiteral("large-v3"));
    EXPECT_EQ(model.whisperModelStatus(), QStringLiteral("Whisper Large V3 (1.5 GB)"));
}

TEST_F(PreferencesViewModelTest, AnotherModelChoiceSwitchesTheRecogniserAndUnknownNamesAreIgnored)
{
    PreferencesViewModel& model = viewModel();
    settings.setBool(SpeechSettingsKey::hasConsentedToModelDownload, true);
    recognizer->loadModel();
    ASSERT_TRUE(QTest::qWaitFor([&] { return recognizer->modelReady(); }, deadline));
    ASSERT_EQ(engine.requestedModels, QStringList{"openai_whisper-large-v3_turbo"});

    model.setWhisperModel(QStringLiteral("base"));
    EXPECT_EQ(settings.stringValue(SpeechSettingsKey::whisperModel), QStringLiteral("base"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return engine.requestedModels.size() == 2; }, deadline));
    EXPECT_EQ(engine.requestedModels.last(), QStringLiteral("openai_whisper-base"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return recognizer->modelReady(); }, deadline));

    model.setWhisperModel(QStringLiteral("huge"));
    model.setWhisperModel(QStringLiteral("base"));
    EXPECT_EQ(settings.stringValue(SpeechSettingsKey::whisperModel), QStringLiteral("base"));
    // A reload would have begun at once.
    EXPECT_FALSE(recognizer->isModelLoading()) << "neither an unknown nor the same name reloads";
    EXPECT_TRUE(recognizer->modelReady());
}

TEST_F(PreferencesViewModelTest, SpokenLanguagePickerOffersAutomaticAndWhispersLanguagesByTheirOwnNames)
{
    PreferencesViewModel& model = viewModel();
    const QStringList values = field(model.spokenLanguageChoices(), "value");
    const QStringList labels = field(model.spokenLanguageChoices(), "label");
    ASSERT_EQ(values.size(), 101);
    EXPECT_EQ(values.mid(0, 4), (QStringList{"auto", "en", "zh", "de"}));
    EXPECT_EQ(labels.mid(0, 4), (QStringList{"Automatic", "English", "中文", "Deutsch"}));
    EXPECT_EQ(labels.at(values.indexOf("fr")), QStringLiteral("Français"));
    EXPECT_EQ(labels.at(values.indexOf("es")), QStringLiteral("Español"));

    QSignalSpy changed(&model, &PreferencesViewModel::whisperModelChanged);
    model.setSpokenLanguage(QStringLiteral("fr"));
    EXPECT_EQ(settings.stringValue(SpeechSettingsKey::spokenLanguage), QStringLiteral("fr"));
    EXPECT_EQ(model.spokenLanguage(), QStringLiteral("fr"));
    EXPECT_GE(changed.count(), 1);
    model.setSpokenLanguage(QStringLiteral("auto"));
    EXPECT_EQ(model.spokenLanguage(), QStringLiteral("auto"));
    for (const char* ignored : {"french", "xx", ""})
        model.setSpokenLanguage(QString::fromLatin1(ignored));
    EXPECT_EQ(settings.stringValue(SpeechSettingsKey::spokenLanguage), QStringLiteral("auto"));
    EXPECT_EQ(model.spokenLanguageNote(), QString()) << "a multilingual model needs no note";
    EXPECT_EQ(model.multilingualModelSuggestion(), QString());
}

struct EnglishOnlyCase {
    const char* name;
    const char* model;
    const char* wanted; // the stored spoken language
    const char* note;
    const char* suggestion;
};

TEST_F(PreferencesViewModelTest, EnglishOnlyModelsOfferEnglishAloneAndNameTheModelForOtherLanguages)
{
    const EnglishOnlyCase cases[] = {
        {"EnglishWanted", "tiny.en", "en", "Whisper Tiny English knows English only, so English is the one language it offers.", ""},
        {"GermanWanted", "base.en", "de",
         "Whisper Base English knows English only, so English is the one language it offers. To dictate in Deutsch, "
         "choose Whisper Base, the multilingual model of the same size.",
         "base"},
        {"DetectionWanted", "medium.en", "auto",
         "Whisper Medium English knows English only, so English is the one language it offers. To have the language "
         "detected, choose Whisper Medium, the multilingual model of the same size.",
         "medium"},
    };
    PreferencesViewModel& model = viewModel();
    for (const EnglishOnlyCase& c : cases) {
        settings.setString(SpeechSettingsKey::whisperModel, QString::fromLatin1(c.model));
        settings.setString(SpeechSettingsKey::spokenLanguage, QString::fromLatin1(c.wanted));
        EXPECT_EQ(field(model.spokenLanguageChoices(), "value"), QStringList{"en"}) << c.name;
        EXPECT_EQ(model.spokenLanguage(), QStringLiteral("en")) << c.name;
        EXPECT_EQ(model.spokenLanguageNote(), QString::fromUtf8(c.note)) << c.name;
        EXPECT_EQ(model.multilingualModelSuggestion(), QString::fromLatin1(c.suggestion)) << c.name;
    }

    // The suggestion switches to the multilingual model and keeps the language wanted.
    model.useMultilingualModel();
    EXPECT_EQ(settings.stringValue(SpeechSettingsKey::whisperModel), QStringLiteral("medium"));
    EXPECT_EQ(model.spokenLanguage(), QStringLiteral("auto"));
    EXPECT_EQ(model.spokenLanguageNote(), QString());
}

TEST_F(PreferencesViewModelTest, RefreshRowFollowsLoadingAndRefreshing)
{
    PreferencesViewModel& model = viewModel();
    EXPECT_EQ(model.refreshButtonText(), QStringLiteral("Refresh Model"));
    EXPECT_FALSE(model.isSpeechModelBusy());
    EXPECT_FALSE(model.showsSpeechModelProgress());
    EXPECT_EQ(model.speechModelProgressText(), QString());

    engine.downloadSteps = {{426, 1000}};
    startHeldLoad();
    EXPECT_EQ(model.refreshButtonText(), QStringLiteral("Loading..."));
    EXPECT_TRUE(model.isSpeechModelBusy());
    EXPECT_TRUE(model.showsSpeechModelProgress());
    ASSERT_TRUE(QTest::qWaitFor([&] { return recognizer->modelLoadingProgress() > 0.3; }, deadline));
    EXPECT_EQ(model.speechModelProgress(), recognizer->modelLoadingProgress());
    EXPECT_EQ(model.speechModelProgressText(),
              PreferencesViewModel::downloadProgressText(recognizer->modelLoadingProgress()));

    model.refreshSpeechModel();
    EXPECT_FALSE(recognizer->isRefreshingModel()) << "no refresh while a model loads";

    engine.finishHeldLoad();
    ASSERT_TRUE(QTest::qWaitFor([&] { return recognizer->modelReady(); }, deadline));
    EXPECT_EQ(model.refreshButtonText(), QStringLiteral("Refresh Model"));
    EXPECT_FALSE(model.showsSpeechModelProgress());
    EXPECT_EQ(model.speechModelProgressText(), QString());

    QSignalSpy state(&model, &PreferencesViewModel::speechModelStateChanged);
    model.refreshSpeechModel();
    EXPECT_TRUE(recognizer->isRefreshingModel());
    EXPECT_GE(state.count(), 1);
    EXPECT_EQ(model.refreshButtonText(), QStringLiteral("Downloading..."));
    EXPECT_TRUE(model.isSpeechModelBusy());
    EXPECT_FALSE(model.showsSpeechModelProgress()) << "the button says it already";
    ASSERT_TRUE(QTest::qWaitFor([&] { return engine.heldLoad != nullptr; }, deadline));
    engine.finishHeldLoad();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model.isSpeechModelBusy(); }, deadline));
    EXPECT_EQ(model.refreshButtonText(), QStringLiteral("Refresh Model"));
}

TEST_F(PreferencesViewModelTest, LoadingFromDiskShowsNoDownloadPercentage)
{
    PreferencesViewModel& model = viewModel();
    QDir(engine.storageFolder).mkpath(recognizer->resolvedModelName());
    startHeldLoad();
    ASSERT_TRUE(recognizer->isLoadingFromCache());
    EXPECT_TRUE(model.showsSpeechModelProgress());
    EXPECT_EQ(model.speechModelProgressText(), QString());
    engine.finishHeldLoad();
}

TEST_F(PreferencesViewModelTest, AutoPasteConsentSheet)
{
    PreferencesViewModel& model = viewModel();
    model.setAutoPaste(false);
    EXPECT_FALSE(model.autoPaste());
    EXPECT_FALSE(model.showAutoPasteConsent());

    // The first turn-on flips back and asks.
    QSignalSpy changed(&model, &PreferencesViewModel::autoPasteChanged);
    model.setAutoPaste(true);
    EXPECT_TRUE(model.showAutoPasteConsent());
    EXPECT_FALSE(model.autoPaste());
    EXPECT_FALSE(settings.boolValue(SettingsKey::autoPaste, true));
    EXPECT_GE(changed.count(), 1) << "the toggle hears that it is off again";

    model.declineAutoPaste();
    EXPECT_FALSE(model.showAutoPasteConsent());
    EXPECT_FALSE(model.autoPaste());
    EXPECT_FALSE(settings.boolValue(SettingsKey::autoPasteUserApproved, false));
    EXPECT_EQ(accessibilityRequests, 0);

    model.setAutoPaste(true);
    ASSERT_TRUE(model.showAutoPasteConsent());
    model.approveAutoPaste();
    EXPECT_FALSE(model.showAutoPasteConsent());
    EXPECT_TRUE(settings.boolValue(SettingsKey::autoPasteUserApproved, false));
    EXPECT_TRUE(settings.boolValue(SettingsKey::autoPaste, false));
    EXPECT_TRUE(model.autoPaste());
    EXPECT_EQ(accessibilityRequests, 1);

    // Approved once: off and on again need nothing more.
    model.setAutoPaste(false);
    EXPECT_FALSE(model.autoPaste());
    model.setAutoPaste(true);
    EXPECT_TRUE(model.autoPaste());
    EXPECT_FALSE(model.showAutoPasteConsent());
    EXPECT_EQ(accessibilityRequests, 1);
}

TEST_F(PreferencesViewModelTest, RestrictedBuildHasNoAutoPasteAndNamesTheClipboard)
{
    restrictedBuild = true;
    settings.setBool(SettingsKey::autoPaste, false);
    PreferencesViewModel& model = viewModel();
    EXPECT_TRUE(model.restrictedBuild());
    model.setAutoPaste(true);
    EXPECT_FALSE(model.showAutoPasteConsent());
    EXPECT_FALSE(settings.boolValue(SettingsKey::autoPaste, true));
    model.approveAutoPaste();
    EXPECT_EQ(accessibilityRequests, 0);
    EXPECT_EQ(model.autoPasteUnavailableText(), QStringLiteral("Auto-paste is unavailable in this Flatpak build."));
    EXPECT_EQ(model.clipboardPasteHint(),
              QStringLiteral("Parlance will copy transcriptions to clipboard. Paste with Ctrl+V."));

    const PreferencesViewModel onMac(services(macWording()));
    EXPECT_EQ(onMac.autoPasteUnavailableText(), QStringLiteral("Auto-paste is unavailable in this App Store build."));
    EXPECT_EQ(onMac.clipboardPasteHint(),
              QStringLiteral("Parlance will copy transcriptions to clipboard. Paste with Command+V."));
    EXPECT_EQ(field(onMac.hotkeyChoices(), "label"), QStringList{"Double-tap ⌘ Command"});
}

TEST_F(PreferencesViewModelTest, PolishToggleAndStyleGoThroughThePolisher)
{
    PreferencesViewModel& model = viewModel();
    QSignalSpy changed(&model, &PreferencesViewModel::aiPolishChanged);
    model.setAiPolishEnabled(false);
    EXPECT_FALSE(polisher->isEnabled());
    EXPECT_FALSE(settings.boolValue(PolishSettingsKey::enabled, true));
    EXPECT_FALSE(model.aiPolishEnabled());
    EXPECT_GE(changed.count(), 1);
    model.setAiPolishEnabled(true);
    EXPECT_TRUE(polisher->isEnabled());

    model.setPolishMode(QStringLiteral("email"));
    EXPECT_EQ(polisher->polishMode(), PolishMode::email);
    EXPECT_EQ(settings.stringValue(PolishSettingsKey::mode), QStringLiteral("email"));
    EXPECT_EQ(model.polishMode(), QStringLiteral("email"));

    for (const char* unknown : {"shouting", "", "Email"}) {
        model.setPolishMode(QString::fromUtf8(unknown));
        EXPECT_EQ(polisher->polishMode(), PolishMode::email) << unknown;
        EXPECT_EQ(settings.stringValue(PolishSettingsKey::mode), QStringLiteral("email")) << unknown;
    }
}

TEST_F(PreferencesViewModelTest, ProvidersWithTheSystemModelUnavailableHere)
{
    PreferencesViewModel& model = viewModel();
    const QVariantList choices = model.providerChoices();
    EXPECT_EQ(field(choices, "value"), (QStringList{"local_ai", "apple_intelligence", "on_device", "ollama", "cloud_pro"}));
    EXPECT_EQ(field(choices, "available"), (QStringList{"true", "false", "true", "true", "true"}));
    EXPECT_EQ(field(choices, "label").at(1), QStringLiteral("System language model — not available on Linux"));

    model.setPolishProvider(QStringLiteral("apple_intelligence"));
    EXPECT_EQ(polisher->polishProvider(), PolishProvider::localAI);
    model.setPolishProvider(QStringLiteral("skynet"));
    EXPECT_EQ(polisher->polishProvider(), PolishProvider::localAI);
    model.setPolishProvider(QStringLiteral("on_device"));
    EXPECT_EQ(polisher->polishProvider(), PolishProvider::onDevice);
    EXPECT_EQ(settings.stringValue(PolishSettingsKey::provider), QStringLiteral("on_device"));
    EXPECT_EQ(model.polishProvider(), QStringLiteral("on_device"));

    builtInModel->available = true;
    EXPECT_EQ(field(model.providerChoices(), "available").at(1), QStringLiteral("true"));
    model.setPolishProvider(QStringLiteral("apple_intelligence"));
    EXPECT_EQ(polisher->polishProvider(), PolishProvider::appleIntelligence);
}

TEST_F(PreferencesViewModelTest, OllamaModelAndCustomContextGoThroughThePolisher)
{
    PreferencesViewModel& model = viewModel();
    EXPECT_EQ(model.ollamaModelName(), QStringLiteral("qwen3:4b"));
    model.setOllamaModelName(QStringLiteral("  llama3.2:3b "));
    EXPECT_EQ(polisher->ollamaModelName(), QStringLiteral("llama3.2:3b"));
    EXPECT_EQ(settings.stringValue(PolishSettingsKey::ollamaModel), QStringLiteral("llama3.2:3b"));
    model.setOllamaModelName(QStringLiteral("   "));
    EXPECT_EQ(polisher->ollamaModelName(), QStringLiteral("llama3.2:3b")) << "a blank name keeps the last one";

    model.setCustomContext(QStringLiteral("I write about Kubernetes."));
    EXPECT_EQ(polisher->customContext(), QStringLiteral("I write about Kubernetes."));
    EXPECT_EQ(model.customContext(), QStringLiteral("I write about Kubernetes."));
}

TEST_F(PreferencesViewModelTest, ShowingTheWindowPreparesTheChosenBackEnd)
{
    PreferencesViewModel& model = viewModel();
    const int before = localModel->ensureModelCalls;
    model.windowShown();
    EXPECT_EQ(localModel->ensureModelCalls, before + 1);
    EXPECT_TRUE(keychain.callingThreads().isEmpty()) << "the keychain is asked only for the cloud back-end";
}

TEST_F(PreferencesViewModelTest, LocalModelNeededThenDownloadingWithProgress)
{
    PreferencesViewModel& model = viewModel();
    EXPECT_EQ(model.localModelStatus(), PreferencesViewModel::LocalModelStatus::needed);
    EXPECT_EQ(model.localModelState(), QStringLiteral("needed"));
    EXPECT_EQ(model.localModelTitle(), QStringLiteral("AI model needed"));
    EXPECT_EQ(model.localModelCaption(), QStringLiteral("One-time 4 MB download for smart AI polish."));

    QSignalSpy changed(&model, &PreferencesViewModel::localModelChanged);
    model.downloadLocalModel();
    EXPECT_EQ(model.localModelState(), QStringLiteral("downloading"));
    EXPECT_EQ(model.localModelTitle(), QStringLiteral("Downloading SmolLM2..."));
    EXPECT_EQ(model.localModelCaption(),
              QStringLiteral("4 MB one-time download. Falls back to basic mode until ready."));
    EXPECT_TRUE(QTest::qWaitFor([&] { return model.localModelProgress() >= 0.5; }, deadline))
        << "the repository sent half of the file";
    EXPECT_GE(changed.count(), 2);
    EXPECT_EQ(model.localModelState(), QStringLiteral("downloading"));
}

TEST_F(PreferencesViewModelTest, LocalModelReadyShowsTheFileOnDisk)
{
    placeModelFile(2'500'000);
    PreferencesViewModel& model = viewModel();
    EXPECT_EQ(model.localModelState(), QStringLiteral("ready"));
    EXPECT_EQ(model.localModelTitle(), QStringLiteral("SmolLM2 ready"));
    EXPECT_EQ(model.localModelCaption(), QStringLiteral("v7 · 2 MB · 100% local, free, private"));
}

TEST_F(PreferencesViewModelTest, LocalModelLoadingWhileTheEngineReadsTheFile)
{
    PreferencesViewModel& model = viewModel();
    // A file that appeared after the start and is no model: the engine reads it and refuses it.
    placeModelFile(1000);
    QStringList states;
    QObject::connect(&model, &PreferencesViewModel::localModelChanged,
                     [&] { states.append(model.localModelState()); });
    localLLM().loadRuntime();
    ASSERT_TRUE(QTest::qWaitFor([&] { return states.contains(QStringLiteral("loading")) && !localLLM().isModelLoading(); },
                                deadline))
        << states.join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(model.localModelTitle(), QStringLiteral("AI model needed"));
}

TEST_F(PreferencesViewModelTest, CloudCredentialLivesInTheKeychainOnly)
{
    const QString secret = QStringLiteral("pl-live-4f9a2c7d1e");
    PreferencesViewModel& model = viewModel();
    model.setPolishProvider(QStringLiteral("cloud_pro"));
    EXPECT_TRUE(model.isKeychainBusy());
    waitForKeychain();
    EXPECT_FALSE(model.hasCloudCredential());
    EXPECT_EQ(model.cloudCredentialStatus(), QStringLiteral("No key stored yet."));

    model.saveCloudCredential(QStringLiteral("  ") + secret + QStringLiteral("\n"));
    EXPECT_EQ(model.cloudCredentialStatus(), QStringLiteral("Saving to your keychain..."));
    waitForKeychain();
    EXPECT_EQ(keychain.secrets.read(KeychainHelper::cloudCredentialAccount), secret);
    EXPECT_TRUE(model.hasCloudCredential());
    EXPECT_EQ(model.cloudCredentialStatus(), QStringLiteral("A key is stored in your keychain."));

    model.saveCloudCredential(QStringLiteral("two words"));
    waitForKeychain();
    EXPECT_EQ(keychain.secrets.read(KeychainHelper::cloudCredentialAccount), secret);
    EXPECT_TRUE(model.hasCloudCredential());
    EXPECT_TRUE(model.cloudCredentialStatus().startsWith(QStringLiteral("Not saved")));

    EXPECT_FALSE(settingsFile().isEmpty());
    EXPECT_FALSE(settingsFile().contains(secret.toUtf8()));

    // A window opened later reads what the keychain holds.
    viewModel_.reset();
    viewModel().windowShown();
    waitForKeychain();
    EXPECT_TRUE(viewModel().hasCloudCredential());

    viewModel().removeCloudCredential();
    waitForKeychain();
    EXPECT_FALSE(keychain.secrets.read(KeychainHelper::cloudCredentialAccount).has_value());
    EXPECT_FALSE(viewModel().hasCloudCredential());

    EXPECT_FALSE(keychain.callingThreads().isEmpty());
    EXPECT_FALSE(keychain.callingThreads().contains(QThread::currentThread())) << "never on the GUI thread";
}

} // namespace
} // namespace parlance::testing
