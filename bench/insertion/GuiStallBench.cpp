// The longest time the GUI thread goes without turning its event loop during a dictation's
// target work (capture, cursor lookup, activation, insertion), into a program that answers and
// into one stopped with SIGSTOP. The reference is the same work done on the GUI thread itself,
// measured in the same run. Runs on the virtual desktop of scripts/with-test-desktop.
#include "TextFieldsProgram.h"

#include "core/DebugLog.h"
#include "insertion/CursorLocator.h"
#include "insertion/InsertionAlerts.h"
#include "insertion/InsertionWorker.h"
#include "insertion/TargetTracker.h"
#include "insertion/TextInserter.h"
#include "platform/fake/FakeAlerts.h"
#include "platform/linux/AccessibilityAtspi.h"
#include "platform/linux/ClipboardQt.h"
#include "platform/linux/DesktopX11.h"
#include "platform/linux/KeyboardXTest.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <functional>

using namespace parlance;
using namespace parlance::testing;

namespace {

constexpr qint64 goalMs = 50;
constexpr int outcomeTimeoutMs = 60000;

// The longest gap between two turns of the event loop while `work` runs; `work` starts from
// the event loop and says when it is finished.
qint64 longestStall(const std::function<void(std::function<void()> finished)>& work)
{
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0;
    qint64 longest = 0;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        longest = std::max(longest, now - last);
        last = now;
    });
    bool done = false;
    ticker.start();
    QTimer::singleShot(0, [&] { work([&] { done = true; }); });
    while (!done && clock.elapsed() < outcomeTimeoutMs)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    ticker.stop();
    longest = std::max(longest, clock.elapsed() - last);
    return done ? longest : -1;
}

struct Services {
    DesktopX11& desktop;
    AccessibilityAtspi& accessibility;
    KeyboardXTest& keyboard;
    ClipboardQt& clipboard;
    FakeAlerts alertsShown;
    TargetTracker tracker{desktop, accessibility};
    InsertionAlerts alerts{alertsShown, desktop, accessibility, platformWording(), [] { return false; }};
    TextInserter inserter;
    CursorLocator locator;
    InsertionWorker worker;

    Services(DesktopX11& desktop, AccessibilityAtspi& accessibility, KeyboardXTest& keyboard, ClipboardQt& clipboard,
             bool busOnWorker)
        : desktop(desktop)
        , accessibility(accessibility)
        , keyboard(keyboard)
        , clipboard(clipboard)
        , inserter(tracker, alerts, desktop, accessibility, keyboard, clipboard, platformWording(), worker)
        , locator(tracker, desktop, accessibility, worker, [] { return false; })
        , worker(busOnWorker ? &accessibility : nullptr)
    {
    }
};

// One dictation's target work, the text going into `program`'s single-line field.
struct Dictation {
    TextFieldsProgram& program;
    bool stopped;
};

void bringForward(DesktopX11& desktop, TextFieldsProgram& program)
{
    waitUntil([&] { return desktop.applicationForPid(program.pid()).has_value(); });
    desktop.activate(*desktop.applicationForPid(program.pid()));
    waitUntil([&] { return desktop.frontmostApplication().value_or(AppRef{}).pid == program.pid(); });
    program.focus(TextFieldsProgram::Field::Single);
    program.setText(TextFieldsProgram::Field::Single, QString(), 0, 0);
}

// The arrangement before the insertion thread: every step on the GUI thread.
qint64 onGuiThread(Services& services, TextFieldsProgram& program, TextFieldsProgram& bystander, bool stopped)
{
    bringForward(services.desktop, program);
    if (stopped)
        ::kill(static_cast<pid_t>(program.pid()), SIGSTOP);
    const qint64 stall = longestStall([&](std::function<void()> finished) {
        services.tracker.captureTargetEarly();
        services.locator.panelOrigin(services.locator.textCursorRect());
        const AppRef target = *services.tracker.previousApp();
        services.desktop.activate(*services.desktop.applicationForPid(bystander.pid()));
        services.desktop.activate(target);
        services.inserter.insertText(QStringLiteral("on the GUI thread"), target);
        finished();
    });
    ::kill(static_cast<pid_t>(program.pid()), SIGCONT);
    return stall;
}

qint64 onInsertionThread(Services& services, TextFieldsProgram& program, TextFieldsProgram& bystander, bool stopped)
{
    bringForward(services.desktop, program);
    if (stopped)
        ::kill(static_cast<pid_t>(program.pid()), SIGSTOP);
    QObject receiver;
    const qint64 stall = longestStall([&](std::function<void()> finished) {
        services.tracker.captureTargetEarly();
        services.locator.locateTextCursor(&receiver, [&, finished](const std::optional<QRect>& cursor) {
            services.locator.panelOrigin(cursor);
            const AppRef target = *services.tracker.previousApp();
            services.desktop.activate(*services.desktop.applicationForPid(bystander.pid()));
            services.inserter.activateAndInsert(QStringLiteral("on the insertion thread"), target,
                                                [finished](const InsertionOutcome&, const std::optional<AppRef>&) {
                                                    finished();
                                                });
        });
    });
    ::kill(static_cast<pid_t>(program.pid()), SIGCONT);
    return stall;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    DebugLog::setConsole(DebugLog::Console::None);
    QTemporaryDir folder;
    DebugLog::setFilePath(folder.filePath("Parlance.log"));

    DesktopX11 desktop;
    AccessibilityAtspi accessibility;
    accessibility.requestTrust();
    KeyboardXTest keyboard;
    ClipboardQt clipboard;

    TextFieldsProgram program({TextFieldsProgram::Toolkit::Qt, QStringLiteral("Stall target")});
    TextFieldsProgram bystander({TextFieldsProgram::Toolkit::Gtk, QStringLiteral("Stall bystander")});
    QString error;
    if (!program.start(&error) || !bystander.start(&error)) {
        std::fprintf(stderr, "a test program did not start: %s\n", qPrintable(error));
        return 1;
    }

    qint64 reference[2] = {};
    {
        Services services(desktop, accessibility, keyboard, clipboard, false);
        for (const bool stopped : {false, true})
            reference[stopped] = onGuiThread(services, program, bystander, stopped);
    }
    qint64 measured[2] = {};
    {
        Services services(desktop, accessibility, keyboard, clipboard, true);
        for (const bool stopped : {false, true})
            measured[stopped] = onInsertionThread(services, program, bystander, stopped);
    }

    std::printf("GUI-thread stall during a dictation's target work (longest gap between event-loop turns; "
                "goal under %lld ms)\n",
                static_cast<long long>(goalMs));
    std::printf("| target | work on the GUI thread (reference) ms | work on the insertion thread ms | ratio | goal |\n"
                "|---|---|---|---|---|\n");
    for (const bool stopped : {false, true}) {
        const qint64 before = reference[stopped];
        const qint64 after = measured[stopped];
        std::printf("| %s | %lld | %lld | %.3f | %s |\n", stopped ? "program stopped (SIGSTOP)" : "program that answers",
                    static_cast<long long>(before), static_cast<long long>(after),
                    before > 0 && after >= 0 ? double(after) / double(before) : 0.0,
                    after >= 0 && after < goalMs ? "met" : "missed");
    }
    std::fflush(stdout);
    return 0;
}
