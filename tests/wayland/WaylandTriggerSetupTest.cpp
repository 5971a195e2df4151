#include "wayland/WaylandTriggerSetup.h"

#include "core/SettingsStore.h"
#include "platform/fake/FakeCompositorControl.h"
#include "platform/fake/TemporarySettingsLocation.h"
#include "wayland/KdeConfigText.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace parlance {
namespace {

const QString gnomeList = QStringLiteral("org.gnome.settings-daemon.plugins.media-keys custom-keybindings");
const QString gnomeBinding = QStringLiteral("org.gnome.settings-daemon.plugins.media-keys.custom-keybinding:"
                                            "/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/"
                                            "parlance/ binding");

class WaylandTriggerSetupTest : public ::testing::Test {
protected:
    std::unique_ptr<WaylandTriggerSetup> setupFor(TriggerDesktop desktop)
    {
        return std::make_unique<WaylandTriggerSetup>(
            desktop, control, settings,
            TriggerTarget{QStringLiteral("/usr/bin/parlance"), QStringLiteral("com.example.app"),
                          QStringLiteral("/com/example/app"), QStringLiteral("com.example.App"), kwinrcPath()});
    }
    QString kwinrcPath() const { return home.filePath(QStringLiteral("kwinrc")); }
    static bool settle(const WaylandTriggerSetup& setup)
    {
        return QTest::qWaitFor([&] { return !setup.isBusy(); }, 5000);
    }

