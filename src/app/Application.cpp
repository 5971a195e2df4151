#include "app/Application.h"

#include "app/AppDelegate.h"
#include "app/PolishServicesFactory.h"
#include "app/StatusMenu.h"
#include "core/AppSettings.h"
#include "core/BuildInfo.h"
#include "core/DebugLog.h"
#include "core/SettingsStore.h"
#include "insertion/CursorLocator.h"
#include "insertion/InsertionWorker.h"
#include "insertion/InsertionAlerts.h"
#include "insertion/TargetTracker.h"
#include "insertion/TextInserter.h"
#include "platform/Platform.h"
#include "polish/TextPolisher.h"
#include "records/HistoryManager.h"
#include "records/UsageStatsManager.h"
#include "records/VocabularyManager.h"
#include "speech/SpeechRecognizer.h"
#include "speech/WhisperSpeechEngine.h"

#include <QApplication>
#include <QNetworkAccessManager>
#include <QSystemTrayIcon>

namespace parlance {

Application::Application()
    : platform_(createPlatform())
    , settings_(std::make_unique<SettingsStore>())
    , network_(std::make_unique<QNetworkAccessManager>())
{
}

Application::~Application() = default;

void Application::start()
{
    DebugLog::startNewRun();
    const BuildInfo build = BuildInfo::current();
    debugLog(QStringLiteral("%1 %2 (%3) starting, channel %4")
                 .arg(build.displayName, build.shortVersion, build.buildNumber, distributionChannel(build)));

    applySettingsMigrations(*settings_, isRestrictedBuild(), *platform_->wording);
    const auto restricted = [] { return isRestrictedBuild(); };
    Desktop& desktop = *platform_->desktop;
    const auto frontmostAppName = [&desktop] {
        const std::optional<AppRef> app = desktop.frontmostApplication();
        return app ? app->localizedName : QString();
    };

    history_ = std::make_unique<HistoryManager>(*settings_, *platform_->clock);
    vocabulary_ = std::make_unique<VocabularyManager>(*settings_);
    stats_ = std::make_unique<UsageStatsManager>(*settings_, *platform_->clock, *network_);

    PolishServices polishServices = createPolishServices(*settings_);
    polishServices.frontmostAppName = frontmostAppName;
    polisher_ = std::make_unique<TextPolisher>(*settings_, std::move(polishServices));

    speechEngine_ = std::make_unique<WhisperSpeechEngine>(*settings_);
    SpeechRecognizerOptions speechOptions;
    speechOptions.vocabulary = [this] { return vocabulary_->words(); };
    recognizer_ = std::make_unique<SpeechRecognizer>(
        SpeechRecognizerServices{*platform_->audioInput, *platform_->systemRecognizer, *speechEngine_, *settings_,
                                 *polisher_, frontmostAppName},
        std::move(speechOptions));

    insertionWorker_ = std::make_unique<InsertionWorker>(platform_->accessibility.get());
    tracker_ = std::make_unique<TargetTracker>(desktop, *platform_->accessibility, *platform_->wording);
    insertionAlerts_ = std::make_unique<InsertionAlerts>(*platform_->alerts, desktop, *platform_->accessibility,
                                                         *platform_->wording, restricted);
    inserter_ = std::make_unique<TextInserter>(*tracker_, *insertionAlerts_, desktop, *platform_->accessibility,
                                               *platform_->keyboard, *platform_->clipboard, *platform_->wording,
                                               *insertionWorker_);
    cursorLocator_ =
        std::make_unique<CursorLocator>(*tracker_, desktop, *platform_->accessibility, *insertionWorker_, restricted);
    tracker_->startTargetTracking();

    delegate_ = std::make_unique<AppDelegate>(AppDelegateServices{
        desktop, *platform_->accessibility, *platform_->alerts, *platform_->clipboard, *settings_, *recognizer_,
        *history_, *stats_, *tracker_, *inserter_, *insertionAlerts_, *cursorLocator_, *platform_->wording,
        restricted, {}, {}});

    statusMenu_ = std::make_unique<StatusMenu>(build, *platform_->wording);
    connect(statusMenu_.get(), &StatusMenu::recordRequested, delegate_.get(), &AppDelegate::toggleRecording);
    connect(statusMenu_.get(), &StatusMenu::quitRequested, qApp, &QApplication::quit);
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        debugLog(QStringLiteral("No system tray yet; the tray icon appears when the desktop provides one"));
    statusMenu_->show();
}

} // namespace parlance
