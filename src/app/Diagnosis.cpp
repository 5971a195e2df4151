#include "app/Diagnosis.h"

#include "app/SessionRoutes.h"
#include "core/DebugLog.h"
#include "core/SettingsStore.h"
#include "wayland/WaylandTriggerSetup.h"
#include "platform/linux/AccessibilityAtspi.h"

#include <QApplication>
#include <QSystemTrayIcon>

#include <cstdio>
#include <future>

namespace parlance {

namespace {

QString sessionTypeName(DesktopSession::Type type)
{
    switch (type) {
    case DesktopSession::Type::none: return QStringLiteral("none");
    case DesktopSession::Type::x11: return QStringLiteral("x11");
    case DesktopSession::Type::wayland: return QStringLiteral("wayland");
    }
    return {};
}

// The keys into each kind of window; `portalNote` qualifies the portal's route.
QString keysLine(const InsertionRoutes& routes, const QString& portalNote)
{
    QString native = routeName(routes.native);
    if (routes.native == KeyRoute::none)
        native = QStringLiteral("none (the text stays on the clipboard)");
    else if (routes.native == KeyRoute::portal)
        native += portalNote;
    return QStringLiteral("X11 windows: %1; native Wayland windows: %2").arg(routeName(KeyRoute::xtest), native);
}

} // namespace

QStringList diagnosisLines(const DiagnosisFacts& facts)
{
    const bool wayland = facts.session.type == DesktopSession::Type::wayland;
    QString desktop = facts.environment.currentDesktop.isEmpty() ? QStringLiteral("unknown")
                                                                 : facts.environment.currentDesktop;
    if (wayland)
        desktop += QStringLiteral(" (%1)").arg(facts.session.description());

    QString qtPlatform = facts.qtPlatform.isEmpty() ? QStringLiteral("none (no display)") : facts.qtPlatform;
    if (!facts.environment.qtPlatform.isEmpty())
        qtPlatform += QStringLiteral(" (QT_QPA_PLATFORM=%1)").arg(facts.environment.qtPlatform);
    else if (!facts.qtPlatform.isEmpty() && qtPlatformFor(facts.session, facts.environment))
        qtPlatform += QStringLiteral(" (an X11 client through XWayland)");

    const QString paste = wayland ? keysLine(facts.routes, {}) : routeName(KeyRoute::xtest);
    const QString typing =
        wayland ? keysLine(facts.routes, QStringLiteral(" (characters of the active layout only, else the clipboard)"))
                : routeName(KeyRoute::xtest);

    QString tray = QStringLiteral("unknown (no display)");
    if (facts.trayPresent)
        tray = *facts.trayPresent ? QStringLiteral("present") : QStringLiteral("absent (no system tray to show in)");

    return {
        QStringLiteral("Session type: ") + sessionTypeName(facts.session.type),
        QStringLiteral("Desktop: ") + desktop,
        QStringLiteral("Qt platform: ") + qtPlatform,
        QStringLiteral("Accessibility bus: ") + (facts.accessibilityOn ? QStringLiteral("on") : QStringLiteral("off")),
        QStringLiteral("Clipboard route: ") + routeName(facts.routes.clipboard),
        QStringLiteral("Paste route: ") + paste,
        QStringLiteral("Typing route: ") + typing,
        QStringLiteral("Trigger route: ") + triggerRouteDescription(facts.session, facts.trigger),
        QStringLiteral("Tray: ") + tray,
    };
}

int runDiagnose(int argc, char** argv)
{
    // Standard output holds only the report.
    DebugLog::setConsole(DebugLog::Console::StandardError);
    DiagnosisFacts facts;
    facts.environment = SessionEnvironment::fromProcess();
    facts.session = detectDesktopSession(facts.environment);

    // Qt is started as the application would start it, so that it reports its own platform and tray.
    std::unique_ptr<QCoreApplication> application;
    if (!missingDisplayMessage(facts.session, facts.environment)) {
        const auto platform = qtPlatformFor(facts.session, facts.environment);
        if (platform)
            qputenv("QT_QPA_PLATFORM", *platform);
        application = std::make_unique<QApplication>(argc, argv);
        if (platform)
            qunsetenv("QT_QPA_PLATFORM");
        facts.qtPlatform = QGuiApplication::platformName();
        facts.trayPresent = QSystemTrayIcon::isSystemTrayAvailable();
    } else {
        application = std::make_unique<QCoreApplication>(argc, argv);
    }

    // Asked away from the main thread, where the answer would only be the one remembered.
    AccessibilityAtspi accessibility;
    facts.accessibilityOn = std::async(std::launch::async, [&] { return accessibility.isTrusted(); }).get();
    facts.routes = probeSessionRoutes(facts.session).routes;
    const SettingsStore settings;
    facts.trigger = {settings.boolValue(WaylandTriggerSetup::onKey, false),
                     settings.stringValue(WaylandTriggerSetup::gnomeBindingKey, CompositorTrigger::defaultGnomeBinding),
                     settings.boolValue(WaylandTriggerSetup::inputDevicesKey, false)};

    const QByteArray text = (diagnosisLines(facts).join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8();
    std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
    return 0;
}

} // namespace parlance
