#include "platform/linux/DesktopFileIndex.h"

#include <QDirIterator>
#include <QFile>
#include <QLocale>

namespace parlance {

namespace {

struct ParsedEntry {
    QString name;
    QString windowClass;
};

// Reads the keys of the [Desktop Entry] group that matter here; Name[ll_CC] and Name[ll]
// win over Name.
ParsedEntry parse(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    const QString locale = QLocale::system().name();
    const QString language = locale.section(QLatin1Char('_'), 0, 0);
    ParsedEntry entry;
    QString localizedName;
    int localizedRank = 0;
    bool inMainGroup = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            inMainGroup = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (!inMainGroup || equals <= 0 || line.startsWith(QLatin1Char('#')))
            continue;
        const QString key = line.left(equals).trimmed();
        const QString value = line.mid(equals + 1).trimmed();
        if (key == QLatin1String("Name"))
            entry.name = value;
        else if (key == QLatin1String("StartupWMClass"))
            entry.windowClass = value;
        else if (key == QStringLiteral("Name[%1]").arg(locale) && localizedRank < 2) {
            localizedName = value;
            localizedRank = 2;
        } else if (key == QStringLiteral("Name[%1]").arg(language) && localizedRank < 1) {
            localizedName = value;
            localizedRank = 1;
        }
    }
    if (!localizedName.isEmpty())
        entry.name = localizedName;
    return entry;
}

} // namespace

DesktopFileIndex::DesktopFileIndex(QStringList folders)
    : folders_(std::move(folders))
{
}

void DesktopFileIndex::load()
{
    loaded_ = true;
    for (const QString& folder : std::as_const(folders_)) {
        QDirIterator files(folder, {QStringLiteral("*.desktop")}, QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString path = files.next();
            QString id = path.mid(folder.size() + 1);
            id.chop(int(sizeof(".desktop") - 1));
            id.replace(QLatin1Char('/'), QLatin1Char('-'));
            // The first folder that has an id wins, as with XDG_DATA_DIRS.
            if (byId_.contains(id.toLower()))
                continue;
            const ParsedEntry parsed = parse(path);
            const Entry entry{id, parsed.name};
            byId_.insert(id.toLower(), entry);
            if (!parsed.windowClass.isEmpty() && !byWindowClass_.contains(parsed.windowClass.toLower()))
                byWindowClass_.insert(parsed.windowClass.toLower(), entry);
        }
    }
}

std::optional<DesktopFileIndex::Entry> DesktopFileIndex::find(const QString& desktopId, const QString& instance,
                                                              const QString& windowClass)
{
    if (!loaded_)
        load();
    const auto lookUp = [](const QHash<QString, Entry>& table, const QString& key) -> std::optional<Entry> {
        if (key.isEmpty())
            return std::nullopt;
        const auto found = table.constFind(key.toLower());
        return found == table.constEnd() ? std::nullopt : std::optional<Entry>(*found);
    };
    for (const auto& [table, key] : {std::pair{&byId_, desktopId}, std::pair{&byWindowClass_, windowClass},
                                     std::pair{&byWindowClass_, instance}, std::pair{&byId_, instance},
                                     std::pair{&byId_, windowClass}})
        if (const std::optional<Entry> entry = lookUp(*table, key))
            return entry;
    return std::nullopt;
}

} // namespace parlance
