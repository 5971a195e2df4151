#include "core/BuildInfo.h"
#include "app/StatusMenu.h"
#include "platform/Wording.h"

#include <QAction>
#include <QMenu>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTest>

#include <gtest/gtest.h>

namespace parlance {
namespace {

TEST(StatusMenuTest, VersionLineFallsBackToOneZeroAndOne)
{
    EXPECT_EQ(versionMenuTitle({"Parlance", "2.3", "57", std::nullopt}), "Version 2.3 (57)");
    EXPECT_EQ(versionMenuTitle({"Parlance", "", "", std::nullopt}), "Version 1.0 (1)");
}

// Runs on the test desktop, whose tray host (trayer) embeds the icon.
TEST(StatusMenuTest, TheTrayIconShowsAndQuitAsksToQuit)
{
    ASSERT_TRUE(QTest::qWaitFor([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, 10000))
        << "the test desktop has no tray host";
    StatusMenu menu(BuildInfo::current(), linuxWording(), false);
    menu.show();
    EXPECT_TRUE(menu.trayIcon()->isVisible());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !menu.trayIcon()->geometry().isEmpty(); }, 10000))
        << "the tray host never placed the icon";

    const QList<QAction*> actions = menu.menu()->actions();
    ASSERT_EQ(actions.size(), 7);
    EXPECT_EQ(actions.at(0)->text(), PlatformTexts::recordMenuItem(linuxWording()));
    EXPECT_TRUE(actions.at(1)->isSeparator());
    EXPECT_EQ(actions.at(2), menu.launchAtLoginAction());
    EXPECT_TRUE(actions.at(2)->isCheckable());
    EXPECT_EQ(actions.at(3)->text(), "Check for Updates...");
    EXPECT_TRUE(actions.at(4)->isSeparator());
    EXPECT_FALSE(actions.at(5)->isEnabled());
    EXPECT_TRUE(actions.at(5)->text().startsWith("Version "));
    EXPECT_EQ(actions.at(6)->text(), "Quit");
    QSignalSpy record(&menu, &StatusMenu::recordRequested);
    QSignalSpy quit(&menu, &StatusMenu::quitRequested);
    actions.at(0)->trigger();
    actions.at(6)->trigger();
    EXPECT_EQ(record.count(), 1);
    EXPECT_EQ(quit.count(), 1);
}

TEST(StatusMenuTest, ARestrictedBuildShowsThatTheStoreManagesUpdates)
{
    StatusMenu menu(BuildInfo::current(), linuxWording(), true);
    EXPECT_EQ(menu.updatesAction()->text(), PlatformTexts::updatesManagedByStore(linuxWording()));
    EXPECT_FALSE(menu.updatesAction()->isEnabled());
}

} // namespace
} // namespace parlance
