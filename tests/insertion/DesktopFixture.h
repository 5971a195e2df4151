#pragma once

#include "LogCapture.h"
#include "TextFieldsProgram.h"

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

#include <gtest/gtest.h>

#include <memory>

namespace parlance::testing {

// The insertion components over the real desktop services of the virtual desktop, with
// accessibility switched on; alerts are only recorded.
class DesktopFixture : public ::testing::Test {
protected:
    using Toolkit = TextFieldsProgram::Toolkit;
    using Field = TextFieldsProgram::Field;

    DesktopFixture();

    // Starts a program, brings its window to the front and focuses `field`.
    std::unique_ptr<TextFieldsProgram> startProgram(TextFieldsProgram::Options options, Field field = Field::Single);
    AppRef applicationOf(const TextFieldsProgram& program);
    // Activates the program's window and waits until it is in front with `field` focused.
    void bringToFront(TextFieldsProgram& program, Field field);
    bool isFrontmost(qint64 pid);

    LogCapture log;
    DesktopX11 desktop;
    AccessibilityAtspi accessibility;
    KeyboardXTest keyboard;
    ClipboardQt clipboard;
    FakeAlerts alertsShown;
    TargetTracker tracker{desktop, accessibility};
    InsertionAlerts alerts{alertsShown, desktop, accessibility, worker, platformWording(), [] { return false; }};
    TextInserter inserter{tracker, alerts, desktop, accessibility, keyboard, clipboard, platformWording(), worker};
    CursorLocator locator{tracker, desktop, accessibility, worker, [] { return false; }};
    // Last, so that it stops before the components its jobs use go away.
    InsertionWorker worker;
};

} // namespace parlance::testing
