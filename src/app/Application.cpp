#include "app/Application.h"

#include "app/AddWordDialog.h"
#include "app/AppDelegate.h"
#include "app/BackgroundWorkStatus.h"
#include "app/DesktopSession.h"
#include "app/FloatingDictationPanel.h"
#include "app/InstallLocation.h"
#include "app/LaunchAtLogin.h"
#include "app/PolishServicesFactory.h"
#include "app/ReferralPrompt.h"
#include "app/SingleInstance.h"
#include "app/StatusMenu.h"
#include "app/TriggerDetector.h"
#include "core/AppSettings.h"
#include "core/BuildInfo.h"
#include "core/DebugLog.h"
#include "core/MainThread.h"
#include "core/SettingsStore.h"
#include "insertion/CursorLocator.h"
#include "insertion/InsertionWorker.h"
#include "insertion/InsertionAlerts.h"
#include "insertion/TargetTracker.h"
#include "insertion/TextInserter.h"
#include "platform/Platform.h"
#include "polish/LocalLLMManager.h"
#include "polish/LocalModelRuntime.h"
#include "polish/TextPolisher.h"
#include "records/HistoryManager.h"
#include "records/UsageStatsManager.h"
#include "records/VocabularyManager.h"
#include "speech/SpeechRecognizer.h"
#include "speech/WhisperSpeechEngine.h"
#include "ui/MainWindowController.h"
#include "ui/MainWindowViewModel.h"
#include "ui/PreferencesWindowController.h"
#include "ui/RepeatingTimer.h"
#include "ui/SetupChecker.h"
#include "ui/SetupViewModel.h"
#include "ui/SetupWindowController.h"
#include "update/UpdateManager.h"
#include "wayland/WaylandTriggerSetup.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QUrl>
#include <QNetworkAccessManager>
#include <QStandardPaths>
#include <QSystemTrayIcon>

