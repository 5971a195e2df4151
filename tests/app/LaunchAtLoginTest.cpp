#include "app/LaunchAtLogin.h"

#include "LogCapture.h"
#include "core/AppSettings.h"
#include "core/SettingsStore.h"
#include "platform/fake/FakeAlerts.h"
#include "platform/fake/FakeLoginItems.h"
#include "platform/linux/LoginItemsXdg.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace parlance {
namespace {

class LaunchAtLoginTest : public ::testing::Test {
protected:
    QTemporaryDir folder;
    SettingsStore settings{folder.filePath("parlance.conf")};
    FakeLoginItems loginItems;
    FakeAlerts alerts;
    LaunchAtLogin launchAtLogin{loginItems, settings, alerts};
    QSignalSpy checked{&launchAtLogin, &LaunchAtLogin::checkedChanged};
};

TEST_F(LaunchAtLoginTest, TheFirstEnableAsksOnceAndNeverAgain)
{
    alerts.answers = {0};
    launchAtLogin.toggleLaunchAtLogin();
    ASSERT_EQ(alerts.shown.size(), 1);
    EXPECT_EQ(alerts.shown.first().title, "Enable Launch at Login?");
    EXPECT_EQ(alerts.shown.first().buttons, (QStringList{"Enable", "Cancel"}));
    EXPECT_TRUE(loginItems.enabled);
    EXPECT_TRUE(AppSettings(settings).launchAtLoginUserConsented());

    launchAtLogin.toggleLaunchAtLogin();
    launchAtLogin.toggleLaunchAtLogin();
    EXPECT_EQ(alerts.shown.size(), 1);
    EXPECT_TRUE(loginItems.enabled);
    ASSERT_EQ(checked.size(), 3);
    EXPECT_EQ(checked.at(0).at(0).toBool(), true);
    EXPECT_EQ(checked.at(1).at(0).toBool(), false);
}

TEST_F(LaunchAtLoginTest, CancelChangesNothing)
{
    alerts.answers = {1};
    launchAtLogin.toggleLaunchAtLogin();
    EXPECT_FALSE(loginItems.enabled);
    EXPECT_EQ(loginItems.changes, 0);
    EXPECT_FALSE(AppSettings(settings).launchAtLoginUserConsented());
    EXPECT_TRUE(checked.isEmpty());
}

TEST_F(LaunchAtLoginTest, AFailureIsLoggedAndLeavesTheCheckMark)
{
    AppSettings(settings).setLaunchAtLoginUserConsented(true);
    loginItems.failure = "read-only folder";
    testing::LogCapture log;
    launchAtLogin.toggleLaunchAtLogin();
    EXPECT_EQ(log.messages(), QStringList{"Failed to toggle launch at login: read-only folder"});
    EXPECT_TRUE(checked.isEmpty());
}

TEST(LoginItemsXdgTest, WritesAnAutostartEntryThatStartsTheProgramWhateverItsPath)
{
    QTemporaryDir folder;
    const QString program = "/opt/my apps/$HOME/100% \"par\\lance\"";
    LoginItemsXdg items(folder.filePath("autostart"), program);
    QString error;

    EXPECT_FALSE(items.isEnabled());
    ASSERT_TRUE(items.setEnabled(true, &error)) << error.toStdString();
    EXPECT_TRUE(items.isEnabled());
    QFile entry(items.entryPath());
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(entry.readAll());
    EXPECT_TRUE(text.startsWith("[Desktop Entry]\nType=Application\n"));
    EXPECT_TRUE(text.contains(R"(Exec="/opt/my apps/\\$HOME/100%% \\"par\\\\lance\\"")" "\n")) << text.toStdString();
    entry.close();

    ASSERT_TRUE(items.setEnabled(false, &error));
    EXPECT_FALSE(QFile::exists(items.entryPath()));
    EXPECT_FALSE(items.isEnabled());
}

TEST(LoginItemsXdgTest, AnEntrySwitchedOffInTheDesktopSettingsCountsAsOff)
{
    QTemporaryDir folder;
    LoginItemsXdg items(folder.filePath("autostart"), "/usr/bin/parlance");
    QString error;
    ASSERT_TRUE(items.setEnabled(true, &error));
    QFile entry(items.entryPath());
    ASSERT_TRUE(entry.open(QIODevice::Append));
    entry.write("Hidden=true\n");
    entry.close();
    EXPECT_FALSE(items.isEnabled());
}

} // namespace
} // namespace parlance
