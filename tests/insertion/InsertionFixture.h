#pragma once

#include "LogCapture.h"

#include "insertion/CursorLocator.h"
#include "insertion/InsertionAlerts.h"
#include "insertion/InsertionWorker.h"
#include "insertion/TargetTracker.h"
#include "insertion/TextInserter.h"
#include "platform/fake/FakeAccessibility.h"
#include "platform/fake/FakeAlerts.h"
#include "platform/fake/FakeClipboard.h"
#include "platform/fake/FakeDesktop.h"
#include "platform/fake/FakeKeyboard.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <chrono>
#include <future>

namespace parlance::testing {

// The insertion components over fake desktop services, with pauses recorded instead of slept.
class InsertionFixture : public ::testing::Test {
protected:
    InsertionFixture()
    {
        desktop.running = {editor, browser, terminal};
        desktop.frontmost = editor;
    }

    // Runs the queued alerts and activations.
    static void runQueuedWork() { QCoreApplication::processEvents(); }

    // Waits until the insertion thread has run the jobs posted so far.
    void finishWorkerJobs()
    {
        std::promise<void> done;
        worker.post([&done] { done.set_value(); });
        done.get_future().wait();
    }

    std::shared_ptr<FakeAccessibleElement> focusField(const AppRef& app, const QString& text, TextRange selection)
    {
        auto field = std::make_shared<FakeAccessibleElement>(text, selection);
        accessibility.setFocusedElement(app.pid, field);
        return field;
    }

    std::chrono::microseconds totalPause() const
    {
        std::chrono::microseconds total{0};
        for (auto pause : pauses)
            total += pause;
        return total;
    }

    const AppRef editor{101, QStringLiteral("org.kde.kate"), QStringLiteral("Kate")};
    const AppRef browser{102, QStringLiteral("firefox"), QStringLiteral("Firefox")};
    const AppRef terminal{103, QStringLiteral("org.gnome.Terminal"), QStringLiteral("Terminal")};

    LogCapture log;
    FakeDesktop desktop;
    FakeAccessibility accessibility;
    FakeKeyboard keyboard;
    FakeClipboard clipboard;
    FakeAlerts alertsShown;
    bool restrictedBuild = false;
    QList<std::chrono::microseconds> pauses;
    QList<QThread*> pauseThreads;
    // Runs at every pause, as what other applications do meanwhile.
    std::function<void()> duringPause;
    Pause pause = [this](std::chrono::microseconds duration) {
        pauses.append(duration);
        pauseThreads.append(QThread::currentThread());
        if (duringPause)
            duringPause();
    };

    TargetTracker tracker{desktop, accessibility, linuxWording(), pause};
    InsertionAlerts alerts{alertsShown, desktop, accessibility, worker, linuxWording(), [this] { return restrictedBuild; }};
    TextInserter inserter{tracker, alerts, desktop, accessibility, keyboard, clipboard, linuxWording(), worker, pause};
    CursorLocator locator{tracker, desktop, accessibility, worker, [this] { return restrictedBuild; }};
    // Last, so that it stops before the components its jobs use go away.
    InsertionWorker worker;
};

} // namespace parlance::testing