namespace parlance {
namespace {

TriggerDesktop triggerDesktopOf(DesktopSession::Compositor compositor)
{
    switch (compositor) {
    case DesktopSession::Compositor::gnome: return TriggerDesktop::gnome;
    case DesktopSession::Compositor::kde: return TriggerDesktop::kde;
    case DesktopSession::Compositor::wlroots: return TriggerDesktop::wlroots;
    case DesktopSession::Compositor::other: break;
    }
    return TriggerDesktop::other;
}

QString aboutText(const BuildInfo& build)
{
    return QStringLiteral("%1 %2 (%3)\nVoice-to-text powered by Whisper AI\n\n"
                          "Speech recognition by whisper.cpp; polishing by llama.cpp, Ollama or a cloud "
                          "service of your choice.")
        .arg(build.displayName, build.shortVersion, build.buildNumber);
}

} // namespace

Application::Application(std::unique_ptr<Platform> platform)
    : platform_(std::move(platform))
    , settings_(std::make_unique<SettingsStore>())
    , network_(std::make_unique<QNetworkAccessManager>())
{
}

Application::~Application() = default;

void Application::start()
{
    // The log holds the current run only.
    DebugLog::startNewRun();
    debugLog(QStringLiteral("Parlance started"));
    const BuildInfo build = BuildInfo::current();
    const bool restrictedBuild = isRestrictedBuild();
    debugLog(QStringLiteral("%1 %2 (%3) starting, channel %4")
                 .arg(build.displayName, build.shortVersion, build.buildNumber, distributionChannel(build)));
    const auto restricted = [] { return isRestrictedBuild(); };
    Desktop& desktop = *platform_->desktop;
    const auto frontmostAppName = [&desktop] {
        const std::optional<AppRef> app = desktop.frontmostApplication();
        return app ? app->localizedName : QString();
    };

    history_ = std::make_unique<HistoryManager>(*settings_, *platform_->clock);
    vocabulary_ = std::make_unique<VocabularyManager>(*settings_);
    stats_ = std::make_unique<UsageStatsManager>(*settings_, *platform_->clock, *network_);
    stats_->track(QStringLiteral("app_open"));

    applySettingsMigrations(*settings_, restrictedBuild, *platform_->wording);

    insertionWorker_ = std::make_unique<InsertionWorker>();
    tracker_ = std::make_unique<TargetTracker>(desktop, *platform_->accessibility, *platform_->wording);
    tracker_->startTargetTracking();
    insertionAlerts_ = std::make_unique<InsertionAlerts>(*platform_->alerts, desktop, *platform_->accessibility,
                                                         *insertionWorker_, *platform_->wording, restricted);
    inserter_ = std::make_unique<TextInserter>(*tracker_, *insertionAlerts_, desktop, *platform_->accessibility,
                                               *platform_->keyboard, *platform_->clipboard, *platform_->wording,
                                               *insertionWorker_);
    cursorLocator_ =
        std::make_unique<CursorLocator>(*tracker_, desktop, *platform_->accessibility, *insertionWorker_, restricted);

    // Constructing the polisher prepares the chosen back-end; a local model already on disk is
    // loaded in the background.
    PolishServices polishServices = createPolishServices(*settings_);
    polishServices.frontmostAppName = frontmostAppName;
    localModel_ = std::dynamic_pointer_cast<LocalLLMManager>(polishServices.localModel);
    polisher_ = std::make_unique<TextPolisher>(*settings_, std::move(polishServices));
    if (localModel_ && QFileInfo::exists(localModel_->modelPath()))
        localModel_->loadRuntime();

    speechEngine_ = std::make_unique<WhisperSpeechEngine>(*settings_);
    SpeechRecognizerOptions speechOptions;
    speechOptions.vocabulary = [this] { return vocabulary_->words(); };
    recognizer_ = std::make_unique<SpeechRecognizer>(
        SpeechRecognizerServices{*platform_->audioInput, *platform_->systemRecognizer, *speechEngine_, *settings_,
                                 *polisher_, frontmostAppName},
        std::move(speechOptions));
    recognizer_->deleteLeftoverRecordings();
    setupChecker_ = std::make_unique<SetupChecker>(
        SetupCheckerServices{*platform_->accessibility, desktop, *platform_->wording, *recognizer_, restricted});

    referral_ = std::make_unique<ReferralPrompt>(*settings_, *platform_->clock, *platform_->alerts,
                                                 *platform_->clipboard, *stats_, *platform_->wording, restricted);
    delegate_ = std::make_unique<AppDelegate>(AppDelegateServices{
        desktop, *platform_->accessibility, *platform_->alerts, *platform_->clipboard, *settings_, *recognizer_,
        *history_, *stats_, *tracker_, *inserter_, *insertionAlerts_, *cursorLocator_, *platform_->wording,
        restricted,
        [this] { return std::make_unique<FloatingDictationPanel>(*recognizer_, *stats_, *cursorLocator_); },
        [this](const QString& appName) { referral_->considerReferralPrompt(appName); },
        // The engines choose their threads from the processors' load while the user speaks.
        [] {
            WhisperSpeechEngine::noteProcessorLoad();
            LocalModelRuntime::noteProcessorLoad();
        }});

    // The tray icon and its menu; its tooltip tells of downloads and loads under way.
    launchAtLogin_ = std::make_unique<LaunchAtLogin>(*platform_->loginItems, *settings_, *platform_->alerts);
    statusMenu_ = std::make_unique<StatusMenu>(StatusMenuServices{
        build, *platform_->wording, restrictedBuild, *history_, *vocabulary_, *platform_->clipboard, *platform_->clock,
        *launchAtLogin_, eventLoopTimers(), &AddWordDialog::ask});
    connect(statusMenu_.get(), &StatusMenu::recordRequested, delegate_.get(), &AppDelegate::toggleRecording);
    connect(statusMenu_.get(), &StatusMenu::retryRequested, delegate_.get(), &AppDelegate::retryLastDictation);
    connect(recognizer_.get(), &SpeechRecognizer::keptRecordingChanged, statusMenu_.get(),
            [this] { statusMenu_->setRetryAvailable(recognizer_->keptRecording().has_value()); });
    connect(statusMenu_.get(), &StatusMenu::preferencesRequested, this, &Application::showPreferences);
    connect(statusMenu_.get(), &StatusMenu::quitRequested, qApp, &QApplication::quit);
    backgroundWork_ = std::make_unique<BackgroundWorkStatus>(build.displayName, *recognizer_, localModel_);
    statusMenu_->setStatusText(backgroundWork_->text());
    connect(backgroundWork_.get(), &BackgroundWorkStatus::textChanged, statusMenu_.get(), &StatusMenu::setStatusText);
    updateManager_ = createUpdateManager({*settings_, *platform_->alerts, desktop, *platform_->clock, build},
                                         restrictedBuild);
    if (updateManager_) {
        QAction* check = statusMenu_->updatesAction();
        check->setEnabled(updateManager_->canCheckForUpdates());
        connect(updateManager_.get(), &UpdateManager::canCheckForUpdatesChanged, check,
                [this, check] { check->setEnabled(updateManager_->canCheckForUpdates()); });
        connect(check, &QAction::triggered, updateManager_.get(), &UpdateManager::checkForUpdates);
    }
    statusMenu_->show();
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        // Without a tray the main window offers the menu's actions.
        debugLog(QStringLiteral("No system tray; the main window offers the menu's actions"));
        showMainWindow();
    }

