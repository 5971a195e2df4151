#pragma once

#include "app/DesktopSession.h"
#include "app/InsertionRouteChoice.h"

#include <QStringList>

#include <optional>

namespace parlance {

// What `parlance --diagnose` reports: how this session reaches other applications.
struct DiagnosisFacts {
    DesktopSession session;
    SessionEnvironment environment;
    QString qtPlatform; // as Qt reports it; empty when Qt could not start (no display)
    bool accessibilityOn = false;
    InsertionRoutes routes;
    TriggerChoice trigger;
    std::optional<bool> trayPresent; // nothing without a display to ask
};

// One line each: session type, desktop, Qt platform, accessibility bus, clipboard route,
// paste route, typing route, trigger route, tray.
QStringList diagnosisLines(const DiagnosisFacts& facts);

// Asks this session and prints the lines; the exit status.
int runDiagnose(int argc, char** argv);

} // namespace parlance
