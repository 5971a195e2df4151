#pragma once

#include "platform/CompositorControl.h"

#include <QMap>
#include <QStringList>

namespace parlance {

// A compositor that records what it was told: KWin reloads, sway commands in order, and an
// in-memory GSettings store keyed "schema key".
class FakeCompositorControl final : public CompositorControl {
public:
    Result reconfigureKwin() override
    {
        ++kwinReconfigures;
        return answer();
    }
    Result runSwayCommand(const QString& command) override
    {
        swayCommands << command;
        return answer();
    }
    std::optional<QString> readGSetting(const QString& schema, const QString& key) override
    {
        if (!reachable)
            return std::nullopt;
        return gsettings.value(schema + QLatin1Char(' ') + key, defaultGSetting);
    }
    Result writeGSetting(const QString& schema, const QString& key, const QString& value) override
    {
        if (reachable)
            gsettings.insert(schema + QLatin1Char(' ') + key, value);
        return answer();
    }
    Result resetGSetting(const QString& schema, const QString& key) override
    {
        if (reachable)
            gsettings.remove(schema + QLatin1Char(' ') + key);
        return answer();
    }
    bool hasGlobalShortcutsPortal() override { return globalShortcutsPortal; }

    // False: every call fails as a desktop service that is not running.
    bool reachable = true;
    bool globalShortcutsPortal = false;
    QString defaultGSetting = QStringLiteral("''");
    int kwinReconfigures = 0;
    QStringList swayCommands;
    QMap<QString, QString> gsettings;

private:
    Result answer() const { return reachable ? Result{true, {}} : Result{false, QStringLiteral("not running")}; }
};

} // namespace parlance
