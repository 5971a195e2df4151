#pragma once

#include "app/DesktopSession.h"
#include "app/InsertionRouteChoice.h"

#include <QObject>

#include <functional>
#include <memory>

class QThread;

namespace parlance {

class WaylandConnection;

// What this session offers for insertion, asked of the compositor and the session bus once at
// start-up, and the routes chosen from it.
struct SessionRoutes {
    std::shared_ptr<WaylandConnection> wayland; // null outside a Wayland session or when it refused
    DesktopOffers offers;
    InsertionRoutes routes;
};

// Connects to the compositor of a Wayland session and asks the session bus for the portal;
// every question is bounded by a time-out.
SessionRoutes probeSessionRoutes(const DesktopSession& session);

// Asks for the session's routes on a thread of its own as soon as it is made, so that the GUI
// thread never waits for the compositor or the portal; `known` comes on the thread that made it.
class SessionRoutesProbe final : public QObject {
    Q_OBJECT
public:
    using Probe = std::function<SessionRoutes(const DesktopSession&)>;

    explicit SessionRoutesProbe(const DesktopSession& session, Probe probe = probeSessionRoutes);
    // Waits for a probe under way, whose every question is bounded.
    ~SessionRoutesProbe() override;

signals:
    void known(const parlance::SessionRoutes& routes);

private:
    std::unique_ptr<QThread> thread_;
};

} // namespace parlance
