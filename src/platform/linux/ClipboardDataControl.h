#pragma once

#include "platform/Clipboard.h"

#include <QMutex>

#include <memory>
#include <optional>

namespace parlance {

class WaylandConnection;

// The Wayland clipboard through the compositor's data-control protocol (KDE, wlroots), from
// Parlance's own connection: native applications can paste it while Parlance has no window
// in front, which an X11 owner on XWayland does not give on these compositors. The text is
// served from the connection's thread for as long as Parlance owns the selection.
class ClipboardDataControl final : public Clipboard {
public:
    // `wayland` offers data control.
    explicit ClipboardDataControl(std::shared_ptr<WaylandConnection> wayland);
    ~ClipboardDataControl() override;

    // What Parlance put there while it still owns the selection, else the selection read from
    // its owner (bounded by the connection's answer time-out).
    QString text() const override;
    void setText(const QString& text) override;

private:
    struct Selection; // the protocol objects, used on the connection's thread only

    std::shared_ptr<WaylandConnection> wayland_;
    std::unique_ptr<Selection> selection_;
    mutable QMutex mutex_;
    std::optional<QString> owned_; // set while Parlance owns the selection
};

} // namespace parlance
