#include "platform/linux/LoginItemsXdg.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QSettings>
#include <QStandardPaths>

namespace parlance {
namespace {

// Exec= quoting of the desktop entry specification: `%` doubled (field codes), the path in
// double quotes with `"`, `` ` ``, `$` and `\` escaped, then every backslash doubled again for
// the string value.
QString quotedForExec(const QString& path)
{
    QString withFieldCodesEscaped = path;
    withFieldCodesEscaped.replace(QLatin1Char('%'), QStringLiteral("%%"));
    QString quoted;
    for (const QChar c : std::as_const(withFieldCodesEscaped)) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        quoted += c;
    }
    quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

} // namespace

LoginItemsXdg::LoginItemsXdg(QString autostartFolder, QString program)
    : autostartFolder_(std::move(autostartFolder))
    , program_(std::move(program))
{
    if (autostartFolder_.isEmpty())
        autostartFolder_ = QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
                               .filePath(QStringLiteral("autostart"));
    if (program_.isEmpty()) {
        const QString appImage = qEnvironmentVariable("APPIMAGE");
        program_ = appImage.isEmpty() ? QCoreApplication::applicationFilePath() : appImage;
    }
}

QString LoginItemsXdg::entryPath() const
{
    return QDir(autostartFolder_).filePath(QStringLiteral("parlance.desktop"));
}

bool LoginItemsXdg::isEnabled() const
{
    if (!QFile::exists(entryPath()))
        return false;
    // An entry the user switched off in the desktop's settings stays on disk, hidden.
    QSettings entry(entryPath(), QSettings::IniFormat);
    return !entry.value(QStringLiteral("Desktop Entry/Hidden")).toBool();
}

bool LoginItemsXdg::setEnabled(bool enabled, QString* error)
{
    if (!enabled) {
        if (QFile::exists(entryPath()) && !QFile::remove(entryPath())) {
            *error = QStringLiteral("cannot remove ") + entryPath();
            return false;
        }
        return true;
    }
    if (!QDir().mkpath(autostartFolder_)) {
        *error = QStringLiteral("cannot create ") + autostartFolder_;
        return false;
    }
    QSaveFile file(entryPath());
    if (!file.open(QIODevice::WriteOnly)) {
        *error = file.errorString();
        return false;
    }
    const QString entry = QStringLiteral("[Desktop Entry]\nType=Application\nName=Parlance\n"
                                         "Comment=Dictation: double-tap Ctrl, speak, and the text lands where you type\n"
                                         "Exec=%1\nIcon=parlance\nTerminal=false\nX-GNOME-Autostart-enabled=true\n")
                              .arg(quotedForExec(program_));
    file.write(entry.toUtf8());
    if (!file.commit()) {
        *error = file.errorString();
        return false;
    }
    return true;
}

} // namespace parlance
