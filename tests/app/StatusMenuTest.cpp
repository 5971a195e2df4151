#include "StatusMenuFixture.h"

#include <QAction>
#include <QCoreApplication>
#include <QFile>
#include <QMenu>
#include <QSignalSpy>
#include <QSystemTrayIcon>

#include <gtest/gtest.h>

namespace parlance::testing {
namespace {

// The titles of the items the menu shows.
QStringList titlesOf(const QMenu* menu)
{
    QStringList titles;
    for (const QAction* action : menu->actions()) {
        if (action->isVisible())
            titles.append(action->isSeparator() ? QStringLiteral("—") : action->text());
    }
    return titles;
}

QAction* actionTitled(const QMenu* menu, const QString& title)
{
    for (QAction* action : menu->actions()) {
        if (action->text() == title)
            return action;
    }
    ADD_FAILURE() << "no menu item " << title.toStdString() << " in " << titlesOf(menu).join(" | ").toStdString();
    return nullptr;
}

// The menu over its stores, with scripted answers to "Add Word...".
class StatusMenuTest : public ::testing::Test, protected StatusMenuStores {
protected:
    explicit StatusMenuTest(bool restrictedBuild = false)
        : menu(services({"Parlance", "2.3", "57", std::nullopt}, restrictedBuild, [this] {
            ++questions;
            return typedWords.isEmpty() ? std::nullopt : typedWords.takeFirst();
        }))
    {
    }

    // What the menu does each time it opens.
    void open() { emit menu.menu()->aboutToShow(); }

    // Adds entries "Entry 1" ... "Entry <count>", one minute apart, the last added just now.
    void addHistoryEntries(int count)
    {
        for (int number = 1; number <= count; ++number) {
            clock.advanceSeconds(60);
            history.add(QStringLiteral("Entry %1").arg(number));
        }
    }

