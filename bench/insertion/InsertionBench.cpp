// Time from handing a text to an insertion strategy until the target program can read it, and
// the share of attempts that land, per strategy and per target program. Then the longest time
// the GUI thread goes without turning its event loop during a dictation's target work
// (capture, cursor lookup, activation, insertion), into a program that answers and into one
// stopped with SIGSTOP, against the same work done on the GUI thread itself in the same run.
// Runs on the virtual desktop of scripts/with-test-desktop (`make bench`).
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
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <functional>
#include <memory>

using namespace parlance;
using namespace parlance::testing;

namespace {

constexpr int trials = 5;
constexpr int landingTimeoutMs = 3000;

// A program to insert into: how to bring it forward, clear it and read what it holds.
struct Target {
    QString name;
    qint64 pid = 0;
    std::function<void()> clear;
    std::function<QString()> read;
};

struct Strategy {
    const char* name;
    std::function<bool(TextInserter&, const QString&, const AppRef&)> insert;
};

struct Result {
    int landed = 0;
    QList<qint64> milliseconds;
};

qint64 median(QList<qint64> values)
{
    if (values.isEmpty())
        return -1;
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}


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
    InsertionAlerts alerts{alertsShown, desktop, accessibility, worker, platformWording(), [] { return false; }};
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

// The GUI-thread stall figures; last, since the insertion thread then takes the bus over.
int printGuiStalls(DesktopX11& desktop, AccessibilityAtspi& accessibility, KeyboardXTest& keyboard, ClipboardQt& clipboard)
{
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
    FakeAlerts alertsShown;
    TargetTracker tracker(desktop, accessibility);
    // Every strategy is called from here, so the bus stays with this thread.
    InsertionWorker worker;
    InsertionAlerts alerts(alertsShown, desktop, accessibility, worker, platformWording(), [] { return false; });
    TextInserter inserter(tracker, alerts, desktop, accessibility, keyboard, clipboard, platformWording(), worker);

    std::vector<std::unique_ptr<TextFieldsProgram>> programs;
    std::vector<Target> targets;
    using Toolkit = TextFieldsProgram::Toolkit;
    using Field = TextFieldsProgram::Field;
    for (const auto& [toolkit, field, name] :
         {std::tuple{Toolkit::Qt, Field::Single, "Qt line edit"}, std::tuple{Toolkit::Qt, Field::Multi, "Qt text edit"},
          std::tuple{Toolkit::Gtk, Field::Single, "GTK entry"}, std::tuple{Toolkit::Gtk, Field::Multi, "GTK text view"}}) {
        auto program = std::make_unique<TextFieldsProgram>(TextFieldsProgram::Options{toolkit, QString::fromLatin1(name)});
        QString error;
        if (!program->start(&error)) {
            std::fprintf(stderr, "%s did not start: %s\n", name, qPrintable(error));
            return 1;
        }
        TextFieldsProgram* raw = program.get();
        targets.push_back({QString::fromLatin1(name), raw->pid(),
                           [raw, field = field] {
                               raw->focus(field);
                               raw->setText(field, QString(), 0, 0);
                           },
                           [raw, field = field] { return raw->text(field); }});
        programs.push_back(std::move(program));
    }

    // xterm: a shell in it appends what is typed, as it comes, to a file.
    const QString received = folder.filePath("xterm-lines");
    QProcess xterm;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("LC_ALL", "C.UTF-8");
    xterm.setProcessEnvironment(environment);
    xterm.start("xterm", {"-u8", "-title", "xterm", "-e", "sh", "-c",
                          "stty -icanon -echo; cat >> \"$0\"", received});
    xterm.waitForStarted();
    targets.push_back({"xterm", xterm.processId(), [] {},
                       [received] {
                           QFile file(received);
                           return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
                       }});

    const Strategy strategies[] = {
        {"accessibility", [](TextInserter& i, const QString& text, const AppRef&) { return i.insertViaAccessibility(text).inserted; }},
        {"paste chord", [](TextInserter& i, const QString&, const AppRef& app) { return i.pasteViaKeyboardEvent(app); }},
        {"scripted paste", [](TextInserter& i, const QString&, const AppRef& app) { return i.pasteViaScriptedKeystroke(app); }},
        {"typing", [](TextInserter& i, const QString& text, const AppRef& app) { return i.typeTextDirectly(text, app); }},
        {"whole chain", [](TextInserter& i, const QString& text, const AppRef& app) {
             return i.insertText(text, app).kind != InsertionOutcome::Kind::Clipboard;
         }},
    };

    std::printf("| target | strategy | landed | median ms to readable |\n|---|---|---|---|\n");
    int serial = 0;
    for (const Target& target : targets) {
        waitUntil([&] { return desktop.applicationForPid(target.pid) && desktop.isRegularApplication(*desktop.applicationForPid(target.pid)); });
        const AppRef app = *desktop.applicationForPid(target.pid);
        for (const Strategy& strategy : strategies) {
            Result result;
            for (int trial = 0; trial < trials; ++trial) {
                desktop.activate(app);
                waitUntil([&] { return desktop.frontmostApplication() == app; }, 3000);
                target.clear();
                tracker.setPreviousApp(app);
                const QString text = QStringLiteral("dictated %1 \u00e9\u20ac").arg(++serial);
                clipboard.setText(text);
                QElapsedTimer clock;
                clock.start();
                strategy.insert(inserter, text, app);
                if (waitUntil([&] { return target.read().contains(text); }, landingTimeoutMs)) {
                    ++result.landed;
                    result.milliseconds.append(clock.elapsed());
                }
            }
            const qint64 typical = median(result.milliseconds);
            std::printf("| %s | %s | %d/%d | %s |\n", qPrintable(target.name), strategy.name, result.landed, trials,
                        typical < 0 ? "-" : qPrintable(QString::number(typical)));
            std::fflush(stdout);
        }
    }
    xterm.kill();
    xterm.waitForFinished();
    return printGuiStalls(desktop, accessibility, keyboard, clipboard);
}
