#pragma once

#include "core/BuildInfo.h"

#include <QIcon>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QAction;
class QDateTime;
class QMenu;
class QSystemTrayIcon;

namespace parlance {

class Clipboard;
class Clock;
class HistoryManager;
class LaunchAtLogin;
class RepeatingTimer;
class TimerFactory;
class VocabularyManager;
struct HistoryItem;
struct Wording;

// What the tray menu reads and changes; all but the build's values outlive it.
struct StatusMenuServices {
    BuildInfo build;
    const Wording& wording;
    bool restrictedBuild;
    HistoryManager& history;
    VocabularyManager& vocabulary;
    Clipboard& clipboard;
    const Clock& clock;
    LaunchAtLogin& launchAtLogin;
    // Ends the copy feedback of the tray icon.
    TimerFactory& timers;
    // Asks for a word to add to the vocabulary; none when the person cancelled.
    std::function<std::optional<QString>()> askForWord;
};

// The tray icon and its menu. The history and vocabulary submenus, the record item's title and
// the launch-at-login check mark are read again from their stores each time the menu opens, so
// a change made elsewhere (the command line, a text editor) shows at the next opening.
// GUI thread only.
class StatusMenu final : public QObject {
    Q_OBJECT
public:
    static constexpr qsizetype historyEntriesShown = 10;
    // How long the tray icon shows the check mark after a history entry was copied.
    static constexpr std::chrono::milliseconds copyFeedbackDuration{500};
    static inline const QString copiedText = QStringLiteral("Copied");

    explicit StatusMenu(StatusMenuServices services, QObject* parent = nullptr);
    ~StatusMenu() override;

    void show();
    QSystemTrayIcon* trayIcon() const { return trayIcon_.get(); }
    QMenu* menu() const { return menu_.get(); }
    QMenu* historyMenu() const { return historyMenu_; }
    QMenu* vocabularyMenu() const { return vocabularyMenu_; }
    QAction* recordAction() const { return record_; }
    // "Retry Last Dictation", shown only while a failed dictation's recording is kept.
    QAction* retryAction() const { return retry_; }
    QAction* settingsAction() const { return settings_; }
    // Checkable; its check mark shows whether Parlance starts at login.
    QAction* launchAtLoginAction() const { return launchAtLogin_; }
    // "Check for Updates..." (enabled while a check can start), or in a restricted build the
    // disabled note that the store manages updates.
    QAction* updatesAction() const { return updates_; }

    // What the tray icon's tooltip says while no copy feedback shows: the application's name,
    // or a note on long work running in the background.
    void setStatusText(const QString& text);
    void setRetryAvailable(bool available);

signals:
    void recordRequested();
    void retryRequested();
    void preferencesRequested();
    void quitRequested();

private:
    void refreshOnOpening();
    // Reads the stores again into the submenus.
    void rebuildHistoryMenu();
    void rebuildVocabularyMenu();
    void copyHistoryText(const QString& text);
    void addVocabularyWord();
    void endCopyFeedback();
    void showToolTip();

    StatusMenuServices services_;
    std::unique_ptr<QMenu> menu_;
    std::unique_ptr<QSystemTrayIcon> trayIcon_;
    QMenu* historyMenu_ = nullptr;
    QMenu* vocabularyMenu_ = nullptr;
    QAction* record_ = nullptr;
    QAction* retry_ = nullptr;
    QAction* settings_ = nullptr;
    QAction* launchAtLogin_ = nullptr;
    QAction* updates_ = nullptr;
    QString statusText_;
    // The icon to put back when the copy feedback ends; its timer runs while it shows.
    QIcon iconBeforeCopy_;
    std::unique_ptr<RepeatingTimer> copyFeedbackTimer_;
};

// The version line of the menu: "Version " + short version + " (" + build + ")", with "1.0"
// and "1" standing in for values the build lacks.
QString versionMenuTitle(const BuildInfo& build);

// A history entry as the history submenu lists it: on one line, long texts cut to 37 characters
// and "...", then two spaces and how long ago it was added in parentheses.
QString historyMenuTitle(const HistoryItem& item, const QDateTime& now);

} // namespace parlance
