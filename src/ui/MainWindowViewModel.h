#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

namespace parlance {

class Clipboard;
class HistoryManager;
class Keychain;
class SettingsStore;
class UsageStatsManager;
class VocabularyManager;
struct Wording;

// The main window's state: how to dictate with the current stop mode, the lifetime statistics,
// the wipe of every record and setting behind "Delete Account & Data", and, where the desktop
// shows no tray, the tray menu's actions and the recent dictations. Lives on the GUI thread.
class MainWindowViewModel final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString tagline READ tagline CONSTANT)
    Q_PROPERTY(QString modifierGlyph READ modifierGlyph CONSTANT)
    Q_PROPERTY(QString startTitle READ startTitle CONSTANT)
    Q_PROPERTY(QString stopTitle READ stopTitle NOTIFY stopModeChanged)
    Q_PROPERTY(QString stopIcon READ stopIcon NOTIFY stopModeChanged)
    Q_PROPERTY(QString transcriptionsValue READ transcriptionsValue NOTIFY statisticsChanged)
    Q_PROPERTY(QString wordsValue READ wordsValue NOTIFY statisticsChanged)
    Q_PROPERTY(QString recordingTimeValue READ recordingTimeValue NOTIFY statisticsChanged)
    Q_PROPERTY(QString memberDuration READ memberDuration NOTIFY statisticsChanged)
    Q_PROPERTY(bool showDeleteConfirmation READ showDeleteConfirmation NOTIFY showDeleteConfirmationChanged)
    Q_PROPERTY(bool offersMenuActions READ offersMenuActions NOTIFY offersMenuActionsChanged)
    Q_PROPERTY(bool offersUpdateCheck READ offersUpdateCheck NOTIFY offersUpdateCheckChanged)
    Q_PROPERTY(QStringList recentHistory READ recentHistory NOTIFY recentHistoryChanged)

public:
    static inline const QString deletedLogLine = QStringLiteral("All user data deleted");

    MainWindowViewModel(SettingsStore& settings, HistoryManager& history, VocabularyManager& vocabulary,
                        UsageStatsManager& stats, Keychain& keychain, Clipboard& clipboard, const Wording& wording,
                        QObject* parent = nullptr);
    ~MainWindowViewModel() override;

    // "Voice-to-Text for …" with this desktop's word.
    QString tagline() const;
    QString modifierGlyph() const;
    // The first step's title; it does not depend on the start mode, which has one choice.
    QString startTitle() const;
    QString stopTitle() const;
    // The symbol name of the third step.
    QString stopIcon() const;

    // The counters in plain decimal, as the statistics cards show them.
    QString transcriptionsValue() const;
    QString wordsValue() const;
    QString recordingTimeValue() const;
    QString memberDuration() const;

    bool showDeleteConfirmation() const { return showDeleteConfirmation_; }

    // True where the desktop shows no tray icon: the window then offers the tray menu's actions.
    bool offersMenuActions() const { return offersMenuActions_; }
    void setOffersMenuActions(bool offers);
    // Whether an updater exists to serve "Check for Updates...".
    bool offersUpdateCheck() const { return offersUpdateCheck_; }
    void setOffersUpdateCheck(bool offers);

    // The texts of the stored history, newest first.
    QStringList recentHistory() const { return recentHistory_; }

    // Reads the statistics again, so that the membership's age is current when the window shows.
    void refresh();

    Q_INVOKABLE void askToDeleteEverything();
    Q_INVOKABLE void cancelDelete();
    // Closes the confirmation and wipes the application's records and settings.
    Q_INVOKABLE void confirmDelete();
    // Empties the history, the vocabulary and the statistics, removes every settings key and
    // the cloud credential; each step runs whatever the others did. Downloaded models stay.
    void deleteEverything();

    // Puts the entry shown at `index` of `recentHistory` on the clipboard.
    Q_INVOKABLE void copyHistoryEntry(int index);

    Q_INVOKABLE void dismiss() { emit dismissRequested(); }
    Q_INVOKABLE void about() { emit aboutRequested(); }
    Q_INVOKABLE void record() { emit recordRequested(); }
    Q_INVOKABLE void openSettings() { emit preferencesRequested(); }
    Q_INVOKABLE void checkForUpdates() { emit checkForUpdatesRequested(); }
    Q_INVOKABLE void quit() { emit quitRequested(); }

    static QString stopTitleFor(const QString& stopMode, const Wording& wording);
    static QString stopIconFor(const QString& stopMode);

signals:
    void stopModeChanged();
    void statisticsChanged();
    void showDeleteConfirmationChanged();
    void offersMenuActionsChanged();
    void offersUpdateCheckChanged();
    void recentHistoryChanged();

    void dismissRequested();
    void aboutRequested();
    void recordRequested();
    void preferencesRequested();
    void checkForUpdatesRequested();
    void quitRequested();

private:
    void setFlag(bool& flag, bool value, void (MainWindowViewModel::*changed)());
    void setShowDeleteConfirmation(bool show);
    void settingChanged(const QString& key);
    void loadHistory();

    SettingsStore& settings_;
    HistoryManager& history_;
    VocabularyManager& vocabulary_;
    UsageStatsManager& stats_;
    Keychain& keychain_;
    Clipboard& clipboard_;
    const Wording& wording_;
    bool showDeleteConfirmation_ = false;
    bool offersMenuActions_ = false;
    bool offersUpdateCheck_ = false;
    QStringList recentHistory_;
};

} // namespace parlance
