#include "wayland/CompositorTrigger.h"

#include "wayland/GVariantText.h"
#include "wayland/KdeConfigText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>

namespace parlance {
namespace {

const QString swayTriggerKey = QStringLiteral("--release Control_L");
const QString swayEscapeKey = QStringLiteral("Escape");
const QString gnomeListKey = QStringLiteral("custom-keybindings");

struct FileText {
    bool ok = false;
    QString text;
};

// The file's text; empty when it does not exist yet.
FileText readText(const QString& path)
{
    QFile file(path);
    if (!file.exists())
        return {true, {}};
    if (!file.open(QIODevice::ReadOnly))
        return {false, {}};
    return {true, QString::fromUtf8(file.readAll())};
}

bool writeText(const QString& path, const QString& text)
{
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(text.toUtf8());
    return file.commit();
}

TriggerOutcome failure(const QString& error, const TriggerRecord& record)
{
    return {false, error, record};
}

// GNOME's list of custom keybindings (their paths); nothing when it cannot be read.
std::optional<QStringList> readGnomeList(CompositorControl& control)
{
    const std::optional<QString> text =
        control.readGSetting(CompositorTrigger::gnomeMediaKeysSchema, gnomeListKey);
    return text ? parseGVariantStringArray(*text) : std::nullopt;
}

const QString gnomeListUnreadable = QStringLiteral("GNOME's keyboard shortcuts cannot be read.");

} // namespace

CompositorTrigger::CompositorTrigger(TriggerDesktop desktop, CompositorControl& control, TriggerTarget target)
    : desktop_(desktop)
    , control_(control)
    , target_(std::move(target))
{
}

TriggerOutcome CompositorTrigger::turnOn(const TriggerRecord& record, const QString& gnomeBinding)
{
    if (desktop_ != TriggerDesktop::kde && !programPathIsPlain()) {
        return failure(QStringLiteral("Parlance's path %1 holds characters that a desktop's command line reads "
                                      "otherwise; install Parlance under a plain path.")
                           .arg(target_.program),
                       record);
    }
    switch (desktop_) {
    case TriggerDesktop::kde: return setKwinShortcut(record);
    case TriggerDesktop::gnome: return addGnomeShortcut(record, gnomeBinding);
    case TriggerDesktop::wlroots: {
        const auto result =
            control_.runSwayCommand(swayBinding(swayTriggerKey, QStringLiteral("--tap")));
        return {result.ok, result.error, record};
    }
    case TriggerDesktop::other: break;
    }
    return failure(QStringLiteral("This desktop offers no way to run Parlance's trigger."), record);
}

TriggerOutcome CompositorTrigger::turnOff(const TriggerRecord& record)
{
    switch (desktop_) {
    case TriggerDesktop::kde: return removeKwinShortcut(record);
    case TriggerDesktop::gnome: return removeGnomeShortcut(record);
    case TriggerDesktop::wlroots: {
        // A binding that is gone already (sway restarted) is off as well.
        const auto result = control_.runSwayCommand(QStringLiteral("unbindsym %1").arg(swayTriggerKey));
        return {true, result.error, record};
    }
    case TriggerDesktop::other: break;
    }
    return {true, {}, record};
}

CompositorControl::Result CompositorTrigger::changeGnomeBinding(const QString& gnomeBinding)
{
    if (!isGnomeChord(gnomeBinding))
        return {false, notAChordMessage(gnomeBinding)};
    return control_.writeGSetting(gnomeKeybindingSchema(gnomeKeybindingPath), QStringLiteral("binding"),
                                  gvariantString(gnomeBinding));
}

CompositorControl::Result CompositorTrigger::setEscapeBinding(bool bound)
{
    if (desktop_ != TriggerDesktop::wlroots || !programPathIsPlain())
        return {true, {}};
    if (bound)
        return control_.runSwayCommand(swayBinding(swayEscapeKey, QStringLiteral("--escape")));
    return control_.runSwayCommand(QStringLiteral("unbindsym %1").arg(swayEscapeKey));
}

QString CompositorTrigger::swayConfigSnippet() const
{
    return swayBinding(swayTriggerKey, QStringLiteral("--tap"));
}

QString CompositorTrigger::kwinShortcutValue() const
{
    return QStringList{target_.busService, target_.busPath, target_.busInterface, QStringLiteral("Tap")}.join(
        QLatin1Char(','));
}

bool CompositorTrigger::isGnomeChord(const QString& chord)
{
    static const QRegularExpression pattern(QStringLiteral("^(<[A-Za-z0-9_]+>)*[A-Za-z0-9_]+$"));
    return pattern.match(chord).hasMatch();
}

QString CompositorTrigger::notAChordMessage(const QString& chord)
{
    return QStringLiteral("\"%1\" is no key chord such as <Super><Alt>d.").arg(chord);
}

bool CompositorTrigger::programPathIsPlain() const
{
    static const QRegularExpression pattern(QStringLiteral("^/[A-Za-z0-9_./+-]+$"));
    return pattern.match(target_.program).hasMatch();
}

TriggerOutcome CompositorTrigger::setKwinShortcut(const TriggerRecord& record)
{
    const FileText file = readText(target_.kwinrcPath);
    if (!file.ok)
        return failure(QStringLiteral("%1 cannot be read.").arg(target_.kwinrcPath), record);
    return setKwinShortcut(record, file.text);
}

TriggerOutcome CompositorTrigger::setKwinShortcut(const TriggerRecord& record, const QString& kwinrc)
{
    TriggerRecord updated = record;
    if (!record.kwinShortcutSet) {
        const std::optional<QString> current = kdeConfigEntry(kwinrc, kwinGroup, kwinKey);
        updated.kwinShortcutSet = true;
        updated.kwinPreviousControl = current == kwinShortcutValue() ? std::nullopt : current;
    }
    if (!writeText(target_.kwinrcPath, withKdeConfigEntry(kwinrc, kwinGroup, kwinKey, kwinShortcutValue())))
        return failure(QStringLiteral("%1 cannot be written.").arg(target_.kwinrcPath), record);
    const auto reloaded = control_.reconfigureKwin();
    return {true, reloaded.ok ? QString() : reloaded.error + QStringLiteral(" (it takes effect at the next login)"),
            updated};
}

TriggerOutcome CompositorTrigger::restoreKwinShortcut(const TriggerRecord& record)
{
    const FileText file = readText(target_.kwinrcPath);
    if (!file.ok)
        return failure(QStringLiteral("%1 cannot be read.").arg(target_.kwinrcPath), record);
    if (kdeConfigEntry(file.text, kwinGroup, kwinKey))
        return {true, {}, record};
    return setKwinShortcut(record, file.text);
}

TriggerOutcome CompositorTrigger::removeKwinShortcut(const TriggerRecord& record)
{
    if (!record.kwinShortcutSet)
        return {true, {}, record};
    const FileText file = readText(target_.kwinrcPath);
    if (!file.ok)
        return failure(QStringLiteral("%1 cannot be read.").arg(target_.kwinrcPath), record);
    // A shortcut the user has changed since is theirs now, and stays.
    if (kdeConfigEntry(file.text, kwinGroup, kwinKey) == kwinShortcutValue()) {
        const QString restored = withKdeConfigEntry(file.text, kwinGroup, kwinKey, record.kwinPreviousControl);
        // A file that held only Parlance's shortcut did not exist before.
        if (restored.isEmpty() ? !QFile::remove(target_.kwinrcPath) : !writeText(target_.kwinrcPath, restored))
            return failure(QStringLiteral("%1 cannot be written.").arg(target_.kwinrcPath), record);
    }
    const auto reloaded = control_.reconfigureKwin();
    return {true, reloaded.error, {}};
}

TriggerOutcome CompositorTrigger::addGnomeShortcut(const TriggerRecord& record, const QString& gnomeBinding)
{
    if (!isGnomeChord(gnomeBinding))
        return failure(notAChordMessage(gnomeBinding), record);
    const std::optional<QStringList> list = readGnomeList(control_);
    if (!list)
        return failure(gnomeListUnreadable, record);
    // The entry first, then the list that makes it live: GNOME never sees half an entry.
    const QString schema = gnomeKeybindingSchema(gnomeKeybindingPath);
    for (const auto& [key, value] : {std::pair{QStringLiteral("name"), QStringLiteral("Parlance dictation")},
                                     std::pair{QStringLiteral("command"), commandLine(QStringLiteral("--toggle"))},
                                     std::pair{QStringLiteral("binding"), gnomeBinding}}) {
        if (const auto written = control_.writeGSetting(schema, key, gvariantString(value)); !written.ok)
            return failure(written.error, record);
    }
    if (!list->contains(gnomeKeybindingPath)) {
        const QString listed = gvariantStringArray(*list + QStringList{gnomeKeybindingPath});
        const auto written = control_.writeGSetting(gnomeMediaKeysSchema, gnomeListKey, listed);
        if (!written.ok)
            return failure(written.error, record);
    }
    TriggerRecord updated = record;
    updated.gnomePath = gnomeKeybindingPath;
    return {true, {}, updated};
}

TriggerOutcome CompositorTrigger::removeGnomeShortcut(const TriggerRecord& record)
{
    if (record.gnomePath.isEmpty())
        return {true, {}, record};
    const std::optional<QStringList> list = readGnomeList(control_);
    if (!list)
        return failure(gnomeListUnreadable, record);
    QStringList remaining = *list;
    if (remaining.removeAll(record.gnomePath) > 0) {
        const auto written = control_.writeGSetting(gnomeMediaKeysSchema, gnomeListKey, gvariantStringArray(remaining));
        if (!written.ok)
            return failure(written.error, record);
    }
    const QString schema = gnomeKeybindingSchema(record.gnomePath);
    for (const QString& key : {QStringLiteral("name"), QStringLiteral("command"), QStringLiteral("binding")})
        control_.resetGSetting(schema, key);
    return {true, {}, {}};
}

QString CompositorTrigger::commandLine(const QString& option) const
{
    return target_.program + QLatin1Char(' ') + option;
}

QString CompositorTrigger::swayBinding(const QString& key, const QString& option) const
{
    return QStringLiteral("bindsym %1 exec %2").arg(key, commandLine(option));
}

QString CompositorTrigger::gnomeKeybindingSchema(const QString& path) const
{
    return gnomeCustomKeybindingSchema + QLatin1Char(':') + path;
}

} // namespace parlance
