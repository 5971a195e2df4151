#include "LogCapture.h"
#include "MainWindowParts.h"

#include "core/AppSettings.h"
#include "polish/KeychainHelper.h"
#include "speech/SpeechRecognizer.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace parlance::testing {
namespace {

QByteArray contentsOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// The settings file as another process would read it.
QStringList storedKeys(const QString& settingsFile)
{
    QStringList keys;
    for (const QByteArray& line : contentsOf(settingsFile).split('\n'))
        if (line.contains('='))
            keys.append(QString::fromUtf8(line.left(line.indexOf('='))));
    return keys;
}

class MainWindowViewModelTest : public ::testing::Test, protected MainWindowParts {};

struct StopStepCase {
    const char* stopMode; // null: the key is absent
    const char* title;
    const char* icon;
};

TEST_F(MainWindowViewModelTest, ThirdStepFollowsTheStopMode)
{
    const StopStepCase cases[] = {
        {"doubleTap", "Ctrl×2", "command.circle"},
        {"singleTap", "Ctrl", "command.circle"},
        {"clickOnly", "Click ✓", "checkmark.circle.fill"},
        {nullptr, "Ctrl×2", "command.circle"},
        {"tripleTap", "Ctrl×2", "command.circle"},
        {"", "Ctrl×2", "command.circle"},
    };
    EXPECT_EQ(viewModel.stopTitle(), QStringLiteral("Ctrl×2"));
    EXPECT_EQ(viewModel.stopIcon(), QStringLiteral("command.circle"));
    QSignalSpy changed(&viewModel, &MainWindowViewModel::stopModeChanged);
    for (const StopStepCase& step : cases) {
        const char* name = step.stopMode ? step.stopMode : "absent";
        const qsizetype before = changed.count();
        if (step.stopMode)
            settings.setString(SettingsKey::stopMode, QString::fromUtf8(step.stopMode));
        else
            settings.remove(SettingsKey::stopMode);
        EXPECT_EQ(changed.count(), before + 1) << name << ": the view hears of the change";
        EXPECT_EQ(viewModel.stopTitle(), QString::fromUtf8(step.title)) << name;
        EXPECT_EQ(viewModel.stopIcon(), QString::fromUtf8(step.icon)) << name;
    }
    settings.setString(SettingsKey::hotkeyMode, QStringLiteral("doubleTapCommand"));
    EXPECT_EQ(changed.count(), std::ssize(cases)) << "other keys leave the steps alone";
}

TEST_F(MainWindowViewModelTest, StepsAndTaglineUseThePlatformWords)
{
    EXPECT_EQ(viewModel.tagline(), QStringLiteral("Voice-to-Text for Linux"));
    EXPECT_EQ(viewModel.startTitle(), QStringLiteral("Ctrl×2"));
    settings.setString(SettingsKey::hotkeyMode, QStringLiteral("somethingElse"));
    EXPECT_EQ(viewModel.startTitle(), QStringLiteral("Ctrl×2")) << "the first step ignores the start mode";

    EXPECT_EQ(PlatformTexts::tagline(macWording()), QStringLiteral("Voice-to-Text for Mac"));
    EXPECT_EQ(MainWindowViewModel::stopTitleFor(QStringLiteral("doubleTap"), macWording()), QStringLiteral("⌘⌘"));
    EXPECT_EQ(MainWindowViewModel::stopTitleFor(QStringLiteral("singleTap"), macWording()), QStringLiteral("⌘"));
    EXPECT_EQ(MainWindowViewModel::stopTitleFor(QStringLiteral("other"), macWording()), QStringLiteral("⌘⌘"));
}

TEST_F(MainWindowViewModelTest, StatisticsFollowTheCountersAsTheyChange)
{
    EXPECT_EQ(viewModel.transcriptionsValue(), QStringLiteral("0"));
    EXPECT_EQ(viewModel.wordsValue(), QStringLiteral("0"));
    EXPECT_EQ(viewModel.recordingTimeValue(), QStringLiteral("< 1 min"));
    EXPECT_EQ(viewModel.memberDuration(), QStringLiteral("Today"));

    QSignalSpy changed(&viewModel, &MainWindowViewModel::statisticsChanged);
    stats.recordTranscription(QStringLiteral("one two three"), 125.0);
    EXPECT_GT(changed.count(), 0);
    EXPECT_EQ(viewModel.transcriptionsValue(), QStringLiteral("1"));
    EXPECT_EQ(viewModel.wordsValue(), QStringLiteral("3"));
    EXPECT_EQ(viewModel.recordingTimeValue(), QStringLiteral("2 min"));

    // Plain decimal, without digit grouping.
    stats.recordTranscription(QStringList(1234, QStringLiteral("word")).join(QLatin1Char(' ')), 3600.0);
    EXPECT_EQ(viewModel.wordsValue(), QStringLiteral("1237"));
    EXPECT_EQ(viewModel.recordingTimeValue(), QStringLiteral("1h 2m"));

    // The membership's age is read again when the window shows.
    clock.advanceSeconds(3 * 24 * 3600);
    changed.clear();
    viewModel.refresh();
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(viewModel.memberDuration(), QStringLiteral("3 days"));
}

// Records of every kind, a model file beside them, and a log that sees the wipe.
class DeleteEverythingTest : public MainWindowViewModelTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(modelFolder.isValid());
        QFile model(modelFile());
        ASSERT_TRUE(model.open(QIODevice::WriteOnly));
        model.write(modelBytes);
        model.close();

