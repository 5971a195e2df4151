#include "wayland/KdeConfigText.h"

#include <gtest/gtest.h>

namespace parlance {
namespace {

// KDE's own syntax around the key: nested groups, flags, escapes, comments, a key whose name
// contains "Control", and the same key in another group.
const QString kwinrc = QStringLiteral("[$Version]\n"
                                      "update_info=kwin.upd:replace-scalingmethod\n"
                                      "\n"
                                      "[Compositing]\n"
                                      "Backend=OpenGL\n"
                                      "Control=not the shortcut\n"
                                      "\n"
                                      "[ModifierOnlyShortcuts]\n"
                                      "# Meta opens the launcher\n"
                                      "Meta=org.kde.plasmashell,/PlasmaShell,org.kde.PlasmaShell,activateLauncherMenu\n"
                                      "ControlAlt = kept\n"
                                      "Control = org.kde.krunner,/App,,toggleDisplay\n"
                                      "\n"
                                      "[Plugins][kwin4_effect_fade]\n"
                                      "Path[$e]=$HOME/.local\\tshare\n");

TEST(KdeConfigText, ReadsTheKeyOfItsGroupOnly)
{
    EXPECT_EQ(kdeConfigEntry(kwinrc, "ModifierOnlyShortcuts", "Control"), "org.kde.krunner,/App,,toggleDisplay");
    EXPECT_EQ(kdeConfigEntry(kwinrc, "Compositing", "Control"), "not the shortcut");
    EXPECT_EQ(kdeConfigEntry(kwinrc, "ModifierOnlyShortcuts", "Shift"), std::nullopt);
    EXPECT_EQ(kdeConfigEntry(kwinrc, "Plugins", "Path[$e]"), std::nullopt) << "a nested group is another group";
    EXPECT_EQ(kdeConfigEntry(QString(), "ModifierOnlyShortcuts", "Control"), std::nullopt);
}

TEST(KdeConfigText, ReplacingTheKeyChangesItsLineOnly)
{
    QString expected = kwinrc;
    expected.replace("Control = org.kde.krunner,/App,,toggleDisplay", "Control=x,/y,z,Tap");
    EXPECT_EQ(withKdeConfigEntry(kwinrc, "ModifierOnlyShortcuts", "Control", QStringLiteral("x,/y,z,Tap")), expected);
}

struct EditCase {
    const char* name;
    QString before;
    QString after; // with Control=v set
};

void PrintTo(const EditCase& c, std::ostream* os) { *os << c.name; }

class KdeConfigEditTest : public ::testing::TestWithParam<EditCase> {};

// Setting the key gives `after`; removing it again gives back `before`, byte for byte.
TEST_P(KdeConfigEditTest, SetsAndRemovesTheKeyKeepingEveryOtherLine)
{
    const EditCase& c = GetParam();
    const QString set = withKdeConfigEntry(c.before, "ModifierOnlyShortcuts", "Control", QStringLiteral("v"));
    EXPECT_EQ(set, c.after);
    EXPECT_EQ(withKdeConfigEntry(set, "ModifierOnlyShortcuts", "Control", std::nullopt), c.before);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, KdeConfigEditTest,
    ::testing::Values(
        EditCase{"empty_file", "", "[ModifierOnlyShortcuts]\nControl=v\n"},
        EditCase{"group_missing", "[Compositing]\nBackend=OpenGL\n",
                 "[Compositing]\nBackend=OpenGL\n[ModifierOnlyShortcuts]\nControl=v\n"},
        EditCase{"group_with_other_keys_then_another_group",
                 "[ModifierOnlyShortcuts]\nMeta=a,b,c,d\n\n[Windows]\nFocusPolicy=ClickToFocus\n",
                 "[ModifierOnlyShortcuts]\nMeta=a,b,c,d\nControl=v\n\n[Windows]\nFocusPolicy=ClickToFocus\n"},
        EditCase{"group_of_a_blank_line", "[ModifierOnlyShortcuts]\n\n[B]\ny=2\n",
                 "[ModifierOnlyShortcuts]\nControl=v\n\n[B]\ny=2\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(KdeConfigText, RemovingAMissingKeyChangesNothing)
{
    const QString text = QStringLiteral("[A]\nx=1"); // no final line break: kept as it is
    EXPECT_EQ(withKdeConfigEntry(text, "ModifierOnlyShortcuts", "Control", std::nullopt), text);
}

} // namespace
} // namespace parlance
