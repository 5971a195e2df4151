#include "PreferencesFixture.h"

#include "core/AppSettings.h"
#include "platform/fake/FakeCompositorControl.h"
#include "ui/PreferencesWindowController.h"
#include "ui/QmlWindow.h"
#include "wayland/WaylandTriggerSetup.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

namespace parlance::testing {
namespace {

constexpr int deadline = 30'000;

// The settings window drawn off screen over the fixture's services.
class PreferencesViewTest : public ::testing::Test, protected PreferencesFixture {
protected:
    PreferencesWindowController& open()
    {
        controller = std::make_unique<PreferencesWindowController>(services());
        controller->showWindow();
        return *controller;
    }

    QQuickItem& item(const char* name)
    {
        QQuickItem* found = findItem(controller->window().window()->contentItem(), QString::fromUtf8(name));
        if (!found)
            throw std::runtime_error(std::string("no item named ") + name);
        return *found;
    }

    QString text(const char* name) { return item(name).property("text").toString(); }
    bool shown(const char* name) { return item(name).isVisible(); }

    // The sheet's items leave the window when it closes.
    bool sheetOpen()
    {
        const QQuickItem* title = findItem(controller->window().window()->contentItem(), QStringLiteral("consentTitle"));
        return title && title->isVisible();
    }

    void click(const char* name)
    {
        QQuickItem& target = item(name);
        ASSERT_TRUE(target.isVisible()) << name;
        // Brings the item into view first, as the user would scroll to it.
        scrollIntoView(item("scroller"), target, 100);
        const QPointF centre = target.mapToScene(QPointF(target.width() / 2, target.height() / 2));
        QTest::mouseClick(target.window(), Qt::LeftButton, {}, centre.toPoint());
    }

    std::unique_ptr<PreferencesWindowController> controller;
};

TEST_F(PreferencesViewTest, WindowIsTitledSizedAndPreparesTheBackEnd)
{
    const int before = localModel->ensureModelCalls;
    open();
    QQuickWindow* window = controller->window().window();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->title(), QStringLiteral("Parlance Settings"));
    EXPECT_EQ(window->size(), QSize(420, 720));
    EXPECT_EQ(item("scroller").size(), QSizeF(400, 700));
    EXPECT_EQ(localModel->ensureModelCalls, before + 1);

