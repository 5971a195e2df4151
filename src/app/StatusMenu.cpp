#include "app/StatusMenu.h"

#include "app/AppDelegate.h"
#include "app/LaunchAtLogin.h"
#include "app/TrayIconImage.h"
#include "core/BuildInfo.h"
#include "core/DebugLog.h"
#include "core/MainThread.h"
#include "platform/Clipboard.h"
#include "platform/Clock.h"
#include "platform/Wording.h"
#include "records/HistoryManager.h"
#include "records/VocabularyManager.h"
#include "ui/RepeatingTimer.h"

#include <QAction>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace parlance {

namespace {

constexpr qsizetype longestTitle = 40;
constexpr qsizetype cutTitleLength = 37;

// Where the text's `count`-th user-perceived character ends (an accent or an emoji made of
// several code units stays whole); the text's length when it has fewer.
qsizetype endOfCharacters(const QString& text, qsizetype count)
{
    QTextBoundaryFinder boundaries(QTextBoundaryFinder::Grapheme, text);
    qsizetype end = 0;
    for (qsizetype seen = 0; seen < count; ++seen) {
        end = boundaries.toNextBoundary();
        if (end < 0)
            return text.size();
    }
    return end;
}

} // namespace

QString versionMenuTitle(const BuildInfo& build)
{
    const QString version = build.shortVersion.isEmpty() ? QStringLiteral("1.0") : build.shortVersion;
    const QString number = build.buildNumber.isEmpty() ? QStringLiteral("1") : build.buildNumber;
    return QStringLiteral("Version %1 (%2)").arg(version, number);
}

QString historyMenuTitle(const HistoryItem& item, const QDateTime& now)
{
    QString line = item.text;
    line.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    line.replace(QLatin1Char('\r'), QLatin1Char(' '));
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    if (endOfCharacters(line, longestTitle) < line.size())
        line = line.first(endOfCharacters(line, cutTitleLength)) + QStringLiteral("...");
    return line + QStringLiteral("  (") + item.relativeTime(now) + QLatin1Char(')');
}

StatusMenu::StatusMenu(StatusMenuServices services, QObject* parent)
    : QObject(parent)
    , services_(std::move(services))
    , menu_(std::make_unique<QMenu>())
    , trayIcon_(std::make_unique<QSystemTrayIcon>())
    , statusText_(services_.build.displayName)
{
    record_ = menu_->addAction(PlatformTexts::recordMenuItem(services_.wording));
    connect(record_, &QAction::triggered, this, &StatusMenu::recordRequested);
    // Shown while the recording of a failed transcription is kept.
    retry_ = menu_->addAction(AppDelegate::retryLastDictationTitle);
    retry_->setVisible(false);
    connect(retry_, &QAction::triggered, this, &StatusMenu::retryRequested);
    menu_->addSeparator();
    // Owned by the menu; empty until it first opens.
    historyMenu_ = menu_->addMenu(QStringLiteral("History"));
    vocabularyMenu_ = menu_->addMenu(QStringLiteral("Custom Vocabulary"));
    menu_->addSeparator();
    settings_ = menu_->addAction(QStringLiteral("Settings..."));
    settings_->setShortcut(QKeySequence(QStringLiteral("Ctrl+,")));
    connect(settings_, &QAction::triggered, this, &StatusMenu::preferencesRequested);
    if (services_.restrictedBuild) {
        updates_ = menu_->addAction(PlatformTexts::updatesManagedByStore(services_.wording));
        updates_->setEnabled(false);
    } else {
        updates_ = menu_->addAction(QStringLiteral("Check for Updates..."));
    }
    launchAtLogin_ = menu_->addAction(QStringLiteral("Launch at Login"));
    launchAtLogin_->setCheckable(true);
    launchAtLogin_->setChecked(services_.launchAtLogin.isEnabled());
    // The action flips its own check mark; the switch decides what it shows, since its
    // question may be answered with "Cancel".
    connect(launchAtLogin_, &QAction::triggered, this, [this] {
        launchAtLogin_->setChecked(services_.launchAtLogin.isEnabled());
        services_.launchAtLogin.toggleLaunchAtLogin();
    });
    connect(&services_.launchAtLogin, &LaunchAtLogin::checkedChanged, launchAtLogin_, &QAction::setChecked);
    menu_->addSeparator();
    QAction* version = menu_->addAction(versionMenuTitle(services_.build));
    version->setEnabled(false);
    QAction* quit = menu_->addAction(QStringLiteral("Quit"));
    quit->setShortcut(QKeySequence(QStringLiteral("Ctrl+Q")));
    connect(quit, &QAction::triggered, this, &StatusMenu::quitRequested);

    connect(menu_.get(), &QMenu::aboutToShow, this, &StatusMenu::refreshOnOpening);
    // A tray host that shows the menu through D-Bus may announce only the submenu it opens.
    connect(historyMenu_, &QMenu::aboutToShow, this, &StatusMenu::rebuildHistoryMenu);
    connect(vocabularyMenu_, &QMenu::aboutToShow, this, &StatusMenu::rebuildVocabularyMenu);

    trayIcon_->setIcon(microphoneIcon());
    showToolTip();
    trayIcon_->setContextMenu(menu_.get());
}

