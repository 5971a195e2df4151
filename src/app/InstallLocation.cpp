#include "app/InstallLocation.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace parlance {
namespace {

bool isInside(const QString& path, const QString& folder)
{
    if (folder.isEmpty())
        return false;
    const QString prefix = QDir::cleanPath(folder) + QLatin1Char('/');
    return path.startsWith(prefix);
}

} // namespace

InstallLocation InstallLocation::current()
{
    InstallLocation location;
    const QString appImage = qEnvironmentVariable("APPIMAGE");
    location.programFile = QFileInfo(appImage.isEmpty() ? QCoreApplication::applicationFilePath() : appImage)
                               .absoluteFilePath();
    location.homeFolder = QDir::homePath();
    location.temporaryFolders = {QStringLiteral("/tmp"), QStringLiteral("/var/tmp"), QDir::tempPath(),
                                 QStandardPaths::writableLocation(QStandardPaths::DownloadLocation)};
    location.isSandboxed = qEnvironmentVariableIsSet("FLATPAK_ID") || qEnvironmentVariableIsSet("SNAP") ||
                           QFileInfo::exists(QStringLiteral("/.flatpak-info"));
    // A developer's build folder holds CMake's cache beside the executable.
    location.isDeveloperBuild =
        appImage.isEmpty() && QFileInfo::exists(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("CMakeCache.txt")));
    return location;
}

bool InstallLocation::needsMoving() const
{
    const QString path = QDir::cleanPath(programFile);
    if (isDeveloperBuild || isSandboxed)
        return false;
    for (const QString& folder : temporaryFolders) {
        if (isInside(path, folder))
            return true;
    }
    // Package managers' prefixes and the user's own program folders.
    const QStringList permanentFolders{QStringLiteral("/usr"), QStringLiteral("/opt"), QStringLiteral("/nix/store"),
                                       QStringLiteral("/app"), QStringLiteral("/snap"),
                                       QDir(homeFolder).filePath(QStringLiteral(".local")),
                                       QDir(homeFolder).filePath(QStringLiteral("bin")),
                                       QDir(homeFolder).filePath(QStringLiteral("Applications"))};
    for (const QString& folder : permanentFolders) {
        if (isInside(path, folder))
            return false;
    }
    return true;
}

QString InstallLocation::programsFolder() const
{
    const QDir home(homeFolder);
    for (const QString& folder : {home.filePath(QStringLiteral("Applications")), home.filePath(QStringLiteral(".local/bin"))}) {
        if (QFileInfo(folder).isDir())
            return folder;
    }
    return home.absolutePath();
}

} // namespace parlance