        history.add(QStringLiteral("first dictation"));
        history.add(QStringLiteral("second dictation"));
        ASSERT_EQ(vocabulary.addWord(QStringLiteral("Kubernetes")), VocabularyManager::AddResult::Added);
        ASSERT_EQ(vocabulary.addWord(QStringLiteral("Quorvane")), VocabularyManager::AddResult::Added);
        stats.recordTranscription(QStringLiteral("hello there"), 90.0);
        settings.setString(SettingsKey::stopMode, QStringLiteral("clickOnly"));
        settings.setBool(SettingsKey::autoPaste, false);
        settings.setString(QStringLiteral("whisperModel"), QStringLiteral("tiny"));
        settings.setBool(SpeechSettingsKey::hasConsentedToModelDownload, true);
        settings.setString(SpeechSettingsKey::lastSuccessfullyLoadedWhisperModel, QStringLiteral("tiny"));
        ASSERT_TRUE(keychain.save(KeychainHelper::cloudCredentialAccount, QStringLiteral("sk-secret")));
        clock.advanceSeconds(40 * 24 * 3600);
        ASSERT_FALSE(storedKeys(settings.filePath()).isEmpty());
    }

    QString modelFile() const { return modelFolder.filePath(QStringLiteral("ggml-tiny.en.bin")); }

    void expectEverythingKept()
    {
        EXPECT_EQ(history.items().size(), 2);
        EXPECT_EQ(vocabulary.words(), (QStringList{QStringLiteral("Kubernetes"), QStringLiteral("Quorvane")}));
        EXPECT_EQ(viewModel.transcriptionsValue(), QStringLiteral("1"));
        EXPECT_EQ(settings.stringValue(SettingsKey::stopMode), QStringLiteral("clickOnly"));
        EXPECT_TRUE(settings.contains(SpeechSettingsKey::lastSuccessfullyLoadedWhisperModel));
        EXPECT_EQ(keychain.read(KeychainHelper::cloudCredentialAccount), QStringLiteral("sk-secret"));
        EXPECT_FALSE(log.contains(MainWindowViewModel::deletedLogLine));
    }

    const QByteArray modelBytes = QByteArrayLiteral("ggml model weights");
    QTemporaryDir modelFolder;
    LogCapture log;
};

