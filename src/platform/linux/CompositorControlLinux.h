#pragma once

#include "platform/CompositorControl.h"
#include "platform/linux/ProcessRunnerQt.h"

namespace parlance {

// KWin and the portal over the session bus, sway through `swaymsg` (it finds the running sway by
// SWAYSOCK), GSettings through `gsettings`. Each call waits a few seconds at most.
class CompositorControlLinux final : public CompositorControl {
public:
    Result reconfigureKwin() override;
    Result runSwayCommand(const QString& command) override;
    std::optional<QString> readGSetting(const QString& schema, const QString& key) override;
    Result writeGSetting(const QString& schema, const QString& key, const QString& value) override;
    Result resetGSetting(const QString& schema, const QString& key) override;
    bool hasGlobalShortcutsPortal() override;

private:
    Result runProgram(const QString& program, const QStringList& arguments);

    ProcessRunnerQt processes_;
};

} // namespace parlance
