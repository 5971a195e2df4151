#include "insertion/KnownApplications.h"

#include <QSet>

namespace parlance::KnownApplications {

namespace {

// Identities are desktop-file ids, else the instance part of WM_CLASS; the macOS bundle
// identifiers stay for the same applications' other builds.
const QSet<QString>& terminalIdentities()
{
    static const QSet<QString> identities{
        QStringLiteral("com.apple.Terminal"), QStringLiteral("com.googlecode.iterm2"),
        QStringLiteral("dev.warp.Warp-Stable"), QStringLiteral("dev.warp.Warp"),
        QStringLiteral("net.kovidgoyal.kitty"), QStringLiteral("io.alacritty"),
        QStringLiteral("com.github.wez.wezterm"), QStringLiteral("co.zeit.hyper"),
        QStringLiteral("com.tabby.app"), QStringLiteral("com.qvacua.VimR"), QStringLiteral("org.alacritty"),
        // Linux terminals
        QStringLiteral("org.gnome.Terminal"), QStringLiteral("gnome-terminal-server"),
        QStringLiteral("org.kde.konsole"), QStringLiteral("konsole"),
        QStringLiteral("debian-xterm"), QStringLiteral("debian-uxterm"), QStringLiteral("xterm"),
        QStringLiteral("uxterm"), QStringLiteral("kitty"), QStringLiteral("Alacritty"),
        QStringLiteral("org.wezfurlong.wezterm"), QStringLiteral("com.gexperts.Tilix"), QStringLiteral("tilix"),
        QStringLiteral("terminator"), QStringLiteral("xfce4-terminal"), QStringLiteral("org.xfce.terminal"),
        QStringLiteral("foot"), QStringLiteral("footclient"), QStringLiteral("org.codeberg.dnkl.foot"),
    };
    return identities;
}

const QSet<QString>& terminalNames()
{
    static const QSet<QString> names{
        QStringLiteral("terminal"), QStringLiteral("iterm2"), QStringLiteral("iterm"), QStringLiteral("warp"),
        QStringLiteral("kitty"), QStringLiteral("alacritty"), QStringLiteral("wezterm"), QStringLiteral("hyper"),
        QStringLiteral("tabby"), QStringLiteral("rio"),
        // Linux terminals
        QStringLiteral("gnome terminal"), QStringLiteral("konsole"), QStringLiteral("xterm"),
        QStringLiteral("uxterm"), QStringLiteral("tilix"), QStringLiteral("terminator"),
        QStringLiteral("xfce terminal"), QStringLiteral("foot"),
    };
    return names;
}

const QSet<QString>& editorsWithTerminal()
{
    static const QSet<QString> identities{
        QStringLiteral("com.microsoft.VSCode"), QStringLiteral("com.todesktop.230313mzl4w4u92"),
        QStringLiteral("com.cursor.Cursor"),
        // Linux builds of VS Code and Cursor
        QStringLiteral("code"), QStringLiteral("code-oss"), QStringLiteral("com.visualstudio.code"),
        QStringLiteral("com.visualstudio.code-oss"), QStringLiteral("cursor"),
    };
    return identities;
}

const QSet<QString>& slowToActivate()
{
    static const QSet<QString> identities = editorsWithTerminal()
        + QSet<QString>{QStringLiteral("com.hnc.Discord"), QStringLiteral("com.tinyspeck.slackmacgap"),
                        QStringLiteral("discord"), QStringLiteral("com.discordapp.Discord"),
                        QStringLiteral("slack"), QStringLiteral("com.slack.Slack")};
    return identities;
}

} // namespace

bool isTerminal(const AppRef& app)
{
    return terminalIdentities().contains(app.bundleIdentifier) || terminalNames().contains(app.localizedName.toLower());
}

bool isEditorWithTerminal(const AppRef& app)
{
    return editorsWithTerminal().contains(app.bundleIdentifier);
}

bool hasNoClipboardPasteKey(const AppRef& app)
{
    static const QSet<QString> identities{QStringLiteral("debian-xterm"), QStringLiteral("debian-uxterm"),
                                          QStringLiteral("xterm"), QStringLiteral("uxterm")};
    static const QSet<QString> names{QStringLiteral("xterm"), QStringLiteral("uxterm")};
    return identities.contains(app.bundleIdentifier) || names.contains(app.localizedName.toLower());
}

bool isSlowToActivate(const AppRef& app)
{
    return slowToActivate().contains(app.bundleIdentifier);
}

} // namespace parlance::KnownApplications
