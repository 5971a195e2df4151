#include "ui/MainWindowViewModel.h"

#include "core/AppSettings.h"
#include "core/DebugLog.h"
#include "core/SettingsStore.h"
#include "platform/Clipboard.h"
#include "platform/Keychain.h"
#include "platform/Wording.h"
#include "polish/KeychainHelper.h"
#include "records/HistoryManager.h"
#include "records/UsageStatsManager.h"
#include "records/VocabularyManager.h"
#include "speech/SpeechRecognizer.h"

namespace parlance {

MainWindowViewModel::MainWindowViewModel(SettingsStore& settings, HistoryManager& history,
                                         VocabularyManager& vocabulary, UsageStatsManager& stats, Keychain& keychain,
                                         Clipboard& clipboard, const Wording& wording, QObject* parent)
    : QObject(parent)
    , settings_(settings)
    , history_(history)
    , vocabulary_(vocabulary)
    , stats_(stats)
    , keychain_(keychain)
    , clipboard_(clipboard)
    , wording_(wording)
{
    for (const auto changed : {&UsageStatsManager::totalTranscriptionsChanged, &UsageStatsManager::totalWordsChanged,
                               &UsageStatsManager::totalRecordingSecondsChanged,
                               &UsageStatsManager::memberSinceChanged})
        connect(&stats_, changed, this, &MainWindowViewModel::statisticsChanged);
    // The store reports from the thread that wrote; the context object brings it here.
    connect(&settings_, &SettingsStore::valueChanged, this, &MainWindowViewModel::settingChanged);
    connect(&settings_, &SettingsStore::cleared, this, [this] {
        emit stopModeChanged();
        loadHistory();
    });
    loadHistory();
}

MainWindowViewModel::~MainWindowViewModel() = default;

QString MainWindowViewModel::tagline() const
{
    return PlatformTexts::tagline(wording_);
}

QString MainWindowViewModel::modifierGlyph() const
{
    return wording_.modifierKeyGlyph;
}

QString MainWindowViewModel::startTitle() const
{
    return wording_.modifierDoubleTapGlyph;
}

QString MainWindowViewModel::stopTitle() const
{
    return stopTitleFor(AppSettings(settings_).stopMode(), wording_);
}

QString MainWindowViewModel::stopIcon() const
{
    return stopIconFor(AppSettings(settings_).stopMode());
}

QString MainWindowViewModel::stopTitleFor(const QString& stopMode, const Wording& wording)
{
    if (stopMode == QLatin1String("singleTap"))
        return wording.modifierKeyGlyph;
    if (stopMode == QLatin1String("clickOnly"))
        return QStringLiteral("Click ✓");
    return wording.modifierDoubleTapGlyph;
}

QString MainWindowViewModel::stopIconFor(const QString& stopMode)
{
    return stopMode == QLatin1String("clickOnly") ? QStringLiteral("checkmark.circle.fill")
                                                  : QStringLiteral("command.circle");
}

QString MainWindowViewModel::transcriptionsValue() const
{
    return QString::number(stats_.totalTranscriptions());
}

QString MainWindowViewModel::wordsValue() const
{
    return QString::number(stats_.totalWords());
}

QString MainWindowViewModel::recordingTimeValue() const
{
    return stats_.formattedRecordingTime();
}

QString MainWindowViewModel::memberDuration() const
{
    return stats_.memberDuration();
}

void MainWindowViewModel::setFlag(bool& flag, bool value, void (MainWindowViewModel::*changed)())
{
    if (flag == value)
        return;
    flag = value;
    emit (this->*changed)();
}

void MainWindowViewModel::setOffersMenuActions(bool offers)
{
    setFlag(offersMenuActions_, offers, &MainWindowViewModel::offersMenuActionsChanged);
}

void MainWindowViewModel::setOffersUpdateCheck(bool offers)
{
    setFlag(offersUpdateCheck_, offers, &MainWindowViewModel::offersUpdateCheckChanged);
}

void MainWindowViewModel::refresh()
{
    emit statisticsChanged();
    loadHistory();
}

void MainWindowViewModel::askToDeleteEverything()
{
    setShowDeleteConfirmation(true);
}

void MainWindowViewModel::cancelDelete()
{
    setShowDeleteConfirmation(false);
}

void MainWindowViewModel::confirmDelete()
{
    setShowDeleteConfirmation(false);
    deleteEverything();
}

void MainWindowViewModel::deleteEverything()
{
    history_.setItems({});
    vocabulary_.clearAll();
    stats_.resetStats();
    settings_.removeAll();
    settings_.remove(SpeechSettingsKey::hasConsentedToModelDownload);
    settings_.remove(SpeechSettingsKey::lastSuccessfullyLoadedWhisperModel);
    // The secret service is another process: the removal must not hold up this thread.
    keychain_.removeInBackground(KeychainHelper::cloudCredentialAccount);
    debugLog(deletedLogLine);
}

void MainWindowViewModel::copyHistoryEntry(int index)
{
    if (index < 0 || index >= recentHistory_.size())
        return;
    clipboard_.setText(recentHistory_.at(index));
}

void MainWindowViewModel::setShowDeleteConfirmation(bool show)
{
    setFlag(showDeleteConfirmation_, show, &MainWindowViewModel::showDeleteConfirmationChanged);
}

void MainWindowViewModel::settingChanged(const QString& key)
{
    if (key == SettingsKey::stopMode)
        emit stopModeChanged();
    else if (key == HistoryManager::historyKey)
        loadHistory();
}

void MainWindowViewModel::loadHistory()
{
    QStringList texts;
    for (const HistoryItem& item : history_.items())
        texts.append(item.text);
    if (texts == recentHistory_)
        return;
    recentHistory_ = texts;
    emit recentHistoryChanged();
}

} // namespace parlance