    controller->window().close();
    controller->showWindow();
    EXPECT_EQ(localModel->ensureModelCalls, before + 2) << "every showing prepares it";
}

TEST_F(PreferencesViewTest, DefaultStateTexts)
{
    open();
    EXPECT_EQ(text("whisperModelStatus"), QStringLiteral("Whisper Turbo (800 MB) — not downloaded"));
    EXPECT_TRUE(item("whisperModel_turbo").property("checked").toBool());
    EXPECT_EQ(text("hotkeyMode_doubleTapCommand"), QStringLiteral("Double-tap Ctrl"));
    EXPECT_TRUE(item("hotkeyMode_doubleTapCommand").property("checked").toBool());
    EXPECT_TRUE(item("stopMode_doubleTap").property("checked").toBool());
    EXPECT_EQ(text("refreshModelButton"), QStringLiteral("Refresh Model"));
    EXPECT_TRUE(item("refreshModelButton").isEnabled());
    EXPECT_FALSE(shown("refreshSpinner"));
    EXPECT_FALSE(shown("speechModelProgress"));
    EXPECT_FALSE(shown("speechModelProgressText"));
    EXPECT_TRUE(shown("polishOptions"));
    EXPECT_TRUE(item("polishMode_clean").property("checked").toBool());
    EXPECT_EQ(text("localModelTitle"), QStringLiteral("AI model needed"));
    EXPECT_TRUE(shown("downloadLocalModelButton"));
    EXPECT_FALSE(shown("localModelProgress"));
    EXPECT_FALSE(item("provider_apple_intelligence").isEnabled());
    EXPECT_EQ(text("provider_apple_intelligence"), QStringLiteral("System language model — not available on Linux"));
    EXPECT_FALSE(shown("ollamaOptions"));
    EXPECT_FALSE(shown("cloudOptions"));
    EXPECT_TRUE(shown("autoPasteSwitch"));
    EXPECT_FALSE(shown("autoPasteUnavailable"));
}

TEST_F(PreferencesViewTest, PolishToggleHidesStyleAndLocalModel)
{
    open();
    click("aiPolishSwitch");
    EXPECT_FALSE(polisher->isEnabled());
    EXPECT_FALSE(shown("polishOptions"));
    EXPECT_FALSE(shown("polishStyle"));
    EXPECT_FALSE(shown("localModelStatus"));
    click("aiPolishSwitch");
    EXPECT_TRUE(polisher->isEnabled());
    EXPECT_TRUE(shown("localModelStatus"));

    click("polishMode_bullets");
    EXPECT_EQ(polisher->polishMode(), PolishMode::bullets);
    EXPECT_TRUE(item("polishMode_bullets").property("checked").toBool());
    EXPECT_FALSE(item("polishMode_clean").property("checked").toBool());
}

TEST_F(PreferencesViewTest, ChoosingABackEndShowsItsFields)
{
    open();
    click("provider_ollama");
    EXPECT_EQ(polisher->polishProvider(), PolishProvider::ollama);
    EXPECT_TRUE(shown("ollamaOptions"));
    EXPECT_EQ(text("ollamaModelField"), QStringLiteral("qwen3:4b"));

    click("provider_cloud_pro");
    EXPECT_FALSE(shown("ollamaOptions"));
    EXPECT_TRUE(shown("cloudOptions"));
    EXPECT_EQ(item("cloudKeyField").property("echoMode").toInt(), 2) << "TextInput.Password";
    ASSERT_TRUE(QTest::qWaitFor([&] { return text("cloudKeyStatus") == QStringLiteral("No key stored yet."); }, deadline));
    EXPECT_FALSE(shown("removeCloudKeyButton"));

    item("cloudKeyField").setProperty("text", QStringLiteral("pl-key-123"));
    click("saveCloudKeyButton");
    EXPECT_EQ(text("cloudKeyField"), QString()) << "the key leaves the field";
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return text("cloudKeyStatus") == QStringLiteral("A key is stored in your keychain."); }, deadline));
    EXPECT_TRUE(shown("removeCloudKeyButton"));
    EXPECT_EQ(keychain.secrets.read(KeychainHelper::cloudCredentialAccount), QStringLiteral("pl-key-123"));
}

TEST_F(PreferencesViewTest, LocalModelRowsPerState)
{
    open();
    click("downloadLocalModelButton");
    EXPECT_EQ(text("localModelTitle"), QStringLiteral("Downloading SmolLM2..."));
    EXPECT_TRUE(shown("localModelProgress"));
    EXPECT_FALSE(shown("downloadLocalModelButton"));
    EXPECT_EQ(text("localModelCaption"), QStringLiteral("4 MB one-time download. Falls back to basic mode until ready."));
    ASSERT_TRUE(QTest::qWaitFor([&] { return item("localModelProgress").property("value").toDouble() >= 0.5; }, deadline));
}

