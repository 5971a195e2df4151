#include "MainWindowParts.h"

#include "core/AppSettings.h"
#include "polish/KeychainHelper.h"
#include "ui/MainWindowController.h"
#include "ui/QmlWindow.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <stdexcept>

namespace parlance::testing {

// The main window's content, drawn off screen.
class MainWindowViewTest : public ::testing::Test, protected MainWindowParts {
protected:
    void SetUp() override
    {
        controller.show();
        ASSERT_NE(controller.window().rootItem(), nullptr) << "the content did not load";
    }

    QObject& object(const QString& name)
    {
        QObject* found = controller.window().rootItem()->findChild<QObject*>(name);
        if (!found)
            throw std::runtime_error("no object named " + name.toStdString());
        return *found;
    }

    // Searched in the drawn tree, which also holds what a repeater made and the open dialog.
    QQuickItem& item(const QString& name)
    {
        QQuickItem* found = itemIn(controller.window().window()->contentItem(), name);
        if (!found)
            throw std::runtime_error("no item named " + name.toStdString());
        return *found;
    }

    static QQuickItem* itemIn(QQuickItem* parent, const QString& name)
    {
        for (QQuickItem* child : parent->childItems()) {
            if (child->objectName() == name)
                return child;
            if (QQuickItem* found = itemIn(child, name))
                return found;
        }
        return nullptr;
    }

    QString text(const QString& name) { return item(name).property("text").toString(); }

    // A child of a step or a card.
    QString textIn(const QString& parent, const QString& child)
    {
        QQuickItem* found = item(parent).findChild<QQuickItem*>(child);
        return found ? found->property("text").toString() : QStringLiteral("<none>");
    }

    bool shown(const QString& name) { return item(name).isVisible(); }

    // Waits until the window has laid out and drawn its latest state.
    void settle()
    {
        QQuickWindow* window = controller.window().window();
        QSignalSpy swapped(window, &QQuickWindow::frameSwapped);
        window->update();
        ASSERT_TRUE(QTest::qWaitFor([&] { return swapped.count() > 0; }));
    }

    void click(const QString& name)
    {
        settle();
        QQuickItem& target = item(name);
        ASSERT_TRUE(target.isVisible()) << name.toStdString();
        const QPointF centre = target.mapToScene(QPointF(target.width() / 2, target.height() / 2));
        QTest::mouseClick(target.window(), Qt::LeftButton, {}, centre.toPoint());
    }

    bool confirmationOpen() { return object(QStringLiteral("deleteConfirmation")).property("opened").toBool(); }