    // The trigger keys.
    triggers_ = std::make_unique<TriggerDetector>(*platform_->hotKeys, *settings_, *platform_->clock, [this] {
        return TriggerDetector::PanelState{delegate_->hasPanel(), delegate_->isPanelVisible()};
    });
    connect(triggers_.get(), &TriggerDetector::startRequested, delegate_.get(), &AppDelegate::startDictation);
    connect(triggers_.get(), &TriggerDetector::stopRequested, delegate_.get(), &AppDelegate::stopDictation);
    connect(triggers_.get(), &TriggerDetector::cancelRequested, delegate_.get(), &AppDelegate::cancelDictation);
    connect(delegate_.get(), &AppDelegate::panelVisibilityChanged, triggers_.get(),
            &TriggerDetector::panelVisibilityChanged);
    triggers_->setupHotkeys();
    setUpWaylandTrigger();

    // Permissions: the system recogniser, and accessibility for inserting into other programs.
    recognizer_->requestAuthorization();
    if (!restrictedBuild) {
        // Accessibility is a switch of the whole desktop session, and it stays on: only the user
        // turns it on (the setup window, the question at the first dictation). Here it is only
        // looked at, on the insertion thread, since that asks another process.
        Accessibility* accessibility = platform_->accessibility.get();
        insertionWorker_->post<bool>([accessibility] { return accessibility->isTrusted(); }, this, [](bool enabled) {
            debugLog(enabled ? QStringLiteral("Accessibility is on")
                             : QStringLiteral("Accessibility is off; Parlance asks before turning it on"));
        });
    }

    checkInstallLocation();
    setupChecker_->checkDependencies();
    runAfter(1000, this, [this] { handOverToSetup(); });
    debugLog(QStringLiteral("Ready: double-tap %1 to dictate").arg(platform_->wording->modifierKeyName));
}