StatusMenu::~StatusMenu() = default;

void StatusMenu::show()
{
    trayIcon_->show();
}

void StatusMenu::setRetryAvailable(bool available)
{
    retry_->setVisible(available);
}

void StatusMenu::setStatusText(const QString& text)
{
    statusText_ = text;
    showToolTip();
}

void StatusMenu::showToolTip()
{
    trayIcon_->setToolTip(copyFeedbackTimer_ ? copiedText : statusText_);
}

void StatusMenu::refreshOnOpening()
{
    rebuildHistoryMenu();
    rebuildVocabularyMenu();
    record_->setText(PlatformTexts::recordMenuItem(services_.wording));
    launchAtLogin_->setChecked(services_.launchAtLogin.isEnabled());
}

void StatusMenu::rebuildHistoryMenu()
{
    historyMenu_->clear();
    const QList<HistoryItem> items = services_.history.items();
    if (items.isEmpty()) {
        historyMenu_->addAction(QStringLiteral("No history yet"))->setEnabled(false);
        return;
    }
    const QDateTime now = services_.clock.now();
    for (const HistoryItem& item : items.first(std::min(items.size(), historyEntriesShown))) {
        QAction* entry = historyMenu_->addAction(historyMenuTitle(item, now));
        connect(entry, &QAction::triggered, this, [this, text = item.text] { copyHistoryText(text); });
    }
    historyMenu_->addSeparator();
    connect(historyMenu_->addAction(QStringLiteral("Clear History")), &QAction::triggered, this,
            [this] { services_.history.setItems({}); });
}

void StatusMenu::rebuildVocabularyMenu()
{
    vocabularyMenu_->clear();
    connect(vocabularyMenu_->addAction(QStringLiteral("Add Word...")), &QAction::triggered, this,
            &StatusMenu::addVocabularyWord);
    vocabularyMenu_->addSeparator();
    const QStringList words = services_.vocabulary.words();
    if (words.isEmpty()) {
        vocabularyMenu_->addAction(QStringLiteral("No custom words"))->setEnabled(false);
        return;
    }
    for (const QString& word : words) {
        QAction* entry = vocabularyMenu_->addAction(word);
        connect(entry, &QAction::triggered, this, [this, word] { services_.vocabulary.removeWord(word); });
    }
    vocabularyMenu_->addSeparator();
    connect(vocabularyMenu_->addAction(QStringLiteral("Clear All Words")), &QAction::triggered, this, [this] {
        if (!services_.vocabulary.clearAll())
            debugLog(QStringLiteral("Could not clear the custom vocabulary"));
    });
}

void StatusMenu::copyHistoryText(const QString& text)
{
    services_.clipboard.setText(text);
    // A second copy while the check mark shows keeps the icon from before the first.
    if (!copyFeedbackTimer_)
        iconBeforeCopy_ = trayIcon_->icon();
    trayIcon_->setIcon(checkmarkIcon());
    copyFeedbackTimer_ = services_.timers.startRepeating(copyFeedbackDuration, [this] { endCopyFeedback(); });
    showToolTip();
}

void StatusMenu::endCopyFeedback()
{
    // The timer is the caller; it goes once its step has returned.
    std::shared_ptr<RepeatingTimer> finished(std::move(copyFeedbackTimer_));
    runQueued(this, [finished] {});
    trayIcon_->setIcon(iconBeforeCopy_);
    showToolTip();
}

void StatusMenu::addVocabularyWord()
{
    const std::optional<QString> word = services_.askForWord();
    // The store trims spaces and tabs and ignores what is left empty.
    if (word)
        services_.vocabulary.addWord(*word);
}

} // namespace parlance