TEST_F(PreferencesViewTest, WhisperRowsWhileDownloadingAndRefreshing)
{
    open();
    engine.holdLoads = true;
    engine.downloadSteps = {{426, 1000}};
    settings.setBool(SpeechSettingsKey::hasConsentedToModelDownload, true);
    recognizer->loadModel();
    ASSERT_TRUE(QTest::qWaitFor([&] { return engine.heldLoad != nullptr; }, deadline));
    EXPECT_EQ(text("refreshModelButton"), QStringLiteral("Loading..."));
    EXPECT_FALSE(item("refreshModelButton").isEnabled());
    EXPECT_TRUE(shown("refreshSpinner"));
    EXPECT_TRUE(shown("speechModelProgress"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return recognizer->modelLoadingProgress() > 0.3; }, deadline));
    EXPECT_TRUE(text("speechModelProgressText").endsWith(QStringLiteral("% — one-time download")));
    EXPECT_EQ(text("speechModelProgressText"),
              PreferencesViewModel::downloadProgressText(recognizer->modelLoadingProgress()));

    engine.finishHeldLoad();
    ASSERT_TRUE(QTest::qWaitFor([&] { return recognizer->modelReady(); }, deadline));
    EXPECT_EQ(text("whisperModelStatus"), QStringLiteral("Whisper Turbo (800 MB)"));
    EXPECT_FALSE(shown("speechModelProgress"));

    click("refreshModelButton");
    EXPECT_TRUE(recognizer->isRefreshingModel());
    EXPECT_EQ(text("refreshModelButton"), QStringLiteral("Downloading..."));
    EXPECT_FALSE(shown("speechModelProgress"));
    EXPECT_EQ(text("whisperModelStatus"), QStringLiteral("Whisper Turbo (800 MB) — not downloaded"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return engine.heldLoad != nullptr; }, deadline));
    engine.finishHeldLoad();
    ASSERT_TRUE(QTest::qWaitFor([&] { return text("refreshModelButton") == QStringLiteral("Refresh Model"); }, deadline));

    click("whisperModel_small");
    EXPECT_EQ(settings.stringValue(SpeechSettingsKey::whisperModel), QStringLiteral("small"));
    EXPECT_EQ(text("whisperModelStatus"), QStringLiteral("Whisper Small (250 MB)"));
    EXPECT_TRUE(recognizer->isModelLoading()) << "the recogniser switches to the new model";
    ASSERT_TRUE(QTest::qWaitFor([&] { return engine.heldLoad != nullptr; }, deadline));
    engine.finishHeldLoad();
}

TEST_F(PreferencesViewTest, ShowWordsWhileSpeakingIsOnByDefaultAndFollowsTheSettingsFile)
{
    open();
    EXPECT_EQ(text("showWordsWhileSpeakingSwitch"), QStringLiteral("Show words while speaking"));
    EXPECT_TRUE(item("showWordsWhileSpeakingSwitch").property("checked").toBool());

    click("showWordsWhileSpeakingSwitch");
    EXPECT_FALSE(settings.boolValue(SpeechSettingsKey::showWordsWhileSpeaking, true));
    click("showWordsWhileSpeakingSwitch");
    EXPECT_TRUE(settings.boolValue(SpeechSettingsKey::showWordsWhileSpeaking, false));

    settings.setBool(SpeechSettingsKey::showWordsWhileSpeaking, false);
    EXPECT_FALSE(item("showWordsWhileSpeakingSwitch").property("checked").toBool()) << "a change in the file shows";
}

TEST_F(PreferencesViewTest, AutoPasteConsentSheet)
{
    settings.setBool(SettingsKey::autoPaste, false);
    open();
    click("autoPasteSwitch");
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheetOpen(); }, deadline));
    EXPECT_FALSE(item("autoPasteSwitch").property("checked").toBool()) << "the toggle flips back";
    EXPECT_EQ(text("consentTitle"), QStringLiteral("Enable Auto‑Paste"));
    EXPECT_EQ(text("consentText"),
              QStringLiteral("Auto‑paste inserts your transcription directly into other apps using Accessibility.\n"
                             "This is the core Parlance experience.\n\nYou can still use Parlance without Auto‑Paste "
                             "(copy‑only), but enabling it gives you one‑tap, instant insertion."));
    EXPECT_EQ(text("enableAutoPasteButton"), QStringLiteral("Enable Auto‑Paste"));

    click("notNowButton");
    EXPECT_FALSE(controller->viewModel().showAutoPasteConsent());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !sheetOpen(); }, deadline));
    EXPECT_FALSE(settings.boolValue(SettingsKey::autoPaste, true));
    EXPECT_FALSE(item("autoPasteSwitch").property("checked").toBool());

    // Escape closes the sheet, not the window.
    click("autoPasteSwitch");
    ASSERT_TRUE(controller->viewModel().showAutoPasteConsent());
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheetOpen(); }, deadline));
    QTest::keyClick(controller->window().window(), Qt::Key_Escape);
    EXPECT_FALSE(controller->viewModel().showAutoPasteConsent());
    EXPECT_TRUE(controller->window().isVisible());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !sheetOpen(); }, deadline));

    click("autoPasteSwitch");
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheetOpen(); }, deadline));
    click("enableAutoPasteButton");
    EXPECT_TRUE(settings.boolValue(SettingsKey::autoPasteUserApproved, false));
    EXPECT_TRUE(settings.boolValue(SettingsKey::autoPaste, false));
    EXPECT_TRUE(item("autoPasteSwitch").property("checked").toBool());
    EXPECT_EQ(accessibilityRequests, 1);
    EXPECT_FALSE(controller->viewModel().showAutoPasteConsent());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !sheetOpen(); }, deadline));

    click("autoPasteSwitch");
    EXPECT_FALSE(settings.boolValue(SettingsKey::autoPaste, true));
    click("autoPasteSwitch");
    EXPECT_TRUE(item("autoPasteSwitch").property("checked").toBool());
    EXPECT_FALSE(controller->viewModel().showAutoPasteConsent());
}

