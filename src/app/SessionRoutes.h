#pragma once

#include "app/DesktopSession.h"
#include "app/InsertionRouteChoice.h"

#include <memory>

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

} // namespace parlance
