#include "app/Application.h"
#include "app/CommandLine.h"
#include "app/SingleInstance.h"
#include "app/TerminationSignals.h"
#include "core/DebugLog.h"
#include "platform/Platform.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>

namespace {

// QApplication aborts without a display; say what is missing instead.
bool hasDesktopSession()
{
    const auto isSet = [](const char* name) {
        const char* value = std::getenv(name);
        return value != nullptr && *value != '\0';
    };
    return isSet("DISPLAY") || isSet("WAYLAND_DISPLAY") || isSet("QT_QPA_PLATFORM");
}

} // namespace

int main(int argc, char** argv)
{
    if (const auto status = parlance::runCommandLine(argc, argv))
        return *status;

    if (!hasDesktopSession()) {
        std::fputs("parlance: no desktop session found (DISPLAY is not set); Parlance runs in an X11 "
                   "desktop session. Use 'parlance --help' for the commands that work without one.\n",
                   stderr);
        return 1;
    }

    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("parlance"));
    QApplication::setApplicationDisplayName(QStringLiteral("Parlance"));
    QApplication::setQuitOnLastWindowClosed(false);

    parlance::SingleInstance instance;
    if (!instance.claim()) {
        if (parlance::SingleInstance::activateRunningInstance()) {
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

    parlance::Application parlanceApp(parlance::createPlatform());
    QObject::connect(&instance, &parlance::SingleInstance::activated, &parlanceApp, &parlance::Application::activate);
    parlanceApp.start();
    const int status = application.exec();
    parlance::debugLog(QStringLiteral("Parlance quit"));
    return status;
}