void Application::setUpWaylandTrigger()
{
    const DesktopSession session = detectDesktopSession(SessionEnvironment::fromProcess());
    if (session.type != DesktopSession::Type::wayland || !platform_->compositorControl)
        return;
    const TriggerTarget target{
        QCoreApplication::applicationFilePath(), SingleInstance::serviceName, SingleInstance::objectPath,
        SingleInstance::interfaceName,
        QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/kwinrc")};
    waylandTrigger_ = std::make_unique<WaylandTriggerSetup>(triggerDesktopOf(session.compositor),
                                                            *platform_->compositorControl, *settings_, target);
    triggers_->setCompositorTaps(waylandTrigger_->compositorTaps());
    connect(waylandTrigger_.get(), &WaylandTriggerSetup::compositorTapsChanged, triggers_.get(),
            &TriggerDetector::setCompositorTaps);
    connect(delegate_.get(), &AppDelegate::panelVisibilityChanged, waylandTrigger_.get(),
            &WaylandTriggerSetup::panelVisibilityChanged);
    if (platform_->inputDeviceHotKeys) {
        const auto useKeys = [this](bool inputDevices) {
            triggers_->useHotKeys(inputDevices ? *platform_->inputDeviceHotKeys : *platform_->hotKeys);
        };
        connect(waylandTrigger_.get(), &WaylandTriggerSetup::inputDevicesChanged, this, useKeys);
        waylandTrigger_->setMayReadInputDevices(platform_->mayReadInputDevices);
    }
    waylandTrigger_->start();
}

void Application::handOverToSetup()
{
    if (setupChecker_->setupStatus() == SetupChecker::SetupStatus::ready) {
        delegate_->ensureSpeechModel();
        showMainWindow();
    } else {
        showSetupWindow();
    }
}

void Application::showSetupWindow()
{
    if (!setupWindow_) {
        setupWindow_ = std::make_unique<SetupWindowController>(*setupChecker_, *recognizer_, *settings_,
                                                               *platform_->wording, BuildInfo::current().displayName);
        setupWindow_->viewModel().setWaylandTrigger(waylandTrigger_.get());
        setupWindow_->viewModel().setNativeKeyRoute(nativeKeyRoute_);
    }
    setupWindow_->show();
}

void Application::useInsertionRoutes(const InsertionRoutes& routes, std::shared_ptr<WaylandConnection> wayland)
{
    if (platform_->useInsertionRoutes)
        platform_->useInsertionRoutes(routes, std::move(wayland));
    nativeKeyRoute_ = routes.native;
    if (setupWindow_)
        setupWindow_->viewModel().setNativeKeyRoute(nativeKeyRoute_);
}

void Application::activate()
{
    showMainWindow();
}

void Application::tapTrigger()
{
    // One press of the trigger; whether the detector sees the key held stays the keyboard's to say.
    triggers_->handleCommandPress();
}

void Application::toggleRecording()
{
    delegate_->toggleRecording();
}

void Application::cancelDictation()
{
    triggers_->handleCancel(TriggerDetector::CancelWay::cancelCommand);
}

void Application::escapeFromCompositor()
{
    triggers_->handleCancel(TriggerDetector::CancelWay::compositorEscape);
}

void Application::showMainWindow()
{
    if (!mainWindow_) {
        mainWindowModel_ = std::make_unique<MainWindowViewModel>(*settings_, *history_, *vocabulary_, *stats_,
                                                                 *platform_->keychain, *platform_->clipboard,
                                                                 *platform_->wording);
        mainWindowModel_->setOffersMenuActions(!QSystemTrayIcon::isSystemTrayAvailable());
        mainWindowModel_->setOffersUpdateCheck(updateManager_ != nullptr);
        MainWindowViewModel* model = mainWindowModel_.get();
        connect(model, &MainWindowViewModel::recordRequested, delegate_.get(), &AppDelegate::toggleRecording);
        connect(model, &MainWindowViewModel::preferencesRequested, this, &Application::showPreferences);
        connect(model, &MainWindowViewModel::aboutRequested, this, &Application::showAbout);
        connect(model, &MainWindowViewModel::quitRequested, qApp, &QApplication::quit);
        if (updateManager_)
            connect(model, &MainWindowViewModel::checkForUpdatesRequested, updateManager_.get(),
                    &UpdateManager::checkForUpdates);
        mainWindow_ = std::make_unique<MainWindowController>(*mainWindowModel_);
    }
    mainWindow_->show();
}

void Application::showAbout()
{
    const BuildInfo build = BuildInfo::current();
    platform_->alerts->show({Alert::Style::Informational, QStringLiteral("About ") + build.displayName,
                             aboutText(build), {QStringLiteral("OK")}});
}

void Application::showPreferences()
{
    if (!preferences_) {
        preferences_ = std::make_unique<PreferencesWindowController>(
            PreferencesServices{*settings_, *polisher_, *localModel_, *recognizer_, *platform_->keychain,
                                *platform_->wording, isRestrictedBuild(),
                                [this] { setupChecker_->requestAccessibility(); }, waylandTrigger_.get()});
        PreferencesViewModel& viewModel = preferences_->viewModel();
        viewModel.setAccessibilityOn(setupChecker_->hasAccessibilityPermission());
        connect(setupChecker_.get(), &SetupChecker::hasAccessibilityPermissionChanged, &viewModel,
                [this, &viewModel] { viewModel.setAccessibilityOn(setupChecker_->hasAccessibilityPermission()); });
    }
    // The desktop's switch may have changed meanwhile: looked at again, off this thread.
    setupChecker_->checkAccessibility();
    preferences_->showWindow();
}

void Application::checkInstallLocation()
{
    const InstallLocation location = InstallLocation::current();
    if (installLocationAlertShown_ || !location.needsMoving())
        return;
    installLocationAlertShown_ = true;
    const Wording& wording = *platform_->wording;
    runQueued(this, [this, &wording, location] {
        const int answer = platform_->alerts->show({Alert::Style::Warning, PlatformTexts::moveToApplicationsTitle(wording),
                                                    PlatformTexts::moveToApplicationsText(wording),
                                                    {PlatformTexts::openApplicationsButton(wording), QStringLiteral("OK")}});
        if (answer == 0)
            platform_->desktop->openUrl(QUrl::fromLocalFile(location.programsFolder()).toString());
    });
}

} // namespace parlance
