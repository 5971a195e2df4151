#include "wayland/CompositorTrigger.h"

#include "platform/fake/FakeCompositorControl.h"
#include "wayland/GVariantText.h"
#include "wayland/KdeConfigText.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace parlance {
namespace {

const QString tapValue = QStringLiteral("com.example.app,/com/example/app,com.example.App,Tap");

class CompositorTriggerTest : public ::testing::Test {
protected:
    CompositorTrigger triggerOf(TriggerDesktop desktop, const QString& program = QStringLiteral("/usr/bin/parlance"))
    {
        return CompositorTrigger(desktop, control,
                                 {program, QStringLiteral("com.example.app"), QStringLiteral("/com/example/app"),
                                  QStringLiteral("com.example.App"), kwinrcPath()});
    }
    QString kwinrcPath() const { return home.filePath(QStringLiteral("config/kwinrc")); }
    void writeKwinrc(const QByteArray& text)
    {
        ASSERT_TRUE(QDir().mkpath(home.filePath(QStringLiteral("config"))));
        QFile file(kwinrcPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
    QByteArray kwinrc() const
    {
        QFile file(kwinrcPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QTemporaryDir home;
    FakeCompositorControl control;
};

// ---- KDE Plasma: kwinrc [ModifierOnlyShortcuts] Control

const QByteArray kwinrcWithOthers = "[$Version]\n"
                                    "update_info=kwin.upd:auto-bordersize\n"
                                    "\n"
                                    "[Compositing]\n"
                                    "Control=another group's key\n"
                                    "\n"
                                    "[ModifierOnlyShortcuts]\n"
                                    "Meta=org.kde.plasmashell,/PlasmaShell,org.kde.PlasmaShell,activateLauncherMenu\n"
                                    "Control=org.kde.krunner,/App,,toggleDisplay\n"
                                    "\n"
                                    "[Plugins][kwin4_effect_fade]\n"
                                    "Enabled[$i]=false\n";

struct KwinCase {
    const char* name;
    std::optional<QByteArray> before; // nothing: no kwinrc yet
    std::optional<QString> previousControl;
};

void PrintTo(const KwinCase& c, std::ostream* os) { *os << c.name; }

class KwinShortcutTest : public CompositorTriggerTest, public ::testing::WithParamInterface<KwinCase> {};

TEST_P(KwinShortcutTest, TurningOnSetsControlAndTurningOffPutsBackTheFileExactly)
{
    const KwinCase& c = GetParam();
    if (c.before)
        writeKwinrc(*c.before);
    CompositorTrigger trigger = triggerOf(TriggerDesktop::kde);

    const TriggerOutcome on = trigger.turnOn({}, {});
    ASSERT_TRUE(on.ok) << on.error.toStdString();
    EXPECT_TRUE(on.error.isEmpty());
    EXPECT_TRUE(on.record.kwinShortcutSet);
    EXPECT_EQ(on.record.kwinPreviousControl, c.previousControl);
    const QString text = QString::fromUtf8(kwinrc());
    EXPECT_EQ(kdeConfigEntry(text, "ModifierOnlyShortcuts", "Control"), tapValue);
    const qsizetype controlLinesBefore = QString::fromUtf8(c.before.value_or(QByteArray())).count("Control=");
    EXPECT_EQ(text.count("Control="), controlLinesBefore + (c.previousControl ? 0 : 1))
        << "one line changed or added, another group's key kept";
    EXPECT_EQ(withKdeConfigEntry(text, "ModifierOnlyShortcuts", "Control", c.previousControl).toUtf8(),
              c.before.value_or(QByteArray()));
    EXPECT_EQ(control.kwinReconfigures, 1);

    const TriggerOutcome off = trigger.turnOff(on.record);
    ASSERT_TRUE(off.ok) << off.error.toStdString();
    EXPECT_FALSE(off.record.kwinShortcutSet);
    EXPECT_EQ(QFile::exists(kwinrcPath()), c.before.has_value());
    EXPECT_EQ(kwinrc(), c.before.value_or(QByteArray()));
    EXPECT_EQ(control.kwinReconfigures, 2);
}

INSTANTIATE_TEST_SUITE_P(
    Files, KwinShortcutTest,
    ::testing::Values(KwinCase{"no_kwinrc", std::nullopt, std::nullopt},
                      KwinCase{"no_shortcut_group", QByteArray("[Compositing]\nBackend=OpenGL\n"), std::nullopt},
                      KwinCase{"control_taken_by_another_program", kwinrcWithOthers,
                               QStringLiteral("org.kde.krunner,/App,,toggleDisplay")}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CompositorTriggerTest, KwinSetUpAgainKeepsTheValueFromBeforeTheFirst)
{
    writeKwinrc(kwinrcWithOthers);
    CompositorTrigger trigger = triggerOf(TriggerDesktop::kde);
    const TriggerOutcome first = trigger.turnOn({}, {});
    const TriggerOutcome again = trigger.turnOn(first.record, {});
    EXPECT_EQ(again.record.kwinPreviousControl, QStringLiteral("org.kde.krunner,/App,,toggleDisplay"));
    trigger.turnOff(again.record);
    EXPECT_EQ(kwinrc(), kwinrcWithOthers);
}

TEST_F(CompositorTriggerTest, KwinShortcutTheUserChangedSinceStaysTheirs)
{
    writeKwinrc(kwinrcWithOthers);
    CompositorTrigger trigger = triggerOf(TriggerDesktop::kde);
    const TriggerOutcome on = trigger.turnOn({}, {});
    QByteArray changed = kwinrc();
    changed.replace(tapValue.toUtf8(), "org.example.mine,/,,Go");
    writeKwinrc(changed);
    EXPECT_TRUE(trigger.turnOff(on.record).ok);
    EXPECT_EQ(kwinrc(), changed);
}

TEST_F(CompositorTriggerTest, KwinNotAnsweringStillLeavesTheShortcutForTheNextLogin)
{
    control.reachable = false;
    const TriggerOutcome on = triggerOf(TriggerDesktop::kde).turnOn({}, {});
    EXPECT_TRUE(on.ok);
    EXPECT_TRUE(on.error.contains("next login")) << on.error.toStdString();
    EXPECT_EQ(kdeConfigEntry(QString::fromUtf8(kwinrc()), "ModifierOnlyShortcuts", "Control"), tapValue);
}

TEST_F(CompositorTriggerTest, KwinrcThatCannotBeReadIsLeftAlone)
{
    writeKwinrc(kwinrcWithOthers);
    QFile(kwinrcPath()).setPermissions(QFileDevice::WriteOwner);
    if (QFile(kwinrcPath()).open(QIODevice::ReadOnly))
        GTEST_SKIP() << "this user reads every file";
    const TriggerOutcome on = triggerOf(TriggerDesktop::kde).turnOn({}, {});
    EXPECT_FALSE(on.ok);
    EXPECT_FALSE(on.record.kwinShortcutSet);
    EXPECT_EQ(control.kwinReconfigures, 0);
}

// ---- GNOME: a custom keybinding in the media-keys list

const QString listKey = QStringLiteral("org.gnome.settings-daemon.plugins.media-keys custom-keybindings");
const QString customPath = QStringLiteral("/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/");
const QString parlanceEntry =
    QStringLiteral("org.gnome.settings-daemon.plugins.media-keys.custom-keybinding:") + customPath + "parlance/ ";
const QString otherEntry =
    QStringLiteral("org.gnome.settings-daemon.plugins.media-keys.custom-keybinding:") + customPath + "custom0/ ";

struct GnomeCase {
    const char* name;
    QString listBefore;
    QStringList listWhenOn;
};

void PrintTo(const GnomeCase& c, std::ostream* os) { *os << c.name; }

class GnomeShortcutTest : public CompositorTriggerTest, public ::testing::WithParamInterface<GnomeCase> {};

TEST_P(GnomeShortcutTest, AddsAndRemovesItsOwnEntryOnly)
{
    const GnomeCase& c = GetParam();
    control.gsettings.insert(listKey, c.listBefore);
    control.gsettings.insert(otherEntry + "name", "'Terminal'");
    control.gsettings.insert(otherEntry + "command", "'gnome-terminal'");
    control.gsettings.insert(otherEntry + "binding", "'<Super>t'");
    const auto others = control.gsettings;
    CompositorTrigger trigger = triggerOf(TriggerDesktop::gnome);

    const TriggerOutcome on = trigger.turnOn({}, QStringLiteral("<Super><Alt>d"));
    ASSERT_TRUE(on.ok) << on.error.toStdString();
    EXPECT_EQ(on.record.gnomePath, customPath + "parlance/");
    EXPECT_EQ(parseGVariantStringArray(control.gsettings.value(listKey)), c.listWhenOn);
    EXPECT_EQ(control.gsettings.value(parlanceEntry + "name"), "'Parlance dictation'");
    EXPECT_EQ(control.gsettings.value(parlanceEntry + "command"), "'/usr/bin/parlance --toggle'");
    EXPECT_EQ(control.gsettings.value(parlanceEntry + "binding"), "'<Super><Alt>d'");
    for (const QString& key : {"name", "command", "binding"})
        EXPECT_EQ(control.gsettings.value(otherEntry + key), others.value(otherEntry + key));

    EXPECT_TRUE(trigger.turnOn(on.record, QStringLiteral("<Super><Alt>d")).ok);
    EXPECT_EQ(parseGVariantStringArray(control.gsettings.value(listKey)), c.listWhenOn) << "listed once";

    const TriggerOutcome off = trigger.turnOff(on.record);
    ASSERT_TRUE(off.ok) << off.error.toStdString();
    EXPECT_TRUE(off.record.gnomePath.isEmpty());
    EXPECT_EQ(parseGVariantStringArray(control.gsettings.value(listKey)), parseGVariantStringArray(c.listBefore));
    EXPECT_EQ(control.gsettings, others) << "the entry's keys reset, the others' kept";
}

INSTANTIATE_TEST_SUITE_P(
    Lists, GnomeShortcutTest,
    ::testing::Values(GnomeCase{"empty_list", "@as []", {customPath + "parlance/"}},
                      GnomeCase{"other_entries",
                                "['" + customPath + "custom0/', '" + customPath + "custom1/']",
                                {customPath + "custom0/", customPath + "custom1/", customPath + "parlance/"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CompositorTriggerTest, GnomeChordIsChangedInPlace)
{
    control.gsettings.insert(listKey, "@as []");
    CompositorTrigger trigger = triggerOf(TriggerDesktop::gnome);
    const TriggerOutcome on = trigger.turnOn({}, QStringLiteral("<Super><Alt>d"));
    const auto before = control.gsettings;
    EXPECT_TRUE(trigger.changeGnomeBinding(QStringLiteral("<Control><Super>space")).ok);
    EXPECT_EQ(control.gsettings.value(parlanceEntry + "binding"), "'<Control><Super>space'");
    auto others = control.gsettings;
    others.remove(parlanceEntry + "binding");
    auto expected = before;
    expected.remove(parlanceEntry + "binding");
    EXPECT_EQ(others, expected);
}

TEST_F(CompositorTriggerTest, GnomeChordThatIsNoChordWritesNothing)
{
    control.gsettings.insert(listKey, "@as []");
    CompositorTrigger trigger = triggerOf(TriggerDesktop::gnome);
    for (const QString& chord : {QStringLiteral("<Super>d' ; rm"), QStringLiteral(""), QStringLiteral("<Super>")}) {
        EXPECT_FALSE(trigger.turnOn({}, chord).ok) << chord.toStdString();
        EXPECT_FALSE(trigger.changeGnomeBinding(chord).ok) << chord.toStdString();
    }
    EXPECT_EQ(control.gsettings.size(), 1);
}

TEST_F(CompositorTriggerTest, GnomeSettingsThatCannotBeReadAreLeftAlone)
{
    control.gsettings.insert(listKey, "not a list");
    const TriggerOutcome on = triggerOf(TriggerDesktop::gnome).turnOn({}, QStringLiteral("<Super><Alt>d"));
    EXPECT_FALSE(on.ok);
    EXPECT_TRUE(on.error.contains("cannot be read")) << on.error.toStdString();
    EXPECT_EQ(control.gsettings.size(), 1);

    control.reachable = false;
    EXPECT_FALSE(triggerOf(TriggerDesktop::gnome).turnOn({}, QStringLiteral("<Super><Alt>d")).ok);
    TriggerRecord record;
    record.gnomePath = customPath + "parlance/";
    const TriggerOutcome off = triggerOf(TriggerDesktop::gnome).turnOff(record);
    EXPECT_FALSE(off.ok);
    EXPECT_EQ(off.record.gnomePath, record.gnomePath) << "still set up as far as Parlance knows";
}

// ---- sway: bindings over its command socket

TEST_F(CompositorTriggerTest, SwayBindingsAreMadeAndRemoved)
{
    CompositorTrigger trigger = triggerOf(TriggerDesktop::wlroots);
    EXPECT_TRUE(trigger.turnOn({}, {}).ok);
    EXPECT_TRUE(trigger.setEscapeBinding(true).ok);
    EXPECT_TRUE(trigger.setEscapeBinding(false).ok);
    EXPECT_TRUE(trigger.turnOff({}).ok);
    EXPECT_EQ(control.swayCommands, QStringList({"bindsym --release Control_L exec /usr/bin/parlance --tap",
                                                 "bindsym Escape exec /usr/bin/parlance --escape", "unbindsym Escape",
                                                 "unbindsym --release Control_L"}));
    EXPECT_EQ(trigger.swayConfigSnippet(), "bindsym --release Control_L exec /usr/bin/parlance --tap");
}

TEST_F(CompositorTriggerTest, SwayNotAnsweringIsAFailureToTurnOnOnly)
{
    control.reachable = false;
    CompositorTrigger trigger = triggerOf(TriggerDesktop::wlroots);
    EXPECT_FALSE(trigger.turnOn({}, {}).ok);
    EXPECT_TRUE(trigger.turnOff({}).ok) << "a binding sway no longer has is off";
}

TEST_F(CompositorTriggerTest, EscapeBindingIsSwaysAlone)
{
    for (const TriggerDesktop desktop : {TriggerDesktop::kde, TriggerDesktop::gnome, TriggerDesktop::other})
        EXPECT_TRUE(triggerOf(desktop).setEscapeBinding(true).ok);
    EXPECT_TRUE(control.swayCommands.isEmpty());
}

// A path a compositor's command line would split or run otherwise never reaches one.
TEST_F(CompositorTriggerTest, ProgramPathThatIsNotPlainIsRefusedForCommandLines)
{
    control.gsettings.insert(listKey, "@as []");
    for (const QString& path : {QStringLiteral("/home/me/my apps/parlance"), QStringLiteral("/tmp/x;reboot"),
                                QStringLiteral("parlance"), QStringLiteral("/opt/$HOME/parlance")}) {
        for (const TriggerDesktop desktop : {TriggerDesktop::wlroots, TriggerDesktop::gnome}) {
            const TriggerOutcome on = triggerOf(desktop, path).turnOn({}, QStringLiteral("<Super><Alt>d"));
            EXPECT_FALSE(on.ok) << path.toStdString();
            EXPECT_TRUE(on.error.contains(path)) << on.error.toStdString();
        }
        EXPECT_TRUE(triggerOf(TriggerDesktop::wlroots, path).setEscapeBinding(true).ok);
    }
    EXPECT_TRUE(control.swayCommands.isEmpty());
    EXPECT_EQ(control.gsettings.size(), 1);
    EXPECT_TRUE(triggerOf(TriggerDesktop::kde, QStringLiteral("/home/me/my apps/parlance")).turnOn({}, {}).ok)
        << "KWin calls the session bus, no command line";
}

TEST_F(CompositorTriggerTest, OtherDesktopsOfferNothingToSetUp)
{
    EXPECT_FALSE(triggerOf(TriggerDesktop::other).turnOn({}, {}).ok);
    EXPECT_TRUE(triggerOf(TriggerDesktop::other).turnOff({}).ok);
    EXPECT_TRUE(control.swayCommands.isEmpty());
    EXPECT_EQ(control.kwinReconfigures, 0);
}

} // namespace
} // namespace parlance
