#pragma once

#include "platform/InsertionRoutes.h"

#include <QObject>

#include <memory>

class QNetworkAccessManager;

namespace parlance {

class AppDelegate;
class BackgroundWorkStatus;
class LaunchAtLogin;
class LocalLLMManager;
class PreferencesWindowController;
class MainWindowController;
class MainWindowViewModel;
class SetupChecker;
class SetupWindowController;
class UpdateManager;
class ReferralPrompt;
class TriggerDetector;
class CursorLocator;
class InsertionWorker;
class HistoryManager;
class InsertionAlerts;
class SettingsStore;
class SpeechEngine;
class SpeechRecognizer;
class StatusMenu;
class TargetTracker;
class TextInserter;
class TextPolisher;
class UsageStatsManager;
class VocabularyManager;
class WaylandConnection;
class WaylandTriggerSetup;
struct Platform;

// The composition root: creates the platform and the long-lived components once and wires
// them along the road of a dictation: trigger → controller → panel and recogniser →
// polisher → records → insertion.
class Application final : public QObject {
    Q_OBJECT
public:
    // Over the desktop services of `platform` (the real ones, or fakes in tests).
    explicit Application(std::unique_ptr<Platform> platform);
    ~Application() override;

    void start();

    // Another start of Parlance asked this one to show itself.
    void activate();
    // The setup, settings and main windows, each made on first use.
    void showSetupWindow();
    void showPreferences();
    void showMainWindow();
    // The version and what Parlance is built on.
    void showAbout();
    void openPreferences() { showPreferences(); }

    // The commands of other programs of the user's session (`parlance --tap`, a compositor's
    // shortcut): a press and release of the trigger key, the Record item, and Escape.
    void tapTrigger();
    void toggleRecording();
    void cancelDictation();
    // Escape, as the compositor's key binding reports it.
    void escapeFromCompositor();

    // The session's insertion routes, known some time after the start: the clipboard and the
    // keys follow them, and the setup window says what the desktop will ask of the user.
    void useInsertionRoutes(const InsertionRoutes& routes, std::shared_ptr<WaylandConnection> wayland);

private:
    void checkInstallLocation();
    void handOverToSetup();
    void setUpWaylandTrigger();

    std::unique_ptr<Platform> platform_;
    std::unique_ptr<SettingsStore> settings_;
    std::unique_ptr<QNetworkAccessManager> network_;
    std::unique_ptr<HistoryManager> history_;
    std::unique_ptr<VocabularyManager> vocabulary_;
    std::unique_ptr<UsageStatsManager> stats_;
    std::unique_ptr<TextPolisher> polisher_;
    std::shared_ptr<LocalLLMManager> localModel_;
    std::unique_ptr<SpeechEngine> speechEngine_;
    std::unique_ptr<SpeechRecognizer> recognizer_;
    std::unique_ptr<SetupChecker> setupChecker_;
    std::unique_ptr<TargetTracker> tracker_;
    std::unique_ptr<InsertionAlerts> insertionAlerts_;
    std::unique_ptr<TextInserter> inserter_;
    std::unique_ptr<CursorLocator> cursorLocator_;
    std::unique_ptr<ReferralPrompt> referral_;
    std::unique_ptr<AppDelegate> delegate_;
    std::unique_ptr<TriggerDetector> triggers_;
    // The compositor's trigger of a Wayland session; none in an X11 session.
    std::unique_ptr<WaylandTriggerSetup> waylandTrigger_;
    std::unique_ptr<LaunchAtLogin> launchAtLogin_;
    std::unique_ptr<StatusMenu> statusMenu_;
    std::unique_ptr<BackgroundWorkStatus> backgroundWork_;
    std::unique_ptr<UpdateManager> updateManager_;
    // The windows, each made on first use and kept for the run.
    std::unique_ptr<SetupWindowController> setupWindow_;
    std::unique_ptr<PreferencesWindowController> preferences_;
    std::unique_ptr<MainWindowViewModel> mainWindowModel_;
    std::unique_ptr<MainWindowController> mainWindow_;
    bool installLocationAlertShown_ = false;
    KeyRoute nativeKeyRoute_ = KeyRoute::none;
    // Declared last, so stopped first: its jobs use the components above, and their answers go
    // to the controller and the windows, which all still exist until it has stopped.
    std::unique_ptr<InsertionWorker> insertionWorker_;
};

} // namespace parlance
