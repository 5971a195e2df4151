#include "app/Application.h"
#include "app/CommandLine.h"
#include "app/DesktopSession.h"
#include "app/SessionRoutes.h"
#include "app/SingleInstance.h"
#include "app/TerminationSignals.h"
#include "core/DebugLog.h"
#include "platform/Platform.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    if (const auto status = parlance::runCommandLine(argc, argv))
        return *status;

    // QApplication aborts without a display; say what is missing instead.
    const parlance::SessionEnvironment environment = parlance::SessionEnvironment::fromProcess();
    const parlance::DesktopSession session = parlance::detectDesktopSession(environment);
    if (const auto message = parlance::missingDisplayMessage(session, environment)) {
        std::fprintf(stderr, "%s\n", message->toLocal8Bit().constData());
        return 1;
    }

    // Chosen for this process only: the programs Parlance opens pick their own platform.
    const auto qtPlatform = parlance::qtPlatformFor(session, environment);
    if (qtPlatform)
        qputenv("QT_QPA_PLATFORM", *qtPlatform);
    QApplication application(argc, argv);
    if (qtPlatform)
        qunsetenv("QT_QPA_PLATFORM");
    QApplication::setApplicationName(QStringLiteral("parlance"));
    QApplication::setApplicationDisplayName(QStringLiteral("Parlance"));
    QApplication::setQuitOnLastWindowClosed(false);

    parlance::SingleInstance instance;
    if (!instance.claim()) {
        if (parlance::SingleInstance::callRunningInstance(QStringLiteral("Activate"))
            == parlance::SingleInstance::Answer::answered) {
            std::fputs("parlance: Parlance is already running; it shows itself in the tray.\n", stderr);
            return 0;
        }
        std::fputs("parlance: another Parlance holds this session's name but does not answer.\n", stderr);
        return 1;
    }

    parlance::TerminationSignals terminationSignals;
    QObject::connect(&terminationSignals, &parlance::TerminationSignals::received, &application, [](int signalNumber) {
        parlance::debugLog(QStringLiteral("Quitting on signal %1").arg(signalNumber));
        QApplication::quit();
    });

    // The compositor and the portal answer while the application starts; a dictation that comes
    // first waits for them on the insertion thread.
    parlance::SessionRoutesProbe routesProbe(session);
    parlance::Application parlanceApp(parlance::createPlatform());
    QObject::connect(&routesProbe, &parlance::SessionRoutesProbe::known, &parlanceApp,
                     [&parlanceApp](const parlance::SessionRoutes& known) {
                         parlanceApp.useInsertionRoutes(known.routes, known.wayland);
                         parlance::debugLog(QStringLiteral("Clipboard route: %1; keys into native Wayland windows: %2")
                                                .arg(parlance::routeName(known.routes.clipboard),
                                                     parlance::routeName(known.routes.native)));
                     });
    QObject::connect(&instance, &parlance::SingleInstance::activated, &parlanceApp, &parlance::Application::activate);
    // Queued: the caller has its answer at once, whatever the dictation then asks the user.
    QObject::connect(&instance, &parlance::SingleInstance::tapRequested, &parlanceApp,
                     &parlance::Application::tapTrigger, Qt::QueuedConnection);
    QObject::connect(&instance, &parlance::SingleInstance::toggleRequested, &parlanceApp,
                     &parlance::Application::toggleRecording, Qt::QueuedConnection);
    QObject::connect(&instance, &parlance::SingleInstance::cancelRequested, &parlanceApp,
                     &parlance::Application::cancelDictation, Qt::QueuedConnection);
    QObject::connect(&instance, &parlance::SingleInstance::escapeReported, &parlanceApp,
                     &parlance::Application::escapeFromCompositor, Qt::QueuedConnection);
    parlanceApp.start();
    parlance::debugLog(parlance::sessionLogLine(session, environment, QGuiApplication::platformName()));
    const int status = application.exec();
    parlance::debugLog(QStringLiteral("Parlance quit"));
    return status;
}
