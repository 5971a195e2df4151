// Time from handing a text to an insertion strategy until the target program can read it, and
// the share of attempts that land, per strategy and per target program. Runs on the virtual
// desktop of scripts/with-test-desktop (`make bench`).
#include "TextFieldsProgram.h"

#include "core/DebugLog.h"
#include "insertion/InsertionAlerts.h"
#include "insertion/TargetTracker.h"
#include "insertion/InsertionWorker.h"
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

#include <algorithm>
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
    InsertionAlerts alerts(alertsShown, desktop, accessibility, platformWording(), [] { return false; });
    // Every strategy is called from here, so the bus stays with this thread.
    InsertionWorker worker(nullptr);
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
    return 0;
}