    QTemporaryDir home;
    TemporarySettingsLocation location;
    SettingsStore settings{location.filePath()};
    FakeCompositorControl control;
};

TEST_F(WaylandTriggerSetupTest, SwayTriggerReportsTapsAndBindsEscapeOnlyWhileThePanelShows)
{
    auto setup = setupFor(TriggerDesktop::wlroots);
    QSignalSpy taps(setup.get(), &WaylandTriggerSetup::compositorTapsChanged);
    EXPECT_FALSE(setup->compositorTaps());
    setup->panelVisibilityChanged(true);
    setup->turnOn();
    EXPECT_TRUE(setup->isBusy());
    ASSERT_TRUE(settle(*setup));
    EXPECT_TRUE(setup->isOn());
    EXPECT_EQ(setup->statusText(), "Set up.");
    EXPECT_TRUE(setup->compositorTaps());
    ASSERT_EQ(taps.size(), 1);
    EXPECT_EQ(taps[0][0], true);
    EXPECT_EQ(setup->configSnippet(), "bindsym --release Control_L exec /usr/bin/parlance --tap");

    setup->panelVisibilityChanged(true);
    setup->panelVisibilityChanged(false);
    setup->turnOff();
    ASSERT_TRUE(settle(*setup));
    EXPECT_FALSE(setup->isOn());
    EXPECT_FALSE(setup->compositorTaps());
    EXPECT_EQ(taps.size(), 2);
    EXPECT_EQ(control.swayCommands,
              QStringList({"bindsym --release Control_L exec /usr/bin/parlance --tap",
                           "bindsym Escape exec /usr/bin/parlance --escape", "unbindsym Escape",
                           "unbindsym --release Control_L"}))
        << "no Escape binding for the panel shown before the trigger was on";
}

TEST_F(WaylandTriggerSetupTest, SwayForgetsRunTimeBindingsSoEachLaunchMakesThemAgain)
{
    setupFor(TriggerDesktop::wlroots)->start();
    EXPECT_TRUE(control.swayCommands.isEmpty()) << "off: nothing made";
    settings.setBool(WaylandTriggerSetup::onKey, true);
    auto setup = setupFor(TriggerDesktop::wlroots);
    setup->start();
    ASSERT_TRUE(settle(*setup));
    EXPECT_EQ(control.swayCommands, QStringList{"bindsym --release Control_L exec /usr/bin/parlance --tap"});
}

TEST_F(WaylandTriggerSetupTest, KwinShortcutIsUndoneExactlyByALaterRun)
{
    const QByteArray before = "[ModifierOnlyShortcuts]\nControl=org.kde.krunner,/App,,toggleDisplay\nMeta=x\n";
    {
        QFile file(kwinrcPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(before);
    }
    {
        auto first = setupFor(TriggerDesktop::kde);
        first->turnOn();
        ASSERT_TRUE(settle(*first));
    }
    auto later = setupFor(TriggerDesktop::kde);
    EXPECT_TRUE(later->isOn());
    EXPECT_TRUE(later->compositorTaps());
    later->turnOff();
    ASSERT_TRUE(settle(*later));
    QFile file(kwinrcPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), before);
    EXPECT_FALSE(later->isOn());
}

TEST_F(WaylandTriggerSetupTest, GnomeShortcutIsShownAndChangeable)
{
    control.gsettings.insert(gnomeList, "@as []");
    auto setup = setupFor(TriggerDesktop::gnome);
    EXPECT_TRUE(setup->hasShortcut());
    EXPECT_EQ(setup->shortcut(), "<Super><Alt>d");

    setup->setShortcut(QStringLiteral("<Super>d; reboot"));
    EXPECT_TRUE(setup->statusText().contains("no key chord")) << setup->statusText().toStdString();
    EXPECT_EQ(setup->shortcut(), "<Super><Alt>d");

    setup->setShortcut(QStringLiteral(" <Control><Super>space "));
    EXPECT_EQ(setup->shortcut(), "<Control><Super>space");
    EXPECT_FALSE(setup->isBusy()) << "off: only remembered";
    setup->turnOn();
    ASSERT_TRUE(settle(*setup));
    EXPECT_EQ(control.gsettings.value(gnomeBinding), "'<Control><Super>space'");
    EXPECT_TRUE(setup->triggerText().contains("<Control><Super>space")) << setup->triggerText().toStdString();
    EXPECT_FALSE(setup->compositorTaps()) << "a chord, not taps of Ctrl";

    setup->setShortcut(QStringLiteral("<Super>F9"));
    ASSERT_TRUE(settle(*setup));
    EXPECT_EQ(control.gsettings.value(gnomeBinding), "'<Super>F9'");
    EXPECT_EQ(setup->statusText(), "Shortcut changed.");
}

TEST_F(WaylandTriggerSetupTest, GnomeSaysWhetherItsPortalOffersGlobalShortcuts)
{
    for (const bool portal : {false, true}) {
        control.globalShortcutsPortal = portal;
        auto setup = setupFor(TriggerDesktop::gnome);
        setup->start();
        ASSERT_TRUE(settle(*setup));
        EXPECT_EQ(setup->whatWorks().contains("portal offers global shortcuts"), portal)
            << setup->whatWorks().toStdString();
        EXPECT_EQ(setup->whatWorks().contains("portal offers no global shortcuts"), !portal);
    }
}

TEST_F(WaylandTriggerSetupTest, FailedSetUpStaysOffAndSaysWhy)
{
    control.reachable = false;
    auto setup = setupFor(TriggerDesktop::wlroots);
    QSignalSpy taps(setup.get(), &WaylandTriggerSetup::compositorTapsChanged);
    setup->turnOn();
    ASSERT_TRUE(settle(*setup));
    EXPECT_FALSE(setup->isOn());
    EXPECT_EQ(setup->statusText(), "not running");
    EXPECT_TRUE(taps.isEmpty());
}

TEST_F(WaylandTriggerSetupTest, EveryDesktopSaysHowToCancelWithoutEscapeUnlessItsCompositorBindsIt)
{
    for (const TriggerDesktop desktop : {TriggerDesktop::gnome, TriggerDesktop::kde, TriggerDesktop::other})
        EXPECT_TRUE(setupFor(desktop)->whatWorks().contains("parlance --cancel"));
    EXPECT_TRUE(setupFor(TriggerDesktop::wlroots)->whatWorks().contains("Escape cancels"));
    EXPECT_FALSE(setupFor(TriggerDesktop::other)->canSetUp());
}

TEST_F(WaylandTriggerSetupTest, KeyboardDevicesAreReadOnlyByMembersOfTheInputGroupWhoOptIn)
{
    for (const TriggerDesktop desktop : {TriggerDesktop::kde, TriggerDesktop::wlroots})
        EXPECT_FALSE(setupFor(desktop)->offersInputDevices()) << "their compositor reports the taps";

    auto setup = setupFor(TriggerDesktop::gnome);
    QSignalSpy switched(setup.get(), &WaylandTriggerSetup::inputDevicesChanged);
    EXPECT_TRUE(setup->offersInputDevices());
    EXPECT_TRUE(setup->inputDevicesText().contains("usermod -aG input")) << "how to become able to";
    setup->setInputDevicesOn(true);
    EXPECT_FALSE(setup->inputDevicesOn()) << "not a member";
    EXPECT_TRUE(switched.isEmpty());

    setup->setMayReadInputDevices(true);
    EXPECT_TRUE(setup->inputDevicesText().contains("every key you type")) << "the reason shown";
    EXPECT_FALSE(setup->inputDevicesOn()) << "a member still opts in";
    setup->setInputDevicesOn(true);
    EXPECT_TRUE(setup->inputDevicesOn());
    ASSERT_EQ(switched.size(), 1);
    EXPECT_EQ(switched[0][0], true);

    auto later = setupFor(TriggerDesktop::gnome);
    QSignalSpy laterSwitched(later.get(), &WaylandTriggerSetup::inputDevicesChanged);
    later->setMayReadInputDevices(true);
    ASSERT_EQ(laterSwitched.size(), 1) << "the opt-in lasts";
    EXPECT_EQ(laterSwitched[0][0], true);
    later->setMayReadInputDevices(false);
    ASSERT_EQ(laterSwitched.size(), 2) << "no longer a member";
    EXPECT_EQ(laterSwitched[1][0], false);
}

} // namespace
} // namespace parlance
