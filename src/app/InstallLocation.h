#pragma once

#include <QString>
#include <QStringList>

namespace parlance {

// Where the running program's file is, and whether that place lasts: a program started from
// a temporary folder (an AppImage in Downloads, a copy under /tmp) loses its autostart entry and
// accessibility setup when the file goes.
struct InstallLocation {
    QString programFile;        // $APPIMAGE when set, else the executable
    QString homeFolder;
    QStringList temporaryFolders; // /tmp, $TMPDIR, the Downloads folder
    bool isDeveloperBuild = false; // the executable sits in a configured build folder
    bool isSandboxed = false;      // a Flatpak or Snap: its files live where the sandbox put them

    // The running program's own location on this machine.
    static InstallLocation current();

    // True when the program runs from a temporary or otherwise passing place.
    bool needsMoving() const;

    // Where the user keeps programs, among the folders that exist: ~/Applications, else
    // ~/.local/bin, else the home folder. Nothing is created.
    QString programsFolder() const;
};

} // namespace parlance