    QList<std::optional<QString>> typedWords;
    int questions = 0;
    StatusMenu menu;
};

TEST(StatusMenuTitleTest, VersionLineFallsBackToOneZeroAndOne)
{
    EXPECT_EQ(versionMenuTitle({"Parlance", "2.3", "57", std::nullopt}), "Version 2.3 (57)");
    EXPECT_EQ(versionMenuTitle({"Parlance", "", "", std::nullopt}), "Version 1.0 (1)");
    EXPECT_EQ(versionMenuTitle({"Parlance", "2.3", "", std::nullopt}), "Version 2.3 (1)");
    EXPECT_EQ(versionMenuTitle({"Parlance", "", "57", std::nullopt}), "Version 1.0 (57)");
}

TEST(StatusMenuTitleTest, HistoryEntriesOnOneShortLineWithTheirAge)
{
    const QDateTime now(QDate(2026, 1, 15), QTime(12, 0), Qt::UTC);
    const QString forty = QString("0123456789").repeated(4);
    const QString smile = QString::fromUtf8("\xF0\x9F\x99\x82"); // two UTF-16 units, one character
    struct Case {
        QString text;
        qint64 secondsAgo;
        QString title;
    };
    const QList<Case> cases = {
        {"Hello", 5, "Hello  (just now)"},
        {forty, 5, forty + "  (just now)"},
        {forty + "X", 5, forty.first(37) + "...  (just now)"},
        {"first line\nsecond line", 180, "first line second line  (3m ago)"},
        {"windows\r\nline", 7200, "windows line  (2h ago)"},
        {"a\n\nb", 3 * 86400, "a  b  (3d ago)"},
        // 37 characters are kept whole, not 37 code units.
        {smile.repeated(41), 5, smile.repeated(37) + "...  (just now)"},
        {smile.repeated(40), 5, smile.repeated(40) + "  (just now)"},
        {"", 5, "  (just now)"},
    };
    for (const Case& c : cases) {
        const HistoryItem item{QUuid::createUuid(), c.text, now.addSecs(-c.secondsAgo)};
        EXPECT_EQ(historyMenuTitle(item, now), c.title) << c.text.toStdString();
    }
}

TEST_F(StatusMenuTest, TheMenuHoldsItsItemsInOrder)
{
    EXPECT_EQ(titlesOf(menu.menu()),
              (QStringList{PlatformTexts::recordMenuItem(linuxWording()), "—", "History", "Custom Vocabulary", "—",
                           "Settings...", "Check for Updates...", "Launch at Login", "—", "Version 2.3 (57)", "Quit"}));
    EXPECT_EQ(PlatformTexts::recordMenuItem(linuxWording()), "Record (Ctrl×2 double-tap Ctrl)")
        << "the Linux words name the Ctrl key";
    EXPECT_EQ(menu.settingsAction()->shortcut(), QKeySequence("Ctrl+,"));
    EXPECT_EQ(actionTitled(menu.menu(), "Quit")->shortcut(), QKeySequence("Ctrl+Q"));
    EXPECT_FALSE(actionTitled(menu.menu(), "Version 2.3 (57)")->isEnabled());
    EXPECT_TRUE(menu.launchAtLoginAction()->isCheckable());
    EXPECT_TRUE(menu.historyMenu()->actions().isEmpty()) << "the submenus are built when the menu opens";
    EXPECT_TRUE(menu.vocabularyMenu()->actions().isEmpty());
    EXPECT_EQ(menu.trayIcon()->toolTip(), "Parlance");
    EXPECT_EQ(menu.trayIcon()->contextMenu(), menu.menu());

    QSignalSpy record(&menu, &StatusMenu::recordRequested);
    QSignalSpy preferences(&menu, &StatusMenu::preferencesRequested);
    QSignalSpy quit(&menu, &StatusMenu::quitRequested);
    menu.recordAction()->trigger();
    menu.settingsAction()->trigger();
    actionTitled(menu.menu(), "Quit")->trigger();
    EXPECT_EQ(record.count(), 1);
    EXPECT_EQ(preferences.count(), 1);
    EXPECT_EQ(quit.count(), 1);
}

class RestrictedStatusMenuTest : public StatusMenuTest {
protected:
    RestrictedStatusMenuTest()
        : StatusMenuTest(true)
    {
    }
};

TEST_F(RestrictedStatusMenuTest, TheStoreManagesUpdates)
{
    EXPECT_EQ(menu.updatesAction()->text(), PlatformTexts::updatesManagedByStore(linuxWording()));
    EXPECT_FALSE(menu.updatesAction()->isEnabled());
    EXPECT_EQ(titlesOf(menu.menu()).indexOf(menu.updatesAction()->text()), 6);
}

TEST_F(StatusMenuTest, RetryLastDictationShowsWhileARecordingIsKept)
{
    QSignalSpy retries(&menu, &StatusMenu::retryRequested);
    EXPECT_FALSE(titlesOf(menu.menu()).contains("Retry Last Dictation"));

    menu.setRetryAvailable(true);
    EXPECT_EQ(titlesOf(menu.menu()).mid(0, 2),
              (QStringList{PlatformTexts::recordMenuItem(linuxWording()), "Retry Last Dictation"}));
    menu.retryAction()->trigger();
    EXPECT_EQ(retries.count(), 1);

    menu.setRetryAvailable(false);
    EXPECT_FALSE(titlesOf(menu.menu()).contains("Retry Last Dictation"));
}

TEST_F(StatusMenuTest, WithoutHistoryTheSubmenuSaysSo)
{
    open();
    EXPECT_EQ(titlesOf(menu.historyMenu()), QStringList{"No history yet"});
    EXPECT_FALSE(menu.historyMenu()->actions().first()->isEnabled());
}

TEST_F(StatusMenuTest, OfManyEntriesTheNewestTenAreListed)
{
    addHistoryEntries(25);
    open();
    QStringList expected;
    for (int number = 25; number > 15; --number)
        expected.append(QStringLiteral("Entry %1  (%2)")
                            .arg(number)
                            .arg(number == 25 ? QStringLiteral("just now") : QStringLiteral("%1m ago").arg(25 - number)));
    expected << "—" << "Clear History";
    EXPECT_EQ(titlesOf(menu.historyMenu()), expected);
}

TEST_F(StatusMenuTest, EachOpeningReadsTheStoresAgain)
{
    addHistoryEntries(2);
    ASSERT_EQ(vocabulary.addWord("Claude"), VocabularyManager::AddResult::Added);
    open();
    ASSERT_EQ(menu.historyMenu()->actions().size(), 4);
    ASSERT_EQ(menu.vocabularyMenu()->actions().size(), 5);

    // Changed behind the menu's back, as the command line or an editor would.
    history.setItems({});
    QFile file(vocabulary.vocabFilePath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("Anthropic\nParlance\n");
    file.close();
    clock.advanceSeconds(300);
    menu.recordAction()->setText("something else");
    loginItems.enabled = true;

    open();
    EXPECT_EQ(titlesOf(menu.historyMenu()), QStringList{"No history yet"});
    EXPECT_EQ(titlesOf(menu.vocabularyMenu()),
              (QStringList{"Add Word...", "—", "Anthropic", "Parlance", "—", "Clear All Words"}));
    EXPECT_EQ(menu.recordAction()->text(), PlatformTexts::recordMenuItem(linuxWording()));
    EXPECT_TRUE(menu.launchAtLoginAction()->isChecked());
}

TEST_F(StatusMenuTest, ASubmenuOpenedOnItsOwnIsBuiltToo)
{
    addHistoryEntries(1);
    emit menu.historyMenu()->aboutToShow();
    emit menu.vocabularyMenu()->aboutToShow();
    EXPECT_EQ(titlesOf(menu.historyMenu()), (QStringList{"Entry 1  (just now)", "—", "Clear History"}));
    EXPECT_EQ(titlesOf(menu.vocabularyMenu()), (QStringList{"Add Word...", "—", "No custom words"}));
}

TEST_F(StatusMenuTest, CopyingAMultiLineEntryPutsTheWholeTextOnTheClipboardAndShowsACheckMark)
{
    const QString text = "Dear team,\nthe build is green.\n\nThanks";
    history.add(text);
    open();
    QAction* entry = menu.historyMenu()->actions().first();
    EXPECT_EQ(entry->text(), "Dear team, the build is green.  Thanks  (just now)");
    const qint64 microphone = menu.trayIcon()->icon().cacheKey();

    entry->trigger();
    EXPECT_EQ(clipboard.text(), text);
    EXPECT_NE(menu.trayIcon()->icon().cacheKey(), microphone);
    EXPECT_EQ(menu.trayIcon()->toolTip(), StatusMenu::copiedText);
    EXPECT_EQ(timers.runningIntervals(), QList{StatusMenu::copyFeedbackDuration});

    timers.fire(StatusMenu::copyFeedbackDuration);
    EXPECT_EQ(menu.trayIcon()->icon().cacheKey(), microphone);
    EXPECT_EQ(menu.trayIcon()->toolTip(), "Parlance");
    QCoreApplication::processEvents();
    EXPECT_TRUE(timers.runningIntervals().isEmpty()) << "the feedback ends once";
}

TEST_F(StatusMenuTest, ASecondCopyDuringTheFeedbackRestoresTheIconFromBeforeTheFirst)
{
    addHistoryEntries(2);
    open();
    const qint64 microphone = menu.trayIcon()->icon().cacheKey();
    menu.historyMenu()->actions().at(0)->trigger();
    menu.historyMenu()->actions().at(1)->trigger();
    EXPECT_EQ(clipboard.text(), "Entry 1");
    EXPECT_EQ(timers.runningIntervals().size(), 1) << "the second copy starts the half second again";

    // A status that arrives during the feedback shows once it is over.
    menu.setStatusText("Parlance — downloading Whisper Tiny: 42%");
    EXPECT_EQ(menu.trayIcon()->toolTip(), StatusMenu::copiedText);
    timers.fire(StatusMenu::copyFeedbackDuration);
    EXPECT_EQ(menu.trayIcon()->icon().cacheKey(), microphone);
    EXPECT_EQ(menu.trayIcon()->toolTip(), "Parlance — downloading Whisper Tiny: 42%");
}

TEST_F(StatusMenuTest, ClearHistoryEmptiesTheStore)
{
    addHistoryEntries(3);
    open();
    actionTitled(menu.historyMenu(), "Clear History")->trigger();
    EXPECT_TRUE(history.items().isEmpty());
    open();
    EXPECT_EQ(titlesOf(menu.historyMenu()), QStringList{"No history yet"});
}

TEST_F(StatusMenuTest, WordsAreListedInStoreOrderAndAClickRemovesOne)
{
    for (const char* word : {"Parlance", "anthropic", "Claude"})
        ASSERT_EQ(vocabulary.addWord(word), VocabularyManager::AddResult::Added);
    open();
    EXPECT_EQ(titlesOf(menu.vocabularyMenu()),
              (QStringList{"Add Word...", "—", "Parlance", "anthropic", "Claude", "—", "Clear All Words"}));

    actionTitled(menu.vocabularyMenu(), "anthropic")->trigger();
    EXPECT_EQ(vocabulary.words(), (QStringList{"Parlance", "Claude"}));
    open();
    EXPECT_EQ(titlesOf(menu.vocabularyMenu()),
              (QStringList{"Add Word...", "—", "Parlance", "Claude", "—", "Clear All Words"}));

    actionTitled(menu.vocabularyMenu(), "Clear All Words")->trigger();
    EXPECT_TRUE(vocabulary.words().isEmpty());
    EXPECT_TRUE(QFile::exists(vocabulary.vocabFilePath()));
    open();
    EXPECT_EQ(titlesOf(menu.vocabularyMenu()), (QStringList{"Add Word...", "—", "No custom words"}));
    EXPECT_FALSE(menu.vocabularyMenu()->actions().last()->isEnabled());
}

TEST_F(StatusMenuTest, AnAddedWordIsStoredWithoutSurroundingSpacesAndTabs)
{
    struct Case {
        std::optional<QString> typed;
        QStringList stored;
    };
    const QList<Case> cases = {
        {"Claude", {"Claude"}},
        {"  Anthropic \t", {"Anthropic"}},
        {"\tNew York  City ", {"New York  City"}},
        {"   ", {}},
        {"\t \t", {}},
        {"", {}},
        {std::nullopt, {}}, // "Cancel"
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(vocabulary.clearAll());
        typedWords = {c.typed};
        open();
        actionTitled(menu.vocabularyMenu(), "Add Word...")->trigger();
        EXPECT_EQ(vocabulary.words(), c.stored) << (c.typed ? c.typed->toStdString() : "cancelled");
    }
    EXPECT_EQ(questions, cases.size());
}

TEST_F(StatusMenuTest, TheLaunchAtLoginCheckMarkFollowsTheLoginEntry)
{
    EXPECT_FALSE(menu.launchAtLoginAction()->isChecked());

    // The first switch-on asks; "Cancel" leaves the check mark off although the click flipped it.
    alerts.answers = {1};
    menu.launchAtLoginAction()->trigger();
    EXPECT_FALSE(loginItems.enabled);
    EXPECT_FALSE(menu.launchAtLoginAction()->isChecked());

    alerts.answers = {0};
    menu.launchAtLoginAction()->trigger();
    EXPECT_TRUE(loginItems.enabled);
    EXPECT_TRUE(menu.launchAtLoginAction()->isChecked());

    // A registration that fails leaves the check mark as the entry is.
    loginItems.failure = "read-only folder";
    menu.launchAtLoginAction()->trigger();
    EXPECT_TRUE(loginItems.enabled);
    EXPECT_TRUE(menu.launchAtLoginAction()->isChecked());

    // Removed elsewhere: the next opening shows it.
    loginItems.enabled = false;
    open();
    EXPECT_FALSE(menu.launchAtLoginAction()->isChecked());
}

TEST(StatusMenuStartTest, TheCheckMarkIsReadWhenTheMenuIsBuilt)
{
    StatusMenuStores stores;
    stores.loginItems.enabled = true;
    StatusMenu menu(stores.services({"Parlance", "", "", std::nullopt}));
    EXPECT_TRUE(menu.launchAtLoginAction()->isChecked());
    EXPECT_EQ(titlesOf(menu.menu()).at(9), "Version 1.0 (1)");
}

} // namespace
} // namespace parlance::testing