TEST_F(DeleteEverythingTest, ConfirmingWipesEveryRecordSettingAndTheCredential)
{
    QSignalSpy statistics(&viewModel, &MainWindowViewModel::statisticsChanged);
    QSignalSpy historyShown(&viewModel, &MainWindowViewModel::recentHistoryChanged);
    ASSERT_EQ(viewModel.recentHistory().size(), 2);

    viewModel.askToDeleteEverything();
    EXPECT_TRUE(viewModel.showDeleteConfirmation());
    viewModel.confirmDelete();
    EXPECT_FALSE(viewModel.showDeleteConfirmation());

    EXPECT_TRUE(history.items().isEmpty());
    EXPECT_TRUE(viewModel.recentHistory().isEmpty());
    EXPECT_GT(historyShown.count(), 0);
    EXPECT_TRUE(vocabulary.words().isEmpty());
    EXPECT_TRUE(QFile::exists(vocabulary.vocabFilePath()));
    EXPECT_EQ(contentsOf(vocabulary.vocabFilePath()), QByteArray());

    EXPECT_GT(statistics.count(), 0);
    EXPECT_EQ(viewModel.transcriptionsValue(), QStringLiteral("0"));
    EXPECT_EQ(viewModel.wordsValue(), QStringLiteral("0"));
    EXPECT_EQ(viewModel.recordingTimeValue(), QStringLiteral("< 1 min"));
    EXPECT_EQ(stats.memberSince(), clock.now()) << "membership starts at the deletion";
    EXPECT_EQ(viewModel.memberDuration(), QStringLiteral("Today"));

    EXPECT_EQ(storedKeys(settings.filePath()), QStringList()) << contentsOf(settings.filePath()).toStdString();
    EXPECT_FALSE(settings.contains(SpeechSettingsKey::hasConsentedToModelDownload));
    EXPECT_FALSE(settings.contains(SpeechSettingsKey::lastSuccessfullyLoadedWhisperModel));
    EXPECT_EQ(viewModel.stopTitle(), QStringLiteral("Ctrl×2")) << "the steps show the default stop mode again";

    EXPECT_TRUE(QTest::qWaitFor([&] { return !keychain.read(KeychainHelper::cloudCredentialAccount); }, 20000));
    EXPECT_TRUE(log.contains(MainWindowViewModel::deletedLogLine));

    EXPECT_EQ(contentsOf(modelFile()), modelBytes) << "downloaded models stay";
}

TEST_F(DeleteEverythingTest, CancellingKeepsEverything)
{
    viewModel.askToDeleteEverything();
    ASSERT_TRUE(viewModel.showDeleteConfirmation());
    viewModel.cancelDelete();
    EXPECT_FALSE(viewModel.showDeleteConfirmation());
    expectEverythingKept();
}

TEST_F(DeleteEverythingTest, AStepThatFailsDoesNotStopTheOthers)
{
    // A folder where the vocabulary file belongs: the list cannot be written.
    ASSERT_TRUE(QFile::remove(vocabulary.vocabFilePath()));
    ASSERT_TRUE(QDir().mkpath(vocabulary.vocabFilePath()));

    viewModel.deleteEverything();

    EXPECT_TRUE(history.items().isEmpty());
    EXPECT_EQ(viewModel.transcriptionsValue(), QStringLiteral("0"));
    EXPECT_EQ(storedKeys(settings.filePath()), QStringList());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !keychain.read(KeychainHelper::cloudCredentialAccount); }, 20000));
    EXPECT_TRUE(log.contains(MainWindowViewModel::deletedLogLine));
}

TEST_F(MainWindowViewModelTest, RecentHistoryFollowsTheStoreAndCopiesAnEntry)
{
    QSignalSpy changed(&viewModel, &MainWindowViewModel::recentHistoryChanged);
    history.add(QStringLiteral("older"));
    history.add(QStringLiteral("newer"));
    EXPECT_EQ(viewModel.recentHistory(), (QStringList{QStringLiteral("newer"), QStringLiteral("older")}));
    EXPECT_EQ(changed.count(), 2);

    viewModel.copyHistoryEntry(1);
    EXPECT_EQ(clipboard.text(), QStringLiteral("older"));
    viewModel.copyHistoryEntry(2);
    viewModel.copyHistoryEntry(-1);
    EXPECT_EQ(clipboard.writeCount, 1) << "an index outside the list copies nothing";
}

TEST_F(MainWindowViewModelTest, MenuActionsAreOfferedOnlyWhenAsked)
{
    EXPECT_FALSE(viewModel.offersMenuActions());
    EXPECT_FALSE(viewModel.offersUpdateCheck());
    QSignalSpy offers(&viewModel, &MainWindowViewModel::offersMenuActionsChanged);
    viewModel.setOffersMenuActions(true);
    viewModel.setOffersMenuActions(true);
    EXPECT_TRUE(viewModel.offersMenuActions());
    EXPECT_EQ(offers.count(), 1);
}

} // namespace
} // namespace parlance::testing
