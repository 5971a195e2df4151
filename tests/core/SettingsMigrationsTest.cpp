#include "LogCapture.h"

#include "core/AppSettings.h"
#include "core/SettingsStore.h"
#include "platform/Wording.h"
#include "platform/fake/TemporarySettingsLocation.h"

#include <gtest/gtest.h>

namespace parlance {
namespace {

class SettingsMigrationsTest : public ::testing::Test {
protected:
    void migrate(bool restricted) { applySettingsMigrations(store, restricted, macWording()); }

    TemporarySettingsLocation location;
    SettingsStore store{location.filePath()};
    testing::LogCapture log;
};

TEST_F(SettingsMigrationsTest, FirstLaunchOfAnUnrestrictedBuildApprovesAutoPaste)
{
    migrate(false);
    EXPECT_TRUE(store.boolValue("autoPasteUserApproved", false));
    EXPECT_FALSE(store.contains("autoPaste"));
    EXPECT_FALSE(store.contains("hotkeyMode")) << "the default trigger mode needs no write";
    EXPECT_EQ(log.messages(), QStringList{"Auto-paste approval migrated for existing users"});
}

TEST_F(SettingsMigrationsTest, FirstLaunchOfARestrictedBuildSwitchesToClipboardMode)
{
    migrate(true);
    EXPECT_FALSE(store.boolValue("autoPaste", true));
    ASSERT_TRUE(store.contains("autoPasteUserApproved"));
    EXPECT_FALSE(store.boolValue("autoPasteUserApproved", true));
    EXPECT_EQ(log.messages(), QStringList{"App Store build forced to clipboard mode (auto-paste disabled)"});
}

TEST_F(SettingsMigrationsTest, RestrictedBuildWithAutoPasteAlreadyOffWritesNothing)
{
    store.setBool("autoPaste", false);
    migrate(true);
    EXPECT_FALSE(store.contains("autoPasteUserApproved"));
    EXPECT_TRUE(log.messages().isEmpty());
}

TEST_F(SettingsMigrationsTest, ApprovalIsTakenFromAStoredAutoPasteAndRetriedWhileItIsOff)
{
    store.setBool("autoPaste", false);
    migrate(false);
    EXPECT_FALSE(store.contains("autoPasteUserApproved"));

    store.setBool("autoPaste", true);
    migrate(false);
    EXPECT_TRUE(store.boolValue("autoPasteUserApproved", false));
    EXPECT_EQ(log.messages(), QStringList{"Auto-paste approval migrated for existing users"});
}

TEST_F(SettingsMigrationsTest, AStoredApprovalIsNeverOverwritten)
{
    store.setBool("autoPasteUserApproved", false);
    migrate(false);
    EXPECT_FALSE(store.boolValue("autoPasteUserApproved", true));
    EXPECT_TRUE(log.messages().isEmpty());
}

TEST_F(SettingsMigrationsTest, AnotherTriggerModeIsResetWithItsLogLine)
{
    store.setString("hotkeyMode", "optionSpace");
    store.setBool("autoPasteUserApproved", true);
    migrate(false);
    EXPECT_EQ(store.stringValue("hotkeyMode"), "doubleTapCommand");
    EXPECT_EQ(log.messages(), QStringList{"Hotkey mode reset to doubleTapCommand"});
}

TEST_F(SettingsMigrationsTest, TheMigrationLogLineNamesThePlatformsStore)
{
    applySettingsMigrations(store, true, linuxWording());
    EXPECT_TRUE(log.contains("Flatpak build forced to clipboard mode (auto-paste disabled)"));
}

TEST(AppSettingsTest, DefaultsOfAnEmptyStore)
{
    TemporarySettingsLocation location;
    SettingsStore store(location.filePath());
    const AppSettings settings(store);
    EXPECT_EQ(settings.hotkeyMode(), "doubleTapCommand");
    EXPECT_EQ(settings.stopMode(), "doubleTap");
    EXPECT_TRUE(settings.autoPaste());
    EXPECT_FALSE(settings.autoPasteUserApproved());
    EXPECT_FALSE(settings.launchAtLoginUserConsented());
    EXPECT_EQ(settings.referralPromptShownCount(), 0);
    EXPECT_EQ(settings.referralPromptLastShownAt(), 0.0);
    EXPECT_EQ(settings.referralSuccessInsertCount(), 0);
    EXPECT_EQ(settings.referralCode(), "");
    EXPECT_EQ(settings.apiBaseAddress(), "");
    EXPECT_EQ(settings.webSiteAddress(), "");
}

} // namespace
} // namespace parlance