TEST_F(PreferencesViewTest, AccessibilityStateIsShownAndTurnedOnOnlyByTheButton)
{
    open();
    EXPECT_EQ(text("accessibilityStatusText"), QStringLiteral("Accessibility is off: text can only be pasted."));
    EXPECT_TRUE(shown("turnOnAccessibilityButton"));
    EXPECT_EQ(accessibilityRequests, 0) << "opening the window turns nothing on";

    click("turnOnAccessibilityButton");
    EXPECT_EQ(accessibilityRequests, 1);

    controller->viewModel().setAccessibilityOn(true);
    EXPECT_EQ(text("accessibilityStatusText"), QStringLiteral("Accessibility is on for this desktop."));
    EXPECT_FALSE(shown("turnOnAccessibilityButton"));
}

TEST_F(PreferencesViewTest, WaylandTriggerIsTurnedOnAndOffAndItsShortcutChanged)
{
    open();
    EXPECT_FALSE(shown("waylandTriggerBox")) << "an X11 session has none";
    controller.reset();

    FakeCompositorControl control;
    const QString list = QStringLiteral("org.gnome.settings-daemon.plugins.media-keys custom-keybindings");
    const QString binding = QStringLiteral("org.gnome.settings-daemon.plugins.media-keys.custom-keybinding:"
                                           "/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/"
                                           "parlance/ binding");
    control.gsettings.insert(list, QStringLiteral("['/custom0/']"));
    WaylandTriggerSetup trigger(TriggerDesktop::gnome, control, settings,
                                {QStringLiteral("/usr/bin/parlance"), QStringLiteral("com.example.app"),
                                 QStringLiteral("/com/example/app"), QStringLiteral("com.example.App"), QString()});
    PreferencesServices withTrigger = services();
    withTrigger.waylandTrigger = &trigger;
    controller = std::make_unique<PreferencesWindowController>(withTrigger);
    controller->showWindow();
    ASSERT_TRUE(shown("waylandTriggerBox"));
    EXPECT_EQ(text("waylandWhatWorks"), trigger.whatWorks());
    EXPECT_EQ(text("waylandShortcutField"), QStringLiteral("<Super><Alt>d"));
    EXPECT_FALSE(shown("waylandConfigSnippet")) << "sway's alone";
    EXPECT_FALSE(item("waylandTriggerSwitch").property("checked").toBool());

    click("waylandTriggerSwitch");
    ASSERT_TRUE(QTest::qWaitFor([&] { return trigger.isOn() && !trigger.isBusy(); }, 5000));
    EXPECT_TRUE(item("waylandTriggerSwitch").property("checked").toBool());
    EXPECT_EQ(control.gsettings.value(list), QStringLiteral("['/custom0/', '/org/gnome/settings-daemon/plugins/"
                                                            "media-keys/custom-keybindings/parlance/']"));
    EXPECT_EQ(text("waylandTriggerText"), trigger.triggerText());

    QQuickItem& field = item("waylandShortcutField");
    field.setProperty("text", QStringLiteral("<Super>F9"));
    QMetaObject::invokeMethod(&field, "editingFinished");
    ASSERT_TRUE(QTest::qWaitFor([&] { return control.gsettings.value(binding) == "'<Super>F9'"; }, 5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return text("waylandStatus") == "Shortcut changed."; }, 5000));

    click("waylandTriggerSwitch");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !trigger.isOn() && !trigger.isBusy(); }, 5000));
    EXPECT_FALSE(item("waylandTriggerSwitch").property("checked").toBool());
    EXPECT_EQ(control.gsettings.value(list), QStringLiteral("['/custom0/']"));

    EXPECT_EQ(text("inputDevicesText"), trigger.inputDevicesText());
    EXPECT_FALSE(shown("inputDevicesSwitch")) << "not in the input group";
    trigger.setMayReadInputDevices(true);
    EXPECT_EQ(text("inputDevicesText"), trigger.inputDevicesText());
    click("inputDevicesSwitch");
    EXPECT_TRUE(trigger.inputDevicesOn());
    controller.reset();
}