    MainWindowController controller{viewModel};
};

namespace {

TEST_F(MainWindowViewTest, WindowHasItsTitleSizeAndHeader)
{
    QQuickWindow* window = controller.window().window();
    EXPECT_EQ(window->title(), QStringLiteral("Parlance"));
    EXPECT_EQ(window->size(), QSize(420, 650));
    EXPECT_EQ(item(QStringLiteral("content")).size(), QSizeF(420, 580));
    EXPECT_EQ(text(QStringLiteral("appName")), QStringLiteral("Parlance"));
    EXPECT_EQ(text(QStringLiteral("tagline")), QStringLiteral("Voice-to-Text for Linux"));
    EXPECT_EQ(text(QStringLiteral("howToUse")), QStringLiteral("How to Use"));
    EXPECT_EQ(item(QStringLiteral("appIcon")).property("status").toInt(), 1) << "the application icon loads";
    EXPECT_EQ(item(QStringLiteral("appIcon")).size(), QSizeF(48, 48));
}

TEST_F(MainWindowViewTest, StepsShowTheirTitlesAndFollowTheStopMode)
{
    EXPECT_EQ(textIn(QStringLiteral("startStep"), QStringLiteral("title")), QStringLiteral("Ctrl×2"));
    EXPECT_EQ(textIn(QStringLiteral("startStep"), QStringLiteral("subtitle")), QStringLiteral("Start"));
    EXPECT_EQ(textIn(QStringLiteral("speakStep"), QStringLiteral("title")), QStringLiteral("Speak"));
    EXPECT_EQ(textIn(QStringLiteral("speakStep"), QStringLiteral("subtitle")), QStringLiteral("Record"));
    EXPECT_EQ(textIn(QStringLiteral("stopStep"), QStringLiteral("title")), QStringLiteral("Ctrl×2"));
    EXPECT_EQ(textIn(QStringLiteral("stopStep"), QStringLiteral("subtitle")), QStringLiteral("Stop & Paste"));
    QQuickItem* stopSymbol = item(QStringLiteral("stopStep")).findChild<QQuickItem*>(QStringLiteral("symbol"));
    ASSERT_NE(stopSymbol, nullptr);
    EXPECT_EQ(stopSymbol->property("name").toString(), QStringLiteral("command.circle"));

    settings.setString(SettingsKey::stopMode, QStringLiteral("clickOnly"));
    EXPECT_EQ(textIn(QStringLiteral("stopStep"), QStringLiteral("title")), QStringLiteral("Click ✓"));
    EXPECT_EQ(stopSymbol->property("name").toString(), QStringLiteral("checkmark.circle.fill"));
}

TEST_F(MainWindowViewTest, StatisticCardsShowTheCountersLive)
{
    EXPECT_EQ(textIn(QStringLiteral("transcriptionsCard"), QStringLiteral("value")), QStringLiteral("0"));
    EXPECT_EQ(textIn(QStringLiteral("transcriptionsCard"), QStringLiteral("label")), QStringLiteral("Transcriptions"));
    EXPECT_EQ(textIn(QStringLiteral("wordsCard"), QStringLiteral("label")), QStringLiteral("Words"));
    EXPECT_EQ(textIn(QStringLiteral("recordingTimeCard"), QStringLiteral("value")), QStringLiteral("< 1 min"));
    EXPECT_EQ(textIn(QStringLiteral("recordingTimeCard"), QStringLiteral("label")), QStringLiteral("Recording Time"));
    EXPECT_EQ(text(QStringLiteral("memberDuration")), QStringLiteral("Today"));

    stats.recordTranscription(QStringLiteral("one two three four"), 185.0);
    EXPECT_EQ(textIn(QStringLiteral("transcriptionsCard"), QStringLiteral("value")), QStringLiteral("1"));
    EXPECT_EQ(textIn(QStringLiteral("wordsCard"), QStringLiteral("value")), QStringLiteral("4"));
    EXPECT_EQ(textIn(QStringLiteral("recordingTimeCard"), QStringLiteral("value")), QStringLiteral("3 min"));

    clock.advanceSeconds(2 * 24 * 3600);
    controller.close();
    controller.show();
    EXPECT_EQ(text(QStringLiteral("memberDuration")), QStringLiteral("2 days")) << "read afresh on showing";
}

TEST_F(MainWindowViewTest, DeleteConfirmationCancelsOrWipes)
{
    stats.recordTranscription(QStringLiteral("kept words"), 10.0);
    history.add(QStringLiteral("kept dictation"));
    keychain.save(KeychainHelper::cloudCredentialAccount, QStringLiteral("sk-secret"));
    EXPECT_FALSE(confirmationOpen());

    click(QStringLiteral("deleteButton"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return confirmationOpen(); }));
    EXPECT_EQ(object(QStringLiteral("deleteConfirmation")).property("title").toString(),
              QStringLiteral("Delete Account & Data?"));
    EXPECT_EQ(text(QStringLiteral("deleteMessage")),
              QStringLiteral("This will permanently delete all your transcription history, custom vocabulary, "
                             "usage statistics, and app preferences."));
    EXPECT_EQ(text(QStringLiteral("cancelDeleteButton")), QStringLiteral("Cancel"));
    EXPECT_EQ(text(QStringLiteral("confirmDeleteButton")), QStringLiteral("Delete Everything"));

