#pragma once

#include "app/TriggerDetector.h"

#include "LogCapture.h"

#include "core/SettingsStore.h"
#include "platform/fake/TemporarySettingsLocation.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace parlance::testing {

// A detector over the key service `Keys` and the clock `Time`, set up, with the requests it
// emits recorded in order and a recording panel the test shows and hides.
template <typename Keys, typename Time>
class TriggerFixture : public ::testing::Test {
protected:
    TriggerFixture()
    {
        QObject::connect(&detector, &TriggerDetector::startRequested, [this] { requests << "start"; });
        QObject::connect(&detector, &TriggerDetector::stopRequested, [this] { requests << "stop"; });
        QObject::connect(&detector, &TriggerDetector::cancelRequested, [this] { requests << "cancel"; });
        detector.setupHotkeys();
    }

    void showPanel(bool visible)
    {
        panel = {true, visible};
        detector.panelVisibilityChanged();
    }

    LogCapture log;
    TemporarySettingsLocation location;
    SettingsStore settings{location.filePath()};
    Time clock;
    Keys hotKeys;
    TriggerDetector::PanelState panel;
    TriggerDetector detector{hotKeys, settings, clock, [this] { return panel; }};
    QStringList requests;
};

} // namespace parlance::testing