TEST_F(PreferencesViewTest, ClosingTheWindowAnswersTheSheetWithNotNow)
{
    settings.setBool(SettingsKey::autoPaste, false);
    open();
    click("autoPasteSwitch");
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheetOpen(); }, deadline));
    QTest::keyClick(controller->window().window(), Qt::Key_W, Qt::ControlModifier);
    EXPECT_FALSE(controller->window().isVisible());
    EXPECT_FALSE(controller->viewModel().showAutoPasteConsent());
    EXPECT_FALSE(settings.boolValue(SettingsKey::autoPaste, true));

    controller->showWindow();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !sheetOpen(); }, deadline)) << "the sheet does not come back";
    EXPECT_FALSE(item("autoPasteSwitch").property("checked").toBool());

    // Without the sheet, Escape closes the window.
    QTest::keyClick(controller->window().window(), Qt::Key_Escape);
    EXPECT_FALSE(controller->window().isVisible());
}

TEST_F(PreferencesViewTest, RestrictedBuildShowsTheClipboardTextsInsteadOfTheToggle)
{
    restrictedBuild = true;
    open();
    EXPECT_FALSE(shown("autoPasteSwitch"));
    EXPECT_TRUE(shown("autoPasteUnavailable"));
    EXPECT_EQ(text("autoPasteUnavailable"), QStringLiteral("Auto-paste is unavailable in this Flatpak build."));
    EXPECT_EQ(text("clipboardHint"), QStringLiteral("Parlance will copy transcriptions to clipboard. Paste with Ctrl+V."));
}

TEST_F(PreferencesViewTest, SpokenLanguagePickerFollowsTheModel)
{
    settings.setString(SpeechSettingsKey::spokenLanguage, QStringLiteral("de"));
    open();
    QQuickItem& picker = item("spokenLanguagePicker");
    EXPECT_EQ(picker.property("count").toInt(), 101);
    EXPECT_EQ(picker.property("displayText").toString(), QStringLiteral("Deutsch"));
    EXPECT_TRUE(picker.isEnabled());
    EXPECT_FALSE(shown("spokenLanguageNote"));
    EXPECT_FALSE(shown("useMultilingualModelButton"));

    // An English-only model: English alone, the reason, and the way to the multilingual model.
    click("whisperModel_small.en");
    ASSERT_EQ(settings.stringValue(SpeechSettingsKey::whisperModel), QStringLiteral("small.en"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return picker.property("displayText").toString() == QStringLiteral("English"); },
                                deadline));
    EXPECT_EQ(picker.property("count").toInt(), 1);
    EXPECT_FALSE(picker.isEnabled());
    EXPECT_TRUE(shown("spokenLanguageNote"));
    EXPECT_EQ(text("spokenLanguageNote"),
              QStringLiteral("Whisper Small English knows English only, so English is the one language it offers. To "
                             "dictate in Deutsch, choose Whisper Small, the multilingual model of the same size."));

    click("useMultilingualModelButton");
    EXPECT_EQ(settings.stringValue(SpeechSettingsKey::whisperModel), QStringLiteral("small"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return picker.property("displayText").toString() == QStringLiteral("Deutsch"); },
                                deadline));
    EXPECT_FALSE(shown("spokenLanguageNote"));
    EXPECT_FALSE(shown("useMultilingualModelButton"));
}

} // namespace
} // namespace parlance::testing