    click(QStringLiteral("cancelDeleteButton"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !confirmationOpen(); }));
    EXPECT_FALSE(viewModel.showDeleteConfirmation());
    EXPECT_EQ(textIn(QStringLiteral("transcriptionsCard"), QStringLiteral("value")), QStringLiteral("1"));
    EXPECT_EQ(history.items().size(), 1);

    // Escape closes the confirmation, not the window.
    click(QStringLiteral("deleteButton"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return confirmationOpen(); }));
    QTest::keyClick(controller.window().window(), Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !confirmationOpen(); }));
    EXPECT_FALSE(viewModel.showDeleteConfirmation());
    EXPECT_TRUE(controller.isVisible());

    click(QStringLiteral("deleteButton"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return confirmationOpen(); }));
    click(QStringLiteral("confirmDeleteButton"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !confirmationOpen(); }));
    EXPECT_TRUE(controller.isVisible()) << "the window stays open";
    EXPECT_EQ(textIn(QStringLiteral("transcriptionsCard"), QStringLiteral("value")), QStringLiteral("0"));
    EXPECT_EQ(textIn(QStringLiteral("wordsCard"), QStringLiteral("value")), QStringLiteral("0"));
    EXPECT_TRUE(history.items().isEmpty());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !keychain.read(KeychainHelper::cloudCredentialAccount); }));
}

TEST_F(MainWindowViewTest, DoneClosesTheWindowAndAboutAsksForTheAboutBox)
{
    QSignalSpy about(&viewModel, &MainWindowViewModel::aboutRequested);
    click(QStringLiteral("aboutButton"));
    EXPECT_EQ(about.count(), 1);
    EXPECT_TRUE(controller.isVisible());

    QSignalSpy closed(&controller.window(), &QmlWindow::closed);
    click(QStringLiteral("doneButton"));
    EXPECT_FALSE(controller.isVisible());
    EXPECT_EQ(closed.count(), 1);
}

TEST_F(MainWindowViewTest, TrayActionsAndHistoryOnlyWithoutATray)
{
    history.add(QStringLiteral("a dictation to copy"));
    EXPECT_FALSE(shown(QStringLiteral("menuActions")));
    EXPECT_FALSE(shown(QStringLiteral("history")));
    EXPECT_TRUE(shown(QStringLiteral("historyHint")));

    viewModel.setOffersMenuActions(true);
    EXPECT_TRUE(shown(QStringLiteral("menuActions")));
    EXPECT_TRUE(shown(QStringLiteral("history")));
    EXPECT_FALSE(shown(QStringLiteral("historyHint"))) << "there is no menu to point to";
    EXPECT_FALSE(shown(QStringLiteral("updatesButton"))) << "no updater";
    viewModel.setOffersUpdateCheck(true);
    EXPECT_TRUE(shown(QStringLiteral("updatesButton")));

    struct Action {
        const char* button;
        const char* label;
        void (MainWindowViewModel::*signal)();
    };
    const Action actions[] = {
        {"recordButton", "Record", &MainWindowViewModel::recordRequested},
        {"settingsButton", "Settings...", &MainWindowViewModel::preferencesRequested},
        {"updatesButton", "Check for Updates...", &MainWindowViewModel::checkForUpdatesRequested},
        {"quitButton", "Quit", &MainWindowViewModel::quitRequested},
    };
    for (const Action& action : actions) {
        const QString name = QString::fromLatin1(action.button);
        EXPECT_EQ(text(name), QString::fromUtf8(action.label));
        QSignalSpy requested(&viewModel, action.signal);
        click(name);
        EXPECT_EQ(requested.count(), 1) << action.button;
    }

    settle();
    EXPECT_EQ(text(QStringLiteral("historyText0")), QStringLiteral("a dictation to copy"));
    click(QStringLiteral("copyHistory0"));
    EXPECT_EQ(clipboard.text(), QStringLiteral("a dictation to copy"));
}

} // namespace
} // namespace parlance::testing
